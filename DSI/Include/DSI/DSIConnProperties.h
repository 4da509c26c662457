// Translates ODBC connection attribute ids and SQLGetInfo information types into connection
// property keys, and names the keys. Read-only tables, built on first use; any thread.
#ifndef QUARN_DSI_DSICONNPROPERTIES_H
#define QUARN_DSI_DSICONNPROPERTIES_H

#include "DSI/DSIConnPropertyKey.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class DSIConnProperties {
public:
    /// True and the key when the attribute has one; false with out_key untouched otherwise.
    static bool MapConnAttrKeyToDSIConnPropKey(std::int32_t in_attribute,
                                               DSIConnPropertyKey& out_key);

    /// The same for an information type.
    static bool MapConnInfoKeyToDSIConnPropKey(std::int32_t in_infoType,
                                               DSIConnPropertyKey& out_key);

    /// The key's name ("DSI_CONN_ALL" for 0); an empty text outside 0 to 178.
    static const Support::quarn_wstring& GetPropertyName(std::int32_t in_key);

private:
    DSIConnProperties() = delete;
};

}
}

#endif
