// The connection attributes the ODBC layer knows: their value types, which ones cannot be set,
// and which ones never reach the DSI connection. Immutable once made; read
// without a lock.
#ifndef QUARN_ODBC_CONNECTIONATTRIBUTESINFO_H
#define QUARN_ODBC_CONNECTIONATTRIBUTESINFO_H

#include "Support/AttributeData.h"

#include <cstdint>
#include <map>
#include <set>

namespace Quarn {
namespace ODBC {

class ConnectionAttributesInfo {
public:
    // The process's tables, made on first use (a failed attempt throws and is tried again).
    static const ConnectionAttributesInfo& Instance();

    bool IsConnectionAttribute(std::int32_t in_attribute) const;
    bool IsReadOnlyAttribute(std::int32_t in_attribute) const;
    // Kept or acted on by the ODBC layer itself.
    bool IsNonDSIAttribute(std::int32_t in_attribute) const;
    // Defined by ODBC for a feature the driver lacks (the driver manager's tracing and cursor
    // library, distributed transactions, pooling tokens, asynchronous notification): neither
    // set nor read (HYC00). Its name, for the diagnostic, or null for any other id.
    const char* FindNotImplementedAttribute(std::int32_t in_attribute) const;

    // Throws HY000 "UnknownAttribute" for an id that is no connection attribute.
    Support::AttributeType GetAttributeType(std::int32_t in_attribute) const;

private:
    ConnectionAttributesInfo();

    std::map<std::int32_t, Support::AttributeType> m_types;
    std::set<std::int32_t> m_readOnly;
    std::set<std::int32_t> m_nonDSI;
};

}
}

#endif
