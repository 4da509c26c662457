// The release of handles, shared by SQLFreeHandle, SQLFreeStmt with SQL_DROP and the undoing of
// a failed first environment.
#ifndef QUARN_ODBC_HANDLERELEASE_H
#define QUARN_ODBC_HANDLERELEASE_H

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

// SQLFreeHandle behind the export: the state gate (silent success with relaxed reporting
// during unload), errno, the floating-point hold and, for environments, the environment lock.
SQLRETURN SQLFreeHandle_IMPL(SQLSMALLINT in_handleType, SQLHANDLE in_handle);

// The release itself, without a state check; the caller holds the environment lock for an
// environment. Freeing the last environment marks the driver not initialised and deletes the
// driver object before returning.
SQLRETURN DoSQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle);

}
}

#endif
