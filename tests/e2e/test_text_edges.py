"""Text at the edges of the application's buffers, through a driver manager (RAZIV_E2E_DM): the
length a narrow function reports with no buffer is the room its text then needs; text that ends
inside a UTF-8 character reads as SQL_C_WCHAR as the same bytes read anywhere else; a negative
length for a wide buffer is HY090 and no message names a source file of the driver; and the
SQLGetData extensions claimed are the ones the driver keeps. Python's UTF-8 codec is the oracle
of the texts."""
import ctypes
import os
import unittest

import odbc_api as api
from e2e_support import E2ETestCase, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

SQL_HANDLE_DESC = 4
SQL_ATTR_IMP_ROW_DESC = 10012
SQL_ATTR_CURRENT_CATALOG = 109
SQL_DESC_NAME = 1011
SQL_DIAG_MESSAGE_TEXT = 6
SQL_DATABASE_NAME = 16
SQL_GETDATA_EXTENSIONS, SQL_GD_BLOCK = 81, 4
SQL_API_SQLSETPOS = 68

NAME = "héllo 😀"
# iODBC refuses some negative lengths itself, with the state's ODBC 2 spelling.
REFUSED_LENGTH = ("HY090", "S1090")
CATALOG = "café"

SHORT, INT = ctypes.c_short, ctypes.c_int
SHORT_P, INT_P = ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_int)

# Every export called here that odbc_api leaves undeclared, with its argument types; each
# returns an SQLRETURN.
SIGNATURES = {
    "SQLDescribeCol": [api.HANDLE, ctypes.c_ushort, api.HANDLE, SHORT, SHORT_P, SHORT_P,
                       api.HANDLE, SHORT_P, SHORT_P],
    "SQLGetDescRec": [api.HANDLE, SHORT, api.HANDLE, SHORT, SHORT_P, SHORT_P, SHORT_P,
                      ctypes.POINTER(api.SQLLEN), SHORT_P, SHORT_P, SHORT_P],
    "SQLGetDescField": [api.HANDLE, SHORT, SHORT, api.HANDLE, INT, INT_P],
    "SQLGetCursorName": [api.HANDLE, api.HANDLE, SHORT, SHORT_P],
    "SQLSetCursorName": [api.HANDLE, api.HANDLE, SHORT],
    "SQLNativeSql": [api.HANDLE, api.HANDLE, INT, api.HANDLE, INT, INT_P],
    "SQLGetDiagRec": [SHORT, api.HANDLE, SHORT, api.HANDLE, INT_P, api.HANDLE, SHORT, SHORT_P],
    "SQLGetDiagField": [SHORT, api.HANDLE, SHORT, SHORT, api.HANDLE, SHORT, SHORT_P],
    "SQLGetConnectAttr": [api.HANDLE, INT, api.HANDLE, INT, INT_P],
    "SQLGetInfo": [api.HANDLE, ctypes.c_ushort, api.HANDLE, SHORT, SHORT_P],
    "SQLColAttribute": [api.HANDLE, ctypes.c_ushort, ctypes.c_ushort, api.HANDLE, SHORT, SHORT_P,
                        api.HANDLE],
    "SQLDriverConnect": [api.HANDLE, api.HANDLE, api.HANDLE, SHORT, api.HANDLE, SHORT, SHORT_P,
                         ctypes.c_ushort],
    "SQLGetFunctions": [api.HANDLE, ctypes.c_ushort, ctypes.POINTER(ctypes.c_ushort)],
}


def address(buffer):
    return None if buffer is None else api.HANDLE(ctypes.addressof(buffer))


class TextEdgeTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        for name, arguments in SIGNATURES.items():
            for function in (name, name + "W"):
                if not hasattr(cls.dm.lib, function):
                    continue
                getattr(cls.dm.lib, function).argtypes = arguments
                getattr(cls.dm.lib, function).restype = api.SQLRETURN

    def connect(self, wide, **keys):
        return api.Connection(self.dm, self.connection_string(**keys), wide)

    def first_record(self, handle_type, handle):
        """(SQLSTATE, message) of the first diagnostic record, read wide."""
        state, _, message = self.dm.diagnostic(handle_type, handle)
        return state, message

    def text_functions(self, conn, stmt, wide):
        """name -> call(buffer address or None, buffer length, length pointer) of every function
        checked, each on a text that is not ASCII, and whether its length counts 32 bits."""
        lib, w = self.dm.lib, "W" if wide else ""
        ird = api.HANDLE()
        stmt.check("SQLGetStmtAttr", self.dm.call(
            "SQLGetStmtAttr", wide, stmt.handle, SQL_ATTR_IMP_ROW_DESC,
            ctypes.cast(ctypes.byref(ird), api.HANDLE), 8, None))
        record = [SHORT() for _ in range(5)] + [api.SQLLEN()]
        sql, sql_length = self.dm.text(f"SELECT '{NAME}'", wide)
        connect_string = self.connection_string(Catalog=CATALOG)
        connect_text, connect_length = self.dm.text(connect_string, wide)

        def driver_connect(buffer, length, out_length):
            with self.connect(wide) as other:
                lib.SQLDisconnect(other.dbc)
                return getattr(lib, "SQLDriverConnect" + w)(
                    other.dbc, None, connect_text, connect_length, buffer, length, out_length,
                    api.SQL_DRIVER_NOPROMPT)

        return {
            "SQLDescribeCol": (False, lambda b, n, p: getattr(lib, "SQLDescribeCol" + w)(
                stmt.handle, 1, b, n, p, None, None, None, None)),
            "SQLColAttribute": (False, lambda b, n, p: getattr(lib, "SQLColAttribute" + w)(
                stmt.handle, 1, SQL_DESC_NAME, b, n, p, None)),
            "SQLGetDescField": (True, lambda b, n, p: getattr(lib, "SQLGetDescField" + w)(
                ird, 1, SQL_DESC_NAME, b, n, p)),
            "SQLGetDescRec": (False, lambda b, n, p: getattr(lib, "SQLGetDescRec" + w)(
                ird, 1, b, n, p, *(ctypes.byref(r) for r in record[:2]),
                ctypes.byref(record[5]), *(ctypes.byref(r) for r in record[2:5]))),
            "SQLGetCursorName": (False, lambda b, n, p: getattr(lib, "SQLGetCursorName" + w)(
                stmt.handle, b, n, p)),
            "SQLNativeSql": (True, lambda b, n, p: getattr(lib, "SQLNativeSql" + w)(
                conn.dbc, sql, sql_length, b, n, p)),
            "SQLGetConnectAttr": (True, lambda b, n, p: getattr(lib, "SQLGetConnectAttr" + w)(
                conn.dbc, SQL_ATTR_CURRENT_CATALOG, b, n, p)),
            "SQLGetInfo": (False, lambda b, n, p: getattr(lib, "SQLGetInfo" + w)(
                conn.dbc, SQL_DATABASE_NAME, b, n, p)),
            "SQLDriverConnect": (False, driver_connect),
        }

    def prepared(self, conn, wide):
        """A statement with a result whose column is NAME, and the cursor name NAME."""
        stmt = conn.statement()
        cursor, cursor_length = self.dm.text(NAME, wide)
        stmt.check("SQLSetCursorName", self.dm.call("SQLSetCursorName", wide, stmt.handle,
                                                    cursor, cursor_length))
        stmt.exec_direct(f'SELECT 1 AS "{NAME}"')
        return stmt

    # The usual two calls: the length with no buffer, then a buffer of that length and its
    # terminator, which must take the whole text.
    def test_length_asked_without_a_buffer_is_the_room_the_text_needs(self):
        if DM_NAME == "iodbc":
            self.skipTest("iODBC turns an application's narrow calls into the driver's wide ones")
        with self.connect(False, Catalog=CATALOG) as conn, self.prepared(conn, False) as stmt:
            for name, (is_long, call) in self.text_functions(conn, stmt, False).items():
                with self.subTest(function=name):
                    length = (INT if is_long else SHORT)(-99)
                    big = ctypes.create_string_buffer(1024)
                    rc = call(address(big), 1000, ctypes.byref(length))
                    self.assertEqual(rc, api.SQL_SUCCESS, name)
                    text = big.value.decode("utf-8")
                    self.assertFalse(text.isascii(), f"{name} gave {text!r}")
                    whole = len(text.encode("utf-8"))
                    self.assertEqual(length.value, whole)

                    length.value = -99
                    self.assertEqual(call(None, 0, ctypes.byref(length)), api.SQL_SUCCESS)
                    self.assertEqual(length.value, whole, "length asked with no buffer")

                    exact = ctypes.create_string_buffer(b"\x5a" * (length.value + 8))
                    self.assertEqual(call(address(exact), length.value + 1,
                                          ctypes.byref(length)), api.SQL_SUCCESS)
                    self.assertEqual(exact.raw[:whole + 1], text.encode("utf-8") + b"\0")
                    self.assertEqual(exact.raw[whole + 1:whole + 8], b"\x5a" * 7)

    # A negative length for a wide output buffer is HY090, as it is for the narrow forms; the
    # message names no source file of the driver.
    def test_negative_wide_buffer_length_is_hy090(self):
        with self.connect(True, Catalog=CATALOG) as conn, self.prepared(conn, True) as stmt:
            handles = {"SQLNativeSql": (api.SQL_HANDLE_DBC, conn.dbc),
                       "SQLGetConnectAttr": (api.SQL_HANDLE_DBC, conn.dbc),
                       "SQLGetInfo": (api.SQL_HANDLE_DBC, conn.dbc)}
            functions = self.text_functions(conn, stmt, True)
            ird = api.HANDLE()
            stmt.check("SQLGetStmtAttr", self.dm.lib.SQLGetStmtAttrW(
                stmt.handle, SQL_ATTR_IMP_ROW_DESC, ctypes.cast(ctypes.byref(ird), api.HANDLE),
                8, None))
            handles.update({"SQLGetDescField": (SQL_HANDLE_DESC, ird),
                            "SQLGetDescRec": (SQL_HANDLE_DESC, ird)})
            for name, (is_long, call) in functions.items():
                if name == "SQLDriverConnect":
                    continue
                with self.subTest(function=name):
                    buffer = ctypes.create_string_buffer(256)
                    length = (INT if is_long else SHORT)()
                    rc = call(address(buffer), -1, ctypes.byref(length))
                    self.assertEqual(rc, api.SQL_ERROR)
                    handle_type, handle = handles.get(name, (api.SQL_HANDLE_STMT, stmt.handle))
                    state, message = self.first_record(handle_type, handle)
                    self.assertIn(state, REFUSED_LENGTH, message)
                    self.assertNotIn(".cpp", message)
        # The connection string's output buffer, on a connection not yet made.
        with self.connect(True) as conn:
            self.dm.lib.SQLDisconnect(conn.dbc)
            text, length = self.dm.text(self.connection_string(), True)
            out = ctypes.create_string_buffer(256)
            rc = self.dm.lib.SQLDriverConnectW(conn.dbc, None, text, length, address(out), -1,
                                               None, api.SQL_DRIVER_NOPROMPT)
            self.assertEqual(rc, api.SQL_ERROR)
            state, message = self.first_record(api.SQL_HANDLE_DBC, conn.dbc)
            self.assertIn(state, REFUSED_LENGTH, message)
            self.assertNotIn(".cpp", message)

    # ODBC's SQL_GD_BLOCK promises SQLGetData on any row of a block after
    # SQLSetPos(SQL_POSITION): claimed only where SQLSetPos is offered.
    def test_getdata_extensions_claim_no_block_without_setpos(self):
        for wide in (False, True):
            with self.subTest(wide=wide), self.connect(wide) as conn:
                extensions = conn.get_info_number(SQL_GETDATA_EXTENSIONS, 4)
                offered = ctypes.c_ushort(99)
                conn.check("SQLGetFunctions", self.dm.lib.SQLGetFunctions(
                    conn.dbc, SQL_API_SQLSETPOS, ctypes.byref(offered)))
                self.assertEqual(offered.value, 0)
                self.assertEqual(extensions & SQL_GD_BLOCK, 0, f"SQL_GETDATA_EXTENSIONS "
                                 f"{extensions} claims SQL_GD_BLOCK")


# Stored bytes that end inside a UTF-8 character, and one with such bytes in its middle.
CUT_VALUES = [b"\xed", b"\xf0\x9f\x98", b"a\xc3", b"a\xe2\x82", b"a\xedb"]


class CutUtf8Tests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        rows = ", ".join(f"({i}, CAST(X'{value.hex()}' AS VARCHAR))"
                         for i, value in enumerate(CUT_VALUES))
        with api.Connection(cls.dm, connection_string(cls.server.port)) as conn:
            for sql in ("CREATE TABLE cut_utf8 (id INT NOT NULL, v VARCHAR(8))",
                        f"INSERT INTO cut_utf8 VALUES {rows}"):
                with conn.statement() as stmt:
                    stmt.exec_direct(sql)

    def expected(self, value):
        return value.decode("utf-8", "replace").encode(self.dm.encoding)

    def test_text_cut_inside_a_character_reads_wide_with_a_replacement(self):
        w = self.dm.wchar_size
        query = "SELECT v FROM cut_utf8 ORDER BY id"
        with api.Connection(self.dm, self.connection_string()) as conn:
            # SQLGetData, whole and in pieces of one character.
            for chunk in (64, 2 * w):
                with self.subTest(road="SQLGetData", chunk=chunk), conn.statement() as stmt:
                    stmt.exec_direct(query)
                    got = []
                    while stmt.fetch():
                        got.append(stmt.get_data(1, api.SQL_C_WCHAR, chunk))
                    self.assertEqual(got, [self.expected(v) for v in CUT_VALUES])
            # Bound, a row at a time and in one block; the buffer just takes each whole.
            for rowset in (1, len(CUT_VALUES)):
                with self.subTest(road="bound", rowset=rowset), conn.statement() as stmt:
                    size = 4 * w
                    data = ctypes.create_string_buffer(size * rowset)
                    lengths = (api.SQLLEN * rowset)()
                    stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
                    stmt.exec_direct(query)
                    stmt.bind(1, api.SQL_C_WCHAR, data, size, lengths)
                    got = []
                    while stmt.fetch():
                        for row in range(min(rowset, len(CUT_VALUES) - len(got))):
                            cell = data.raw[row * size:row * size + lengths[row]]
                            got.append(cell)
                    self.assertEqual(got, [self.expected(v) for v in CUT_VALUES])


if __name__ == "__main__":
    unittest.main()
