// Translates ODBC environment attribute ids and SQLGetInfo information types into environment
// property keys. One read-only instance; any thread.
#ifndef QUARN_DSI_DSIENVPROPERTIES_H
#define QUARN_DSI_DSIENVPROPERTIES_H

#include "DSI/DSIEnvPropertyKey.h"

#include <cstdint>
#include <map>

namespace Quarn {
namespace DSI {

class DSIEnvProperties {
public:
    static DSIEnvProperties& GetInstance();

    /// True and the key when the attribute has one; false with out_key untouched otherwise.
    bool MapEnvAttrKeyToDSIEnvPropKey(std::int32_t in_attribute, DSIEnvPropertyKey& out_key) const;

    /// The same for an information type.
    bool MapEnvInfoKeyToDSIEnvPropKey(std::int32_t in_infoType, DSIEnvPropertyKey& out_key) const;

private:
    DSIEnvProperties();
    DSIEnvProperties(const DSIEnvProperties&) = delete;
    DSIEnvProperties& operator=(const DSIEnvProperties&) = delete;

    std::map<std::int32_t, DSIEnvPropertyKey> m_attrMap;
    std::map<std::int32_t, DSIEnvPropertyKey> m_infoMap;
};

}
}

#endif
