"""Values read into C types through unixODBC's C API (ctypes), narrow and wide, each buffer
between guard bytes: text that is no literal of the target type is 22018 while a literal beyond
the type stays 22003; fixed-length C types (SQLGUID among them) ignore the buffer length, in
SQLGetData and SQLBindCol; and SQL_ARD_TYPE fills SQL_NUMERIC_STRUCT at the ARD's precision and
scale for BOOLEAN columns as for every other column. SQLite, Python's uuid and decimal are the
oracles."""
import ctypes
import datetime
import decimal
import os
import struct
import unittest
import uuid

import odbc_api as api
from e2e_support import E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

SQL_C_GUID, SQL_C_NUMERIC, SQL_C_UBIGINT, SQL_ARD_TYPE = -11, 2, -27, -99
SQL_ATTR_APP_ROW_DESC = 10010
SQL_DESC_TYPE, SQL_DESC_PRECISION, SQL_DESC_SCALE = 1002, 1005, 1006
SQL_IS_SMALLINT = -8

GUARD = 16
MARK = 0xA5
GUID_TEXT = "00112233-4455-6677-8899-aabbccddeeff"


class Guarded:
    """A buffer of `size` bytes between guard bytes, and an indicator between guard slots."""

    def __init__(self, size):
        self.size = size
        self.raw = (ctypes.c_ubyte * (size + 2 * GUARD))(*([MARK] * (size + 2 * GUARD)))
        self.lengths = (api.SQLLEN * 3)(-7777, -5555, -7777)

    @property
    def data(self):
        return api.HANDLE(ctypes.addressof(self.raw) + GUARD)

    @property
    def indicator(self):
        return ctypes.cast(ctypes.addressof(self.lengths) + ctypes.sizeof(api.SQLLEN),
                           ctypes.POINTER(api.SQLLEN))

    def value(self):
        return bytes(self.raw[GUARD:GUARD + self.size])

    def guards_intact(self):
        raw = bytes(self.raw)
        return (raw[:GUARD] == bytes([MARK]) * GUARD
                and raw[GUARD + self.size:] == bytes([MARK]) * GUARD
                and self.lengths[0] == -7777 and self.lengths[2] == -7777)


def numeric_struct(value, precision, scale):
    """SQL_NUMERIC_STRUCT of a decimal value at precision and scale: precision, scale, sign
    (1 positive), 16 little-endian magnitude bytes."""
    scaled = int(decimal.Decimal(value).scaleb(scale).to_integral_value(decimal.ROUND_DOWN))
    return struct.pack("<BbB", precision, scale, 0 if scaled < 0 else 1) + \
        abs(scaled).to_bytes(16, "little")


class ConversionInputTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        lib = cls.dm.lib
        lib.SQLGetStmtAttr.argtypes = [api.HANDLE, ctypes.c_int, api.HANDLE, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int)]
        lib.SQLSetDescField.argtypes = [api.HANDLE, ctypes.c_short, ctypes.c_short, api.HANDLE,
                                        ctypes.c_int]
        for fn in ("SQLGetStmtAttr", "SQLSetDescField"):
            getattr(lib, fn).restype = api.SQLRETURN

    def connect(self, wide):
        return api.Connection(self.dm, self.connection_string(), wide)

    def state(self, stmt):
        return self.dm.diagnostic(api.SQL_HANDLE_STMT, stmt.handle)[0]

    def get_data(self, stmt, column, c_type, buffer, buffer_length):
        """SQLGetData into a guarded buffer: the return code, the state of an error or warning."""
        rc = stmt.lib.SQLGetData(stmt.handle, column, c_type, buffer.data, buffer_length,
                                 buffer.indicator)
        self.assertTrue(buffer.guards_intact(), "SQLGetData wrote outside its buffer")
        return rc, (self.state(stmt) if rc != api.SQL_SUCCESS else "")

    def fetch_one(self, stmt, sql):
        stmt.exec_direct(sql)
        self.assertTrue(stmt.fetch())

    def test_text_that_is_no_literal_of_the_target_is_22018_beyond_its_range_22003(self):
        # (text, C type, buffer size, SQLSTATE, the ODBC character-to-C rule that decides)
        cases = [
            ("", api.SQL_C_BIT, 1, "22018", "not a numeric literal"),
            ("   ", api.SQL_C_BIT, 1, "22018", "not a numeric literal"),
            ("NaN", api.SQL_C_BIT, 1, "22018", "not a numeric literal"),
            ("NaN", api.SQL_C_SLONG, 4, "22018", "not a numeric literal"),
            ("nan", api.SQL_C_STINYINT, 1, "22018", "not a numeric literal"),
            ("inf", api.SQL_C_SBIGINT, 8, "22018", "not a numeric literal"),
            ("-Infinity", SQL_C_UBIGINT, 8, "22018", "not a numeric literal"),
            ("NaN", SQL_C_NUMERIC, 19, "22018", "not a numeric literal"),
            ("", api.SQL_C_TYPE_DATE, 6, "22018", "not a date literal"),
            ("  ", api.SQL_C_TYPE_DATE, 6, "22018", "not a date literal"),
            ("{x '2024-02-29'}", api.SQL_C_TYPE_DATE, 6, "22018", "not a date literal"),
            ("", api.SQL_C_TYPE_TIME, 6, "22018", "not a time literal"),
            ("", api.SQL_C_TYPE_TIMESTAMP, 16, "22018", "not a timestamp literal"),
            ("   ", api.SQL_C_TYPE_TIMESTAMP, 16, "22018", "not a timestamp literal"),
            ("", SQL_C_GUID, 16, "22018", "not a GUID"),
            ("not a guid", SQL_C_GUID, 16, "22018", "not a GUID"),
            (GUID_TEXT[:-1] + "g", SQL_C_GUID, 16, "22018", "not a GUID"),
            ("abc", api.SQL_C_SLONG, 4, "22018", "not a numeric literal"),
            ("128", api.SQL_C_STINYINT, 1, "22003", "numeric literal beyond the type"),
            ("2", api.SQL_C_BIT, 1, "22003", "numeric literal beyond 0 to 2"),
            ("1e400", api.SQL_C_DOUBLE, 8, "22003", "numeric literal beyond the type"),
        ]
        for wide in (False, True):
            with self.connect(wide) as conn:
                for text, c_type, size, expected, rule in cases:
                    with self.subTest(text=text, c_type=c_type, wide=wide, rule=rule), \
                            conn.statement() as stmt:
                        sql = "SELECT '{}' AS t".format(text.replace("'", "''"))
                        self.fetch_one(stmt, sql)
                        rc, state = self.get_data(stmt, 1, c_type, Guarded(size), size)
                        self.assertEqual((api.SQL_ERROR, expected), (rc, state))
                        # The same cell bound: the row fails with the same state.
                        stmt.close_cursor()
                        bound = Guarded(size)
                        stmt.bind(1, c_type, bound.data, size, bound.indicator)
                        stmt.exec_direct(sql)
                        rc = stmt.lib.SQLFetch(stmt.handle)
                        self.assertTrue(bound.guards_intact())
                        self.assertEqual((api.SQL_ERROR, expected), (rc, self.state(stmt)))

    def test_fixed_length_c_types_ignore_the_buffer_length(self):
        int_col, f8, flag, d, ts, dec9 = self.oracle.rows(
            "SELECT int_col, f8, flag, d, ts, dec9 FROM all_types WHERE id = 1")[0]
        day = datetime.date.fromisoformat(d)
        moment = datetime.datetime.fromisoformat(ts)
        guid = uuid.UUID(GUID_TEXT)
        # (select list, C type, the bytes the C structure holds)
        cases = [
            (f"'{GUID_TEXT}'", SQL_C_GUID, guid.bytes_le),
            (f"'{{{GUID_TEXT.upper()}}}'", SQL_C_GUID, guid.bytes_le),
            ("int_col", api.SQL_C_SLONG, struct.pack("<i", int_col)),
            ("f8", api.SQL_C_DOUBLE, struct.pack("<d", f8)),
            ("flag", api.SQL_C_BIT, bytes([flag])),
            ("d", api.SQL_C_TYPE_DATE, struct.pack("<hHH", day.year, day.month, day.day)),
            ("ts", api.SQL_C_TYPE_TIMESTAMP,
             struct.pack("<hHHHHHI", moment.year, moment.month, moment.day, moment.hour,
                         moment.minute, moment.second, moment.microsecond * 1000)),
            ("dec9", SQL_C_NUMERIC, numeric_struct(str(dec9), 38, 0)),
        ]
        for wide in (False, True):
            with self.connect(wide) as conn:
                for select, c_type, expected in cases:
                    sql = f"SELECT {select} FROM all_types WHERE id = 1"
                    with self.subTest(select=select, c_type=c_type, wide=wide), \
                            conn.statement() as stmt:
                        self.fetch_one(stmt, sql)
                        buffer = Guarded(len(expected))
                        rc, state = self.get_data(stmt, 1, c_type, buffer, 0)
                        if c_type == SQL_C_NUMERIC:
                            # 123.45 at scale 0 loses its fraction: a warning, the value stands.
                            self.assertEqual((api.SQL_SUCCESS_WITH_INFO, "01S07"), (rc, state))
                        else:
                            self.assertEqual((api.SQL_SUCCESS, ""), (rc, state))
                        self.assertEqual(expected, buffer.value())
                        self.assertEqual(len(expected), buffer.lengths[1])

                        stmt.close_cursor()
                        bound = Guarded(len(expected))
                        stmt.bind(1, c_type, bound.data, 0, bound.indicator)
                        stmt.exec_direct(sql)
                        self.assertTrue(stmt.fetch())
                        self.assertTrue(bound.guards_intact())
                        self.assertEqual(expected, bound.value())
                        self.assertEqual(len(expected), bound.lengths[1])

    def test_guids_bound_column_wise_lie_16_bytes_apart_whatever_the_buffer_length(self):
        texts = [str(uuid.UUID(int=(n * 0x0123456789ABCDEF) << 40)) for n in range(1, 4)]
        sql = " UNION ALL ".join(f"SELECT {n} AS n, '{t}' AS g" for n, t in enumerate(texts))
        for buffer_length in (0, 40):
            with self.subTest(buffer_length=buffer_length), self.connect(True) as conn, \
                    conn.statement() as stmt:
                stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, len(texts))
                fetched = api.SQLULEN()
                stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(fetched))
                stmt.set_attr(api.SQL_ATTR_ROW_BIND_TYPE, api.SQL_BIND_BY_COLUMN)
                array = Guarded(16 * len(texts))
                lengths = (api.SQLLEN * len(texts))()
                stmt.bind(2, SQL_C_GUID, array.data, buffer_length, lengths)
                stmt.buffers.append((array, fetched))
                stmt.exec_direct(sql + " ORDER BY n")
                self.assertTrue(stmt.fetch())
                self.assertEqual(len(texts), fetched.value)
                self.assertTrue(array.guards_intact())
                self.assertEqual(b"".join(uuid.UUID(t).bytes_le for t in texts), array.value())
                self.assertEqual([16] * len(texts), list(lengths))

    def test_ard_type_numeric_honours_the_ards_precision_and_scale_for_booleans(self):
        rows = self.oracle.rows("SELECT id, flag FROM all_types WHERE flag IS NOT NULL ORDER BY id")
        with self.connect(False) as conn:
            for precision, scale in ((10, 2), (5, 4), (38, 0), (1, 1)):
                for ident, flag in rows:
                    with self.subTest(id=ident, precision=precision, scale=scale), \
                            conn.statement() as stmt:
                        self.fetch_one(
                            stmt, f"SELECT flag, {flag} FROM all_types WHERE id = {ident}")
                        self.describe_numeric(stmt, (1, 2), precision, scale)
                        results = []
                        for column in (1, 2):
                            buffer = Guarded(19)
                            rc, state = self.get_data(stmt, column, SQL_ARD_TYPE, buffer, 19)
                            results.append((rc, state, buffer.value(), buffer.lengths[1]))
                        # The BOOLEAN reads as the integer of the same value does.
                        self.assertEqual(results[1], results[0])
                        rc, state, value, length = results[0]
                        self.assertEqual(19, length)
                        if len(str(flag * 10 ** scale)) > precision:
                            self.assertEqual((api.SQL_ERROR, "22003"), (rc, state))
                            continue
                        self.assertEqual((api.SQL_SUCCESS, ""), (rc, state))
                        self.assertEqual(numeric_struct(flag, precision, scale), value)

    def describe_numeric(self, stmt, columns, precision, scale):
        """The ARD's records of the columns as SQL_C_NUMERIC at precision and scale."""
        lib = self.dm.lib
        ard = api.HANDLE()
        stmt.check("SQLGetStmtAttr", lib.SQLGetStmtAttr(stmt.handle, SQL_ATTR_APP_ROW_DESC,
                                                        ctypes.byref(ard), 0, None))
        for column in columns:
            # The type first: setting it resets precision and scale.
            for field, value in ((SQL_DESC_TYPE, SQL_C_NUMERIC), (SQL_DESC_PRECISION, precision),
                                 (SQL_DESC_SCALE, scale)):
                rc = lib.SQLSetDescField(ard, column, field, api.HANDLE(value), SQL_IS_SMALLINT)
                self.assertIn(rc, (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO))


if __name__ == "__main__":
    unittest.main()
