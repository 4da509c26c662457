/*
 * Answers questions about statement attributes from one static table, whose rows each pair an id
 * with a value type and a set of kind bits. The constructor walks that table once, filing the type
 * in a map and the id in one list for each bit the row carries. The queries then search the map or
 * a single list and change nothing, so callers can share the one instance. A new attribute needs
 * only a new row, while a new kind needs a bit, a list and a query.
 */
#include "Attributes/StatementAttributesInfo.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

#include <algorithm>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Bits, so that one row can carry several. Each row has exactly one bit that says where the value
// belongs (ODBC_ONLY, DSI_ONLY, DESC_HEADER, DESC_HANDLE or NOT_IMPLEMENTED); READ_ONLY and
// MODIFIABLE are added on top of it.
enum Kind : unsigned
{
    ODBC_ONLY = 1u << 0,
    DSI_ONLY = 1u << 1,
    READ_ONLY = 1u << 2,
    DESC_HEADER = 1u << 3,
    DESC_HANDLE = 1u << 4,
    MODIFIABLE = 1u << 5,
    // Defined by ODBC for a feature the driver lacks: set and read, it answers HYC00.
    NOT_IMPLEMENTED = 1u << 6
};

// Asynchronous notification's callback and context, which a driver manager sets.
const std::int32_t ATTR_ASYNC_STMT_NOTIFICATION_CALLBACK = 30;
const std::int32_t ATTR_ASYNC_STMT_NOTIFICATION_CONTEXT = 31;

// One row of the table; m_kinds is an OR of Kind bits.
struct Entry {
    std::int32_t m_id;
    AttributeType m_type;
    unsigned m_kinds;
};

// In the order the lists are built; the DSI-only and modifiable lists end with the no-scan
// attribute, which is where a new statement takes it.
const Entry ENTRIES[] = {
    {SQL_ATTR_CURSOR_SENSITIVITY, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_CURSOR_SCROLLABLE, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_QUERY_TIMEOUT, ATTR_UINT_NATIVE, DSI_ONLY | MODIFIABLE},
    {SQL_ATTR_MAX_ROWS, ATTR_UINT_NATIVE, DSI_ONLY | MODIFIABLE},
    {SQL_ATTR_MAX_LENGTH, ATTR_UINT_NATIVE, DSI_ONLY | MODIFIABLE},
    {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_ROW_BIND_TYPE, ATTR_UINT_NATIVE, DESC_HEADER},
    {SQL_ATTR_CURSOR_TYPE, ATTR_UINT_NATIVE, ODBC_ONLY | MODIFIABLE},
    {SQL_ATTR_CONCURRENCY, ATTR_UINT_NATIVE, ODBC_ONLY | MODIFIABLE},
    {SQL_ATTR_KEYSET_SIZE, ATTR_UINT_NATIVE, ODBC_ONLY | MODIFIABLE},
    {SQL_ROWSET_SIZE, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_SIMULATE_CURSOR, ATTR_UINT_NATIVE, ODBC_ONLY | MODIFIABLE},
    {SQL_ATTR_RETRIEVE_DATA, ATTR_UINT_NATIVE, DSI_ONLY | MODIFIABLE},
    {SQL_ATTR_USE_BOOKMARKS, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_ROW_NUMBER, ATTR_UINT_NATIVE, ODBC_ONLY | READ_ONLY},
    {SQL_ATTR_ENABLE_AUTO_IPD, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_FETCH_BOOKMARK_PTR, ATTR_POINTER, ODBC_ONLY},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_PARAM_BIND_TYPE, ATTR_UINT_NATIVE, DESC_HEADER},
    {SQL_ATTR_PARAM_OPERATION_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_PARAM_STATUS_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_PARAMSET_SIZE, ATTR_UINT_NATIVE, DESC_HEADER},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_ROW_OPERATION_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_ROW_STATUS_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_ROWS_FETCHED_PTR, ATTR_POINTER, DESC_HEADER},
    {SQL_ATTR_ROW_ARRAY_SIZE, ATTR_UINT_NATIVE, DESC_HEADER | MODIFIABLE},
    {SQL_ATTR_ASYNC_STMT_EVENT, ATTR_POINTER, NOT_IMPLEMENTED},
    {ATTR_ASYNC_STMT_NOTIFICATION_CALLBACK, ATTR_POINTER, NOT_IMPLEMENTED},
    {ATTR_ASYNC_STMT_NOTIFICATION_CONTEXT, ATTR_POINTER, NOT_IMPLEMENTED},
    {SQL_ATTR_APP_ROW_DESC, ATTR_POINTER, DESC_HANDLE},
    {SQL_ATTR_APP_PARAM_DESC, ATTR_POINTER, DESC_HANDLE},
    {SQL_ATTR_IMP_ROW_DESC, ATTR_POINTER, DESC_HANDLE | READ_ONLY},
    {SQL_ATTR_IMP_PARAM_DESC, ATTR_POINTER, DESC_HANDLE | READ_ONLY},
    {SQL_ATTR_METADATA_ID, ATTR_UINT_NATIVE, ODBC_ONLY},
    {SQL_ATTR_NOSCAN, ATTR_UINT_NATIVE, DSI_ONLY | MODIFIABLE},
};

// A linear search, because the lists keep the table's order and not numeric order; a binary search
// would miss ids. The lists are short enough for this to be cheap.
bool Contains(const std::vector<std::int32_t>& in_list, std::int32_t in_attribute)
{
    return in_list.end() != std::find(in_list.begin(), in_list.end(), in_attribute);
}

}

// The function-local static makes threads that arrive during the first call wait until
// construction has finished, so none sees half-filled lists.
const StatementAttributesInfo& StatementAttributesInfo::Instance()
{
    // Made by a lambda, which may call the private constructor.
    static const Support::NeverDestroyed<StatementAttributesInfo> s_instance(
        Support::MADE_BY, [] { return StatementAttributesInfo(); });
    return s_instance.Get();
}

// For example, SQL_ATTR_CURSOR_TYPE has ODBC_ONLY | MODIFIABLE, that is 1 + 32 = 33, so its id
// goes to m_odbcOnly and m_modifiable and to no other list.
StatementAttributesInfo::StatementAttributesInfo()
{
    // Ties each bit to the member it fills. A kind left out here would raise no error: its list
    // would stay empty and its query would answer false for every id.
    const std::pair<unsigned, std::vector<std::int32_t>*> lists[] = {
        {ODBC_ONLY, &m_odbcOnly},
        {DSI_ONLY, &m_dsiOnly},
        {READ_ONLY, &m_readOnly},
        {DESC_HEADER, &m_descHeader},
        {DESC_HANDLE, &m_descHandle},
        {MODIFIABLE, &m_modifiable},
        {NOT_IMPLEMENTED, &m_notImplemented}};
    for (const Entry& entry : ENTRIES)
    {
        // An id must have one row only: emplace would keep the type of the first, while the lists
        // below would take the id twice.
        m_types.emplace(entry.m_id, entry.m_type);
        for (const auto& list : lists)
        {
            // Tests the single bit instead of comparing the whole value, since a row with two
            // kinds equals neither of them.
            if (0 != (entry.m_kinds & list.first))
                list.second->push_back(entry.m_id);
        }
    }
}

// True for every row of the table, also for read-only and not implemented attributes, so it does
// not tell whether a value can be set.
bool StatementAttributesInfo::IsStatementAttribute(std::int32_t in_attribute) const
{
    return m_types.end() != m_types.find(in_attribute);
}

// Callers that may hold a custom or unknown id ask IsStatementAttribute first, as this one throws
// instead of reporting a miss.
AttributeType StatementAttributesInfo::GetAttributeType(std::int32_t in_attribute) const
{
    auto found = m_types.find(in_attribute);
    if (m_types.end() == found)
        QUARN_THROW(ODBCInternalException(L"UnknownAttribute"));
    return found->second;
}

// Like the other list queries, answers false for an unknown id and does not throw.
bool StatementAttributesInfo::IsNonDSIAttribute(std::int32_t in_attribute) const
{
    return Contains(m_odbcOnly, in_attribute);
}

bool StatementAttributesInfo::IsDSIOnlyAttribute(std::int32_t in_attribute) const
{
    return Contains(m_dsiOnly, in_attribute);
}

// Independent of where the value lives: the row number is kept by the store, the two
// implementation descriptors are handles.
bool StatementAttributesInfo::IsReadOnlyAttribute(std::int32_t in_attribute) const
{
    return Contains(m_readOnly, in_attribute);
}

bool StatementAttributesInfo::IsDescHeaderAttribute(std::int32_t in_attribute) const
{
    return Contains(m_descHeader, in_attribute);
}

// Covers all four descriptor handles. Being in this list does not make a handle settable; the
// implementation ones are also read-only.
bool StatementAttributesInfo::IsDescHandleAttribute(std::int32_t in_attribute) const
{
    return Contains(m_descHandle, in_attribute);
}

// Says only that substitution is permitted; which value replaces the requested one is decided
// elsewhere.
bool StatementAttributesInfo::IsModifiableAttribute(std::int32_t in_attribute) const
{
    return Contains(m_modifiable, in_attribute);
}

// These ids are in no other list, yet IsStatementAttribute knows them and GetAttributeType gives
// ATTR_POINTER. Code that sorts attributes by the other queries alone would find no place for
// them.
bool StatementAttributesInfo::IsNotImplementedAttribute(std::int32_t in_attribute) const
{
    return Contains(m_notImplemented, in_attribute);
}

}
}
