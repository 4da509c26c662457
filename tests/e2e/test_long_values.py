"""Long text and binary values through a real driver manager: the ctypes C API over unixODBC or
iODBC (chosen by RAZIV_E2E_DM, one manager per process) and pyodbc (unixODBC only). Values around
the default column length of 65,536 characters and far beyond it come back whole, narrow and
wide, bound and in SQLGetData pieces, byte for byte as SQLite holds them; a buffer too small
gets 01004 and the whole length when bound, a row at a time or in a rowset alike."""
import ctypes
import os
import pathlib
import tempfile
import unittest

import odbc_api as api
from e2e_support import DRIVER, SERVER, E2ETestCase, IniFiles, Oracle, TestServer

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_NO_TOTAL = -4

TEN_MB = 10 * 1024 * 1024
LENGTHS = (65535, 65536, 65537, 200000, TEN_MB)
# Characters of two, three and four UTF-8 bytes (the last a surrogate pair in UTF-16), placed at
# characters 65,526 to 65,528, bytes 65,526 to 65,534: across the driver's 65,532-byte chunks,
# just before the old cut at 65,536 characters, and again at the end of every value.
AT = 65526
MIX = "é€😀"


def text_end(raw, unit):
    """Where a text of code units of `unit` bytes ends: at its first terminator."""
    zero = b"\0" * unit
    at = raw.find(zero)
    while at % unit:
        at = raw.find(zero, at + 1)
    return at


def filler(count, char):
    return f"replace(hex(zeroblob({count})), '00', '{char}')"


def value_sql(length):
    """An SQL expression of `length` characters, cheap for SQLite to build."""
    rest = length - AT - 2 * len(MIX)
    return f"{filler(AT, 'x')} || '{MIX}' || {filler(rest, 'y')} || '{MIX[::-1]}'"


def value_text(length):
    """The same value as a Python string (for literals)."""
    rest = length - AT - 2 * len(MIX)
    return "x" * AT + MIX + "y" * rest + MIX[::-1]


# A text of 100,000 characters and a binary value of 100,000 bytes (the text's form of 12 bytes
# more than characters), read in pieces of 40,000 bytes.
PIECE_VALUE = 100000
PIECE_SIZE = 40000

SCRIPT = ("CREATE TABLE long_values (id INT NOT NULL, v VARCHAR, b VARBINARY);\n" +
          "".join(f"INSERT INTO long_values VALUES ({n}, {value_sql(n)}, NULL);\n"
                  for n in LENGTHS) +
          "UPDATE long_values SET b = CAST(v AS BLOB);\n" +
          "CREATE TABLE pieces (v VARCHAR, b VARBINARY);\n" +
          f"INSERT INTO pieces VALUES ({value_sql(PIECE_VALUE)}, "
          f"CAST({value_sql(PIECE_VALUE - 12)} AS BLOB));\n")


class Shared:
    """The server, its ini files and the oracle of the long values alone, one per process: the
    shared script need not carry them, and unixODBC reads its ini folder's path only once."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="raziv-e2e-long-")
        self.folder = pathlib.Path(self.tmp.name)
        self.script = self.folder / "data.sql"
        self.script.write_text(SCRIPT, encoding="utf-8")
        self.oracle = Oracle(SCRIPT)
        self.server = TestServer(self.folder, self.script)
        self.ini = IniFiles(self.folder, self.server.port)
        os.environ.update(self.ini.env(DM_NAME))
        self.expected = {n: (v, b) for n, v, b in
                         self.oracle.rows("SELECT id, v, b FROM long_values")}
        for n, (v, b) in self.expected.items():
            assert len(v) == n and b == v.encode("utf-8"), n

    def stop(self):
        self.server.stop()
        self.tmp.cleanup()


shared = None


def setUpModule():
    global shared
    if not DRIVER.exists() or not SERVER.exists():
        raise unittest.SkipTest(f"build {DRIVER} and {SERVER} first")
    shared = Shared()


def tearDownModule():
    if shared is not None:
        shared.stop()


class LongValuesCase(E2ETestCase):
    # Ten megabytes go through the driver, the server and Python several times in a test: a few
    # CPU seconds alone, minutes on a machine whose cores are shared many times over.
    WATCHDOG_SECONDS = 480

    @classmethod
    def setUpClass(cls):
        for name in ("folder", "script", "oracle", "server", "ini", "expected"):
            setattr(cls, name, getattr(shared, name))

    @classmethod
    def tearDownClass(cls):
        pass


class CApiTests(LongValuesCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dm = api.DriverManager(DM_NAME)

    def connect(self, wide, **keys):
        return api.Connection(self.dm, self.connection_string(**keys), wide)

    def kinds(self):
        """(name, column, C type, the value's bytes as the application receives them, the size
        of one terminator), for a row of the table."""
        unit = self.dm.wchar_size
        return [("narrow", "v", api.SQL_C_CHAR, lambda v, b: v.encode("utf-8"), 1),
                ("wide", "v", api.SQL_C_WCHAR, lambda v, b: v.encode(self.dm.encoding), unit),
                ("binary", "b", api.SQL_C_BINARY, lambda v, b: bytes(b), 0)]

    def fetch_bound(self, stmt, c_type, size):
        buffer = ctypes.create_string_buffer(size)
        indicator = api.SQLLEN()
        stmt.bind(1, c_type, buffer, size, ctypes.pointer(indicator))
        rc = self.dm.lib.SQLFetch(stmt.handle)
        stmt.check("SQLFetch", rc)
        state = self.dm.diagnostic(api.SQL_HANDLE_STMT, stmt.handle)[0] \
            if rc == api.SQL_SUCCESS_WITH_INFO else ""
        return rc, state, buffer.raw, indicator.value

    def test_every_length_narrow_wide_and_binary_bound_and_in_pieces(self):
        # A piece ends inside the four-byte character at byte 65,532 (narrow), or where a wide
        # piece would end between the two halves of its surrogate pair (UTF-16).
        pieces = {api.SQL_C_CHAR: 65533, api.SQL_C_WCHAR: 65530 * self.dm.wchar_size,
                  api.SQL_C_BINARY: 65533}
        small = 1000
        for wide in (False, True):
            with self.connect(wide) as conn:
                for n in LENGTHS:
                    v, b = self.expected[n]
                    for kind, column, c_type, encode, terminator in self.kinds():
                        want = encode(v, b)
                        sql = f"SELECT {column} FROM long_values WHERE id = {n}"
                        with self.subTest(wide_calls=wide, length=n, kind=kind, mode="bound"), \
                                conn.statement() as stmt:
                            stmt.exec_direct(sql)
                            rc, _, raw, indicator = self.fetch_bound(
                                stmt, c_type, len(want) + terminator)
                            self.assertEqual((rc, indicator), (api.SQL_SUCCESS, len(want)))
                            self.assertTrue(raw[:len(want)] == want, "the value differs")
                            self.assertEqual(raw[len(want):], b"\0" * terminator)
                        with self.subTest(wide_calls=wide, length=n, kind=kind,
                                          mode="bound too small"), conn.statement() as stmt:
                            stmt.exec_direct(sql)
                            size = small * max(terminator, 1) + terminator
                            rc, state, raw, indicator = self.fetch_bound(stmt, c_type, size)
                            self.assertEqual((rc, state), (api.SQL_SUCCESS_WITH_INFO, "01004"))
                            # The whole value is at hand: its length, never SQL_NO_TOTAL.
                            self.assertEqual(indicator, len(want))
                            got = raw
                            if terminator:
                                # A wide part may end early to keep a character whole.
                                got = raw[:text_end(raw, terminator)]
                                self.assertGreaterEqual(len(got), len(raw) - 2 * terminator - 4)
                            self.assertTrue(want.startswith(got), "the first part differs")
                        with self.subTest(wide_calls=wide, length=n, kind=kind, mode="pieces"), \
                                conn.statement() as stmt:
                            stmt.exec_direct(sql)
                            self.assertTrue(stmt.fetch())
                            got = self.read_pieces(stmt, c_type, pieces[c_type], terminator)
                            self.assertEqual(len(got), len(want))
                            self.assertTrue(got == want, "the value differs")

    def read_pieces(self, stmt, c_type, size, terminator, total=None):
        """The cell in SQLGetData pieces until SQL_NO_DATA, each cut piece with 01004 and
        SQL_NO_TOTAL, or with the length that remains when the value's `total` is given; a wide
        piece holds whole characters (it decodes alone)."""
        buffer = ctypes.create_string_buffer(size)
        indicator = api.SQLLEN()
        parts = []
        while True:
            rc = stmt.check("SQLGetData", self.dm.lib.SQLGetData(
                stmt.handle, 1, c_type, buffer, size, ctypes.byref(indicator)),
                (api.SQL_NO_DATA,))
            if rc == api.SQL_NO_DATA:
                break
            self.assertLess(len(parts), 1000, "the pieces never end")
            raw = buffer.raw
            if rc == api.SQL_SUCCESS:
                part = raw[:indicator.value]
            else:
                self.assertEqual(self.dm.diagnostic(api.SQL_HANDLE_STMT, stmt.handle)[0], "01004")
                told = [SQL_NO_TOTAL]
                if total is not None:
                    told.append(total - sum(len(p) for p in parts))
                self.assertIn(indicator.value, told)
                part = raw[:text_end(raw, terminator)] if terminator else raw
                self.assertGreater(len(part), 0)
            if c_type == api.SQL_C_WCHAR:
                part.decode(self.dm.encoding)  # strict: a lone surrogate fails
            parts.append(part)
        return b"".join(parts)

    def test_cut_lengths_agree_row_by_row_and_in_rowsets(self):
        # A bound column with a buffer too small, fetched a row at a time and in rowsets of 3
        # (the column-wise converters): each road tells each value's whole length.
        size = 1000
        with self.connect(True) as conn:
            for kind, column, c_type, encode, terminator in self.kinds():
                want = [len(encode(*self.expected[n])) for n in LENGTHS]
                for rowset in (1, 3):
                    with self.subTest(kind=kind, rowset=rowset), conn.statement() as stmt:
                        buffer = ctypes.create_string_buffer(size * rowset)
                        lengths = (api.SQLLEN * rowset)()
                        fetched = api.SQLULEN()
                        stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
                        stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(fetched))
                        stmt.bind(1, c_type, buffer, size, lengths)
                        stmt.exec_direct(f"SELECT {column} FROM long_values ORDER BY id")
                        told = []
                        while stmt.check("SQLFetch", self.dm.lib.SQLFetch(stmt.handle),
                                         (api.SQL_NO_DATA,)) != api.SQL_NO_DATA:
                            told += lengths[:fetched.value]
                        self.assertEqual(told, want)

    def test_pieces_come_whole_in_either_retrieval(self):
        (v, b), = self.oracle.rows("SELECT v, b FROM pieces")
        self.assertEqual((len(v), len(b)), (PIECE_VALUE, PIECE_VALUE))
        for legacy in ("0", "1"):
            properties = f"UseLegacyBinaryAndCharacterRetrievalBehavior={legacy}"
            with self.connect(True, AdvancedProperties=properties) as conn:
                for kind, column, c_type, encode, terminator in self.kinds():
                    want = encode(v, b)
                    with self.subTest(legacy=legacy, kind=kind), conn.statement() as stmt:
                        stmt.exec_direct(f"SELECT {column} FROM pieces")
                        self.assertTrue(stmt.fetch())
                        got = self.read_pieces(stmt, c_type, PIECE_SIZE, terminator, len(want))
                        self.assertEqual(len(got), len(want))
                        self.assertTrue(got == want, "the value differs")

    def test_ten_megabyte_literal_selected_back(self):
        literal = value_text(TEN_MB)
        sql = f"SELECT '{literal}'"
        (want,), = self.oracle.rows(sql)
        self.assertEqual(want, literal)
        for wide in (False, True):
            c_type = api.SQL_C_WCHAR if wide else api.SQL_C_CHAR
            encoded = want.encode(self.dm.encoding if wide else "utf-8")
            terminator = self.dm.wchar_size if wide else 1
            with self.subTest(wide=wide), self.connect(wide) as conn, conn.statement() as stmt:
                stmt.exec_direct(sql)
                self.assertTrue(stmt.fetch())
                got = self.read_pieces(stmt, c_type, 1 << 20, terminator)
                self.assertEqual(len(got), len(encoded))
                self.assertTrue(got == encoded, "the literal differs")
                self.assertFalse(stmt.fetch())

    def test_string_column_length_describes_but_does_not_cut_in_either_behaviour(self):
        v, _ = self.expected[65537]
        self.dm.lib.SQLDescribeColW.argtypes = [
            api.HANDLE, ctypes.c_ushort, api.HANDLE, ctypes.c_short,
            ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_short),
            ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_short),
            ctypes.POINTER(ctypes.c_short)]
        self.dm.lib.SQLDescribeColW.restype = api.SQLRETURN
        for legacy in ("0", "1"):
            properties = ("StringColumnLength=1000;"
                          f"UseLegacyBinaryAndCharacterRetrievalBehavior={legacy}")
            with self.subTest(legacy=legacy), \
                    self.connect(True, AdvancedProperties=properties) as conn, \
                    conn.statement() as stmt:
                stmt.exec_direct("SELECT v FROM long_values WHERE id = 65537")
                size = ctypes.c_size_t()
                stmt.check("SQLDescribeColW", self.dm.lib.SQLDescribeColW(
                    stmt.handle, 1, None, 0, None, None, ctypes.byref(size), None, None))
                self.assertEqual(size.value, 1000)
                self.assertTrue(stmt.fetch())
                self.assertTrue(stmt.get_text(1, 4099) == v, "the value differs")


@unittest.skipUnless(DM_NAME == "unixodbc", "pyodbc is built for unixODBC")
class PyodbcTests(LongValuesCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        global pyodbc
        import pyodbc

    def connect(self, wide):
        conn = pyodbc.connect(self.connection_string(), autocommit=True, timeout=10)
        if wide:
            conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
        return conn

    def test_table_and_ten_megabyte_literal_narrow_and_wide(self):
        want = [(n, v, bytes(b)) for n, (v, b) in sorted(self.expected.items())]
        literal = value_text(TEN_MB)
        for wide in (False, True):
            with self.subTest(wide=wide), self.connect(wide) as conn:
                cursor = conn.cursor()
                rows = cursor.execute("SELECT id, v, b FROM long_values ORDER BY id").fetchall()
                self.assertEqual([len(r[1]) for r in rows], list(LENGTHS))
                self.assertTrue([tuple(r) for r in rows] == want, "the rows differ")
                # Named: pyodbc reads a column's name into a buffer of 300 characters.
                got = cursor.execute(f"SELECT '{literal}' AS v").fetchone()[0]
                self.assertEqual(len(got), TEN_MB)
                self.assertTrue(got == literal, "the literal differs")


if __name__ == "__main__":
    unittest.main()
