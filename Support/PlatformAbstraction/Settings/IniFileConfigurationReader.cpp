/*
 * Reads an INI file into maps of sections, keys and values. OpenIniFile lists candidate paths and
 * returns the first file that opens; one LoadConfiguration parses that file line by line into a
 * map per section, and the other runs it on a temporary map and copies out a single section. No
 * file gives false, while a malformed line ends in an exception that carries the file name and
 * line number. Section names are upper-cased, and so are keys unless the reader was built to keep
 * their case.
 */
#include "Support/IniFileConfigurationReader.h"

#include "Support/AutoPtr.h"
#include "Support/DirectoryUtil.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"
#include "Support/StringUtilities.h"
#include "Support/TextFile.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

namespace {

const char* const INI_TRACE_FILE = "PlatformAbstraction/Settings/IniFileConfigurationReader";
const char UTF8_BOM[] = "\xEF\xBB\xBF";

// Thrown inside the parse loop for a malformed line; replaced by "IniParseError".
struct MalformedLine {};

// The value part of a key line: trimmed and, when quoted, without its quotes. False when the
// quoting is malformed.
bool ParseValue(quarn_wstring& io_value)
{
    io_value.Trim();
    const int length = io_value.GetLength();
    // One character cannot be a quoted pair, so a lone quote mark is kept as the value. The test
    // also keeps CodeUnitAt(0) off an empty text.
    if (length <= 1)
        return true;
    const UChar first = io_value.CodeUnitAt(0);
    if (u'"' != first && u'\'' != first)
        return true;
    const quarn_wstring quoteText((u'"' == first) ? "\"" : "'");
    // The next matching quote must be the last character. For "ab" the length is 4 and the quote
    // is found at 3, so it passes; "a"b" has one at 2 instead of 4 and is refused, as is a value
    // that is never closed.
    if (io_value.Find(quoteText, 1) != length - 1)
    {
        if (quarn_trace_mode)
            quarn_trace(1, "ParseValue", INI_TRACE_FILE, __LINE__, "Value incorrectly quoted: %s",
                        io_value.GetAsUTF8().c_str());
        return false;
    }
    io_value = io_value.Substr(1, length - 2);
    return true;
}

}  // namespace

IniFileConfigurationReader::IniFileConfigurationReader(bool in_keepKeyCase)
    : m_keepKeyCase(in_keepKeyCase)
{
}

IniFileConfigurationReader::~IniFileConfigurationReader() {}

// The caller owns the returned file; NULL means that no candidate could be opened. With directory
// /etc, name q.ini and HOME=/home/u, the search is /etc/q.ini, then /home/u/.q.ini.
TextFile* IniFileConfigurationReader::OpenIniFile(const quarn_wstring& in_directory,
                                                  const quarn_wstring& in_fileName)
{
    std::vector<quarn_wstring> candidates;
    if (!in_directory.IsEmpty())
        candidates.push_back(in_directory + quarn_wstring("/") + in_fileName);
    else
    {
        // No directory means the driver's own, never the current one: an application started
        // in a shared folder would otherwise be steered by whoever wrote a file there. Beside
        // the name the driver was loaded by, then beside the library file a link leads to.
        for (const quarn_wstring& driverDirectory : DirectoryUtil::GetDirectoryPaths())
        {
            if (!driverDirectory.IsEmpty())
                candidates.push_back(driverDirectory + in_fileName);
        }
    }
    // The home file comes last whether or not a directory was given. An empty HOME must add
    // nothing, or a file in the root directory would be tried.
    const char* home = std::getenv("HOME");
    if (nullptr != home && '\0' != *home)
        candidates.push_back(quarn_wstring(home) + quarn_wstring("/.") + in_fileName);

    for (const quarn_wstring& candidate : candidates)
    {
        try
        {
            // Settings steer the driver: only a file that its user or root owns and no one else
            // may write, and nothing that could hold the reader, is read; the others are
            // skipped with their reason traced.
            AutoPtr<TextFile> file(
                new TextFile(candidate, OPENMODE_READONLY, nullptr, false, REGULAR_FILE_TRUSTED));
            if (file->IsOpen())
                return file.Detach();
        }
        catch (const ProductException& e)
        {
            if (quarn_trace_mode > 0)
            {
                try
                {
                    Impl::TraceError(__func__, INI_TRACE_FILE, __LINE__, e);
                }
                catch (...)
                {
                    quarn_trace(1, __func__, INI_TRACE_FILE, __LINE__, "%s",
                                "QUARN_ERROR_TRACE threw");
                }
            }
        }
    }
    return nullptr;
}

// False means that no file was opened and io_configuration is untouched. Entries are added to what
// the map already holds, and those stored before a malformed line stay there when the exception
// leaves.
bool IniFileConfigurationReader::LoadConfiguration(ConfigurationFileMap& io_configuration,
                                                   const quarn_wstring& in_directory,
                                                   const quarn_wstring& in_fileName,
                                                   const quarn_wstring* in_sectionFilter)
{
    AutoPtr<TextFile> file(OpenIniFile(in_directory, in_fileName));
    if (file.IsNull())
        return false;

    quarn_wstring filter;
    if (nullptr != in_sectionFilter)
    {
        filter = *in_sectionFilter;
        filter.ToAsciiUpper();
    }
    const quarn_wstring::CaseInsensitiveComparator sectionOrder = io_configuration.key_comp();
    const quarn_wstring equalsSign("=");

    long long lineNumber = 0;
    quarn_wstring currentSection;
    try
    {
        std::string line;
        while (file->ReadLine(line))
        {
            ++lineNumber;
            // Editors on other systems start a UTF-8 file with a byte-order mark: it is no text.
            if ((1 == lineNumber) && (0 == line.compare(0, 3, UTF8_BOM)))
                line.erase(0, 3);
            QUARN_TRACE(3, "Line=\"%s\"", line.c_str());

            // The comment is cut before quotes are looked at, so a mark inside quotes starts one
            // too: k="a;b" becomes k="a, which ParseValue refuses.
            const std::string::size_type comment = line.find_first_of("#;");
            if (std::string::npos != comment)
                line.erase(comment);
            RTrim(LTrim(line));
            if (line.empty())
            {
                QUARN_TRACE(3, "%s", "Blank line");
                continue;
            }

            if ('[' == line.front() && ']' == line.back() && line.size() >= 2)
            {
                currentSection = quarn_wstring(line.substr(1, line.size() - 2));
                QUARN_TRACE(3, "Section=\"%s\"", currentSection.GetAsUTF8().c_str());
                currentSection.ToAsciiUpper();
                continue;
            }

            const quarn_wstring text(line);
            const int equals = text.Find(equalsSign);
            // A missing equals sign and an empty key are both malformed. This comes before the
            // section filter, so a bad line in another section fails the load as well.
            if (equals <= 0)
                throw MalformedLine();
            quarn_wstring key = text.Substr(0, equals);
            key.Trim();
            quarn_wstring value("");
            // For "k=" the index is 1 and the length 2, so the value stays the empty text set
            // above.
            if (equals + 1 < text.GetLength())
            {
                value = text.Substr(equals + 1);
                if (!ParseValue(value))
                    throw MalformedLine();
            }
            QUARN_TRACE(3, "Key=\"%s\" Value=\"%s\"", key.GetAsUTF8().c_str(),
                        value.GetAsUTF8().c_str());

            if (nullptr != in_sectionFilter)
            {
                // Two names are equal when neither sorts before the other in the map's own order.
                // Lines before the first header have a NULL section and never match a filter.
                const bool matches = !currentSection.IsNull() &&
                                     !sectionOrder(currentSection, filter) &&
                                     !sectionOrder(filter, currentSection);
                QUARN_TRACE(3, "Curr=\"%s\" Filter=\"%s\" Result=%s",
                            currentSection.GetAsUTF8().c_str(), filter.GetAsUTF8().c_str(),
                            matches ? "True" : "False");
                if (!matches)
                    continue;
            }
            if (!m_keepKeyCase)
                key.ToAsciiUpper();

            ConfigurationFileMap::iterator section = io_configuration.find(currentSection);
            if (io_configuration.end() == section)
            {
                section =
                    io_configuration.emplace(currentSection, ConfigurationSectionMap(sectionOrder))
                        .first;
            }
            // A repeated key overwrites the earlier value, and a section whose header appears
            // twice is merged into one map.
            section->second[key] = Variant(value);
        }
    }
    catch (...)
    {
        // Whatever was thrown, a failed read included, leaves as one parse error. lineNumber
        // counts the lines read so far, so it is 0 when the very first read fails.
        const std::vector<quarn_wstring> params{file->GetName(),
                                                quarn_wstring(std::to_string(lineNumber))};
        QUARN_THROW(ProductException(
            LocalizableDiagnostic(SUPPORT_ERROR, quarn_wstring("IniParseError"), params)));
    }
    return true;
}

// Replaces io_section with one section of the file. The old entries are cleared only after the
// whole file was read, so a missing file or a parse error leaves them in place. A file that lacks
// the section still gives true, with io_section empty.
bool IniFileConfigurationReader::LoadConfiguration(ConfigurationSectionMap& io_section,
                                                   const quarn_wstring& in_directory,
                                                   const quarn_wstring& in_fileName,
                                                   const quarn_wstring* in_section)
{
    quarn_wstring sectionName;
    if (nullptr != in_section)
    {
        sectionName = *in_section;
        sectionName.ToAsciiUpper();
    }
    ConfigurationFileMap configuration(io_section.key_comp());
    if (!LoadConfiguration(configuration, in_directory, in_fileName,
                           (nullptr != in_section) ? &sectionName : nullptr))
    {
        return false;
    }

    io_section.clear();
    // Without a section name, the entries before the first header are stored under NULL.
    const ConfigurationFileMap::const_iterator section = configuration.find(sectionName);
    if (configuration.end() != section)
        io_section.insert(section->second.begin(), section->second.end());
    return true;
}

}  // namespace Support
}  // namespace Quarn
