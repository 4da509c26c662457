// The catalog functions: each packs its arguments, unchanged, into its task's record and hands
// them to DoTask, which may run them asynchronously.
#include "CInterface/CatalogTasks.h"
#include "CInterface/ExportFrame.h"

using namespace Quarn::ODBC;

// The narrow and the wide export of FUNCTION from one parameter list, so that the two cannot
// drift apart: PARAMETERS(TChar) is the list after the handle over the text type, the rest its
// names in order, braced as the task's record nests them. The wide export and its task's form
// carry the W; each logs under its own name.
#define QUARN_CATALOG_EXPORTS(FUNCTION, PARAMETERS, ...)                                           \
    QUARN_ODBC_EXPORT SQLRETURN SQL_API FUNCTION(SQLHSTMT StatementHandle, PARAMETERS(SQLCHAR))    \
    {                                                                                              \
        return TaskExportOf<FUNCTION##Task<false>>(#FUNCTION, StatementHandle, {__VA_ARGS__});     \
    }                                                                                              \
    QUARN_ODBC_EXPORT SQLRETURN SQL_API FUNCTION##W(SQLHSTMT StatementHandle,                      \
                                                    PARAMETERS(SQLWCHAR))                          \
    {                                                                                              \
        return TaskExportOf<FUNCTION##Task<true>>(#FUNCTION "W", StatementHandle, {__VA_ARGS__});  \
    }

// The names a catalog function takes, each with its length, in its order: catalog, schema,
// then the object's names.
#define QUARN_NAMES_3(TChar)                                                                       \
    TChar *Name1, SQLSMALLINT NameLength1, TChar *Name2, SQLSMALLINT NameLength2, TChar *Name3,    \
        SQLSMALLINT NameLength3
#define QUARN_NAMES_4(TChar) QUARN_NAMES_3(TChar), TChar *Name4, SQLSMALLINT NameLength4
#define QUARN_NAMES_6(TChar)                                                                       \
    QUARN_NAMES_4(TChar), TChar *Name5, SQLSMALLINT NameLength5, TChar *Name6,                     \
        SQLSMALLINT NameLength6
#define QUARN_NAME_ARGUMENTS_3 Name1, NameLength1, Name2, NameLength2, Name3, NameLength3
#define QUARN_NAME_ARGUMENTS_4 QUARN_NAME_ARGUMENTS_3, Name4, NameLength4
#define QUARN_NAME_ARGUMENTS_6 QUARN_NAME_ARGUMENTS_4, Name5, NameLength5, Name6, NameLength6
// The same names as the records that extend the schema's record take them: each record's own
// names after its base's record, in braces.
#define QUARN_SCHEMA_RECORD                                                                        \
    {                                                                                              \
        Name1, NameLength1, Name2, NameLength2                                                     \
    }
#define QUARN_NAME_FIELDS_3 QUARN_SCHEMA_RECORD, Name3, NameLength3
#define QUARN_NAME_FIELDS_4 {QUARN_NAME_FIELDS_3}, Name4, NameLength4

// SQLSpecialColumns and SQLStatistics: a table's names between numeric arguments.
#define QUARN_SPECIAL_COLUMNS_PARAMETERS(TChar)                                                    \
    SQLUSMALLINT IdentifierType, QUARN_NAMES_3(TChar), SQLUSMALLINT Scope, SQLUSMALLINT Nullable
#define QUARN_STATISTICS_PARAMETERS(TChar)                                                         \
    QUARN_NAMES_3(TChar), SQLUSMALLINT Unique, SQLUSMALLINT Reserved

QUARN_CATALOG_EXPORTS(SQLColumnPrivileges, QUARN_NAMES_4, QUARN_NAME_FIELDS_4)
QUARN_CATALOG_EXPORTS(SQLColumns, QUARN_NAMES_4, QUARN_NAME_FIELDS_4)
QUARN_CATALOG_EXPORTS(SQLForeignKeys, QUARN_NAMES_6, QUARN_NAME_ARGUMENTS_6)
QUARN_CATALOG_EXPORTS(SQLPrimaryKeys, QUARN_NAMES_3, QUARN_NAME_FIELDS_3)
QUARN_CATALOG_EXPORTS(SQLProcedureColumns, QUARN_NAMES_4, QUARN_NAME_FIELDS_4)
QUARN_CATALOG_EXPORTS(SQLProcedures, QUARN_NAMES_3, QUARN_NAME_FIELDS_3)
QUARN_CATALOG_EXPORTS(SQLSpecialColumns, QUARN_SPECIAL_COLUMNS_PARAMETERS, IdentifierType,
                      QUARN_NAME_ARGUMENTS_3, Scope, Nullable)
QUARN_CATALOG_EXPORTS(SQLStatistics, QUARN_STATISTICS_PARAMETERS, {QUARN_NAME_FIELDS_3}, Unique,
                      Reserved)
QUARN_CATALOG_EXPORTS(SQLTablePrivileges, QUARN_NAMES_3, QUARN_NAME_FIELDS_3)
QUARN_CATALOG_EXPORTS(SQLTables, QUARN_NAMES_4, QUARN_NAME_FIELDS_4)

// One task for both forms: the data type is not text.
QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TaskExport<SQLGetTypeInfoTask>("SQLGetTypeInfo", StatementHandle, DataType);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TaskExport<SQLGetTypeInfoTask>("SQLGetTypeInfoW", StatementHandle, DataType);
}
