/*
 * Resolves a handle of a given ODBC kind to its diagnostics area and connection. The constructor
 * picks the object type, Hold stores the counted call in the variant, and an overload of
 * ConnectionOf then supplies the connection.
 */
#include "CInterface/DiagnosticsHold.h"

#include "CInterface/ExportHandleTraits.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

namespace {

Connection* ConnectionOf(Environment&)
{
    return nullptr;
}

Connection* ConnectionOf(Connection& in_connection)
{
    return &in_connection;
}

template <typename THandle>
Connection* ConnectionOf(THandle& in_handle)
{
    return in_handle.GetParentConnection();
}

}

DiagnosticsHold::DiagnosticsHold(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    switch (in_handleType)
    {
    case SQL_HANDLE_ENV:
        Hold<Environment>(in_handle);
        break;
    case SQL_HANDLE_DBC:
        Hold<Connection>(in_handle);
        break;
    case SQL_HANDLE_STMT:
        Hold<Statement>(in_handle);
        break;
    case SQL_HANDLE_DESC:
        Hold<Descriptor>(in_handle);
        break;
    default:
        break;
    }
}

template <typename THandle>
void DiagnosticsHold::Hold(SQLHANDLE in_handle)
{
    // The call is built in place before its object is tested, so an unknown handle leaves both
    // pointers null.
    if (THandle* object = m_call.emplace<HandleCall<THandle>>(in_handle).Get())
    {
        m_diagnostics = &object->GetDiagManager();
        m_connection = ConnectionOf(*object);
    }
}

}
}
