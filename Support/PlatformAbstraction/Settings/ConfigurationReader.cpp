/*
 * Loads settings from a configuration file into a section map by handing each call to a fresh
 * IniFileConfigurationReader, so this object keeps nothing between calls except the choice of
 * whether key case is preserved.
 */
#include "Support/ConfigurationReader.h"

namespace Quarn {
namespace Support {

ConfigurationReader::ConfigurationReader(bool in_keepKeyCase)
    : m_keepKeyCase(in_keepKeyCase)
{
}

ConfigurationReader::~ConfigurationReader() {}

bool ConfigurationReader::LoadConfiguration(ConfigurationSectionMap& io_section,
                                            const quarn_wstring& in_directory,
                                            const quarn_wstring& in_fileName,
                                            const quarn_wstring* in_section)
{
    IniFileConfigurationReader reader(m_keepKeyCase);
    return reader.LoadConfiguration(io_section, in_directory, in_fileName, in_section);
}

}  // namespace Support
}  // namespace Quarn
