#include "CInterface/AsyncConfig.h"

namespace Quarn {
namespace ODBC {

const int AsyncConfig::s_asyncConfig[ROW_COUNT] = {
    0,            // SQLBrowseConnect
    0,            // SQLColAttribute
    ALLOW_ASYNC,  // SQLColumnPrivileges
    ALLOW_ASYNC,  // SQLColumns
    0,            // SQLConnect
    0,            // SQLDescribeCol
    0,            // SQLDescribeParam
    0,            // SQLDisconnect
    0,            // SQLDriverConnect
    0,            // SQLEndTran
    ALLOW_ASYNC,  // SQLExecDirect
    ALLOW_ASYNC,  // SQLExecute
    ALLOW_ASYNC,  // SQLFetchScroll
    ALLOW_ASYNC,  // SQLFetch
    ALLOW_ASYNC,  // SQLForeignKeys
    0,            // SQLGetData
    ALLOW_ASYNC,  // SQLGetTypeInfo
    0,            // SQLMoreResults
    0,            // SQLNumParams
    0,            // SQLNumResultCols
    0,            // SQLParamData
    0,            // SQLPrepare
    ALLOW_ASYNC,  // SQLPrimaryKeys
    ALLOW_ASYNC,  // SQLProcedureColumns
    ALLOW_ASYNC,  // SQLProcedures
    0,            // SQLPutData
    0,            // SQLSetConnectAttr
    0,            // SQLSetPos
    ALLOW_ASYNC,  // SQLSpecialColumns
    ALLOW_ASYNC,  // SQLStatistics
    ALLOW_ASYNC,  // SQLTablePrivileges
    ALLOW_ASYNC,  // SQLTables
};

}
}
