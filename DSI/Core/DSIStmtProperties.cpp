/*
 * Answers questions about statement properties from tables built once per process: the key behind
 * an ODBC attribute, the default value, the name, and the keys that hold the limits of another
 * key. GetTables creates them on first use, partly from KEY_ROWS, and they are only read
 * afterwards. The value checks also take the caller's property map, because limits are themselves
 * properties and each statement can hold its own. The defaults here are thus only a statement's
 * starting point.
 */
#include "DSI/DSIStmtProperties.h"

#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

// One row supplies a key's name, attribute mapping and default, so a new key starts with a row
// here.
struct KeyRow {
    DSIStmtPropertyKey m_key;
    const char* m_name;
    // The ODBC statement attribute that reaches the key, or -1.
    std::int32_t m_attribute;
    // The default as an unsigned number, and whether it is 16-bit.
    std::uint64_t m_default;
    bool m_isUInt16;
};

// A maximum of 0 in these rows does not forbid everything: ReadLimits takes it as "no upper
// limit".
const KeyRow KEY_ROWS[] = {
    {DSI_STMT_ALL, "DSI_STMT_ALL", -1, 0, false},
    {DSI_STMT_MAX_LENGTH, "DSI_STMT_MAX_LENGTH", SQL_ATTR_MAX_LENGTH, 0, false},
    {DSI_STMT_MAX_ROWS, "DSI_STMT_MAX_ROWS", SQL_ATTR_MAX_ROWS, 0, false},
    {DSI_STMT_QUERY_TIMEOUT, "DSI_STMT_QUERY_TIMEOUT", SQL_ATTR_QUERY_TIMEOUT, 0, false},
    {DSI_STMT_ADVANCED_CURSOR_TYPES, "DSI_STMT_ADVANCED_CURSOR_TYPES", -1, 0, true},
    {DSI_STMT_RETRIEVE_DATA, "DSI_STMT_RETRIEVE_DATA", SQL_ATTR_RETRIEVE_DATA, 1, false},
    {DSI_STMT_ROWSET_SIZE, "DSI_STMT_ROWSET_SIZE", -1, 1, false},
    // 2^32 - 1, as the statement attribute's documented range, not 2^64 - 1.
    {DSI_STMT_MAX_LENGTH_MAX_LIMIT, "DSI_STMT_MAX_LENGTH_MAX_LIMIT", -1, 4294967295u, false},
    {DSI_STMT_MAX_LENGTH_MIN_LIMIT, "DSI_STMT_MAX_LENGTH_MIN_LIMIT", -1, 0, false},
    {DSI_STMT_MAX_ROWS_MAX_LIMIT, "DSI_STMT_MAX_ROWS_MAX_LIMIT", -1, 0, false},
    {DSI_STMT_MAX_ROWS_MIN_LIMIT, "DSI_STMT_MAX_ROWS_MIN_LIMIT", -1, 0, false},
    {DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT, "DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT", -1, 0, false},
    {DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT, "DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT", -1, 0, false},
    {DSI_STMT_ROWSET_SIZE_MAX_LIMIT, "DSI_STMT_ROWSET_SIZE_MAX_LIMIT", -1, 0, false},
    {DSI_STMT_ROWSET_SIZE_MIN_LIMIT, "DSI_STMT_ROWSET_SIZE_MIN_LIMIT", -1, 0, false},
    {DSI_STMT_NOSCAN, "DSI_STMT_NOSCAN", SQL_ATTR_NOSCAN, 0, false},
};

struct Tables {
    std::map<std::int32_t, DSIStmtPropertyKey> m_attributes;
    // The maximum's key comes first and the minimum's second; ReadLimits relies on that order.
    std::map<DSIStmtPropertyKey, DSIStmtPropertyLimitKeys> m_limits;
    std::vector<DSIStmtPropertyKey> m_list;
    DefaultStatementProperties m_defaults;
    std::map<DSIStmtPropertyKey, Support::quarn_wstring> m_names;

    Tables()
    {
        for (const KeyRow& row : KEY_ROWS)
        {
            m_names.emplace(row.m_key, Support::quarn_wstring(row.m_name));
            if (0 <= row.m_attribute)
                m_attributes.emplace(row.m_attribute, row.m_key);
            // This key keeps its name but gets no default, so a new statement starts without a
            // value for it.
            if (DSI_STMT_ALL == row.m_key)
                continue;
            m_defaults.TakeOwnership(
                row.m_key, row.m_isUInt16
                               ? AttributeData::MakeNewUInt16AttributeData(
                                     static_cast<std::uint16_t>(row.m_default))
                               : AttributeData::MakeNewUIntNativeAttributeData(row.m_default));
        }
        m_limits = {
            {DSI_STMT_MAX_LENGTH, {DSI_STMT_MAX_LENGTH_MAX_LIMIT, DSI_STMT_MAX_LENGTH_MIN_LIMIT}},
            {DSI_STMT_MAX_ROWS, {DSI_STMT_MAX_ROWS_MAX_LIMIT, DSI_STMT_MAX_ROWS_MIN_LIMIT}},
            {DSI_STMT_QUERY_TIMEOUT,
             {DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT, DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT}},
            {DSI_STMT_ROWSET_SIZE,
             {DSI_STMT_ROWSET_SIZE_MAX_LIMIT, DSI_STMT_ROWSET_SIZE_MIN_LIMIT}}};
        // Kept by hand rather than derived from KEY_ROWS. DSI_STMT_ALL and the two rowset size
        // limits have rows there but are not listed here.
        m_list = {DSI_STMT_MAX_LENGTH,
                  DSI_STMT_MAX_ROWS,
                  DSI_STMT_QUERY_TIMEOUT,
                  DSI_STMT_ADVANCED_CURSOR_TYPES,
                  DSI_STMT_RETRIEVE_DATA,
                  DSI_STMT_ROWSET_SIZE,
                  DSI_STMT_MAX_LENGTH_MAX_LIMIT,
                  DSI_STMT_MAX_LENGTH_MIN_LIMIT,
                  DSI_STMT_MAX_ROWS_MAX_LIMIT,
                  DSI_STMT_MAX_ROWS_MIN_LIMIT,
                  DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT,
                  DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT,
                  DSI_STMT_NOSCAN};
        // Makes sure that GetPropertyName finds a name for each listed key instead of failing its
        // own assertion.
        for (DSIStmtPropertyKey key : m_list)
            QUARN_ASSERT(m_names.end() != m_names.find(key));
    }
};

// Never destroyed: a statement first made at process exit, in an application's exit handler or
// static destructor, still reads it.
const Tables& GetTables()
{
    // The language builds a function-local static once, even when several threads make the first
    // call together.
    static const Support::NeverDestroyed<Tables> s_tables;
    return s_tables.Get();
}

// The limits stored for a key: whether a maximum (non-zero) and a minimum apply.
struct Limits {
    // Null means that the limit does not apply. Both pointers refer to values inside the property
    // map they were read from, so they are good only while those values stay in place.
    const AttributeData* m_max = nullptr;
    const AttributeData* m_min = nullptr;

    // Equal limits leave a single legal value. ReadLimits has already dropped a maximum of 0, so a
    // pair of zeros means unlimited and not "fixed at 0".
    bool IsFixed() const
    {
        return m_max && m_min && m_max->GetUIntNativeValue() == m_min->GetUIntNativeValue();
    }
    // A missing limit rejects nothing, here and in IsBelow.
    bool IsAbove(std::uint64_t in_value) const
    {
        return m_max && in_value > m_max->GetUIntNativeValue();
    }
    bool IsBelow(std::uint64_t in_value) const
    {
        return m_min && in_value < m_min->GetUIntNativeValue();
    }
};

// A maximum of 0 is dropped as "no limit". A minimum of 0 is kept but has no effect, since no
// unsigned value is below it. Missing entries and null values leave the limit unset.
Limits ReadLimits(const DSIStmtPropertyMap& in_properties, const DSIStmtPropertyLimitKeys& in_keys)
{
    Limits limits;
    auto max = in_properties.find(in_keys.first);
    if (in_properties.end() != max && max->second && 0 != max->second->GetUIntNativeValue())
        limits.m_max = max->second;
    auto min = in_properties.find(in_keys.second);
    if (in_properties.end() != min && min->second)
        limits.m_min = min->second;
    return limits;
}

}

// Returns false and leaves out_key untouched for an attribute that no row maps.
bool DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(std::int32_t in_attribute,
                                                       DSIStmtPropertyKey& out_key)
{
    const auto& map = GetTables().m_attributes;
    auto it = map.find(in_attribute);
    if (map.end() == it)
        return false;
    out_key = it->second;
    return true;
}

// Only the maximum length, maximum rows, query timeout and rowset size have limit keys. For
// another key the result is false and out_limits stays as it was.
bool DSIStmtProperties::MapDSIStmtPropKeyToDSIStmtPropLimitations(
    DSIStmtPropertyKey in_key, DSIStmtPropertyLimitKeys& out_limits)
{
    const auto& map = GetTables().m_limits;
    auto it = map.find(in_key);
    if (map.end() == it)
        return false;
    out_limits = it->second;
    return true;
}

// The values belong to the process-wide table, so a caller that wants to store one has to clone
// it, as DSIStatement does.
const DefaultStatementProperties& DSIStmtProperties::GetDefaultStatementProperties()
{
    return GetTables().m_defaults;
}

const std::vector<DSIStmtPropertyKey>& DSIStmtProperties::GetPropertyList()
{
    return GetTables().m_list;
}

// The key must have a row in KEY_ROWS; an unknown one trips the assertion instead of giving an
// empty name.
const Support::quarn_wstring& DSIStmtProperties::GetPropertyName(DSIStmtPropertyKey in_key)
{
    const auto& names = GetTables().m_names;
    auto it = names.find(in_key);
    QUARN_ASSERT(names.end() != it);
    return it->second;
}

// Tests a value against the limits held in in_properties. With the default length limits of 0 and
// 4294967295, the value 4294967295 passes and 4294967296 fails; with the default row limits of 0
// and 0, any number passes. A key with neither limits nor the 0-or-1 rule, such as
// DSI_STMT_ADVANCED_CURSOR_TYPES, throws.
bool DSIStmtProperties::IsValueSupported(const DSIStmtPropertyMap& in_properties,
                                         DSIStmtPropertyKey in_key, const AttributeData& in_value)
{
    const std::uint64_t value = in_value.GetUIntNativeValue();
    // These two accept only 0 and 1 and have no limit keys, so they must be answered before the
    // lookup below, which would throw for them.
    if (DSI_STMT_NOSCAN == in_key || DSI_STMT_RETRIEVE_DATA == in_key)
        return value <= 1;
    DSIStmtPropertyLimitKeys keys;
    if (!MapDSIStmtPropKeyToDSIStmtPropLimitations(in_key, keys))
    {
        QUARN_THROW(DSIException(
            Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "DSIStmtPropLimitNotFound", 1)
                .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_key))
                .Build()));
    }
    const Limits limits = ReadLimits(in_properties, keys);
    if (limits.IsFixed())
        return value == limits.m_max->GetUIntNativeValue();
    return !limits.IsAbove(value) && !limits.IsBelow(value);
}

// Proposes the nearest allowed value as a new object that the caller owns: with limits 10 and 100,
// a 500 gives 100 and a 3 gives 10. Null means there is nothing to propose, because the value is
// already in range, the key has no limits, or the limits are fixed. Unlike IsValueSupported, it
// does not throw for a key without limits.
AttributeData* DSIStmtProperties::GetNewSimilarValue(const DSIStmtPropertyMap& in_properties,
                                                     DSIStmtPropertyKey in_key,
                                                     const AttributeData& in_value)
{
    DSIStmtPropertyLimitKeys keys;
    if (!MapDSIStmtPropKeyToDSIStmtPropLimitations(in_key, keys))
        return nullptr;
    const Limits limits = ReadLimits(in_properties, keys);
    // With a single legal value no substitute is offered, even when in_value differs from it.
    if (limits.IsFixed())
        return nullptr;
    const std::uint64_t value = in_value.GetUIntNativeValue();
    if (limits.IsAbove(value))
        return limits.m_max->Clone();
    if (limits.IsBelow(value))
        return limits.m_min->Clone();
    return nullptr;
}

}
}
