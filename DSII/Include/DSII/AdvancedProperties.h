// The "AdvancedProperties" connection key: "key=value" entries separated by ";", some read by
// the driver, the rest passed to the server. The connection reads its keys from the parsed map.
#ifndef QUARN_DSII_ADVANCEDPROPERTIES_H
#define QUARN_DSII_ADVANCEDPROPERTIES_H

#include "DSII/Settings.h"
#include "DriverSupport/DSSettingsMap.h"
#include "Support/quarn_wstring.h"

#include <string>
#include <vector>

namespace Quarn {
namespace Orvan {

// The AdvancedProperties keys the driver consumes itself; none of them reaches the server.
// Made on first use, as is DR_DRIVER_SET_PROPERTIES.
const std::vector<Support::quarn_wstring>& DR_CONNSETTING_VEC();

// Entries in the order of connection settings (keys without regard to case). Keys and values
// are trimmed; a ";" ends a value, an "=" inside a value belongs to it, the first of two keys
// equal without regard to case wins, and trailing text without "=" is ignored. Never rejects
// input.
DriverSupport::DSSettingsMap ParseKeyValuesFromAdvancedProperties(const std::string& in_text);

// The client properties that the driver sets from its own keys, each with the key that sets it
// (names compared without regard to case). An AdvancedProperties entry of one of these names
// would reach the client before the driver's own value and win over the key.
struct DriverSetProperty {
    const char* m_property;
    const char* m_key;
};
const std::vector<DriverSetProperty>& DR_DRIVER_SET_PROPERTIES();

// Throws ErrorException "DRAdvancedPropertyReserved", naming the entry and the key to use, for
// the first entry whose name is one of DR_DRIVER_SET_PROPERTIES.
void RefuseEntriesOfDriverKeys(const DriverSupport::DSSettingsMap& in_properties);

// Replaces io_settings.m_serverSideSettings by the entries whose keys are not in
// DR_CONNSETTING_VEC, keyed by their UTF-8 text as written.
void ExtractServerSideSettings(const DriverSupport::DSSettingsMap& in_properties,
                               Settings& io_settings);

}
}

#endif
