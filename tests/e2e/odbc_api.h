// The ODBC functions the end-to-end programs call, found by name in a driver manager's library or
// in the driver itself, as an application that links neither finds them.
#ifndef QUARN_TESTS_E2E_ODBC_API_H
#define QUARN_TESTS_E2E_ODBC_API_H

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace Test {

struct OdbcApi {
    SQLRETURN (*m_allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    SQLRETURN (*m_setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*m_driverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*, SQLUSMALLINT);
    SQLRETURN (*m_getInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
    SQLRETURN (*m_tables)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                          SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
    SQLRETURN (*m_columns)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                           SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
    SQLRETURN (*m_execDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    SQLRETURN (*m_fetch)(SQLHSTMT);
    SQLRETURN (*m_getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*m_bindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*m_setStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*m_freeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN (*m_getDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                              SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
    SQLRETURN (*m_disconnect)(SQLHDBC);
    SQLRETURN (*m_freeHandle)(SQLSMALLINT, SQLHANDLE);
};

template <typename TFunction>
bool FindOdbcFunction(void* in_library, const char* in_name, TFunction& out_function)
{
    out_function = reinterpret_cast<TFunction>(dlsym(in_library, in_name));
    return nullptr != out_function;
}

// Finds every function of OdbcApi in in_library; false (dlerror says which) when one is missing.
inline bool ResolveOdbcApi(void* in_library, OdbcApi& out_api)
{
    return FindOdbcFunction(in_library, "SQLAllocHandle", out_api.m_allocHandle) &&
           FindOdbcFunction(in_library, "SQLSetEnvAttr", out_api.m_setEnvAttr) &&
           FindOdbcFunction(in_library, "SQLDriverConnect", out_api.m_driverConnect) &&
           FindOdbcFunction(in_library, "SQLGetInfo", out_api.m_getInfo) &&
           FindOdbcFunction(in_library, "SQLTables", out_api.m_tables) &&
           FindOdbcFunction(in_library, "SQLColumns", out_api.m_columns) &&
           FindOdbcFunction(in_library, "SQLExecDirect", out_api.m_execDirect) &&
           FindOdbcFunction(in_library, "SQLFetch", out_api.m_fetch) &&
           FindOdbcFunction(in_library, "SQLGetData", out_api.m_getData) &&
           FindOdbcFunction(in_library, "SQLBindCol", out_api.m_bindCol) &&
           FindOdbcFunction(in_library, "SQLSetStmtAttr", out_api.m_setStmtAttr) &&
           FindOdbcFunction(in_library, "SQLFreeStmt", out_api.m_freeStmt) &&
           FindOdbcFunction(in_library, "SQLGetDiagRec", out_api.m_getDiagRec) &&
           FindOdbcFunction(in_library, "SQLDisconnect", out_api.m_disconnect) &&
           FindOdbcFunction(in_library, "SQLFreeHandle", out_api.m_freeHandle);
}

// Whether in_library is the path of the driver itself rather than a driver manager's name.
inline bool NamesTheDriver(const char* in_library)
{
    return nullptr != std::strchr(in_library, '/');
}

// Without a driver manager the installer library, which one would have loaded, gives the driver
// its settings: loaded before the driver itself, when in_library names it.
inline void LoadInstallerFor(const char* in_library)
{
    if (NamesTheDriver(in_library))
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
}

// Loads in_library (after the installer library, for the driver itself) and finds its functions.
inline bool LoadOdbcApi(const char* in_library, OdbcApi& out_api)
{
    LoadInstallerFor(in_library);
    void* library = dlopen(in_library, RTLD_NOW);
    return nullptr != library && ResolveOdbcApi(library, out_api);
}

}  // namespace Test
}  // namespace Quarn

#endif
