// Temporary message directories and a stand-in DSI driver whose location is such a directory
// and whose log keeps its lines in memory.
#ifndef QUARN_TESTS_DSI_MESSAGES_MESSAGETESTSUPPORT_H
#define QUARN_TESTS_DSI_MESSAGES_MESSAGETESTSUPPORT_H

#include "DSI/DSIDriverSingleton.h"
#include "FakeDriverBase.h"
#include "DSI/DSILogger.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/QuarnSettingReader.h"
#include "Support/SharedPtr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace MessageTest {

using Quarn::Support::quarn_wstring;

// A directory of its own under /tmp that lives as long as the object. Pass it by reference: a copy
// would hold the same path, and its destructor would delete the directory while the original still
// uses it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/messages-XXXXXX";
        m_path = mkdtemp(pattern);
        m_path += "/";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }

    // Ends with "/".
    const std::string& Path() const { return m_path; }

    void Write(const std::string& in_relativePath, const std::string& in_content) const
    {
        const std::string path = m_path + in_relativePath;
        // Starts behind m_path, which exists already, and makes one directory per slash:
        // custom/en-US/ODBCMessages.xml creates custom, then custom/en-US. The last part has no
        // slash after it and becomes the file.
        for (std::string::size_type slash = path.find('/', m_path.size()); std::string::npos != slash;
             slash = path.find('/', slash + 1))
        {
            // The result is ignored because mkdir fails for a directory that an earlier Write has
            // already made.
            mkdir(path.substr(0, slash).c_str(), 0755);
        }
        // The temporary stream closes at the end of the statement, so the content can be read as
        // soon as Write returns. An existing file is replaced.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << in_content;
    }

    void Remove(const std::string& in_relativePath) const
    {
        std::remove((m_path + in_relativePath).c_str());
    }

private:
    std::string m_path;
};

struct RecordedLine {
    Quarn::Support::LogLevel m_level;
    std::string m_function;
    std::string m_message;
};

// Keeps every line in memory.
class RecordingLogger : public Quarn::DSI::DSILogger {
public:
    RecordingLogger() : DSILogger(Quarn::Support::LOG_TRACE, "") {}

    std::vector<RecordedLine> Lines()
    {
        // The caller gets a copy taken under the lock and can walk through it while other threads
        // go on logging.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    // How many lines at in_level contain in_text.
    int Count(Quarn::Support::LogLevel in_level, const std::string& in_text)
    {
        int count = 0;
        for (const RecordedLine& line : Lines())
        {
            if ((line.m_level == in_level) && (std::string::npos != line.m_message.find(in_text)))
                ++count;
        }
        return count;
    }

protected:
    void LogLine(Quarn::Support::LogLevel in_level, const char*, const char*,
                 const char* in_function, const char* in_format, va_list in_args) override
    {
        // Longer messages are cut to 2047 characters, and Count cannot find text beyond that.
        // Formatting happens outside the lock, which covers only the append.
        char buffer[2048];
        std::vsnprintf(buffer, sizeof(buffer), in_format, in_args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({in_level, in_function, buffer});
    }

private:
    std::mutex m_mutex;
    std::vector<RecordedLine> m_lines;
};

// Answers every key with the key itself and native error code 0.
class KeyEchoSource : public Quarn::Support::IMessageSource {
public:
    std::int32_t GetNativeErrorCode(const quarn_wstring&, std::int32_t) override { return 0; }
    void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                     quarn_wstring& out_message) override
    {
        out_message = in_key;
    }
    void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                     quarn_wstring& out_message, std::int32_t& out_nativeErrorCode) override
    {
        out_message = in_key;
        out_nativeErrorCode = 0;
    }
    void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                     const std::vector<quarn_wstring>&, quarn_wstring& out_message) override
    {
        out_message = in_key;
    }
    void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                     const std::vector<quarn_wstring>&, quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override
    {
        out_message = in_key;
        out_nativeErrorCode = 0;
    }
};

// Registered as the process's DSI driver for its lifetime.
class FakeDriver : public QuarnTest::FakeDriverBase {
public:
    explicit FakeDriver(const std::string& in_location)
        : m_location(in_location), m_source(new KeyEchoSource)
    {
        Quarn::DSI::DSIDriverSingleton::SetDSIDriver(this);
    }
    // Clears the registration instead of restoring an earlier driver: once an inner FakeDriver is
    // gone, an outer one still alive is no longer registered.
    ~FakeDriver() override { Quarn::DSI::DSIDriverSingleton::SetDSIDriver(nullptr); }

    Quarn::Support::ILogger* GetDriverLog() override { return &m_log; }
    const quarn_wstring& GetDriverLocation() override { return m_location; }
    Quarn::Support::SharedPtr<Quarn::Support::IMessageSource> GetMessageSource() override
    {
        return m_source;
    }

    // The SharedPtr member takes the raw pointer, as it does with the KeyEchoSource in the
    // constructor, so pass an object made with new.
    void SetMessageSource(Quarn::Support::IMessageSource* in_source) { m_source = in_source; }
    RecordingLogger& Log() { return m_log; }

private:
    quarn_wstring m_location;
    RecordingLogger m_log;
    Quarn::Support::SharedPtr<Quarn::Support::IMessageSource> m_source;
};

// Makes the settings come from in_directory's settings file, which holds in_lines in the section
// "Driver"; the next read loads it. Settings listeners are dropped, so call this before any
// message source exists.
inline void UseSettingsFile(const TempDir& in_directory, const std::string& in_lines)
{
    in_directory.Write("test.ini", "[Driver]\n" + in_lines);
    // The last argument makes setenv overwrite the value of an earlier test, which would otherwise
    // still name a file in that test's deleted directory.
    setenv("QUARN_MESSAGE_TEST_INI", (in_directory.Path() + "test.ini").c_str(), 1);
    // Has to come before InitializeInstance, so that settings loaded by an earlier test do not
    // carry over.
    Quarn::Support::QuarnSettingReader::Finalize();
    Quarn::Support::QuarnSettingReader::InitializeInstance(
        quarn_wstring("test.ini"), quarn_wstring("QUARN_MESSAGE_TEST_INI"),
        quarn_wstring("Driver"));
}

// A message file of one package.
inline std::string MessageFile(const std::string& in_errors, int in_packageId = 3,
                               const std::string& in_defaultComponent = "Support")
{
    // The default id 3 is the one that lookups with SUPPORT_ERROR ask for. in_errors is pasted in
    // unchanged, so it must already be XML, as Error returns it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Messages>\n<Package ID=\"" +
           std::to_string(in_packageId) + "\" DefaultComponent=\"" + in_defaultComponent +
           "\">\n" + in_errors + "</Package>\n</Messages>\n";
}

// Key and text are not escaped, so a less-than sign or an ampersand in them would make the file
// malformed. Percent signs are ordinary characters here.
inline std::string Error(const std::string& in_key, int in_code, const std::string& in_text)
{
    return "<Error Key=\"" + in_key + "\" NativeErrorCode=\"" + std::to_string(in_code) + "\">" +
           in_text + "</Error>\n";
}

}

#endif
