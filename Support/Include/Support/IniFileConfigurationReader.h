// Reads ini files: "[section]" headers, then "key = value" lines; "#" and ";" start comments
// anywhere on a line; values may be wrapped in matching single or double quotes. Sections and,
// unless asked to keep them, keys are folded to upper case.
#ifndef QUARN_SUPPORT_INIFILECONFIGURATIONREADER_H
#define QUARN_SUPPORT_INIFILECONFIGURATIONREADER_H

#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <map>

namespace Quarn {
namespace Support {

class TextFile;

/// The keys of one section and their values; keys compare without regard to case.
typedef std::map<quarn_wstring, Variant, quarn_wstring::CaseInsensitiveComparator>
    ConfigurationSectionMap;

/// Every section of a file by name, compared the same way.
typedef std::map<quarn_wstring, ConfigurationSectionMap, quarn_wstring::CaseInsensitiveComparator>
    ConfigurationFileMap;

class IniFileConfigurationReader {
public:
    /// in_keepKeyCase true keeps keys as written; false folds them to upper case.
    explicit IniFileConfigurationReader(bool in_keepKeyCase);
    virtual ~IniFileConfigurationReader();

    /// Reads the whole file (found as OpenIniFile does) into io_configuration, only the section
    /// named by in_sectionFilter when it is given. False when no file opened (the map is then
    /// untouched). A malformed line throws ProductException "IniParseError" with the file name
    /// and the line number; entries stored before it stay in the map.
    bool LoadConfiguration(ConfigurationFileMap& io_configuration,
                           const quarn_wstring& in_directory, const quarn_wstring& in_fileName,
                           const quarn_wstring* in_sectionFilter);

    /// Replaces io_section with the entries of the named section (without a name, the entries
    /// before the first header) and returns true; false, with io_section untouched, when no file
    /// opened. On a parse error io_section is untouched too.
    bool LoadConfiguration(ConfigurationSectionMap& io_section, const quarn_wstring& in_directory,
                           const quarn_wstring& in_fileName, const quarn_wstring* in_section);

    /// The first of in_directory + "/" + in_fileName (when the directory is empty, in_fileName
    /// in each of DirectoryUtil::GetDirectoryPaths) and $HOME + "/." + in_fileName that opens
    /// for reading; null when none does. The caller deletes the file.
    static TextFile* OpenIniFile(const quarn_wstring& in_directory,
                                 const quarn_wstring& in_fileName);

private:
    bool m_keepKeyCase;
};

}  // namespace Support
}  // namespace Quarn

#endif
