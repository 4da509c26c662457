#include "Attributes/ConnectionAttributesInfo.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

enum Flag : unsigned
{
    NO_FLAGS = 0,
    CONN_READ_ONLY = 1u << 0,
    NON_DSI = 1u << 1,
    CONN_NOT_IMPLEMENTED = 1u << 2
};

// ODBC 3.8's asynchronous notification: its event, callback and context.
const std::int32_t ATTR_ASYNC_DBC_EVENT = 119;
const std::int32_t ATTR_ASYNC_DBC_NOTIFICATION_CALLBACK = 120;
const std::int32_t ATTR_ASYNC_DBC_NOTIFICATION_CONTEXT = 121;
// The pooling driver manager's token, which only a driver aware of pooling takes.
const std::int32_t ATTR_DBC_INFO_TOKEN = 118;

struct NotImplementedEntry {
    std::int32_t m_id;
    const char* m_name;
};

const NotImplementedEntry CONN_NOT_IMPLEMENTED_NAMES[] = {
    {SQL_ATTR_TRACE, "SQL_ATTR_TRACE"},
    {SQL_ATTR_TRACEFILE, "SQL_ATTR_TRACEFILE"},
    {SQL_ATTR_ODBC_CURSORS, "SQL_ATTR_ODBC_CURSORS"},
    {ATTR_DBC_INFO_TOKEN, "SQL_ATTR_DBC_INFO_TOKEN"},
    {ATTR_ASYNC_DBC_EVENT, "SQL_ATTR_ASYNC_DBC_EVENT"},
    {ATTR_ASYNC_DBC_NOTIFICATION_CALLBACK, "asynchronous notification"},
    {ATTR_ASYNC_DBC_NOTIFICATION_CONTEXT, "asynchronous notification"},
    {SQL_ATTR_ENLIST_IN_DTC, "SQL_ATTR_ENLIST_IN_DTC"},
};

struct ConnectionEntry {
    std::int32_t m_id;
    AttributeType m_type;
    unsigned m_flags;
};

const ConnectionEntry CONNECTION_ENTRIES[] = {
    {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE, NON_DSI},
    {SQL_ATTR_ACCESS_MODE, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_AUTOCOMMIT, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_LOGIN_TIMEOUT, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_TRANSLATE_LIB, ATTR_WSTRING, NO_FLAGS},
    {SQL_ATTR_TRANSLATE_OPTION, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_TXN_ISOLATION, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_CURRENT_CATALOG, ATTR_WSTRING, NO_FLAGS},
    {SQL_ATTR_QUIET_MODE, ATTR_UINT_NATIVE, NO_FLAGS},
    {SQL_ATTR_PACKET_SIZE, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_CONNECTION_TIMEOUT, ATTR_UINT32, NO_FLAGS},
    {SQL_ATTR_ANSI_APP, ATTR_INT32, NO_FLAGS},
    {SQL_ATTR_RESET_CONNECTION, ATTR_UINT32, NON_DSI},
    {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, ATTR_UINT32, NON_DSI},
    {SQL_ATTR_CONNECTION_DEAD, ATTR_UINT32, CONN_READ_ONLY},
    {SQL_ATTR_AUTO_IPD, ATTR_UINT32, CONN_READ_ONLY},
    {SQL_ATTR_METADATA_ID, ATTR_UINT32, NON_DSI},
    {SQL_ATTR_TRACE, ATTR_UINT32, CONN_NOT_IMPLEMENTED},
    {SQL_ATTR_TRACEFILE, ATTR_WSTRING, CONN_NOT_IMPLEMENTED},
    {SQL_ATTR_ODBC_CURSORS, ATTR_UINT_NATIVE, CONN_NOT_IMPLEMENTED},
    {ATTR_DBC_INFO_TOKEN, ATTR_POINTER, CONN_NOT_IMPLEMENTED},
    {ATTR_ASYNC_DBC_EVENT, ATTR_POINTER, CONN_NOT_IMPLEMENTED},
    {ATTR_ASYNC_DBC_NOTIFICATION_CALLBACK, ATTR_POINTER, CONN_NOT_IMPLEMENTED},
    {ATTR_ASYNC_DBC_NOTIFICATION_CONTEXT, ATTR_POINTER, CONN_NOT_IMPLEMENTED},
    {SQL_ATTR_ENLIST_IN_DTC, ATTR_POINTER, CONN_NOT_IMPLEMENTED},
};

}

const ConnectionAttributesInfo& ConnectionAttributesInfo::Instance()
{
    // Made by a lambda, which may call the private constructor.
    static const Support::NeverDestroyed<ConnectionAttributesInfo> s_instance(
        Support::MADE_BY, [] { return ConnectionAttributesInfo(); });
    return s_instance.Get();
}

ConnectionAttributesInfo::ConnectionAttributesInfo()
{
    for (const ConnectionEntry& entry : CONNECTION_ENTRIES)
    {
        m_types.emplace(entry.m_id, entry.m_type);
        if (0 != (entry.m_flags & CONN_READ_ONLY))
            m_readOnly.insert(entry.m_id);
        if (0 != (entry.m_flags & NON_DSI))
            m_nonDSI.insert(entry.m_id);
    }
}

bool ConnectionAttributesInfo::IsConnectionAttribute(std::int32_t in_attribute) const
{
    return m_types.end() != m_types.find(in_attribute);
}

bool ConnectionAttributesInfo::IsReadOnlyAttribute(std::int32_t in_attribute) const
{
    return m_readOnly.end() != m_readOnly.find(in_attribute);
}

bool ConnectionAttributesInfo::IsNonDSIAttribute(std::int32_t in_attribute) const
{
    return m_nonDSI.end() != m_nonDSI.find(in_attribute);
}

const char* ConnectionAttributesInfo::FindNotImplementedAttribute(std::int32_t in_attribute) const
{
    for (const NotImplementedEntry& entry : CONN_NOT_IMPLEMENTED_NAMES)
    {
        if (entry.m_id == in_attribute)
            return entry.m_name;
    }
    return nullptr;
}

AttributeType ConnectionAttributesInfo::GetAttributeType(std::int32_t in_attribute) const
{
    auto found = m_types.find(in_attribute);
    if (m_types.end() == found)
        QUARN_THROW(ODBCInternalException(L"UnknownAttribute"));
    return found->second;
}

}
}
