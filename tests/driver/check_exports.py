#!/usr/bin/env python3
"""Fails unless the driver library exports exactly the 90 ODBC functions: no name missing and no
other defined symbol."""
import subprocess
import sys

EXPECTED = {
    "SQLAllocHandle", "SQLBindCol", "SQLBindParameter", "SQLBrowseConnect", "SQLBrowseConnectW",
    "SQLCancel", "SQLCloseCursor", "SQLColAttribute", "SQLColAttributeW", "SQLColumnPrivileges",
    "SQLColumnPrivilegesW", "SQLColumns", "SQLColumnsW", "SQLConnect", "SQLConnectW",
    "SQLCopyDesc", "SQLDescribeCol", "SQLDescribeColW", "SQLDescribeParam", "SQLDisconnect",
    "SQLDriverConnect", "SQLDriverConnectW", "SQLEndTran", "SQLExecDirect", "SQLExecDirectW",
    "SQLExecute", "SQLExtendedFetch", "SQLFetch", "SQLFetchScroll", "SQLForeignKeys",
    "SQLForeignKeysW", "SQLFreeHandle", "SQLFreeStmt", "SQLGetConnectAttr", "SQLGetConnectAttrW",
    "SQLGetCursorName", "SQLGetCursorNameW", "SQLGetData", "SQLGetDescField", "SQLGetDescFieldW",
    "SQLGetDescRec", "SQLGetDescRecW", "SQLGetDiagField", "SQLGetDiagFieldW", "SQLGetDiagRec",
    "SQLGetDiagRecW", "SQLGetEnvAttr", "SQLGetFunctions", "SQLGetInfo", "SQLGetInfoW",
    "SQLGetStmtAttr", "SQLGetStmtAttrW", "SQLGetTypeInfo", "SQLGetTypeInfoW", "SQLMoreResults",
    "SQLNativeSql", "SQLNativeSqlW", "SQLNumParams", "SQLNumResultCols", "SQLParamData",
    "SQLPrepare", "SQLPrepareW", "SQLPrimaryKeys", "SQLPrimaryKeysW", "SQLProcedureColumns",
    "SQLProcedureColumnsW", "SQLProcedures", "SQLProceduresW", "SQLPutData", "SQLRowCount",
    "SQLSetConnectAttr", "SQLSetConnectAttrW", "SQLSetCursorName", "SQLSetCursorNameW",
    "SQLSetDescField", "SQLSetDescFieldW", "SQLSetDescRec", "SQLSetEnvAttr", "SQLSetPos",
    "SQLSetStmtAttr", "SQLSetStmtAttrW", "SQLSetStmtOption", "SQLSpecialColumns",
    "SQLSpecialColumnsW", "SQLStatistics", "SQLStatisticsW", "SQLTablePrivileges",
    "SQLTablePrivilegesW", "SQLTables", "SQLTablesW",
}

library = sys.argv[1]
out = subprocess.run(["nm", "-D", "--defined-only", library],
                     check=True, capture_output=True, text=True).stdout
exported = set()
for line in out.splitlines():
    parts = line.split()
    if len(parts) < 3 or parts[1] in "Aa":  # version node markers
        continue
    exported.add(parts[2].split("@")[0])
missing, extra = sorted(EXPECTED - exported), sorted(exported - EXPECTED)
for title, names in (("missing exports:", missing), ("exported besides the ODBC functions:", extra)):
    if names:
        print(title)
        for name in names[:50]:
            print("  " + name)
if missing or extra:
    sys.exit(1)
print("exactly the %d ODBC functions are exported" % len(EXPECTED))
