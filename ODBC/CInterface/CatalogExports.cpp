// The catalog functions: each packs its arguments, unchanged, into its task's record and hands
// them to DoTask, which may run them asynchronously.
#include "CInterface/ExportFrame.h"
#include "Task/CatalogTasks.h"

using namespace Quarn::ODBC;

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
    SQLSMALLINT NameLength4)
{
    return TaskExport<SQLColumnPrivilegesTask<false>>(
        "SQLColumnPrivileges", StatementHandle, CatalogName, NameLength1, SchemaName,
        NameLength2, TableName, NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3,
    SQLWCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    return TaskExport<SQLColumnPrivilegesTask<true>>(
        "SQLColumnPrivilegesW", StatementHandle, CatalogName, NameLength1, SchemaName,
        NameLength2, TableName, NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                               SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                               SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                               SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
                                               SQLSMALLINT NameLength4)
{
    return TaskExport<SQLColumnsTask<false>>("SQLColumns", StatementHandle, CatalogName,
                                             NameLength1, SchemaName, NameLength2, TableName,
                                             NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                                SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                SQLSMALLINT NameLength3, SQLWCHAR* ColumnName,
                                                SQLSMALLINT NameLength4)
{
    return TaskExport<SQLColumnsTask<true>>("SQLColumnsW", StatementHandle, CatalogName,
                                            NameLength1, SchemaName, NameLength2, TableName,
                                            NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLForeignKeys(
    SQLHSTMT StatementHandle, SQLCHAR* PKCatalogName, SQLSMALLINT NameLength1,
    SQLCHAR* PKSchemaName, SQLSMALLINT NameLength2, SQLCHAR* PKTableName, SQLSMALLINT NameLength3,
    SQLCHAR* FKCatalogName, SQLSMALLINT NameLength4, SQLCHAR* FKSchemaName,
    SQLSMALLINT NameLength5, SQLCHAR* FKTableName, SQLSMALLINT NameLength6)
{
    return TaskExport<SQLForeignKeysTask<false>>(
        "SQLForeignKeys", StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2,
        PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5,
        FKTableName, NameLength6);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLForeignKeysW(
    SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName, SQLSMALLINT NameLength1,
    SQLWCHAR* PKSchemaName, SQLSMALLINT NameLength2, SQLWCHAR* PKTableName,
    SQLSMALLINT NameLength3, SQLWCHAR* FKCatalogName, SQLSMALLINT NameLength4,
    SQLWCHAR* FKSchemaName, SQLSMALLINT NameLength5, SQLWCHAR* FKTableName,
    SQLSMALLINT NameLength6)
{
    return TaskExport<SQLForeignKeysTask<true>>(
        "SQLForeignKeysW", StatementHandle, PKCatalogName, NameLength1, PKSchemaName,
        NameLength2, PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName,
        NameLength5, FKTableName, NameLength6);
}

// One task for both forms: the data type is not text.
QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TaskExport<SQLGetTypeInfoTask>("SQLGetTypeInfo", StatementHandle, DataType);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle,
                                                    SQLSMALLINT DataType)
{
    return TaskExport<SQLGetTypeInfoTask>("SQLGetTypeInfoW", StatementHandle, DataType);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                                   SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                                   SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                                   SQLSMALLINT NameLength3)
{
    return TaskExport<SQLPrimaryKeysTask<false>>("SQLPrimaryKeys", StatementHandle, CatalogName,
                                                 NameLength1, SchemaName, NameLength2, TableName,
                                                 NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle,
                                                    SQLWCHAR* CatalogName,
                                                    SQLSMALLINT NameLength1,
                                                    SQLWCHAR* SchemaName,
                                                    SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                    SQLSMALLINT NameLength3)
{
    return TaskExport<SQLPrimaryKeysTask<true>>("SQLPrimaryKeysW", StatementHandle, CatalogName,
                                                NameLength1, SchemaName, NameLength2, TableName,
                                                NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumns(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* ProcName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
    SQLSMALLINT NameLength4)
{
    return TaskExport<SQLProcedureColumnsTask<false>>(
        "SQLProcedureColumns", StatementHandle, CatalogName, NameLength1, SchemaName,
        NameLength2, ProcName, NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* ProcName, SQLSMALLINT NameLength3,
    SQLWCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    return TaskExport<SQLProcedureColumnsTask<true>>(
        "SQLProcedureColumnsW", StatementHandle, CatalogName, NameLength1, SchemaName,
        NameLength2, ProcName, NameLength3, ColumnName, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                                  SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                                  SQLSMALLINT NameLength2, SQLCHAR* ProcName,
                                                  SQLSMALLINT NameLength3)
{
    return TaskExport<SQLProceduresTask<false>>("SQLProcedures", StatementHandle, CatalogName,
                                                NameLength1, SchemaName, NameLength2, ProcName,
                                                NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle,
                                                   SQLWCHAR* CatalogName,
                                                   SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                   SQLSMALLINT NameLength2, SQLWCHAR* ProcName,
                                                   SQLSMALLINT NameLength3)
{
    return TaskExport<SQLProceduresTask<true>>("SQLProceduresW", StatementHandle, CatalogName,
                                               NameLength1, SchemaName, NameLength2, ProcName,
                                               NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumns(
    SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
    SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
    SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    return TaskExport<SQLSpecialColumnsTask<false>>(
        "SQLSpecialColumns", StatementHandle, IdentifierType, CatalogName, NameLength1,
        SchemaName, NameLength2, TableName, NameLength3, Scope, Nullable);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(
    SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLWCHAR* CatalogName,
    SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
    SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    return TaskExport<SQLSpecialColumnsTask<true>>(
        "SQLSpecialColumnsW", StatementHandle, IdentifierType, CatalogName, NameLength1,
        SchemaName, NameLength2, TableName, NameLength3, Scope, Nullable);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                                  SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                                  SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                                  SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                                  SQLUSMALLINT Reserved)
{
    return TaskExport<SQLStatisticsTask<false>>("SQLStatistics", StatementHandle, CatalogName,
                                                NameLength1, SchemaName, NameLength2, TableName,
                                                NameLength3, Unique, Reserved);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle,
                                                   SQLWCHAR* CatalogName,
                                                   SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                   SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                   SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                                   SQLUSMALLINT Reserved)
{
    return TaskExport<SQLStatisticsTask<true>>("SQLStatisticsW", StatementHandle, CatalogName,
                                               NameLength1, SchemaName, NameLength2, TableName,
                                               NameLength3, Unique, Reserved);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLTablePrivileges(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3)
{
    return TaskExport<SQLTablePrivilegesTask<false>>("SQLTablePrivileges", StatementHandle,
                                                     CatalogName, NameLength1, SchemaName,
                                                     NameLength2, TableName, NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3)
{
    return TaskExport<SQLTablePrivilegesTask<true>>("SQLTablePrivilegesW", StatementHandle,
                                                    CatalogName, NameLength1, SchemaName,
                                                    NameLength2, TableName, NameLength3);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName,
                                              SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
                                              SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                              SQLSMALLINT NameLength3, SQLCHAR* TableType,
                                              SQLSMALLINT NameLength4)
{
    return TaskExport<SQLTablesTask<false>>("SQLTables", StatementHandle, CatalogName,
                                            NameLength1, SchemaName, NameLength2, TableName,
                                            NameLength3, TableType, NameLength4);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                               SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                               SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                               SQLSMALLINT NameLength3, SQLWCHAR* TableType,
                                               SQLSMALLINT NameLength4)
{
    return TaskExport<SQLTablesTask<true>>("SQLTablesW", StatementHandle, CatalogName,
                                           NameLength1, SchemaName, NameLength2, TableName,
                                           NameLength3, TableType, NameLength4);
}
