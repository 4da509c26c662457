// The entry through which the driver-support layer reads one section of an ini file.
#ifndef QUARN_SUPPORT_CONFIGURATIONREADER_H
#define QUARN_SUPPORT_CONFIGURATIONREADER_H

#include "Support/IniFileConfigurationReader.h"

namespace Quarn {
namespace Support {

class ConfigurationReader {
public:
    /// in_keepKeyCase is handed to the ini-file reader.
    explicit ConfigurationReader(bool in_keepKeyCase);
    virtual ~ConfigurationReader();

    /// The section load of IniFileConfigurationReader. An empty or NULL directory searches the
    /// current directory and then the home directory.
    bool LoadConfiguration(ConfigurationSectionMap& io_section, const quarn_wstring& in_directory,
                           const quarn_wstring& in_fileName, const quarn_wstring* in_section);

private:
    bool m_keepKeyCase;
};

}  // namespace Support
}  // namespace Quarn

#endif
