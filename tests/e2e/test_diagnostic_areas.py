"""Each call clears the diagnostic records of the handle it was called with, and of no other, and
posts its own records there: one table of every exported function against the handle kinds it
takes, with records left beforehand on the environment, the connection, a statement, an explicit
descriptor and the statement's own row descriptor. Run directly and through both driver
managers; where a manager answers a call itself, or makes other calls of it, the driver is not
what the row shows, and the table says so (MANAGER_OWN, and a refusal of the manager's own)."""
import ctypes
import os

import odbc_api as api
from e2e_support import E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

ENV, DBC, STMT, DESC, ARD = "environment", "connection", "statement", "descriptor", "ARD"
HANDLE_TYPES = {ENV: 1, DBC: 2, STMT: 3, DESC: 4, ARD: 4}
QUERY = "SELECT id, body FROM texts"

SQL_HANDLE_DESC = 4
SQL_ATTR_APP_ROW_DESC = 10010
SQL_DRIVER_ODBC_VER, SQL_DESC_NAME, SQL_DESC_COUNT, SQL_DESC_ARRAY_SIZE = 77, 1011, 1001, 20
SQL_API_ODBC3_ALL_FUNCTIONS, SQL_DIAG_NUMBER = 999, 2
SQL_ATTR_LOGIN_TIMEOUT, SQL_ATTR_QUERY_TIMEOUT = 103, 0
SQL_FETCH_NEXT, SQL_POSITION, SQL_LOCK_NO_CHANGE = 1, 0, 0
SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER = 1, -16, 4
UNKNOWN = 9999

s16, u16, s32 = ctypes.c_short, ctypes.c_ushort, ctypes.c_int
LEN, PTR = api.SQLLEN, api.HANDLE


def out(ctype=ctypes.c_int64):
    """A fresh output cell, passed by reference (wide enough for any integer output)."""
    return ctypes.byref(ctype())


def buf(size=512):
    return ctypes.create_string_buffer(size)


class Scene:
    """An environment, a connection, a statement (prepared, executed or on its first row), an
    explicit descriptor and the statement's ARD, each holding records of an earlier failure."""

    def __init__(self, dm, raw, connection_string, stage):
        self.dm, self.raw = dm, raw
        self.h = {kind: PTR() for kind in (ENV, DBC, STMT, DESC, ARD)}
        self.extra = []
        self.call("SQLAllocHandle", s16(1), PTR(), ctypes.byref(self.h[ENV]))
        self.call("SQLSetEnvAttr", self.h[ENV], s32(api.SQL_ATTR_ODBC_VERSION), PTR(3), s32(0))
        self.call("SQLAllocHandle", s16(2), self.h[ENV], ctypes.byref(self.h[DBC]))
        text, length = dm.text(connection_string, True)
        rc = self.call("SQLDriverConnectW", self.h[DBC], PTR(), text, s16(length), PTR(), s16(0),
                       PTR(), u16(api.SQL_DRIVER_NOPROMPT))
        dm.check("SQLDriverConnectW", rc, 2, self.h[DBC])
        self.call("SQLAllocHandle", s16(3), self.h[DBC], ctypes.byref(self.h[STMT]))
        self.call("SQLAllocHandle", s16(SQL_HANDLE_DESC), self.h[DBC], ctypes.byref(self.h[DESC]))
        self.call("SQLGetStmtAttr", self.h[STMT], s32(SQL_ATTR_APP_ROW_DESC),
                  ctypes.byref(self.h[ARD]), s32(0), PTR())
        sql = ctypes.create_string_buffer(QUERY.encode())
        if stage == "prepared":
            rc = self.call("SQLPrepare", self.h[STMT], sql, s32(api.SQL_NTS))
        else:
            rc = self.call("SQLExecDirect", self.h[STMT], sql, s32(api.SQL_NTS))
            if stage == "fetched":
                rc = self.call("SQLFetch", self.h[STMT])
        dm.check(stage, rc, 3, self.h[STMT])
        # Failures that leave a record on each handle and change nothing else.
        self.call("SQLEndTran", s16(1), self.h[ENV], s16(UNKNOWN))
        self.call("SQLGetInfo", self.h[DBC], u16(UNKNOWN), buf(), s16(8), PTR())
        self.call("SQLGetStmtAttr", self.h[STMT], s32(UNKNOWN), buf(), s32(8), PTR())
        for kind in (DESC, ARD):
            self.call("SQLGetDescField", self.h[kind], s16(0), s16(UNKNOWN), buf(), s32(8), PTR())

    def call(self, function, *args):
        fn = getattr(self.raw, function)
        fn.restype = api.SQLRETURN
        return fn(*args)

    def records(self, kind):
        return self.dm.diagnostics(HANDLE_TYPES[kind], self.h[kind])

    def close(self):
        h = self.h
        if h[STMT]:
            self.call("SQLFreeHandle", s16(3), h[STMT])
        if h[DESC]:
            self.call("SQLFreeHandle", s16(SQL_HANDLE_DESC), h[DESC])
        for handle_type, handle in reversed(self.extra):
            if handle_type == 2:
                self.call("SQLFreeHandle", s16(2), handle)
        if h[DBC]:
            self.call("SQLDisconnect", h[DBC])
            self.call("SQLFreeHandle", s16(2), h[DBC])
        if h[ENV]:
            self.call("SQLFreeHandle", s16(1), h[ENV])


def text(dm, value, wide):
    """An input text argument and its length as SQLSMALLINT."""
    raw, length = dm.text(value, wide)
    return [raw, s16(length)]


def catalog(dm, wide, names):
    args = []
    for name in names:
        args += text(dm, name, wide) if name is not None else [PTR(), s16(0)]
    return args


def new_handle(scene, handle_type, kind):
    """SQLAllocHandle's whole argument list for a new handle of the type on the kind's handle."""
    handle = PTR()
    scene.extra.append((handle_type, handle))
    return [s16(handle_type), scene.h[kind], ctypes.byref(handle)]


# (function, kind called with, statement stage, arguments after the handle, handles it frees
# when it succeeds).
# The arguments are made for the scene, for the narrow form and, where it exists, the wide one
# (wide is True); a function whose kinds differ has a row per kind.
def rows(dm):
    t = lambda value, wide: text(dm, value, wide)  # noqa: E731
    return [
        ("SQLAllocHandle", ENV, "prepared", lambda s, w: new_handle(s, 2, ENV), ()),
        ("SQLAllocHandle", DBC, "prepared", lambda s, w: new_handle(s, 3, DBC), ()),
        ("SQLAllocHandle", DBC, "prepared", lambda s, w: new_handle(s, 4, DBC), ()),
        ("SQLGetEnvAttr", ENV, "prepared",
         lambda s, w: [s32(api.SQL_ATTR_ODBC_VERSION), out(), s32(0), PTR()], ()),
        ("SQLSetEnvAttr", ENV, "prepared",
         lambda s, w: [s32(api.SQL_ATTR_ODBC_VERSION), PTR(3), s32(0)], ()),
        ("SQLEndTran", ENV, "prepared", lambda s, w: [s16(api.SQL_COMMIT)], ()),
        ("SQLEndTran", DBC, "prepared", lambda s, w: [s16(api.SQL_COMMIT)], ()),
        ("SQLBrowseConnect", DBC, "prepared",
         lambda s, w: t("DRIVER=x", w) + [buf(), s16(64), out(s16)], ()),
        ("SQLConnect", DBC, "prepared",
         lambda s, w: t("x", w) + t("u", w) + t("p", w), ()),
        ("SQLDriverConnect", DBC, "prepared",
         lambda s, w: [PTR()] + t("DRIVER=x", w) + [buf(), s16(64), out(s16),
                                                  u16(api.SQL_DRIVER_NOPROMPT)], ()),
        ("SQLGetConnectAttr", DBC, "prepared",
         lambda s, w: [s32(api.SQL_ATTR_AUTOCOMMIT), out(), s32(0), PTR()], ()),
        ("SQLSetConnectAttr", DBC, "prepared",
         lambda s, w: [s32(SQL_ATTR_LOGIN_TIMEOUT), PTR(5), s32(0)], ()),
        ("SQLGetFunctions", DBC, "prepared",
         lambda s, w: [u16(SQL_API_ODBC3_ALL_FUNCTIONS), buf(2 * 250)], ()),
        ("SQLGetInfo", DBC, "prepared",
         lambda s, w: [u16(SQL_DRIVER_ODBC_VER), buf(), s16(64), out(s16)], ()),
        ("SQLNativeSql", DBC, "prepared",
         lambda s, w: [t(QUERY, w)[0], s32(api.SQL_NTS), buf(), s32(128), out(s32)], ()),
        ("SQLDisconnect", DBC, "prepared", lambda s, w: [], (STMT, DESC, ARD)),
        ("SQLBindCol", STMT, "prepared",
         lambda s, w: [u16(1), s16(SQL_C_SLONG), buf(8), LEN(4), out(LEN)], ()),
        ("SQLBindParameter", STMT, "prepared",
         lambda s, w: [u16(1), s16(SQL_PARAM_INPUT), s16(SQL_C_SLONG), s16(SQL_INTEGER),
                       api.SQLULEN(10), s16(0), buf(8), LEN(0), out(LEN)], ()),
        ("SQLCancel", STMT, "executed", lambda s, w: [], ()),
        ("SQLCloseCursor", STMT, "executed", lambda s, w: [], ()),
        ("SQLColAttribute", STMT, "executed",
         lambda s, w: [u16(1), u16(SQL_DESC_NAME), buf(), s16(128), out(s16), PTR()], ()),
        ("SQLDescribeCol", STMT, "executed",
         lambda s, w: [u16(1), buf(), s16(64), out(s16), out(s16), out(api.SQLULEN),
                       out(s16), out(s16)], ()),
        ("SQLDescribeParam", STMT, "prepared",
         lambda s, w: [u16(1), out(s16), out(api.SQLULEN), out(s16), out(s16)], ()),
        ("SQLExecDirect", STMT, "prepared",
         lambda s, w: [t(QUERY, w)[0], s32(api.SQL_NTS)], ()),
        ("SQLExecute", STMT, "prepared", lambda s, w: [], ()),
        ("SQLExtendedFetch", STMT, "executed",
         lambda s, w: [u16(SQL_FETCH_NEXT), LEN(0), out(api.SQLULEN), buf(8)], ()),
        ("SQLFetch", STMT, "executed", lambda s, w: [], ()),
        ("SQLFetchScroll", STMT, "executed", lambda s, w: [s16(SQL_FETCH_NEXT), LEN(0)], ()),
        ("SQLFreeStmt", STMT, "executed", lambda s, w: [u16(api.SQL_CLOSE)], ()),
        ("SQLGetCursorName", STMT, "prepared", lambda s, w: [buf(), s16(64), out(s16)], ()),
        ("SQLSetCursorName", STMT, "prepared", lambda s, w: t("named", w), ()),
        ("SQLGetData", STMT, "fetched",
         lambda s, w: [u16(1), s16(api.SQL_C_CHAR), buf(), LEN(64), out(LEN)], ()),
        ("SQLGetStmtAttr", STMT, "prepared",
         lambda s, w: [s32(SQL_ATTR_QUERY_TIMEOUT), out(), s32(0), PTR()], ()),
        ("SQLSetStmtAttr", STMT, "prepared",
         lambda s, w: [s32(SQL_ATTR_QUERY_TIMEOUT), PTR(5), s32(0)], ()),
        ("SQLSetStmtOption", STMT, "prepared",
         lambda s, w: [u16(SQL_ATTR_QUERY_TIMEOUT), api.SQLULEN(5)], ()),
        ("SQLMoreResults", STMT, "executed", lambda s, w: [], ()),
        ("SQLNumParams", STMT, "prepared", lambda s, w: [out(s16)], ()),
        ("SQLNumResultCols", STMT, "prepared", lambda s, w: [out(s16)], ()),
        ("SQLParamData", STMT, "prepared", lambda s, w: [out(PTR)], ()),
        ("SQLPutData", STMT, "prepared", lambda s, w: [buf(8), LEN(4)], ()),
        ("SQLPrepare", STMT, "prepared", lambda s, w: [t(QUERY, w)[0], s32(api.SQL_NTS)], ()),
        ("SQLRowCount", STMT, "executed", lambda s, w: [out(LEN)], ()),
        ("SQLSetPos", STMT, "fetched",
         lambda s, w: [api.SQLULEN(1), u16(SQL_POSITION), u16(SQL_LOCK_NO_CHANGE)], ()),
        ("SQLGetTypeInfo", STMT, "prepared", lambda s, w: [s16(api.SQL_ALL_TYPES)], ()),
        ("SQLTables", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts", None)), ()),
        ("SQLColumns", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts", None)), ()),
        ("SQLColumnPrivileges", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts", None)), ()),
        ("SQLTablePrivileges", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts")), ()),
        ("SQLPrimaryKeys", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts")), ()),
        ("SQLForeignKeys", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts", None, None, None)), ()),
        ("SQLProcedures", STMT, "prepared", lambda s, w: catalog(dm, w, (None, None, None)), ()),
        ("SQLProcedureColumns", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, None, None)), ()),
        ("SQLSpecialColumns", STMT, "prepared",
         lambda s, w: [u16(1)] + catalog(dm, w, (None, None, "texts")) + [u16(0), u16(1)], ()),
        ("SQLStatistics", STMT, "prepared",
         lambda s, w: catalog(dm, w, (None, None, "texts")) + [u16(1), u16(0)], ()),
        ("SQLFreeHandle", ENV, "prepared", lambda s, w: [], (ENV, DBC, STMT, DESC, ARD)),
        ("SQLFreeHandle", DBC, "prepared", lambda s, w: [], (DBC, STMT, DESC, ARD)),
        ("SQLFreeHandle", STMT, "prepared", lambda s, w: [], (STMT, ARD)),
        ("SQLFreeHandle", DESC, "prepared", lambda s, w: [], (DESC,)),
        ("SQLFreeHandle", ARD, "prepared", lambda s, w: [], (ARD,)),
    ] + [row for kind in (DESC, ARD) for row in [
        ("SQLGetDescField", kind, "prepared",
         lambda s, w: [s16(0), s16(SQL_DESC_COUNT), out(), s32(0), PTR()], ()),
        ("SQLSetDescField", kind, "prepared",
         lambda s, w: [s16(0), s16(SQL_DESC_ARRAY_SIZE), PTR(1), s32(0)], ()),
        ("SQLGetDescRec", kind, "prepared",
         lambda s, w: [s16(1), buf(), s16(64), out(s16), out(s16), out(s16), out(LEN),
                       out(s16), out(s16), out(s16)], ()),
        ("SQLSetDescRec", kind, "prepared",
         lambda s, w: [s16(1), s16(SQL_C_SLONG), s16(0), LEN(4), s16(0), s16(0), buf(8),
                       out(LEN), out(LEN)], ()),
        # Called with the target, after the source.
        ("SQLCopyDesc", kind, "prepared",
         lambda s, w, kind=kind: [s.h[ARD if kind == DESC else DESC], s.h[kind]], ()),
    ]]


HAS_WIDE = {
    "SQLBrowseConnect", "SQLColAttribute", "SQLColumnPrivileges", "SQLColumns", "SQLConnect",
    "SQLDescribeCol", "SQLDriverConnect", "SQLExecDirect", "SQLForeignKeys",
    "SQLGetConnectAttr", "SQLGetCursorName", "SQLGetDescField", "SQLGetDescRec",
    "SQLGetDiagField", "SQLGetDiagRec", "SQLGetInfo", "SQLGetStmtAttr", "SQLGetTypeInfo",
    "SQLNativeSql", "SQLPrepare", "SQLPrimaryKeys", "SQLProcedureColumns", "SQLProcedures",
    "SQLSetConnectAttr", "SQLSetCursorName", "SQLSetDescField", "SQLSetStmtAttr",
    "SQLSpecialColumns", "SQLStatistics", "SQLTablePrivileges", "SQLTables",
}
# Called with a handle type before the handle.
TYPED = {"SQLFreeHandle", "SQLEndTran", "SQLGetDiagRec", "SQLGetDiagField"}
# Whose rows give every argument, the handle called with among them.
WHOLE_ARGUMENTS = {"SQLAllocHandle", "SQLCopyDesc"}


# What a driver manager answers, or does, itself, by (function, kind): the driver never sees
# the call as made, so its rows say nothing of the driver. None: not made at all, since the
# manager leaves its own handles broken after it.
MANAGER_OWN = {
    "unixodbc": {
        # It commits each connection with a call on that connection.
        ("SQLEndTran", ENV): "commits through each connection",
        # It clears the source's records as well as the target's.
        ("SQLCopyDesc", DESC): "clears both descriptors",
        ("SQLCopyDesc", ARD): "clears both descriptors",
    },
    "iodbc": {
        ("SQLEndTran", ENV): "commits through each connection",
        # It refuses the free of an environment with a connection, or of a connected
        # connection, itself, and then frees the connection's memory twice when that
        # connection is freed.
        ("SQLFreeHandle", ENV): None,
        ("SQLFreeHandle", DBC): None,
        # After a refused free of a statement's own descriptor, the statement's free ends the
        # process inside it.
        ("SQLFreeHandle", ARD): None,
    },
}


class DiagnosticAreaTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        # Functions of their own, without the argument types the shared client declares.
        cls.raw = ctypes.CDLL(cls.dm.lib._name)

    def run_row(self, function, kind, stage, arguments, freed, wide):
        scene = Scene(self.dm, self.raw, self.connection_string(), stage)
        try:
            before = {k: scene.records(k) for k in scene.h}
            if function in WHOLE_ARGUMENTS:
                handle = []
            elif function in TYPED:
                handle = [s16(HANDLE_TYPES[kind]), scene.h[kind]]
            else:
                handle = [scene.h[kind]]
            name = function + ("W" if wide else "")
            rc = scene.call(name, *handle, *arguments(scene, wide))
            if rc in (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO):
                for k in freed:
                    scene.h[k] = PTR()
            return self.judge(name, kind, scene, before, rc, function.startswith("SQLGetDiag"))
        finally:
            scene.close()

    def judge(self, name, kind, scene, before, rc, is_diagnostic):
        faults = []
        for other, handle in scene.h.items():
            if not handle:
                continue
            after = scene.records(other)
            if other == kind and not is_diagnostic:
                planted = set(before[kind]) & set(after)
                # A refusal of the manager's own comes first, before the driver's records,
                # which it reads from the driver when asked: the driver was not called.
                if planted and not (after and "[Driver Manager]" in after[0][2]):
                    faults.append(f"{name} on the {kind} ({rc}) left its earlier records "
                                  f"{sorted(planted)}")
                if rc == api.SQL_ERROR and not after:
                    faults.append(f"{name} on the {kind} answered SQL_ERROR with no record there")
            elif after != before[other]:
                faults.append(f"{name} on the {kind} ({rc}) changed the {other}'s records from "
                              f"{[r[0] for r in before[other]]} to {[r[0] for r in after]}")
        return faults

    def test_each_function_clears_and_posts_only_on_the_handle_it_was_called_with(self):
        faults = []
        table = rows(self.dm)
        for kind in (ENV, DBC, STMT, DESC, ARD):
            for function in ("SQLGetDiagRec", "SQLGetDiagField"):
                table.append((function, kind, "prepared", None, ()))
        own = MANAGER_OWN.get(DM_NAME, {})
        for function, kind, stage, arguments, freed in table:
            for wide in (False, True) if function in HAS_WIDE else (False,):
                name = function + ("W" if wide else "")
                if (name, kind) in own and own[(name, kind)] is None:
                    continue
                if arguments is None:
                    arguments = diagnostic_arguments(function)
                self.watchdog.progress()
                found = self.run_row(function, kind, stage, arguments, freed, wide)
                if (name, kind) not in own:
                    faults += found
        self.assertEqual([], faults, "\n".join(faults))


def diagnostic_arguments(function):
    if function == "SQLGetDiagRec":
        return lambda s, w: [s16(1), buf(), out(s32), buf(), s16(64), out(s16)]
    return lambda s, w: [s16(0), s16(SQL_DIAG_NUMBER), out(s32), s16(0), out(s16)]
