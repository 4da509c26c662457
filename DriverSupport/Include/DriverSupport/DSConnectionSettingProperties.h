// How one setting is resolved across the driver-identity file, the connection settings and the
// driver-wide configuration.
#ifndef QUARN_DRIVERSUPPORT_DSCONNECTIONSETTINGPROPERTIES_H
#define QUARN_DRIVERSUPPORT_DSCONNECTIONSETTINGPROPERTIES_H

#include "Support/quarn_wstring.h"

#include <map>
#include <vector>

namespace Quarn {
namespace DriverSupport {

// For a key (matched exactly), its alias keys in the order they are tried.
typedef std::map<Support::quarn_wstring, std::vector<Support::quarn_wstring>> DSSettingAliasMap;

class DSConnectionSettingProperties {
public:
    // in_unused is accepted for drivers that pass it and read by nothing here.
    DSConnectionSettingProperties(bool in_useDriverWideConfigurations,
                                  bool in_isDriverWideConfigurationsFirst,
                                  const DSSettingAliasMap& in_aliases, bool in_unused,
                                  bool in_useDriverIDValue)
        : m_aliases(in_aliases),
          m_useDriverWideConfigurations(in_useDriverWideConfigurations),
          m_isDriverWideConfigurationsFirst(in_isDriverWideConfigurationsFirst),
          m_useDriverIDValue(in_useDriverIDValue)
    {
        (void)in_unused;
    }

    DSSettingAliasMap m_aliases;
    // Consult the driver-wide configuration (the identity file may still switch it on).
    bool m_useDriverWideConfigurations;
    // When consulted, read it before the connection settings.
    bool m_isDriverWideConfigurationsFirst;
    // Take the identity file's value first, as a default the other sources override.
    bool m_useDriverIDValue;
};

}
}

#endif
