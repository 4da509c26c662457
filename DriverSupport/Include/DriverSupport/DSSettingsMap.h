// A connection's settings as the driver-support layer reads them: key to value, keys compared
// ignoring case under the behaviour the map's owner chose.
#ifndef QUARN_DRIVERSUPPORT_DSSETTINGSMAP_H
#define QUARN_DRIVERSUPPORT_DSSETTINGSMAP_H

#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <map>

namespace Quarn {
namespace DriverSupport {

typedef std::map<Support::quarn_wstring, Support::Variant,
                 Support::quarn_wstring::CaseInsensitiveComparator>
    DSSettingsMap;

}
}

#endif
