// The statement attributes the ODBC layer knows: their value types and where each value lives
// (the statement's store, a DSI statement property, a descriptor header field or a descriptor
// handle). Immutable once made; read without a lock.
#ifndef QUARN_ODBC_STATEMENTATTRIBUTESINFO_H
#define QUARN_ODBC_STATEMENTATTRIBUTESINFO_H

#include "Support/AttributeData.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Quarn {
namespace ODBC {

class StatementAttributesInfo {
public:
    // The process's tables, made on first use (a failed attempt throws and is tried again).
    static const StatementAttributesInfo& Instance();

    bool IsStatementAttribute(std::int32_t in_attribute) const;

    // Throws HY000 "UnknownAttribute" for an id that is no statement attribute.
    Support::AttributeType GetAttributeType(std::int32_t in_attribute) const;

    // Kept in the statement's own store.
    bool IsNonDSIAttribute(std::int32_t in_attribute) const;
    // Properties of the DSI statement.
    bool IsDSIOnlyAttribute(std::int32_t in_attribute) const;
    bool IsReadOnlyAttribute(std::int32_t in_attribute) const;
    bool IsDescHeaderAttribute(std::int32_t in_attribute) const;
    bool IsDescHandleAttribute(std::int32_t in_attribute) const;
    // An unsupported value may be replaced by a similar one instead of refused.
    bool IsModifiableAttribute(std::int32_t in_attribute) const;
    // Defined by ODBC for a feature the driver lacks (asynchronous notification): neither set
    // nor read (HYC00).
    bool IsNotImplementedAttribute(std::int32_t in_attribute) const;

    // In the order in which a new statement takes its defaults.
    const std::vector<std::int32_t>& GetODBCOnlyAttributes() const { return m_odbcOnly; }
    const std::vector<std::int32_t>& GetDSIOnlyAttributes() const { return m_dsiOnly; }

private:
    StatementAttributesInfo();

    std::map<std::int32_t, Support::AttributeType> m_types;
    std::vector<std::int32_t> m_odbcOnly;
    std::vector<std::int32_t> m_dsiOnly;
    std::vector<std::int32_t> m_readOnly;
    std::vector<std::int32_t> m_descHeader;
    std::vector<std::int32_t> m_descHandle;
    std::vector<std::int32_t> m_modifiable;
    std::vector<std::int32_t> m_notImplemented;
};

}
}

#endif
