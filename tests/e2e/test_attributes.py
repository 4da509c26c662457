"""Every attribute ODBC defines, set to each value ODBC defines for it, through a driver manager
(RAZIV_E2E_DM) or to the driver directly: it is taken and reads back, or replaced by a similar
value (01S02) that reads back, or refused as a feature the driver lacks (HYC00); HY092 and HY024
are only for identifiers and values ODBC does not define. The two attributes that shape a fetch
have their effect on every fetch road: SQL_ATTR_MAX_LENGTH cuts character and binary data (never
a number read as text) at its bytes, with SQL_SUCCESS and the cut length, and
SQL_ATTR_RETRIEVE_DATA = SQL_RD_OFF moves over rows leaving bound buffers as they were."""
import ctypes
import os
import unittest

import odbc_api as api
from e2e_support import DRIVER, DRIVER_NAME, E2ETestCase, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
DIRECT = DM_NAME not in api.DriverManager.LIBRARIES
SQL_OV_ODBC3_80 = 380
SQL_ATTR_MAX_LENGTH, SQL_ATTR_RETRIEVE_DATA = 3, 11
SQL_ROW_SUCCESS, SQL_ROW_NOROW = 0, 3
SQL_C_LONG = 4
# The big table's ids: row r (from 0) holds r times this.
BIG_STEP = 7919

OK, CHANGED = "", "01S02"
# (attribute, value set, SQLSTATE of the set ("" none), value read back; None: the set fails
# and the attribute reads as before). Statement attributes, from a new statement each.
STATEMENT = [
    (-2, 0, OK, 0), (-2, 1, OK, 1), (-2, 2, "HYC00", None),       # cursor sensitivity
    (-1, 0, OK, 0), (-1, 1, "HYC00", None),                       # cursor scrollable
    (0, 0, OK, 0), (0, 30, OK, 30),                               # query timeout
    (1, 0, OK, 0), (1, 5, OK, 5),                                 # max rows
    (2, 0, OK, 0), (2, 1, OK, 1), (2, 2, "HY024", None),          # no scan
    (3, 0, OK, 0), (3, 5, OK, 5), (3, 2 ** 32, CHANGED, 2 ** 32 - 1),  # max length
    (4, 0, OK, 0),                                                # async enable
    (5, 0, OK, 0), (5, 16, OK, 16),                               # row bind type
    (6, 0, OK, 0), (6, 1, CHANGED, 0), (6, 2, CHANGED, 0), (6, 3, CHANGED, 0),
    (6, 9, "HY024", None),                                        # cursor type
    (7, 1, OK, 1), (7, 2, CHANGED, 1), (7, 3, CHANGED, 1), (7, 4, CHANGED, 1),
    (7, 0, "HY024", None),                                        # concurrency
    (8, 0, OK, 0), (8, 100, CHANGED, 0),                          # keyset size
    (10, 2, OK, 2), (10, 0, CHANGED, 2), (10, 1, CHANGED, 2), (10, 3, "HY024", None),
    (11, 0, OK, 0), (11, 1, OK, 1), (11, 2, "HY024", None),       # retrieve data
    (12, 0, OK, 0), (12, 1, "HYC00", None), (12, 2, "HYC00", None),   # use bookmarks
    (14, 1, "HY092", None),                                       # row number: read-only
    (15, 0, OK, 0),                                               # enable automatic IPD
    (16, 0x1230, OK, 0x1230),                                     # fetch bookmark pointer
    (22, 1, OK, 1),                                               # parameter set size
    (27, 1, OK, 1), (27, 3, OK, 3),                               # row array size
    (29, 0, "HYC00", None), (30, 0, "HYC00", None), (31, 0, "HYC00", None),  # notification
    (10014, 0, OK, 0), (10014, 1, OK, 1), (10014, 2, "HY024", None),      # metadata id
    (13, 0, "HY092", None), (28, 0, "HY092", None), (999, 0, "HY092", None),
]
# Connection attributes, on one connected handle, in this order.
CONNECTION = [
    (101, 1, OK, 1), (101, 0, OK, 0),                              # access mode
    (102, 1, OK, 1), (102, 0, "HYC00", None),                      # autocommit
    (103, 5, OK, 5),                                               # login timeout
    (104, 0, "HYC00", None), (104, 1, "HYC00", None),              # trace
    (106, 0, "HYC00", None), (107, 0, "HYC00", None),              # translation
    (108, 1, OK, 1), (108, 2, CHANGED, 1), (108, 4, CHANGED, 1), (108, 8, CHANGED, 1),
    (110, 0, "HYC00", None), (110, 2, "HYC00", None),              # cursor library
    (111, 0, OK, 0),                                               # quiet mode
    (113, 0, OK, 0), (113, 7, CHANGED, 0),                         # connection timeout
    (117, 0, "HY092", None),      # ODBC 3.8's asynchronous calls, asked by an ODBC 3.0 application
    (118, 0, "HYC00", None), (119, 0, "HYC00", None), (120, 0, "HYC00", None),
    (121, 0, "HYC00", None), (1207, 0, "HYC00", None),
    (1209, 0, "HY092", None), (10001, 0, "HY092", None),           # read-only
    (10014, 1, OK, 1), (10014, 0, OK, 0), (10014, 2, "HY024", None),
    (999, 0, "HY092", None),
]
# Environment attributes, on one environment of ODBC 3.8.
ENVIRONMENT = [
    (201, 0, OK, 0), (201, 1, OK, 1), (201, 2, OK, 2), (201, 3, OK, 3), (201, 4, "HY024", None),
    (202, 0, OK, 0), (202, 1, OK, 1), (202, 2, "HY024", None),
    (10001, 1, OK, 1), (10001, 0, "HYC00", None),
    (200, 3, OK, 3), (200, 2, OK, 2), (200, 380, OK, 380), (200, 5, "HY024", None),
    (999, 0, "HY092", None),
]

QUERY = "SELECT id, body, data, id * 1234567 AS n, body AS wide FROM texts ORDER BY id"
# (column, C type) pairs: text narrow and wide, binary, and a number read as text.
CELLS = ((2, api.SQL_C_CHAR), (5, api.SQL_C_WCHAR), (3, api.SQL_C_BINARY), (4, api.SQL_C_CHAR))
SIZE = 300


class AttributeTests(E2ETestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env("unixodbc" if DIRECT else DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def connect(self):
        driver = str(DRIVER) if DIRECT else DRIVER_NAME
        conn = api.Connection(self.dm, connection_string(self.server.port, driver=driver))
        self.addCleanup(conn.close)
        return conn

    def state(self, handle_type, handle, rc):
        return "" if rc == api.SQL_SUCCESS else self.dm.diagnostic(handle_type, handle)[0]

    def sweep(self, table, handle_type, handle_of, set_attr, get_attr):
        for attribute, value, state, read in table:
            with self.subTest(attribute=attribute, value=value):
                handle = handle_of()
                before = get_attr(handle, attribute)
                rc = set_attr(handle, attribute, value)
                self.assertEqual(state, self.state(handle_type, handle, rc))
                expected_rc = {OK: api.SQL_SUCCESS, CHANGED: api.SQL_SUCCESS_WITH_INFO}
                self.assertEqual(expected_rc.get(state, api.SQL_ERROR), rc)
                after = get_attr(handle, attribute)
                if state == "HYC00" or read is not None:
                    self.assertEqual(before if read is None else (api.SQL_SUCCESS, read), after)

    def test_statement_attributes(self):
        conn = self.connect()
        lib = self.dm.lib

        def new_statement():
            stmt = api.Statement(conn)
            self.addCleanup(stmt.close)
            return stmt.handle

        def get(handle, attribute):
            out = ctypes.c_uint64(0)
            rc = lib.SQLGetStmtAttr(handle, attribute, ctypes.cast(ctypes.byref(out), api.HANDLE),
                                    8, None)
            return (rc, out.value if rc == api.SQL_SUCCESS else self.state(
                api.SQL_HANDLE_STMT, handle, rc))

        self.sweep(STATEMENT, api.SQL_HANDLE_STMT, new_statement,
                   lambda h, a, v: lib.SQLSetStmtAttr(h, a, api.HANDLE(v), 0), get)

    @unittest.skipUnless(DIRECT, "the driver managers answer these themselves")
    def test_connection_and_environment_attributes(self):
        lib = self.dm.lib
        lib.SQLGetEnvAttr.argtypes = [api.HANDLE, ctypes.c_int, api.HANDLE, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int)]
        lib.SQLGetEnvAttr.restype = api.SQLRETURN

        def getter(function):
            def get(handle, attribute):
                out = ctypes.c_uint64(0)
                rc = function(handle, attribute, ctypes.cast(ctypes.byref(out), api.HANDLE), 8,
                              None)
                return (rc, out.value if rc == api.SQL_SUCCESS else self.state(
                    api.SQL_HANDLE_DBC if function is lib.SQLGetConnectAttr else
                    api.SQL_HANDLE_ENV, handle, rc))
            return get

        conn = self.connect()
        self.sweep(CONNECTION, api.SQL_HANDLE_DBC, lambda: conn.dbc,
                   lambda h, a, v: lib.SQLSetConnectAttr(h, a, api.HANDLE(v), 0),
                   getter(lib.SQLGetConnectAttr))
        env = api.HANDLE()
        lib.SQLAllocHandle(api.SQL_HANDLE_ENV, None, ctypes.byref(env))
        self.addCleanup(lib.SQLFreeHandle, api.SQL_HANDLE_ENV, env)
        lib.SQLSetEnvAttr(env, api.SQL_ATTR_ODBC_VERSION, api.HANDLE(SQL_OV_ODBC3_80), 0)
        # Null-terminated output until told otherwise, which the driver cannot do.
        self.assertEqual((api.SQL_SUCCESS, 1), getter(lib.SQLGetEnvAttr)(env, 10001))
        self.sweep(ENVIRONMENT, api.SQL_HANDLE_ENV, lambda: env,
                   lambda h, a, v: lib.SQLSetEnvAttr(h, a, api.HANDLE(v), 0),
                   getter(lib.SQLGetEnvAttr))

    # The fetch roads: each gives every row's cells as (return code, bytes or None, length).

    def unit(self, c_type):
        return {api.SQL_C_CHAR: 1, api.SQL_C_WCHAR: self.dm.wchar_size}.get(c_type, 0)

    def road_get_data(self, stmt, chunk):
        rows = []
        while stmt.fetch():
            cells = []
            for column, c_type in CELLS:
                if chunk is None:
                    buffer, length = ctypes.create_string_buffer(SIZE), api.SQLLEN(-7)
                    rc = self.dm.lib.SQLGetData(stmt.handle, column, c_type, buffer, SIZE,
                                                ctypes.byref(length))
                    data = None if length.value < 0 else buffer.raw[:length.value]
                    cells.append((rc, data, length.value))
                else:
                    data = stmt.get_data(column, c_type, chunk)
                    cells.append((api.SQL_SUCCESS, data,
                                  api.SQL_NULL_DATA if data is None else len(data)))
            rows.append(cells)
        return rows

    def road_bound(self, stmt, rowset, row_wise):
        """Bound arrays of rowset rows, column-wise or in one structure a row."""
        stride = len(CELLS) * (SIZE + 8)
        fetched = api.SQLULEN(0)
        status = (ctypes.c_ushort * rowset)()
        stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
        stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(fetched))
        stmt.set_attr(api.SQL_ATTR_ROW_STATUS_PTR, ctypes.addressof(status))
        block = ctypes.create_string_buffer(stride * rowset)
        stmt.buffers.append((block, status, fetched))
        if row_wise:
            stmt.set_attr(5, stride)
        places = []
        for i, (column, c_type) in enumerate(CELLS):
            if row_wise:
                data, length = i * (SIZE + 8) + 8, i * (SIZE + 8)
                data_step = length_step = stride
            else:
                data, length = i * SIZE * rowset, len(CELLS) * SIZE * rowset + i * 8 * rowset
                data_step, length_step = SIZE, 8
            places.append((data, data_step, length, length_step))
            self.dm.check("SQLBindCol", self.dm.lib.SQLBindCol(
                stmt.handle, column, c_type,
                ctypes.addressof(block) + data, SIZE, ctypes.addressof(block) + length),
                api.SQL_HANDLE_STMT, stmt.handle)
        rows = []
        while True:
            ctypes.memset(block, 0x55, len(block))
            rc = self.dm.lib.SQLFetch(stmt.handle)
            if rc == api.SQL_NO_DATA:
                return rows
            self.assertIn(rc, (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO))
            for r in range(fetched.value):
                cells = []
                for (column, c_type), (data, data_step, length, length_step) in zip(CELLS,
                                                                                    places):
                    value = api.SQLLEN.from_buffer(block, length + r * length_step).value
                    raw = block.raw[data + r * data_step:data + r * data_step + SIZE]
                    cells.append((rc, None if value < 0 else raw[:value], value))
                rows.append(cells)

    def fetch(self, max_length, road):
        conn = self.connect()
        with conn.statement() as stmt:
            stmt.set_attr(SQL_ATTR_MAX_LENGTH, max_length)
            stmt.exec_direct(QUERY)
            return road(stmt)

    def roads(self):
        return {
            "SQLGetData whole": lambda s: self.road_get_data(s, None),
            "SQLGetData in pieces": lambda s: self.road_get_data(s, 7 + 3),
            "bound, one row": lambda s: self.road_bound(s, 1, False),
            "bound column-wise": lambda s: self.road_bound(s, 3, False),
            "bound row-wise": lambda s: self.road_bound(s, 3, True),
        }

    def cut(self, raw, c_type, limit):
        """raw cut at limit bytes, before a character the cut would split."""
        if raw is None or c_type == api.SQL_C_BINARY or limit >= len(raw):
            return raw[:limit] if raw is not None else None
        encoding = "utf-8" if c_type == api.SQL_C_CHAR else self.dm.encoding
        unit = self.unit(c_type)
        for end in range(limit - limit % unit, -1, -unit):
            try:
                raw[:end].decode(encoding)
                return raw[:end]
            except UnicodeDecodeError:
                continue
        return b""

    def test_max_length_cuts_text_and_binary_on_every_road(self):
        whole = self.fetch(0, lambda s: self.road_get_data(s, 4096))
        self.assertEqual(5, len(whole))
        for name, road in self.roads().items():
            for limit in (0, 5, 9):
                with self.subTest(road=name, max_length=limit):
                    rows = self.fetch(limit, road)
                    self.assertEqual(len(whole), len(rows))
                    for number, (expected, got) in enumerate(zip(whole, rows), start=1):
                        # The long row's text and binary exceed the roads' buffers.
                        if number == 4 and limit == 0:
                            continue
                        for (column, c_type), (_, value, _), (rc, data, length) in zip(
                                CELLS, expected, got):
                            cut = value if (limit == 0 or column == 4) else \
                                self.cut(value, c_type, limit)
                            if limit:
                                self.assertEqual(api.SQL_SUCCESS, rc, (number, column))
                            self.assertEqual(cut, data, (number, column, c_type))
                            self.assertEqual(api.SQL_NULL_DATA if cut is None else len(cut),
                                             length, (number, column, c_type))

    def test_retrieve_data_off_moves_without_reading(self):
        for name, rowset, row_wise in (("one row", 1, False), ("column-wise", 2, False),
                                       ("row-wise", 2, True)):
            with self.subTest(road=name):
                conn = self.connect()
                stmt = conn.statement()
                self.addCleanup(stmt.close)
                fetched = api.SQLULEN(0)
                stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
                stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(fetched))
                # Row-wise, one structure a row: the id, then its length; column-wise, the ids
                # and then the lengths.
                block = ctypes.create_string_buffer(16 * rowset)
                stmt.buffers.append((block, fetched))
                base = ctypes.addressof(block)
                if row_wise:
                    stmt.set_attr(5, 16)
                    ids = [(base + 16 * r, 16 * r) for r in range(rowset)]
                    length_at = base + 8
                else:
                    ids = [(base + 4 * r, 4 * r) for r in range(rowset)]
                    length_at = base + 8 * rowset
                self.dm.check("SQLBindCol", self.dm.lib.SQLBindCol(
                    stmt.handle, 1, SQL_C_LONG, ids[0][0], 4, length_at),
                    api.SQL_HANDLE_STMT, stmt.handle)
                stmt.exec_direct("SELECT id FROM big ORDER BY id")
                seen = []
                for retrieve in (1, 0, 1):
                    stmt.set_attr(SQL_ATTR_RETRIEVE_DATA, retrieve)
                    ctypes.memset(block, 0x55, len(block))
                    self.assertEqual(api.SQL_SUCCESS, self.dm.lib.SQLFetch(stmt.handle))
                    self.assertEqual(rowset, fetched.value)
                    if retrieve:
                        seen.append([ctypes.c_int.from_buffer(block, at).value
                                     for _, at in ids])
                    else:
                        self.assertEqual(b"\x55" * len(block), block.raw, "a buffer was written")
                        seen.append(None)
                # The row after those passed over comes next.
                self.assertEqual([[BIG_STEP * r for r in range(rowset)], None,
                                  [BIG_STEP * r for r in range(2 * rowset, 3 * rowset)]], seen)


if __name__ == "__main__":
    unittest.main()
