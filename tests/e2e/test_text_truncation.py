"""Values whose text does not fit the application's character buffer, through a driver manager
(RAZIV_E2E_DM): ODBC lets a driver cut only fraction digits, with SQL_SUCCESS_WITH_INFO, 01004
and the whole value's length in the indicator, and refuses a buffer without room for the other
digits with 22003. Each cell is read narrow (SQL_C_CHAR) and wide (SQL_C_WCHAR, lengths in
bytes) into a buffer between guard bytes, with SQLGetData and bound with SQLBindCol. The
expected texts come from Python's datetime, decimal and printf formatting of the values SQLite
holds."""
import ctypes
import datetime
import decimal
import os
import re
import struct
import unittest

import odbc_api as api
from e2e_support import E2ETestCase, approx_text, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
GUARD = 16
MARK = 0xA5
TEXT_TYPES = (api.SQL_C_CHAR, api.SQL_C_WCHAR)
RETURN_OF = {None: api.SQL_SUCCESS, "01004": api.SQL_SUCCESS_WITH_INFO, "22003": api.SQL_ERROR}

# Two equal rows of every type whose text may be cut; TIMESTAMPTZ shown in UTC.
TABLE = ('CREATE TABLE cut_values (id INT NOT NULL, ts TIMESTAMP(3), tz TIMESTAMPTZ(3), '
         'ids "INTERVAL DAY TO SECOND", dec DECIMAL(38,10), f8 DOUBLE, f4 REAL)')
ROWS = ("INSERT INTO cut_values SELECT id, '1969-12-31 23:59:59.999', "
        "'1969-12-31 23:59:59.999 UTC', '-P1DT2H3M4.5S', -2.5, -1234.5678, 3.1415927 "
        "FROM (SELECT 1 AS id UNION ALL SELECT 2)")
COLUMNS = ("ts", "tz", "ids", "dec", "f8", "f4")


def expected_texts(oracle_row):
    """The whole text of each column, from the values SQLite holds."""
    ts, tz, ids, dec, f8, f4 = oracle_row
    moment = datetime.datetime.fromisoformat(ts).isoformat(" ", "milliseconds")
    zoned = datetime.datetime.fromisoformat(tz.rsplit(" ", 1)[0]).isoformat(" ", "milliseconds")
    # An ISO 8601 duration of days and a time of day, as text of millisecond precision.
    parts = re.fullmatch(r"(-?)P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:([\d.]+)S)?)?", ids)
    sign = parts.group(1)
    span = datetime.timedelta(days=int(parts.group(2) or 0), hours=int(parts.group(3) or 0),
                              minutes=int(parts.group(4) or 0),
                              seconds=float(parts.group(5) or 0))
    seconds = span.seconds
    interval = (f"{sign}{span.days} {seconds // 3600:02d}:{seconds // 60 % 60:02d}:"
                f"{seconds % 60:02d}.{span.microseconds // 1000:03d}")
    number = str(decimal.Decimal(str(dec)).quantize(decimal.Decimal(1).scaleb(-10)))
    single = struct.unpack("f", struct.pack("f", f4))[0]
    return {"ts": moment, "tz": zoned, "ids": interval, "dec": number,
            "f8": approx_text(f8), "f4": approx_text(single, single=True)}


# Buffers, in characters, for each column: whole, cut in the fraction, and too small for the
# digits before the point.
CASES = {
    "ts": (24, 22, 21, 20, 19),
    "tz": (24, 22, 20, 19),
    "ids": (16, 14, 13, 12, 11),
    "dec": (14, 6, 4, 2),
    "f8": (11, 8, 5),
    "f4": (10, 4, 1),
}


def outcome(text, characters):
    """What ODBC prescribes for text into a buffer of this many characters: (written text or
    None when refused, SQLSTATE or None)."""
    if len(text) < characters:
        return text, None
    whole = text.find(".")
    if whole < 0 or whole >= characters:
        return None, "22003"
    written = text[:characters - 1]
    # A cut that would end at the point takes the point too, but an approximate number's
    # text keeps it; no buffer below ends there.
    return written.rstrip("."), "01004"


class GuardedBuffer:
    """An application buffer of `count` elements of `size` bytes between guard bytes, marked
    so that untouched bytes show."""

    def __init__(self, size, count=1):
        self.size, self.count = size, count
        total = size * count + 2 * GUARD
        self.raw = (ctypes.c_ubyte * total)(*([MARK] * total))
        self.address = ctypes.addressof(self.raw) + GUARD

    def guards_intact(self):
        data = bytes(self.raw)
        return data[:GUARD] == bytes([MARK]) * GUARD and data[-GUARD:] == bytes([MARK]) * GUARD

    def value(self, element=0):
        start = GUARD + element * self.size
        return bytes(self.raw)[start:start + self.size]


class TextTruncationTests(E2ETestCase):
    EXTRA_KEYS = {"AdvancedProperties": "TimestampTZDisplayTimezone=utc"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        with api.Connection(cls.dm, connection_string(cls.server.port, **cls.EXTRA_KEYS)) as conn:
            for sql in (TABLE, ROWS):
                with conn.statement() as stmt:
                    stmt.exec_direct(sql)
        cls.oracle.db.execute(TABLE)
        cls.oracle.db.execute(ROWS)
        cls.texts = expected_texts(
            cls.oracle.rows(f"SELECT {', '.join(COLUMNS)} FROM cut_values WHERE id = 1")[0])

    def states(self, stmt):
        """The SQLSTATE of every diagnostic record of the statement."""
        return stmt.sqlstates()

    def unit(self, c_type):
        return self.dm.wchar_size if c_type == api.SQL_C_WCHAR else 1

    def check_cell(self, value, indicator, c_type, text, characters):
        """The element and its indicator hold what ODBC prescribes; returns the SQLSTATE the
        cell calls for."""
        written, state = outcome(text, characters)
        if written is None:
            self.assertEqual(value, bytes([MARK]) * len(value))
            return state
        unit = self.unit(c_type)
        encoded = written.encode(self.dm.encoding if c_type == api.SQL_C_WCHAR else "ascii")
        expected = encoded + b"\0" * unit
        self.assertEqual(value[:len(expected)], expected)
        self.assertEqual(indicator, len(text) * unit)
        return state

    def test_get_data_cuts_only_fractions_narrow_and_wide(self):
        with api.Connection(self.dm, self.connection_string()) as conn:
            for c_type in TEXT_TYPES:
                for name in COLUMNS:
                    for characters in CASES[name]:
                        with self.subTest(column=name, c_type=c_type, characters=characters), \
                                conn.statement() as stmt:
                            stmt.exec_direct(f"SELECT {name} FROM cut_values WHERE id = 1")
                            self.assertTrue(stmt.fetch())
                            buffer = GuardedBuffer(characters * self.unit(c_type))
                            indicator = api.SQLLEN(-999)
                            rc = self.dm.lib.SQLGetData(stmt.handle, 1, c_type,
                                                        api.HANDLE(buffer.address), buffer.size,
                                                        ctypes.byref(indicator))
                            self.assertTrue(buffer.guards_intact())
                            state = self.check_cell(buffer.value(), indicator.value, c_type,
                                                    self.texts[name], characters)
                            self.assertEqual(rc, RETURN_OF[state])
                            self.assertEqual(self.states(stmt), [state] if state else [])

    def test_bound_columns_cut_with_a_warning_per_cell(self):
        """Every column bound to a buffer that cuts its fraction, row by row (a rowset of one)
        and column-wise (a rowset of two): one 01004 for each cell; a buffer too small for the
        digits before the point fails the rows instead."""
        cut = {"ts": 21, "tz": 22, "ids": 13, "dec": 4, "f8": 8, "f4": 4}
        for c_type in TEXT_TYPES:
            for rowset in (1, 2):
                for refused in (None, "ids", "ts", "f8"):
                    sizes = dict(cut, **({refused: CASES[refused][-1]} if refused else {}))
                    with self.subTest(c_type=c_type, rowset=rowset, refused=refused), \
                            api.Connection(self.dm, self.connection_string()) as conn, \
                            conn.statement() as stmt:
                        stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
                        cells = []
                        for column, name in enumerate(COLUMNS, start=1):
                            buffer = GuardedBuffer(sizes[name] * self.unit(c_type), rowset)
                            indicators = (api.SQLLEN * rowset)(*([-999] * rowset))
                            stmt.bind(column, c_type, api.HANDLE(buffer.address), buffer.size,
                                      indicators)
                            stmt.buffers.append(buffer)
                            cells.append((name, buffer, indicators))
                        stmt.exec_direct(f"SELECT {', '.join(COLUMNS)} FROM cut_values "
                                         "ORDER BY id")
                        rc = self.dm.lib.SQLFetch(stmt.handle)
                        states = self.states(stmt)
                        for name, buffer, indicators in cells:
                            self.assertTrue(buffer.guards_intact(), name)
                        if refused:
                            self.assertEqual(rc, api.SQL_ERROR)
                            self.assertIn("22003", states)
                            continue
                        self.assertEqual(rc, api.SQL_SUCCESS_WITH_INFO)
                        self.assertEqual(states, ["01004"] * len(COLUMNS) * rowset)
                        for name, buffer, indicators in cells:
                            for row in range(rowset):
                                self.assertEqual(
                                    self.check_cell(buffer.value(row), indicators[row], c_type,
                                                    self.texts[name], sizes[name]), "01004")


if __name__ == "__main__":
    unittest.main()
