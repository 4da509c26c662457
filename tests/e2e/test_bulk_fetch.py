"""Block fetches of bound columns through a driver manager (RAZIV_E2E_DM), on batches of five
rows so that rowsets cross them: rowsets of 2, 7 and 1,000 go column-wise, and must leave every
element, length or indicator, row status and SQLSTATE exactly as a rowset of one (the row-by-row
road) leaves them, for every column type with NULLs in each, bound natively, as narrow text and
as wide text, with cut texts (01004, SQL_ROW_SUCCESS_WITH_INFO) and a value that fails to
convert in one row (SQL_ROW_ERROR for that row alone). The row limit holds, SQLGetData after a
block fetch reads the rowset's last row, and the values agree with SQLite's."""
import ctypes
import datetime
import os
import struct
import unittest

import odbc_api as api
from e2e_support import E2ETestCase, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_ATTR_MAX_ROWS = 1
SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_ERROR, SQL_ROW_NOROW = 0, 6, 5, 3
ROWS = 22
ROWSETS = (1, 2, 7, 1000)

# Each column is NULL in every eleventh row, a different row for each; f8 holds 1e100 in row 9,
# which no C long holds.
TABLE = ('CREATE TABLE bulk_values (n INT NOT NULL, tiny TINYINT, small SMALLINT, int_col INT, '
         'big BIGINT, f4 REAL, f8 DOUBLE, dec DECIMAL(18,4), name VARCHAR(40), '
         'body VARCHAR(40000), bin VARBINARY(16), flag BOOLEAN, d DATE, t TIME, ts TIMESTAMP, '
         'iym "INTERVAL YEAR TO MONTH", ids "INTERVAL DAY TO SECOND")')
FILL = f"""INSERT INTO bulk_values
  WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < {ROWS})
  SELECT i,
    CASE WHEN i % 11 = 1 THEN NULL ELSE (i * 37) % 256 - 128 END,
    CASE WHEN i % 11 = 2 THEN NULL ELSE i * 1000 - 11000 END,
    CASE WHEN i % 11 = 3 THEN NULL ELSE (i * 100000007) % 2147483647 - 1000000000 END,
    CASE WHEN i % 11 = 4 THEN NULL ELSE (i - 11) * 7919000000007 END,
    CASE WHEN i % 11 = 5 THEN NULL ELSE i * 0.5 + 0.25 END,
    CASE WHEN i % 11 = 6 THEN NULL WHEN i = 9 THEN 1e100 ELSE i * 1.1 - 3 END,
    CASE WHEN i % 11 = 7 THEN NULL ELSE printf('%.4f', i * 12.3456 - 100) END,
    CASE WHEN i % 11 = 8 THEN NULL ELSE printf('name %d %s', i,
         substr('héllo wörld €😀 abcdefghijklmnop', 1, i)) END,
    CASE WHEN i % 11 = 9 THEN NULL ELSE replace(hex(zeroblob(i * i * 20)), '00', 'ab€') END,
    CASE WHEN i % 11 = 10 THEN NULL ELSE CAST(printf('%d', i * i * 1001) AS BLOB) END,
    CASE WHEN i % 11 = 0 THEN NULL ELSE i % 2 END,
    CASE WHEN i % 11 = 1 THEN NULL ELSE date('1969-12-25', '+' || (i * 37) || ' days') END,
    CASE WHEN i % 11 = 2 THEN NULL ELSE time('00:00:00', '+' || (i * 3731) || ' seconds') END,
    CASE WHEN i % 11 = 3 THEN NULL ELSE datetime('1969-12-31 12:00:00', '+' || (i * 86413) ||
         ' seconds') END,
    CASE WHEN i % 11 = 4 THEN NULL WHEN i % 2 = 0 THEN 'P' || i || 'Y' || (i % 12) || 'M'
         ELSE '-P' || i || 'M' END,
    CASE WHEN i % 11 = 5 THEN NULL ELSE 'P' || i || 'DT' || (i % 24) || 'H' END
  FROM seq"""
COLUMNS = ("n", "tiny", "small", "int_col", "big", "f4", "f8", "dec", "name", "body", "bin",
           "flag", "d", "t", "ts", "iym", "ids")
QUERY = f"SELECT {', '.join(COLUMNS)} FROM bulk_values ORDER BY n"
# Bound: every column but the last, which SQLGetData reads.
BOUND = COLUMNS[:-1]

# (C type, element bytes) per column, natively.
NATIVE = {
    "n": (api.SQL_C_SLONG, 4), "tiny": (api.SQL_C_STINYINT, 1), "small": (api.SQL_C_SSHORT, 2),
    "int_col": (api.SQL_C_SLONG, 4), "big": (api.SQL_C_SBIGINT, 8),
    "f4": (api.SQL_C_FLOAT, 4), "f8": (api.SQL_C_DOUBLE, 8), "dec": (api.SQL_C_CHAR, 24),
    "name": (api.SQL_C_CHAR, 64), "body": (api.SQL_C_CHAR, 300), "bin": (api.SQL_C_BINARY, 16),
    "flag": (api.SQL_C_BIT, 1), "d": (api.SQL_C_TYPE_DATE, 6), "t": (api.SQL_C_TYPE_TIME, 6),
    "ts": (api.SQL_C_TYPE_TIMESTAMP, 16), "iym": (api.SQL_C_CHAR, 16),
}


class BulkFetchTests(E2ETestCase):
    BATCH_ROWS = 5

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        with api.Connection(cls.dm, connection_string(cls.server.port)) as conn:
            for sql in (TABLE, FILL):
                with conn.statement() as stmt:
                    stmt.exec_direct(sql)
        cls.oracle.db.execute(TABLE)
        cls.oracle.db.execute(FILL)

    def plans(self):
        """Bindings by name: column name -> (C type, element bytes). Narrow texts cut the long
        bodies; the "error" plan asks a C long of f8; the "cut" plan cuts binary and text."""
        w = self.dm.wchar_size
        return {
            "native": NATIVE,
            "narrow": {c: (api.SQL_C_CHAR, 40) for c in BOUND},
            "wide": {c: (api.SQL_C_WCHAR, 40 * w) for c in BOUND},
            "error": {"n": (api.SQL_C_SLONG, 4), "f8": (api.SQL_C_SLONG, 4),
                      "name": (api.SQL_C_WCHAR, 8 * w)},
            # Binary and text cut short: each road tells every cut value's whole length.
            "cut": {"n": (api.SQL_C_SLONG, 4), "bin": (api.SQL_C_BINARY, 3),
                    "name": (api.SQL_C_CHAR, 6), "body": (api.SQL_C_WCHAR, 8 * w)},
        }

    def element(self, c_type, size, raw, length):
        """What a bound element holds that the driver wrote: a text up to its terminator (a
        cut may end before the last unit, to keep a character whole), the whole of a
        fixed-size value; nothing for NULL."""
        if length == api.SQL_NULL_DATA:
            return None
        if c_type in (api.SQL_C_CHAR, api.SQL_C_WCHAR):
            unit = self.dm.wchar_size if c_type == api.SQL_C_WCHAR else 1
            for at in range(0, size, unit):
                if raw[at:at + unit] == b"\0" * unit:
                    return raw[:at + unit]
            return raw
        if c_type == api.SQL_C_BINARY:
            return raw[:min(length, size)]
        return raw

    class Fetcher:
        """A statement with the plan's columns bound to arrays of `rowset` elements."""

        def __init__(self, test, stmt, plan, rowset):
            self.test, self.stmt, self.plan, self.rowset = test, stmt, plan, rowset
            self.status = (ctypes.c_ushort * rowset)(*([0xFFFF] * rowset))
            self.fetched = api.SQLULEN(0)
            stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
            stmt.set_attr(api.SQL_ATTR_ROW_STATUS_PTR, ctypes.addressof(self.status))
            stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(self.fetched))
            self.arrays = {}
            for name, (c_type, size) in plan.items():
                data = ctypes.create_string_buffer(size * rowset)
                lengths = (api.SQLLEN * rowset)(*([-999] * rowset))
                stmt.bind(COLUMNS.index(name) + 1, c_type, data, size, lengths)
                self.arrays[name] = (c_type, size, data, lengths)

        def fetch(self):
            """(return code, rows: [(status, {column: (element, length)})], SQLSTATEs)."""
            rc = self.test.dm.lib.SQLFetch(self.stmt.handle)
            states = self.stmt.sqlstates()
            rows = []
            if rc in (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO, api.SQL_ERROR):
                count = self.fetched.value if rc != api.SQL_ERROR or self.rowset > 1 else 1
                for i in range(count):
                    cells = {}
                    for name, (c_type, size, data, lengths) in self.arrays.items():
                        raw = data.raw[i * size:(i + 1) * size]
                        cells[name] = (self.test.element(c_type, size, raw, lengths[i]),
                                       lengths[i])
                    rows.append((self.status[i], cells))
            return rc, rows, states

    def fetch_all(self, plan, rowset, max_rows=None, limit=ROWS + 5, keys=None):
        """Every row of QUERY with the plan's bindings: (rows, the set of SQLSTATEs, the
        number of rows in each rowset)."""
        with api.Connection(self.dm, self.connection_string(**(keys or {}))) as conn, \
                conn.statement() as stmt:
            if max_rows is not None:
                stmt.set_attr(SQL_ATTR_MAX_ROWS, max_rows)
            fetcher = self.Fetcher(self, stmt, plan, rowset)
            stmt.exec_direct(QUERY)
            rows, states, sizes = [], set(), []
            for _ in range(limit):
                rc, got, fetch_states = fetcher.fetch()
                states.update(fetch_states)
                if rc == api.SQL_NO_DATA:
                    break
                self.assertIn(rc, (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO, api.SQL_ERROR))
                rows.extend(got)
                sizes.append(len(got))
                if rowset > 1:
                    self.assertTrue(all(s == SQL_ROW_NOROW for s in fetcher.status[len(got):]))
            return rows, states, sizes

    def test_every_rowset_leaves_what_the_row_road_leaves(self):
        # The driver's own DOUBLE-to-text converters have no column-wise twin: with them on,
        # a DOUBLE bound as text keeps its rowsets on the row road.
        runs = [(name, plan, None) for name, plan in self.plans().items()]
        runs += [(f"{name}, custom DOUBLE text", self.plans()[name],
                  {"UseCustomSqlToCConverter": "1"}) for name in ("narrow", "wide")]
        for plan_name, plan, keys in runs:
            road, road_states, _ = self.fetch_all(plan, 1, keys=keys)
            self.assertEqual(ROWS, len(road))
            for rowset in ROWSETS[1:]:
                with self.subTest(plan=plan_name, rowset=rowset):
                    rows, states, sizes = self.fetch_all(plan, rowset, keys=keys)
                    self.assertEqual(len(road), len(rows))
                    for number, (expected, got) in enumerate(zip(road, rows), start=1):
                        if expected[0] == SQL_ROW_ERROR:
                            # A failed row's elements are undefined: each road leaves what
                            # an earlier rowset wrote there.
                            self.assertEqual(expected[0], got[0], f"row {number}")
                        else:
                            self.assertEqual(expected, got, f"row {number}")
                    self.assertEqual(road_states, states)
                    self.assertEqual([min(rowset, ROWS - k) for k in range(0, ROWS, rowset)],
                                     sizes)

    def test_outcomes_of_cut_texts_and_a_failed_conversion(self):
        rows, states, _ = self.fetch_all(self.plans()["narrow"], 7)
        self.assertEqual({"01004"}, states)
        for number, (status, cells) in enumerate(rows, start=1):
            body, length = cells["body"]
            cut = length not in (api.SQL_NULL_DATA,) and length >= 40
            self.assertEqual(SQL_ROW_SUCCESS_WITH_INFO if cut else SQL_ROW_SUCCESS, status,
                             f"row {number}")
        rows, states, _ = self.fetch_all(self.plans()["error"], 7)
        self.assertIn("22003", states)
        self.assertIn("01004", states)  # names longer than 7 characters
        self.assertIn("01S07", states)  # fraction digits a C long drops
        # Only row 9 fails; the others warn of cut names or dropped fraction digits.
        self.assertEqual([SQL_ROW_ERROR if number == 9 else SQL_ROW_SUCCESS_WITH_INFO
                          for number in range(1, ROWS + 1)],
                         [status for status, _ in rows])

    def test_values_agree_with_sqlite(self):
        expected = self.oracle.rows(
            "SELECT n, tiny, small, int_col, big, f4, f8, name, body, bin, flag, d, t, ts "
            f"FROM bulk_values ORDER BY n")
        rows, _, _ = self.fetch_all(NATIVE, 7)
        self.assertEqual(ROWS, len(rows))
        formats = {"n": "<i", "tiny": "<b", "small": "<h", "int_col": "<i", "big": "<q",
                   "f4": "<f", "f8": "<d", "flag": "<B"}
        for (status, cells), want in zip(rows, expected):
            n, tiny, small, int_col, big, f4, f8, name, body, bin_, flag, d, t, ts = want
            values = {"n": n, "tiny": tiny, "small": small, "int_col": int_col, "big": big,
                      "f4": None if f4 is None else struct.unpack("f", struct.pack("f", f4))[0],
                      "f8": f8, "flag": flag}
            for column, fmt in formats.items():
                element, _ = cells[column]
                got = None if element is None else struct.unpack(fmt, element)[0]
                self.assertEqual(values[column], got, f"row {n} {column}")
            element, length = cells["name"]
            self.assertEqual(name, None if element is None else element[:length].decode())
            element, length = cells["body"]
            if body is None:
                self.assertIsNone(element)
            else:
                self.assertEqual(len(body.encode()), length)
                shown = element[:-1]
                self.assertGreaterEqual(len(shown), min(len(body.encode()), 299) - 3)
                self.assertTrue(body.encode().startswith(shown))
            element, length = cells["bin"]
            self.assertEqual(None if bin_ is None else bytes(bin_), element)
            element, _ = cells["d"]
            if d is None:
                self.assertIsNone(element)
            else:
                date = datetime.date.fromisoformat(d)
                self.assertEqual((date.year, date.month, date.day), struct.unpack("<hHH", element))
            element, _ = cells["t"]
            if t is not None:
                moment = datetime.time.fromisoformat(t)
                self.assertEqual((moment.hour, moment.minute, moment.second),
                                 struct.unpack("<HHH", element))
            element, _ = cells["ts"]
            if ts is not None:
                moment = datetime.datetime.fromisoformat(ts)
                self.assertEqual((moment.year, moment.month, moment.day, moment.hour,
                                  moment.minute, moment.second, 0),
                                 struct.unpack("<hHHHHHI", element))

    def test_the_row_limit_ends_the_rows(self):
        road, _, _ = self.fetch_all(NATIVE, 1)
        for rowset in (2, 7):
            with self.subTest(rowset=rowset):
                rows, _, sizes = self.fetch_all(NATIVE, rowset, max_rows=10)
                self.assertEqual(road[:10], rows)
                self.assertEqual([min(rowset, 10 - k) for k in range(0, 10, rowset)], sizes)

    def test_the_row_road_continues_where_a_block_fetch_stopped(self):
        """A rowset of one after block fetches reads the next row, bound and with SQLGetData,
        and block fetches after it go on from there."""
        with api.Connection(self.dm, self.connection_string()) as conn:
            with conn.statement() as stmt:
                stmt.exec_direct(QUERY)
                texts = []
                while stmt.fetch():
                    texts.append(stmt.get_text(len(COLUMNS)))
            with conn.statement() as stmt:
                fetcher = self.Fetcher(self, stmt, NATIVE, 7)
                stmt.exec_direct(QUERY)
                self.assertEqual(7, len(fetcher.fetch()[1]))
                stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, 1)
                for number in (8, 9, 10):
                    _, rows, _ = fetcher.fetch()
                    self.assertEqual(struct.pack("<i", number), rows[0][1]["n"][0])
                    self.assertEqual(texts[number - 1], stmt.get_text(len(COLUMNS)))
                stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, 7)
                _, rows, _ = fetcher.fetch()
                self.assertEqual([struct.pack("<i", k) for k in range(11, 18)],
                                 [cells["n"][0] for _, cells in rows])


if __name__ == "__main__":
    unittest.main()
