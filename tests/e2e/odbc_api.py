"""A thin ctypes client of the ODBC API, through either driver manager: unixODBC (16-bit UTF-16
SQLWCHAR) or iODBC (32-bit wchar_t SQLWCHAR), narrow or wide calls. Only what the end-to-end
tests call; every failing call raises OdbcError with the handle's first diagnostic record."""
import ctypes

SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA = 0, 1, 100
SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING, SQL_NEED_DATA = -1, -2, 2, 99
SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_NTS = -3
SQL_NULL_DATA = -1
SQL_DRIVER_NOPROMPT = 0
SQL_CLOSE, SQL_UNBIND = 0, 2
SQL_ATTR_QUERY_TIMEOUT = 0
SQL_ATTR_ASYNC_ENABLE = 4
SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN = 5, 0
SQL_ATTR_ROW_ARRAY_SIZE = 27
SQL_ATTR_ROW_STATUS_PTR = 25
SQL_ATTR_ROWS_FETCHED_PTR = 26
SQL_ALL_TYPES = 0
SQL_PARAM_INPUT, SQL_INTEGER = 1, 4
SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_AUTOCOMMIT_ON = 102, 0, 1
SQL_TXN_CAPABLE, SQL_DEFAULT_TXN_ISOLATION = 46, 26
SQL_TC_NONE, SQL_TC_ALL = 0, 2
SQL_COMMIT, SQL_ROLLBACK = 0, 1

# C types
SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_BIT = 1, -8, -2, -7
SQL_C_STINYINT, SQL_C_SSHORT, SQL_C_SLONG, SQL_C_SBIGINT = -26, -15, -16, -25
SQL_C_FLOAT, SQL_C_DOUBLE = 7, 8
SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP = 91, 92, 93

SQLLEN = ctypes.c_ssize_t
SQLULEN = ctypes.c_size_t
SQLRETURN = ctypes.c_short
HANDLE = ctypes.c_void_p


class DATE_STRUCT(ctypes.Structure):
    _fields_ = [("year", ctypes.c_short), ("month", ctypes.c_ushort), ("day", ctypes.c_ushort)]


class TIME_STRUCT(ctypes.Structure):
    _fields_ = [("hour", ctypes.c_ushort), ("minute", ctypes.c_ushort),
                ("second", ctypes.c_ushort)]


class TIMESTAMP_STRUCT(ctypes.Structure):
    _fields_ = [("year", ctypes.c_short), ("month", ctypes.c_ushort), ("day", ctypes.c_ushort),
                ("hour", ctypes.c_ushort), ("minute", ctypes.c_ushort),
                ("second", ctypes.c_ushort), ("fraction", ctypes.c_uint)]


class OdbcError(Exception):
    def __init__(self, function, rc, state, native, message):
        super().__init__(f"{function} returned {rc}: [{state}] {message}")
        self.function, self.rc, self.state, self.native, self.message = (
            function, rc, state, native, message)


class DriverManager:
    """One driver manager library, loaded once per process."""

    LIBRARIES = {"unixodbc": ("libodbc.so.2", 2), "iodbc": ("libiodbc.so.2", 4)}

    def __init__(self, name):
        # Any other name is the path of a driver whose exports are called without a driver
        # manager; without one it takes SQLWCHAR as UTF-32. The installer library, which a
        # driver manager would have loaded, gives it its settings.
        library, self.wchar_size = self.LIBRARIES.get(name, (name, 4))
        if name not in self.LIBRARIES:
            ctypes.CDLL("libodbcinst.so.2", mode=ctypes.RTLD_GLOBAL)
        self.name = name
        self.lib = ctypes.CDLL(library)
        self.encoding = "utf-16-le" if self.wchar_size == 2 else "utf-32-le"
        self.lib.SQLAllocHandle.argtypes = [ctypes.c_short, HANDLE, ctypes.POINTER(HANDLE)]
        self.lib.SQLFreeHandle.argtypes = [ctypes.c_short, HANDLE]
        self.lib.SQLSetEnvAttr.argtypes = [HANDLE, ctypes.c_int, HANDLE, ctypes.c_int]
        self.lib.SQLSetStmtAttr.argtypes = [HANDLE, ctypes.c_int, HANDLE, ctypes.c_int]
        self.lib.SQLSetStmtAttrW.argtypes = [HANDLE, ctypes.c_int, HANDLE, ctypes.c_int]
        self.lib.SQLBindCol.argtypes = [HANDLE, ctypes.c_ushort, ctypes.c_short, HANDLE, SQLLEN,
                                        HANDLE]
        self.lib.SQLGetData.argtypes = [HANDLE, ctypes.c_ushort, ctypes.c_short, HANDLE, SQLLEN,
                                        ctypes.POINTER(SQLLEN)]
        for name_ in ("SQLFetch", "SQLCancel", "SQLExecute", "SQLCloseCursor", "SQLDisconnect"):
            getattr(self.lib, name_).argtypes = [HANDLE]
        self.lib.SQLFreeStmt.argtypes = [HANDLE, ctypes.c_ushort]
        self.lib.SQLNumResultCols.argtypes = [HANDLE, ctypes.POINTER(ctypes.c_short)]
        self.lib.SQLNumParams.argtypes = [HANDLE, ctypes.POINTER(ctypes.c_short)]
        self.lib.SQLDescribeParam.argtypes = [
            HANDLE, ctypes.c_ushort, ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_short)]
        self.lib.SQLBindParameter.argtypes = [HANDLE, ctypes.c_ushort, ctypes.c_short,
                                              ctypes.c_short, ctypes.c_short, SQLULEN,
                                              ctypes.c_short, HANDLE, SQLLEN,
                                              ctypes.POINTER(SQLLEN)]
        self.lib.SQLGetTypeInfoW.argtypes = [HANDLE, ctypes.c_short]
        self.lib.SQLGetTypeInfo.argtypes = [HANDLE, ctypes.c_short]
        # Descriptions, information and diagnostic fields; output buffers as plain addresses.
        short_p = ctypes.POINTER(ctypes.c_short)
        for w in ("", "W"):
            getattr(self.lib, "SQLColAttribute" + w).argtypes = [
                HANDLE, ctypes.c_ushort, ctypes.c_ushort, HANDLE, ctypes.c_short, short_p, HANDLE]
            getattr(self.lib, "SQLDescribeCol" + w).argtypes = [
                HANDLE, ctypes.c_ushort, HANDLE, ctypes.c_short, short_p, short_p, HANDLE,
                short_p, short_p]
            getattr(self.lib, "SQLGetInfo" + w).argtypes = [HANDLE, ctypes.c_ushort, HANDLE,
                                                            ctypes.c_short, short_p]
            getattr(self.lib, "SQLGetDiagField" + w).argtypes = [
                ctypes.c_short, HANDLE, ctypes.c_short, ctypes.c_short, HANDLE, ctypes.c_short,
                short_p]
            getattr(self.lib, "SQLGetStmtAttr" + w).argtypes = [HANDLE, ctypes.c_int, HANDLE,
                                                                ctypes.c_int, HANDLE]
            getattr(self.lib, "SQLGetDescField" + w).argtypes = [
                HANDLE, ctypes.c_short, ctypes.c_short, HANDLE, ctypes.c_int, HANDLE]
            for fn in ("SQLColAttribute", "SQLDescribeCol", "SQLGetInfo", "SQLGetDiagField",
                       "SQLGetStmtAttr", "SQLGetDescField"):
                getattr(self.lib, fn + w).restype = SQLRETURN
        self.lib.SQLSetDescRec.argtypes = [HANDLE, ctypes.c_short, ctypes.c_short, ctypes.c_short,
                                           SQLLEN, ctypes.c_short, ctypes.c_short, HANDLE, HANDLE,
                                           HANDLE]
        self.lib.SQLSetDescRec.restype = SQLRETURN
        for fn in ("SQLAllocHandle", "SQLFreeHandle", "SQLSetEnvAttr", "SQLSetStmtAttr",
                   "SQLBindCol", "SQLGetData", "SQLFetch", "SQLCancel", "SQLExecute",
                   "SQLCloseCursor", "SQLDisconnect", "SQLFreeStmt", "SQLNumResultCols", "SQLNumParams",
                   "SQLGetTypeInfo", "SQLGetTypeInfoW", "SQLSetStmtAttrW", "SQLBindParameter",
                   "SQLExecDirectW", "SQLDriverConnectW"):
            getattr(self.lib, fn).restype = SQLRETURN
        for fn in ("SQLGetInfo", "SQLGetInfoW"):
            getattr(self.lib, fn).argtypes = [HANDLE, ctypes.c_ushort, HANDLE, ctypes.c_short,
                                              ctypes.POINTER(ctypes.c_short)]
        for fn in ("SQLSetConnectAttr", "SQLSetConnectAttrW"):
            getattr(self.lib, fn).argtypes = [HANDLE, ctypes.c_int, HANDLE, ctypes.c_int]
        for fn in ("SQLGetConnectAttr", "SQLGetConnectAttrW"):
            getattr(self.lib, fn).argtypes = [HANDLE, ctypes.c_int, HANDLE, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int)]
        self.lib.SQLEndTran.argtypes = [ctypes.c_short, HANDLE, ctypes.c_short]
        for fn in ("SQLGetInfo", "SQLGetInfoW", "SQLSetConnectAttr", "SQLSetConnectAttrW",
                   "SQLGetConnectAttr", "SQLGetConnectAttrW", "SQLEndTran"):
            getattr(self.lib, fn).restype = SQLRETURN

    def text(self, value, wide):
        """A NUL-terminated argument buffer and its length in characters (code units)."""
        if value is None:
            return None, 0
        if wide:
            raw = value.encode(self.encoding)
            return ctypes.create_string_buffer(raw + b"\0" * self.wchar_size), \
                len(raw) // self.wchar_size
        raw = value.encode("utf-8")
        return ctypes.create_string_buffer(raw), len(raw)

    def decode(self, raw, wide):
        return raw.decode(self.encoding if wide else "utf-8")

    def call(self, fn, wide, *args):
        return getattr(self.lib, fn + ("W" if wide else ""))(*args)

    def diagnostics(self, handle_type, handle):
        """Every record of the handle's diagnostics, as (state, native, message)."""
        records = []
        while True:
            record = self.diagnostic(handle_type, handle, len(records) + 1)
            if not record[0]:
                return records
            records.append(record)

    def diagnostic(self, handle_type, handle, number=1):
        state = ctypes.create_string_buffer(6 * 4)
        message = ctypes.create_string_buffer(4096 * 4)
        native = ctypes.c_int()
        length = ctypes.c_short()
        rc = self.lib.SQLGetDiagRecW(ctypes.c_short(handle_type), handle,
                                     ctypes.c_short(number), state, ctypes.byref(native), message,
                                     ctypes.c_short(4096), ctypes.byref(length))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            return "", 0, ""
        w = self.wchar_size
        return (self.decode(state.raw[:5 * w], True),
                native.value,
                self.decode(message.raw[:min(length.value, 4095) * w], True))

    def check(self, function, rc, handle_type, handle, allowed=()):
        if rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO) or rc in allowed:
            return rc
        state, native, message = self.diagnostic(handle_type, handle)
        raise OdbcError(function, rc, state, native, message)


class Connection:
    def __init__(self, dm, connection_string, wide=True):
        self.dm, self.wide = dm, wide
        self.env, self.dbc = HANDLE(), HANDLE()
        lib = dm.lib
        dm.check("SQLAllocHandle", lib.SQLAllocHandle(SQL_HANDLE_ENV, None,
                                                      ctypes.byref(self.env)), SQL_HANDLE_ENV,
                 None)
        lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, HANDLE(SQL_OV_ODBC3), 0)
        dm.check("SQLAllocHandle", lib.SQLAllocHandle(SQL_HANDLE_DBC, self.env,
                                                      ctypes.byref(self.dbc)), SQL_HANDLE_ENV,
                 self.env)
        try:
            self._connect(connection_string)
        except OdbcError:
            self._free()
            raise

    def _connect(self, connection_string):
        dm, wide = self.dm, self.wide
        text, length = dm.text(connection_string, wide)
        out = ctypes.create_string_buffer(4096 * dm.wchar_size)
        out_length = ctypes.c_short()
        # SQL_SUCCESS_WITH_INFO leaves the connect's warnings on the handle.
        self.connect_rc = dm.check(
            "SQLDriverConnect",
            dm.call("SQLDriverConnect", wide, self.dbc, None, text, ctypes.c_short(length),
                    out, ctypes.c_short(4096), ctypes.byref(out_length),
                    ctypes.c_ushort(SQL_DRIVER_NOPROMPT)),
            SQL_HANDLE_DBC, self.dbc)

    def reconnect(self, connection_string):
        """Disconnects and connects the same handle again with another connection string."""
        self.check("SQLDisconnect", self.dm.lib.SQLDisconnect(self.dbc))
        self._connect(connection_string)

    def statement(self):
        return Statement(self)

    def execute(self, sql):
        """All rows of sql, each cell read with SQLGetData as text (None for NULL)."""
        with self.statement() as stmt:
            stmt.exec_direct(sql)
            return stmt.fetch_all_text()

    def check(self, function, rc):
        return self.dm.check(function, rc, SQL_HANDLE_DBC, self.dbc)

    def get_info_number(self, info_type, size):
        """A numeric SQLGetInfo answer: size 2 for an SQLUSMALLINT, 4 for an SQLUINTEGER."""
        value = ctypes.c_ushort() if size == 2 else ctypes.c_uint()
        self.check("SQLGetInfo", self.dm.call("SQLGetInfo", self.wide, self.dbc, info_type,
                                              ctypes.cast(ctypes.byref(value), HANDLE), size,
                                              None))
        return value.value

    def set_attr(self, attribute, value):
        """An integer connection attribute; OdbcError when refused."""
        return self.check("SQLSetConnectAttr",
                          self.dm.call("SQLSetConnectAttr", self.wide, self.dbc, attribute,
                                       HANDLE(value), 0))

    def get_attr(self, attribute):
        value = ctypes.c_uint()
        self.check("SQLGetConnectAttr",
                   self.dm.call("SQLGetConnectAttr", self.wide, self.dbc, attribute,
                                ctypes.cast(ctypes.byref(value), HANDLE), 0, None))
        return value.value

    def end_tran(self, completion):
        return self.check("SQLEndTran", self.dm.lib.SQLEndTran(SQL_HANDLE_DBC, self.dbc,
                                                                completion))

    def close(self):
        if self.dbc:
            self.dm.lib.SQLDisconnect(self.dbc)
        self._free()

    def _free(self):
        if self.dbc:
            self.dm.lib.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
            self.dbc = HANDLE()
        if self.env:
            self.dm.lib.SQLFreeHandle(SQL_HANDLE_ENV, self.env)
            self.env = HANDLE()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Statement:
    def __init__(self, connection):
        self.conn, self.dm, self.wide = connection, connection.dm, connection.wide
        self.lib = self.dm.lib
        self.handle = HANDLE()
        self.dm.check("SQLAllocHandle",
                      self.lib.SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc,
                                              ctypes.byref(self.handle)),
                      SQL_HANDLE_DBC, connection.dbc)
        self.buffers = []  # bound buffers stay alive as long as the statement

    def check(self, function, rc, allowed=()):
        return self.dm.check(function, rc, SQL_HANDLE_STMT, self.handle, allowed)

    def set_attr(self, attribute, value):
        self.check("SQLSetStmtAttr", self.lib.SQLSetStmtAttr(
            self.handle, attribute, value if isinstance(value, HANDLE) else HANDLE(value), 0))

    def exec_direct(self, sql, allowed=()):
        text, length = self.dm.text(sql, self.wide)
        return self.check("SQLExecDirect", self.dm.call("SQLExecDirect", self.wide, self.handle,
                                                        text, ctypes.c_int(length)), allowed)

    def prepare(self, sql):
        text, length = self.dm.text(sql, self.wide)
        self.check("SQLPrepare", self.dm.call("SQLPrepare", self.wide, self.handle, text,
                                              ctypes.c_int(length)))

    def execute(self):
        self.check("SQLExecute", self.lib.SQLExecute(self.handle))

    def close_cursor(self):
        self.check("SQLCloseCursor", self.lib.SQLCloseCursor(self.handle))

    def cancel(self):
        return self.check("SQLCancel", self.lib.SQLCancel(self.handle))

    def num_cols(self):
        count = ctypes.c_short()
        self.check("SQLNumResultCols", self.lib.SQLNumResultCols(self.handle,
                                                                 ctypes.byref(count)))
        return count.value

    def num_params(self):
        count = ctypes.c_short()
        self.check("SQLNumParams", self.lib.SQLNumParams(self.handle, ctypes.byref(count)))
        return count.value

    def describe_param(self, number):
        """(data type, size, decimal digits, nullable) of parameter `number`."""
        data_type, digits, nullable = ctypes.c_short(), ctypes.c_short(), ctypes.c_short()
        size = ctypes.c_size_t()
        self.check("SQLDescribeParam", self.lib.SQLDescribeParam(
            self.handle, number, ctypes.byref(data_type), ctypes.byref(size), ctypes.byref(digits),
            ctypes.byref(nullable)))
        return data_type.value, size.value, digits.value, nullable.value

    def sqlstates(self):
        """The SQLSTATE of every diagnostic record of the statement, in order."""
        states = []
        state = ctypes.create_string_buffer(6 * 4)
        message = ctypes.create_string_buffer(1024 * 4)
        native, length = ctypes.c_int(), ctypes.c_short()
        record = 1
        while self.lib.SQLGetDiagRecW(ctypes.c_short(SQL_HANDLE_STMT), self.handle,
                                      ctypes.c_short(record), state, ctypes.byref(native),
                                      message, ctypes.c_short(1024),
                                      ctypes.byref(length)) in (SQL_SUCCESS,
                                                                SQL_SUCCESS_WITH_INFO):
            states.append(self.dm.decode(state.raw[:5 * self.dm.wchar_size], True))
            record += 1
        return states

    def fetch(self):
        """True while there are rows."""
        return self.check("SQLFetch", self.lib.SQLFetch(self.handle),
                          (SQL_NO_DATA,)) != SQL_NO_DATA

    def bind(self, column, c_type, buffer, element_size, lengths):
        self.buffers.append((buffer, lengths))
        self.check("SQLBindCol", self.lib.SQLBindCol(
            self.handle, column, c_type, ctypes.cast(buffer, HANDLE), element_size,
            ctypes.cast(lengths, HANDLE) if lengths is not None else None))

    def bind_int_parameter(self, number, value):
        """An input parameter: a C long bound as an SQL INTEGER."""
        cell, length = ctypes.c_int(value), SQLLEN(0)
        self.buffers.append((cell, length))
        self.check("SQLBindParameter", self.lib.SQLBindParameter(
            self.handle, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
            ctypes.cast(ctypes.byref(cell), HANDLE), 0, ctypes.byref(length)))

    def get_data(self, column, c_type, chunk=4096):
        """One cell, read in pieces of chunk bytes: bytes (text still encoded), or None."""
        pieces = []
        buffer = ctypes.create_string_buffer(chunk)
        indicator = SQLLEN()
        terminator = {SQL_C_CHAR: 1, SQL_C_WCHAR: self.dm.wchar_size}.get(c_type, 0)
        while True:
            rc = self.check("SQLGetData",
                            self.lib.SQLGetData(self.handle, column, c_type, buffer, chunk,
                                                ctypes.byref(indicator)), (SQL_NO_DATA,))
            if rc == SQL_NO_DATA:
                break
            if indicator.value == SQL_NULL_DATA:
                return None
            room = chunk - terminator
            got = room if indicator.value < 0 or indicator.value > room else indicator.value
            if terminator and rc == SQL_SUCCESS_WITH_INFO:
                # A cut text ends at its terminator, which a driver may place before the end of
                # the buffer to keep a character whole.
                got = room - room % terminator
                for at in range(0, got, terminator):
                    if buffer.raw[at:at + terminator] == b"\0" * terminator:
                        got = at
                        break
            pieces.append(buffer.raw[:got])
            if rc == SQL_SUCCESS:
                break
        return b"".join(pieces)

    def get_text(self, column, chunk=4096):
        raw = self.get_data(column, SQL_C_WCHAR if self.wide else SQL_C_CHAR, chunk)
        return None if raw is None else self.dm.decode(raw, self.wide)

    def fetch_all_text(self):
        columns = self.num_cols()
        rows = []
        while self.fetch():
            rows.append(tuple(self.get_text(c) for c in range(1, columns + 1)))
        return rows

    def catalog(self, function, *names):
        """Runs a catalog function with the given (possibly None) name arguments."""
        args = []
        for name in names:
            text, length = self.dm.text(name, self.wide)
            args += [text, ctypes.c_short(length if text is not None else 0)]
        if function == "SQLGetTypeInfo":
            rc = self.dm.call(function, self.wide, self.handle, ctypes.c_short(SQL_ALL_TYPES))
        else:
            rc = self.dm.call(function, self.wide, self.handle, *args)
        self.check(function, rc)

    def close(self):
        if self.handle:
            self.lib.SQLFreeHandle(SQL_HANDLE_STMT, self.handle)
            self.handle = HANDLE()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
