// Data-source sections read through the real unixODBC and iODBC installer libraries over ini
// files in a test directory.
#include "Connection/ODBCIniReader.h"

#include "DSI/DSIMessageSource.h"
#include "FakeDriverBase.h"
#include "LibraryPath.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

using namespace Quarn::ODBC;
using namespace Quarn::Support;

// unixODBC's installer keeps a cache of the ini files it never frees; it stays loaded (see
// SetUp) so that the leak checker can name it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libodbcinst.so\n";
}

namespace {

class ODBCIniReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static void* const s_keptLoaded = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)s_keptLoaded;
        quarn_wstring::s_appCharEncoding = ENC_UTF8;
        Platform::InitializePlatform(false);
        const std::string ini = m_directory / "odbc.ini";
        std::ofstream(ini) << "[Plain]\n"
                           << "Host   = example.org\n"
                           << "Port=31010\n"
                           << "Schema =raziv.sales \n"
                           << "[Long]\n"
                           << "Mid=" << std::string(6000, 'm') << "\n"
                           << "Huge=" << std::string(20000, 'h') << "\n"
                           << "Short=s\n";
        std::ofstream(m_directory / "odbcinst.ini") << "";
        ::setenv("ODBCINI", ini.c_str(), 1);
        ::setenv("ODBCSYSINI", m_directory.Path().c_str(), 1);
        ::setenv("SYSODBCINI", ini.c_str(), 1);
    }

    void TearDown() override
    {
        ODBCIniReader::UnloadODBCInstLib();
        QuarnSettingReader::Finalize();
        Platform::UninitializePlatform();
    }

    void UseLibrary(const std::string& in_library)
    {
        // By its absolute path, found where the test build looks for it.
        UseEntry(('/' == in_library[0]) ? in_library : QuarnTest::LibraryPath(in_library));
    }

    // The settings entry as the user wrote it.
    void UseEntry(const std::string& in_entry)
    {
        const std::string file = m_directory / "quarn.ini";
        std::ofstream(file) << "[Driver]\nODBCInstLib=" << in_entry << "\n";
        ::setenv("QUARNINI", file.c_str(), 1);
        QuarnSettingReader::Finalize();
        QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"),
                                               quarn_wstring("QUARNINI"),
                                               quarn_wstring("Driver"));
    }

    static DSIConnSettingRequestMap Read(const char* in_section)
    {
        DSIConnSettingRequestMap settings;
        ODBCIniReader::GetKeyValuePairs(ODBCIniReader::SOURCE_ODBC_INI, quarn_wstring(in_section),
                                        settings);
        return settings;
    }

    static std::string Value(const DSIConnSettingRequestMap& in_settings, const char* in_key)
    {
        auto found = in_settings.find(quarn_wstring(in_key));
        return (in_settings.end() == found) ? "<none>"
                                            : found->second.GetWStringValue().GetAsUTF8();
    }

    QuarnTest::TempDirectory m_directory;
};

}

TEST_F(ODBCIniReaderTest, ReadsSectionsThroughEitherInstaller) {
    for (const char* library : {"libodbcinst.so.2", "libiodbcinst.so.2"})
    {
        SCOPED_TRACE(library);
        UseLibrary(library);
        DSIConnSettingRequestMap settings = Read("Plain");
        EXPECT_EQ(3u, settings.size());
        EXPECT_EQ("example.org", Value(settings, "Host"));
        EXPECT_EQ("31010", Value(settings, "Port"));
        EXPECT_EQ("raziv.sales", Value(settings, "schema").substr(0, 11));

        // Values already in the map are replaced, others kept; no section changes nothing.
        settings[quarn_wstring("Port")] = Variant(quarn_wstring("1"));
        settings[quarn_wstring("Other")] = Variant(quarn_wstring("kept"));
        ODBCIniReader::GetKeyValuePairs(ODBCIniReader::SOURCE_ODBC_INI, quarn_wstring("Plain"),
                                        settings);
        EXPECT_EQ("31010", Value(settings, "Port"));
        EXPECT_EQ("kept", Value(settings, "Other"));
        EXPECT_TRUE(Read("Missing").empty());
        ODBCIniReader::UnloadODBCInstLib();
    }
}

// iODBC returns long values whole when the buffer allows: the buffer grows to 8 and 16 KB, and
// a longer value is cut within the buffer and terminated there.
TEST_F(ODBCIniReaderTest, LongValuesGrowTheBufferWithinItsLimit) {
    UseLibrary("libiodbcinst.so.2");
    const DSIConnSettingRequestMap settings = Read("Long");
    EXPECT_EQ(std::string(6000, 'm'), Value(settings, "Mid"));
    EXPECT_EQ(std::string(16383, 'h'), Value(settings, "Huge"));
    EXPECT_EQ("s", Value(settings, "Short"));
}

TEST_F(ODBCIniReaderTest, LibraryFoundInTheProcessMissingOrReloaded) {
    // Nothing to load: every read fails the same way.
    UseLibrary("/nowhere/libnothere.so.2");
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            Read("Plain");
            FAIL() << "read without an installer";
        }
        catch (const ODBCInternalException& e)
        {
            EXPECT_EQ("NoSQLGetPrivateProfileString", e.GetMessageKeyOrText().GetAsUTF8());
        }
    }

    // An installer already loaded globally (as a driver manager brings it) serves the reads.
    void* loaded = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ("example.org", Value(Read("Plain"), "Host"));
    ODBCIniReader::UnloadODBCInstLib();
    ::dlclose(loaded);

    // After an unload the next read loads again, here the other installer.
    UseLibrary("libiodbcinst.so.2");
    EXPECT_EQ("31010", Value(Read("Plain"), "Port"));
}

// Without an installer the application reads why, made from the catalogue: the candidates by
// name, never the program itself (no library anyone named); with no candidate at all, that none
// was named. A section that is not required is then skipped.
TEST_F(ODBCIniReaderTest, MissingInstallerIsExplainedOrSkipped) {
    QuarnTest::RegisteredFakeDriver driver{quarn_wstring(QUARN_MESSAGES_DIR)};
    char program[PATH_MAX] = {};
    ASSERT_LT(0, ::readlink("/proc/self/exe", program, sizeof(program) - 1));
    const std::pair<const char*, const char*> cases[] = {
        {"/nowhere/libnothere.so.2",
         "][Support] (3070) None of the libraries \"/nowhere/libnothere.so.2\" could be loaded."},
        {" : ", "(1223) The program has no installer library loaded, and no library to load is "
                "named."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        UseEntry(c.first);
        try
        {
            Read("Plain");
            FAIL() << "read without an installer";
        }
        catch (const ODBCInternalException& e)
        {
            SharedPtr<Quarn::DSI::DSIMessageSource> source(
                new Quarn::DSI::DSIMessageSource(true));
            const std::string text = e.GetMessageText(source.Get(), "en-US").GetAsUTF8();
            EXPECT_NE(std::string::npos, text.find(c.second)) << text;
            EXPECT_EQ(std::string::npos, text.find(program)) << text;
            EXPECT_EQ(std::string::npos, text.find("Unformatted")) << text;
            EXPECT_EQ(std::string::npos, text.find("(null)")) << text;
        }
        ODBCIniReader::UnloadODBCInstLib();
    }

    DSIConnSettingRequestMap settings;
    settings[quarn_wstring("Kept")] = Variant(quarn_wstring("1"));
    EXPECT_FALSE(ODBCIniReader::GetKeyValuePairsIfInstalled(ODBCIniReader::SOURCE_ODBC_INI,
                                                            quarn_wstring("Plain"), settings));
    EXPECT_EQ(1u, settings.size());

    UseLibrary("libiodbcinst.so.2");
    EXPECT_TRUE(ODBCIniReader::GetKeyValuePairsIfInstalled(ODBCIniReader::SOURCE_ODBC_INI,
                                                           quarn_wstring("Plain"), settings));
    EXPECT_EQ("example.org", Value(settings, "Host"));
}

// The entry as users write it, a name without a folder, is loaded through the system's library
// search. When nothing loads, the failure names the entries refused, each with its reason.
TEST_F(ODBCIniReaderTest, BareNamesLoadAndRefusedEntriesAreNamed) {
    for (const char* entry : {"libodbcinst.so.2", "libiodbcinst.so.2", "libodbcinst.so"})
    {
        SCOPED_TRACE(entry);
        UseEntry(entry);
        EXPECT_EQ("example.org", Value(Read("Plain"), "Host"));
        ODBCIniReader::UnloadODBCInstLib();
    }
    // Blanks around an entry are not part of it.
    for (const char* entry : {"lib/libodbcinst.so.2:libodbcinst.so.2",
                              " libodbcinst.so.2 \t: /nowhere/libnothere.so.2 "})
    {
        SCOPED_TRACE(entry);
        UseEntry(entry);
        EXPECT_EQ("31010", Value(Read("Plain"), "Port")) << "a refused entry leaves the others";
        ODBCIniReader::UnloadODBCInstLib();
    }

    QuarnTest::RegisteredFakeDriver driver{quarn_wstring(QUARN_MESSAGES_DIR)};
    UseEntry("lib/libodbcinst.so.2 :  libnothere-quarn.so.9 ");
    try
    {
        Read("Plain");
        FAIL() << "read without an installer";
    }
    catch (const ODBCInternalException& e)
    {
        SharedPtr<Quarn::DSI::DSIMessageSource> source(new Quarn::DSI::DSIMessageSource(true));
        const std::string text = e.GetMessageText(source.Get(), "en-US").GetAsUTF8();
        EXPECT_NE(std::string::npos,
                  text.find("(1222) The driver manager's installer library "
                            "(SQLGetPrivateProfileString) cannot be found. The settings entry "
                            "ODBCInstLib is refused for \"lib/libodbcinst.so.2\": a name with a "
                            "folder must be absolute. "))
            << text;
        EXPECT_NE(std::string::npos, text.find("\"libnothere-quarn.so.9\" could be loaded."))
            << text;
    }
}

// An unloaded installer stays mapped: its heap (unixODBC's cache of entries) is reachable only
// through its statics, and unmapping it at every last environment's release lost it each time.
TEST_F(ODBCIniReaderTest, UnloadedInstallerStaysMapped) {
    UseLibrary("libiodbcinst.so.2");
    EXPECT_EQ("31010", Value(Read("Plain"), "Port"));
    ODBCIniReader::UnloadODBCInstLib();
    void* mapped = ::dlopen("libiodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, mapped);
    if (nullptr != mapped)
        ::dlclose(mapped);
    EXPECT_EQ("example.org", Value(Read("Plain"), "Host"));
}

// A section the installer could not list (its file unread for want of memory) is listed again at
// its next read, which sees every entry; its entries meanwhile are those the caller names.
TEST_F(ODBCIniReaderTest, FailedListingIsNotKept) {
    UseLibrary(QUARN_FLAKY_INSTALLER);
    void* installer = ::dlopen(QUARN_FLAKY_INSTALLER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, installer) << ::dlerror();
    const auto fail = reinterpret_cast<void (*)(int)>(::dlsym(installer, "QuarnFlakyInstallerFail"));
    ASSERT_NE(nullptr, fail);

    fail(1);
    DSIConnSettingRequestMap settings;
    ODBCIniReader::GetKeyValuePairs(ODBCIniReader::SOURCE_ODBC_INI, quarn_wstring("Plain"),
                                    settings, {quarn_wstring("Port")});
    EXPECT_EQ(1u, settings.size());
    EXPECT_EQ("31010", Value(settings, "Port"));

    settings = Read("Plain");
    EXPECT_EQ(3u, settings.size());
    EXPECT_EQ("example.org", Value(settings, "Host"));
    EXPECT_EQ("raziv.sales", Value(settings, "schema").substr(0, 11));
    ODBCIniReader::UnloadODBCInstLib();
    ::dlclose(installer);
}

namespace {

// How the flaky installer answers the calls a case picks (its Answer).
enum FlakyAnswer
{
    AS_INSTALLER = 0,
    MINUS_ONE = 1,
    THE_DEFAULT = 2
};

typedef void (*FlakyAnswerFn)(const char*, int, int);

// The section and known names as the connect reads them, rendered "Name=value;" in the map's
// order, or "shortage" when the read failed for want of memory.
std::string ReadRendered(const std::string& in_section,
                         const std::vector<quarn_wstring>& in_knownNames = {
                             quarn_wstring("Port"), quarn_wstring("Timeout")})
{
    DSIConnSettingRequestMap settings;
    try
    {
        ODBCIniReader::GetKeyValuePairs(ODBCIniReader::SOURCE_ODBC_INI,
                                        quarn_wstring(in_section), settings, in_knownNames);
    }
    catch (const std::bad_alloc&)
    {
        return "shortage";
    }
    std::string rendered;
    for (const auto& entry : settings)
        rendered += entry.first.GetAsUTF8() + "=" + entry.second.GetWStringValue().GetAsUTF8() + ";";
    return rendered;
}

}

// An installer may answer a shortage of memory inside it as it answers a file, section or entry
// that is not there, and leave errno at ENOMEM: such an answer fails the read as a shortage,
// where the entry was dropped or emptied with success. The same answers without a shortage read
// as before, and an answer that holds something is the file's whatever errno says. After each
// case the section reads whole: nothing of the failure is kept.
TEST_F(ODBCIniReaderTest, ShortageInTheInstallerFailsTheRead) {
    const std::string whole = "Host=example.org;Port=31010;Schema=raziv.sales;";
    const struct {
        const char* m_entry;  // null: the listing
        FlakyAnswer m_answer;
        int m_errno;
        std::string m_expected;
    } cases[] = {
        {nullptr, MINUS_ONE, ENOMEM, "shortage"},
        {nullptr, THE_DEFAULT, ENOMEM, "shortage"},
        {"Host", MINUS_ONE, ENOMEM, "shortage"},
        {"Host", THE_DEFAULT, ENOMEM, "shortage"},
        {"Port", THE_DEFAULT, ENOMEM, "shortage"},
        // A known name the section does not hold: a shortage the installer got over leaves
        // ENOMEM too, but its "not there" cannot be told from a lost entry.
        {"Timeout", THE_DEFAULT, ENOMEM, "shortage"},
        {"Timeout", AS_INSTALLER, ENOMEM, "shortage"},
        // No file: the names the caller knows are read by name.
        {nullptr, MINUS_ONE, ENOENT, "Port=31010;"},
        {nullptr, MINUS_ONE, 0, "Port=31010;"},
        // A listed entry that cannot be read is there, empty; a known one is not there.
        {"Host", MINUS_ONE, ENOENT, "Host=;Port=31010;Schema=raziv.sales;"},
        {"Timeout", MINUS_ONE, ENOENT, whole},
        // Gone since the listing.
        {"Host", THE_DEFAULT, 0, "Port=31010;Schema=raziv.sales;"},
        {"Host", AS_INSTALLER, ENOMEM, whole},
        {nullptr, AS_INSTALLER, ENOMEM, whole},
    };
    // A section of its own for each case, listed first by that case.
    {
        std::ofstream ini(m_directory / "odbc.ini", std::ios::app);
        for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
            ini << "[Case" << i << "]\nHost=example.org\nPort=31010\nSchema=raziv.sales\n";
    }
    UseLibrary(QUARN_FLAKY_INSTALLER);
    void* installer = ::dlopen(QUARN_FLAKY_INSTALLER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, installer) << ::dlerror();
    const auto answer =
        reinterpret_cast<FlakyAnswerFn>(::dlsym(installer, "QuarnFlakyInstallerAnswer"));
    ASSERT_NE(nullptr, answer);

    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.m_entry ? c.m_entry : "<listing>") + " answer " +
                     std::to_string(c.m_answer) + " errno " + std::to_string(c.m_errno));
        const std::string section = "Case" + std::to_string(i);
        answer(c.m_entry, c.m_answer, c.m_errno);
        EXPECT_EQ(c.m_expected, ReadRendered(section));
        answer(nullptr, AS_INSTALLER, 0);
        EXPECT_EQ(whole, ReadRendered(section));
    }
    ODBCIniReader::UnloadODBCInstLib();
    ::dlclose(installer);
}

// What the installers answer for no file, no section, an entry not there and an empty value,
// each in its own way (unixODBC -1 without a file, iODBC nothing with errno at ENOENT), reads
// as before; so does a known name the file gains after the section was listed.
TEST_F(ODBCIniReaderTest, WhatIsNotThereReadsAsBeforeThroughEitherInstaller) {
    for (const char* library : {"libodbcinst.so.2", "libiodbcinst.so.2"})
    {
        SCOPED_TRACE(library);
        UseLibrary(library);
        const std::string nowhere = m_directory / "nowhere";
        ::setenv("ODBCINI", (nowhere + "/odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", nowhere.c_str(), 1);
        ::setenv("SYSODBCINI", (nowhere + "/odbc.ini").c_str(), 1);
        EXPECT_EQ("", ReadRendered(std::string("NoFile-") + library));

        const std::string ini = m_directory / "odbc.ini";
        ::setenv("ODBCINI", ini.c_str(), 1);
        ::setenv("ODBCSYSINI", m_directory.Path().c_str(), 1);
        ::setenv("SYSODBCINI", ini.c_str(), 1);
        const std::string section = std::string("Edge-") + library;
        std::ofstream(ini, std::ios::app) << "[" << section << "]\nSchema=s\nPort=\n";
        EXPECT_EQ("Port=;Schema=s;", ReadRendered(section));
        EXPECT_EQ("", ReadRendered(std::string("NoSection-") + library));
        // Later in the same section, with a later time so that no installer takes the file as
        // unchanged: a name the caller knows is seen, another waits for the next process's
        // listing. (unixODBC answers a name it read before from its own cache for a while.)
        std::ofstream(ini, std::ios::app) << "Added=5\nLater=1\n";
        struct stat status = {};
        ASSERT_EQ(0, ::stat(ini.c_str(), &status));
        const struct timeval times[2] = {{status.st_mtime + 2, 0}, {status.st_mtime + 2, 0}};
        ASSERT_EQ(0, ::utimes(ini.c_str(), times));
        EXPECT_EQ("Added=5;Port=;Schema=s;",
                  ReadRendered(section, {quarn_wstring("Port"), quarn_wstring("Added")}));
        ODBCIniReader::UnloadODBCInstLib();
    }
}

// A data source is read from the file the driver manager found it in, as each installer looks
// for it: iODBC in the user's file (ODBCINI, else ~/.odbc.ini) when it holds the section, else in
// the system's (SYSODBCINI); unixODBC in ODBCINI and the odbc.ini of the folder ODBCSYSINI, its
// first section of the name deciding. Each case reads a section of its own, so that no installer
// answers from what it read before.
TEST_F(ODBCIniReaderTest, DataSourceIsReadWhereTheDriverManagerFindsIt) {
    const std::string user = m_directory / "user.ini";
    const std::string system = m_directory / "system/odbc.ini";
    const std::string home = m_directory / "home";
    ASSERT_EQ(0, ::mkdir((m_directory / "system").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(home.c_str(), 0700));
    std::ofstream(user) << "[Other]\nHost=elsewhere\n"
                        << "[UserFirst]\nHost=user.example\n"
                        << "[UnixUser]\nHost=unix.user\nPort=1\n";
    std::ofstream(system) << "[SystemOnly]\nHost=system.example\nPort=31010\n"
                          << "[SystemBeside]\nHost=system.beside\nSchema=s\n"
                          << "[UserFirst]\nHost=system.example\nPort=2\n"
                          << "[UnixSystem]\nHost=unix.system\nPort=3\n";
    std::ofstream(home + "/.odbc.ini") << "[HomeOnly]\nHost=home.example\n";
    const struct {
        const char* m_library;
        const char* m_section;
        bool m_hasUserFile;  // ODBCINI set (else unset, and the home folder holds the user's)
        std::string m_expected;
    } cases[] = {
        {"libiodbcinst.so.2", "SystemOnly", false, "Host=system.example;Port=31010;"},
        {"libiodbcinst.so.2", "SystemBeside", true, "Host=system.beside;Schema=s;"},
        {"libiodbcinst.so.2", "UserFirst", true, "Host=user.example;"},
        {"libiodbcinst.so.2", "HomeOnly", false, "Host=home.example;"},
        {"libodbcinst.so.2", "UnixSystem", true, "Host=unix.system;Port=3;"},
        {"libodbcinst.so.2", "UnixUser", true, "Host=unix.user;Port=1;"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_library) + " " + c.m_section);
        if (c.m_hasUserFile)
            ::setenv("ODBCINI", user.c_str(), 1);
        else
            ::unsetenv("ODBCINI");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("SYSODBCINI", system.c_str(), 1);
        ::setenv("ODBCSYSINI", (m_directory / "system").c_str(), 1);
        UseLibrary(c.m_library);
        EXPECT_EQ(c.m_expected, ReadRendered(c.m_section, {quarn_wstring("Port")}));
        ODBCIniReader::UnloadODBCInstLib();
    }
}
