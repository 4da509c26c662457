// The diagnostic requests of CInterfaceUtilities, apart from the text conversions because they
// reach the handle objects.
#include "CInterface/CInterfaceUtilities.h"

#include "CInterface/DiagnosticsHold.h"

#include "Connection/Connection.h"
#include "Descriptor/Descriptor.h"
#include "Driver/Driver.h"
#include "Environment/Environment.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Statement/Statement.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

// Each handle type has its own look-up. The result is null if that finds no object or the type is
// none of the four. Otherwise it points into the handle object, so it is not the caller's to
// delete and is valid only while that object lives.
DiagManager* CInterfaceUtilities::GetDiagManager(Driver* in_driver, SQLSMALLINT in_handleType,
                                                 SQLHANDLE in_handle)
{
    switch (in_handleType)
    {
    case SQL_HANDLE_ENV:
    {
        Environment* environment = in_driver->GetEnvironment(in_handle);
        // The object is tested first, since a diagnostics area can be taken only from an existing
        // one.
        return environment ? &environment->GetDiagManager() : nullptr;
    }
    case SQL_HANDLE_DBC:
    {
        Connection* connection = in_driver->GetConnectionHandleMap().MapConnectionHandle(in_handle);
        return connection ? &connection->GetDiagManager() : nullptr;
    }
    case SQL_HANDLE_STMT:
    {
        Statement* statement = in_driver->GetStatementHandleMap().MapStatementHandle(in_handle);
        return statement ? &statement->GetDiagManager() : nullptr;
    }
    case SQL_HANDLE_DESC:
    {
        Descriptor* descriptor = in_driver->GetDescriptor(in_handle);
        return descriptor ? &descriptor->GetDiagManager() : nullptr;
    }
    default:
        return nullptr;
    }
}

// Row and column numbers are refused for anything but a statement before the handle is looked up.
// A connection handle asked for SQL_DIAG_ROW_NUMBER therefore gives SQL_ERROR even if the handle
// itself is invalid.
SQLRETURN CInterfaceUtilities::DoGetDiagFieldW(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                               SQLSMALLINT in_recNumber,
                                               SQLSMALLINT in_diagIdentifier,
                                               SQLPOINTER out_diagInfo, SQLSMALLINT in_bufferLength,
                                               SQLSMALLINT* out_stringLength)
{
    if ((SQL_HANDLE_STMT != in_handleType) && ((SQL_DIAG_ROW_NUMBER == in_diagIdentifier) ||
                                               (SQL_DIAG_COLUMN_NUMBER == in_diagIdentifier)))
    {
        QUARN_TRACE(1, "HandleType: %d, DiagIdentifier: %d", in_handleType, in_diagIdentifier);
        return SQL_ERROR;
    }
    // A named local, so that the hold lasts until the diagnostics call below has returned; a
    // temporary would end with its own statement.
    const DiagnosticsHold hold(in_handleType, in_handle);
    DiagManager* diagnostics = hold.GetDiagManager();
    // No diagnostics area means there is nowhere to post an error, so the return code alone
    // reports it.
    if (!diagnostics)
        return SQL_INVALID_HANDLE;
    return diagnostics->SQLGetDiagFieldW(in_recNumber, in_diagIdentifier, out_diagInfo,
                                         in_bufferLength, out_stringLength);
}

// Needs no check of the handle type against a field, as it takes no field identifier; otherwise it
// follows the same path as DoGetDiagFieldW.
SQLRETURN CInterfaceUtilities::DoGetDiagRecW(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                             SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState,
                                             SQLINTEGER* out_nativeError, SQLWCHAR* out_messageText,
                                             SQLSMALLINT in_bufferLength,
                                             SQLSMALLINT* out_textLength)
{
    // Must stay in scope while the record is copied to the caller's buffers.
    const DiagnosticsHold hold(in_handleType, in_handle);
    DiagManager* diagnostics = hold.GetDiagManager();
    if (!diagnostics)
        return SQL_INVALID_HANDLE;
    return diagnostics->SQLGetDiagRecW(in_recNumber, out_sqlState, out_nativeError, out_messageText,
                                       in_bufferLength, out_textLength);
}

}
}
