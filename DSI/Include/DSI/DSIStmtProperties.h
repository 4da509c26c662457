// The statement property tables: ODBC attribute to key, key to its limit keys, defaults and
// names; and the limit checks a statement applies to a value. Read-only, built on first use.
#ifndef QUARN_DSI_DSISTMTPROPERTIES_H
#define QUARN_DSI_DSISTMTPROPERTIES_H

#include "DSI/DSIStmtPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/AutoValueMap.h"
#include "Support/quarn_wstring.h"

#include <map>
#include <vector>

namespace Quarn {
namespace DSI {

typedef Support::AutoValueMap<DSIStmtPropertyKey, Support::AttributeData>
    DefaultStatementProperties;

// A statement's properties; the owner of the map owns the values.
typedef std::map<DSIStmtPropertyKey, Support::AttributeData*> DSIStmtPropertyMap;

class DSIStmtProperties {
public:
    // True and the key when the attribute maps to one; false with out_key untouched.
    static bool MapStmtAttrKeyToDSIStmtPropKey(std::int32_t in_attribute,
                                               DSIStmtPropertyKey& out_key);

    // True and the limit keys when the key has limits; false with out_limits untouched.
    static bool MapDSIStmtPropKeyToDSIStmtPropLimitations(DSIStmtPropertyKey in_key,
                                                          DSIStmtPropertyLimitKeys& out_limits);

    static const DefaultStatementProperties& GetDefaultStatementProperties();

    // The keys a statement answers for, in order.
    static const std::vector<DSIStmtPropertyKey>& GetPropertyList();

    // The enumerator's name; a key without one stops the process.
    static const Support::quarn_wstring& GetPropertyName(DSIStmtPropertyKey in_key);

    // Whether in_value lies within the limits stored in in_properties. NOSCAN and
    // RETRIEVE_DATA take only 0 or 1; a key without limits throws DSIException
    // ("DSIStmtPropLimitNotFound").
    static bool IsValueSupported(const DSIStmtPropertyMap& in_properties, DSIStmtPropertyKey in_key,
                                 const Support::AttributeData& in_value);

    // A copy of the limit in_value passes, owned by the caller, or null when there is none to
    // offer (no limits, a fixed value, or the value is within its limits).
    static Support::AttributeData* GetNewSimilarValue(const DSIStmtPropertyMap& in_properties,
                                                      DSIStmtPropertyKey in_key,
                                                      const Support::AttributeData& in_value);

private:
    DSIStmtProperties() = delete;
};

}
}

#endif
