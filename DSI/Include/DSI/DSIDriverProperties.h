// Translates the SQLGetInfo information types that the DSI driver answers into its property
// keys. One read-only instance; any thread.
#ifndef QUARN_DSI_DSIDRIVERPROPERTIES_H
#define QUARN_DSI_DSIDRIVERPROPERTIES_H

#include "DSI/DSIDriverPropertyKey.h"

#include <cstdint>
#include <map>

namespace Quarn {
namespace DSI {

class DSIDriverProperties {
public:
    static DSIDriverProperties& GetInstance();

    /// True and the key when the information type has one; false with out_key untouched.
    bool MapDriverInfoKeyToDSIDriverPropKey(std::int32_t in_infoType,
                                            DSIDriverPropertyKey& out_key) const;

private:
    DSIDriverProperties();
    DSIDriverProperties(const DSIDriverProperties&) = delete;
    DSIDriverProperties& operator=(const DSIDriverProperties&) = delete;

    void InitializeMap();

    std::map<std::int32_t, DSIDriverPropertyKey> m_infoMap;
};

}
}

#endif
