#include "DSI/DSIXmlMessageReader.h"

#include "DSI/DSIDriverSingleton.h"
#include "Messages/MessageLog.h"
#include "Messages/ParserContext.h"
#include "Support/BinaryFile.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"

#include <new>
#include <utility>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::IFile;
using Support::quarn_wstring;

namespace {

quarn_wstring FromUtf8(const std::string& in_text)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.c_str()),
                         static_cast<int>(in_text.size()), Support::ENC_UTF8);
}

quarn_wstring QuotePath(const quarn_wstring& in_path)
{
    quarn_wstring quoted(in_path.IsNull() ? quarn_wstring("") : in_path);
    quoted.Replace(quarn_wstring("\""), quarn_wstring("\"\""));
    return quarn_wstring("\"") + quoted + quarn_wstring("\"");
}

// Stores every message the parser passes into the locale's part of the cache and asks to
// suspend at the wanted one.
class GetAllMessagesSink final : public ParserContext::MessageSink {
public:
    GetAllMessagesSink(const quarn_wstring& in_key, std::int32_t in_componentId,
                       const quarn_wstring* in_prefix, ComponentMessageMap& io_target)
        : m_key(in_key),
          m_componentId(in_componentId),
          m_prefix(in_prefix),
          m_target(io_target),
          m_found(false)
    {
    }

    bool Add(std::int32_t in_componentId, const quarn_wstring& in_key, quarn_wstring in_text,
             std::int32_t in_nativeErrorCode) override
    {
        KeyMessageMap& messages = m_target[in_componentId];
        if (messages.end() == messages.find(in_key))
        {
            quarn_wstring text = (nullptr != m_prefix) ? (*m_prefix + in_text) : in_text;
            messages.insert(std::make_pair(in_key, CachedMessage(text, in_nativeErrorCode)));
        }
        if ((in_componentId == m_componentId) && (in_key == m_key))
        {
            m_found = true;
            return true;
        }
        return false;
    }

    bool IsFound() const { return m_found; }

private:
    const quarn_wstring& m_key;
    const std::int32_t m_componentId;
    const quarn_wstring* m_prefix;
    ComponentMessageMap& m_target;
    bool m_found;
};

}

DSIXmlMessageReader::DSIXmlMessageReader(const quarn_wstring& in_fileName,
                                         const std::string& in_locale)
    : m_fileName(in_fileName),
      m_locale(in_locale),
      m_isFileParsed(false)
{
}

DSIXmlMessageReader::~DSIXmlMessageReader() {}

std::vector<quarn_wstring> DSIXmlMessageReader::GetCandidatePaths(bool in_quoted) const
{
    std::vector<std::string> locations;
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    if (nullptr != driver)
    {
        for (const quarn_wstring& location : driver->GetDriverLocations())
            locations.push_back(location.GetAsUTF8());
    }
    if (locations.empty())
        locations.push_back(std::string());
    const quarn_wstring locale(m_locale);

    std::vector<quarn_wstring> paths;
    for (const std::string& folder : Support::QuarnSettingReader::GetErrorMessagesPaths(locations))
    {
        const quarn_wstring directory = FromUtf8(folder);
        paths.push_back(directory + locale + quarn_wstring("/") + m_fileName +
                        quarn_wstring(".xml"));
        paths.push_back(directory + m_fileName + quarn_wstring("_") + locale +
                        quarn_wstring(".xml"));
    }
    if (in_quoted)
    {
        for (std::size_t i = 0; i < paths.size(); ++i)
            paths[i] = QuotePath(paths[i]);
    }
    return paths;
}

AutoPtr<IFile> DSIXmlMessageReader::OpenFile()
{
    // Tried again at every lookup that needs the file: a failure to open (no descriptor free, a
    // folder not yet readable) lasts only as long as its cause.
    m_actualPath = quarn_wstring();
    Support::ILogger* log = Impl::GetDriverLog();
    const std::vector<quarn_wstring> paths = GetCandidatePaths(false);
    AutoPtr<IFile> result;
    for (std::size_t i = 0; (i < paths.size()) && result.IsNull(); ++i)
    {
        try
        {
            // Only a regular file: a FIFO or a device at the name would hold the caller. Every
            // failure throws, so that a shortage inside the open is told from a missing file.
            AutoPtr<IFile> file(new Support::BinaryFile(paths[i], Support::OPENMODE_READONLY, log,
                                                        true, Support::REGULAR_FILE_ANY_OWNER));
            if (file->IsOpen())
            {
                m_actualPath = QuotePath(paths[i]);
                result = std::move(file);
            }
        }
        catch (const std::bad_alloc&)
        {
            // A shortage says nothing of the file: it is the lookup's failure, not "no file".
            QUARN_RETHROW();
        }
        catch (...)
        {
            const std::string path = paths[i].GetAsUTF8();
            const std::string text =
                Support::ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
            Impl::LogMessageEvent(Support::LOG_DEBUG, "Quarn::DSI", "DSIXmlMessageReader",
                                  "OpenFile",
                                  "Exception occurred when attempting to open file '%s': %s",
                                  path.c_str(), text.c_str());
        }
    }
    return result;
}

bool DSIXmlMessageReader::CreateParserContext()
{
    if (!m_parserContext.IsNull())
        return true;
    AutoPtr<IFile> file = OpenFile();
    if (file.IsNull())
        return false;
    m_parserContext.Attach(new ParserContext(std::move(file)));
    return true;
}

void DSIXmlMessageReader::Restart()
{
    m_parserContext.Clear();
    m_isFileParsed = false;
}

const quarn_wstring* DSIXmlMessageReader::GetActualPath() const
{
    return m_actualPath.IsNull() ? nullptr : &m_actualPath;
}

bool DSIXmlMessageReader::GetErrorMessage(const quarn_wstring& in_key, std::int32_t in_componentId,
                                          const quarn_wstring* in_prefix,
                                          LocaleMessageMap& io_messages, bool& out_found)
{
    out_found = false;
    // A file read to its end holds no more messages: whatever was not cached is not in it.
    if (m_isFileParsed)
        return true;

    bool isParsed = false;
    try
    {
        if (!CreateParserContext())
            return false;

        GetAllMessagesSink sink(in_key, in_componentId, in_prefix, io_messages[m_locale]);
        if (m_parserContext->ParseXMLFile(sink) && sink.IsFound())
        {
            out_found = true;
            return true;
        }
        out_found = sink.IsFound();
        isParsed = true;
    }
    catch (...)
    {
        // The next lookup opens the file anew and reads it from its start: a file mended
        // meanwhile is read, one still damaged fails again with its own reason.
        m_parserContext.Clear();
        QUARN_RETHROW();
    }

    m_parserContext.Clear();
    m_isFileParsed = isParsed;
    return true;
}

}
}
