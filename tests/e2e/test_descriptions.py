"""What the driver says about its data, through a real driver manager's C API (ctypes; the one
named by RAZIV_E2E_DM): the sizes of described DECIMAL columns, the numeric cells of SQLColumns
and SQLGetTypeInfo, and the SQLSTATE details of a few errors. Every output buffer lies between
guard bytes that must come back untouched; SQLite reading the same data script is the oracle."""
import ctypes
import decimal
import os
import re
import struct
import subprocess
import unittest

import odbc_api as api
from e2e_support import DSN, E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

SQL_DESC_DISPLAY_SIZE, SQL_DESC_OCTET_LENGTH, SQL_DESC_LENGTH = 6, 1013, 1003
SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_NUM_PREC_RADIX = 1005, 1006, 32
SQL_DESC_NULLABLE, SQL_NO_NULLS, SQL_NULLABLE = 1008, 0, 1
SQL_DECIMAL = 3
SQL_DIAG_SQLSTATE, SQL_DIAG_CLASS_ORIGIN, SQL_DIAG_SUBCLASS_ORIGIN = 4, 8, 9
SQL_HANDLE_DESC = 4
SQL_ATTR_APP_ROW_DESC, SQL_ATTR_IMP_ROW_DESC = 10010, 10012
SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC = 6, 2
SQL_ATTR_MAX_ROWS = 1
SQL_C_NUMERIC = 2

# SQLColumns result columns, 0-based.
COLUMN_NAME, DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX = 3, 4, 6, 7, 8, 9
CHAR_OCTET_LENGTH = 15


class Guarded:
    """size bytes for the driver to write, between guard bytes it must leave alone."""
    GUARD = b"\xa5" * 16

    def __init__(self, size):
        self.size = size
        self.buffer = ctypes.create_string_buffer(self.GUARD + b"\x5a" * size + self.GUARD)
        self.address = api.HANDLE(ctypes.addressof(self.buffer) + len(self.GUARD))

    def check(self, test, what):
        raw = self.buffer.raw
        g = len(self.GUARD)
        test.assertEqual(raw[:g], self.GUARD, f"{what}: bytes before the buffer written")
        test.assertEqual(raw[g + self.size:2 * g + self.size], self.GUARD,
                         f"{what}: bytes after the buffer written")

    def bytes(self, length):
        return self.buffer.raw[len(self.GUARD):len(self.GUARD) + length]

    def number(self, fmt):
        return struct.unpack(fmt, self.bytes(struct.calcsize(fmt)))[0]


def decimal_of(declared):
    """(precision, scale) of a declared DECIMAL(p,s), else None."""
    match = re.fullmatch(r"DECIMAL\((\d+),\s*(\d+)\)", declared)
    return (int(match.group(1)), int(match.group(2))) if match else None


class DescriptionCase(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def connect(self, wide=True):
        return api.Connection(self.dm, self.connection_string(), wide)

    @staticmethod
    def describe_on_road(stmt, road, sql):
        """Prepares sql ("prepared": described before it runs) or executes it ("executed")."""
        if road == "prepared":
            stmt.prepare(sql)
        else:
            stmt.exec_direct(sql)

    def col_attribute(self, stmt, column, field):
        value = Guarded(8)
        stmt.check("SQLColAttribute", self.dm.call(
            "SQLColAttribute", stmt.wide, stmt.handle, column, field, None, 0, None,
            value.address))
        value.check(self, f"SQLColAttribute({column}, {field})")
        return value.number("q")

    def describe_col(self, stmt, column):
        """(data type, column size, decimal digits) from SQLDescribeCol."""
        name, data_type, size, digits = Guarded(256), Guarded(2), Guarded(8), Guarded(2)
        name_length, nullable = ctypes.c_short(), ctypes.c_short()
        stmt.check("SQLDescribeCol", self.dm.call(
            "SQLDescribeCol", stmt.wide, stmt.handle, column, name.address,
            256 // self.dm.wchar_size, ctypes.byref(name_length),
            ctypes.cast(data_type.address, ctypes.POINTER(ctypes.c_short)), size.address,
            ctypes.cast(digits.address, ctypes.POINTER(ctypes.c_short)),
            ctypes.byref(nullable)))
        for buffer in (name, data_type, size, digits):
            buffer.check(self, f"SQLDescribeCol({column})")
        return data_type.number("h"), size.number("Q"), digits.number("h")

    def described_nullable(self, stmt, column):
        """SQLDescribeCol's nullability, which SQLColAttribute(SQL_DESC_NULLABLE) must match."""
        nullable = Guarded(2)
        stmt.check("SQLDescribeCol", self.dm.call(
            "SQLDescribeCol", stmt.wide, stmt.handle, column, None, 0, None, None, None, None,
            ctypes.cast(nullable.address, ctypes.POINTER(ctypes.c_short))))
        nullable.check(self, f"SQLDescribeCol({column})")
        described = nullable.number("h")
        self.assertEqual(self.col_attribute(stmt, column, SQL_DESC_NULLABLE), described, column)
        return described

    def ird_field(self, stmt, column, field):
        """A numeric field of the implementation row descriptor, through SQLGetDescField."""
        ird = Guarded(8)
        stmt.check("SQLGetStmtAttr", self.dm.call(
            "SQLGetStmtAttr", stmt.wide, stmt.handle, SQL_ATTR_IMP_ROW_DESC, ird.address, 8,
            None))
        ird.check(self, "SQLGetStmtAttr")
        descriptor = api.HANDLE(ird.number("Q"))
        value = Guarded(8)
        rc = self.dm.call("SQLGetDescField", stmt.wide, descriptor, column, field, value.address,
                          8, None)
        self.assertEqual(rc, api.SQL_SUCCESS, f"SQLGetDescField({column}, {field})")
        value.check(self, f"SQLGetDescField({column}, {field})")
        return value.number("q")

    def catalog_rows(self, function, *names):
        with self.connect() as conn, conn.statement() as stmt:
            stmt.catalog(function, *names)
            return stmt.fetch_all_text()


class Roads:
    """Each prepare road and each catalog road the class's server and keys choose."""

    # ODBC (SQLColAttribute, SQLDescribeCol; Display Size and Transfer Octet Length): a
    # DECIMAL(p,s) column has column size p, decimal digits s, display size and octet length
    # p + 2 (digits, sign, point); an application that sizes a text buffer by the display size
    # gets every value whole.
    def test_decimal_columns_are_sized_by_their_precision(self):
        for table in ("employees", "all_types"):
            columns = [(name, decimal_of(declared))
                       for name, declared in self.oracle.declared_types(table)
                       if decimal_of(declared)]
            sql = f"SELECT {', '.join(name for name, _ in columns)} FROM {table} ORDER BY id"
            values = self.oracle.expected(table, [name for name, _ in columns])
            for wide in (False, True):
                for road in ("executed", "prepared"):
                    with self.subTest(table=table, wide=wide, road=road), \
                            self.connect(wide) as conn, conn.statement() as stmt:
                        self.describe_on_road(stmt, road, sql)
                        sizes = []
                        for i, (name, (precision, scale)) in enumerate(columns, start=1):
                            self.assertEqual(self.describe_col(stmt, i),
                                             (SQL_DECIMAL, precision, scale), name)
                            described = {field: self.col_attribute(stmt, i, field) for field in (
                                SQL_DESC_DISPLAY_SIZE, SQL_DESC_OCTET_LENGTH, SQL_DESC_LENGTH,
                                SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_NUM_PREC_RADIX)}
                            self.assertEqual(described, {
                                SQL_DESC_DISPLAY_SIZE: precision + 2,
                                SQL_DESC_OCTET_LENGTH: precision + 2,
                                SQL_DESC_LENGTH: precision, SQL_DESC_PRECISION: precision,
                                SQL_DESC_SCALE: scale, SQL_DESC_NUM_PREC_RADIX: 10}, name)
                            sizes.append(described[SQL_DESC_DISPLAY_SIZE])
                        if road == "prepared":
                            stmt.execute()
                        self.assertEqual(self.fetch_in_display_sized_buffers(stmt, sizes), values)

    # ODBC (SQLDescribeCol, SQLColAttribute, SQLTables, SQLColumns, SQLGetTypeInfo): a catalog
    # result column is described SQL_NO_NULLS only where no row holds NULL, so that a reporting
    # tool may bind it without an indicator (a NULL there fails the fetch with 22002). The
    # catalog, schema and table-type lists of SQLTables hold NULL in every column but their own,
    # TABLE_NAME included; the standard columns ODBC never leaves NULL are described so.
    def test_catalog_columns_described_not_null_hold_no_null(self):
        calls = [  # call, ODBC's columns, the list's own column or None, those not NULL
            (("SQLTables", "%", "", "", ""), 5, 1, []),
            (("SQLTables", "", "%", "", ""), 5, 2, []),
            (("SQLTables", "", "", "", "%"), 5, 4, []),
            (("SQLTables", None, None, None, None), 5, None, []),
            (("SQLColumns", None, None, "employees", None), 18, None, [3, 4, 5, 6, 11, 14, 17]),
            (("SQLGetTypeInfo",), 19, None, [1, 2, 7, 8, 9, 11, 16]),
        ]
        for wide in (False, True):
            for call, standard, own, not_null in calls:
                with self.subTest(call=call, wide=wide), self.connect(wide) as conn, \
                        conn.statement() as stmt:
                    stmt.catalog(*call)
                    described = [self.described_nullable(stmt, column)
                                 for column in range(1, stmt.num_cols() + 1)]
                    self.assertEqual([c for c, n in enumerate(described[:standard], start=1)
                                      if n == SQL_NO_NULLS], not_null)
                    rows = stmt.fetch_all_text()
                    self.assertTrue(rows)
                    for row in rows:
                        self.assertEqual([c for c, n in enumerate(described, start=1)
                                          if n == SQL_NO_NULLS and row[c - 1] is None], [], row)
                        if own is not None:
                            self.assertEqual([c for c in range(1, 6) if row[c - 1] is not None],
                                             [own], row)

    def fetch_in_display_sized_buffers(self, stmt, sizes):
        """All rows, each cell read as narrow text into display size + 1 bytes (success only)
        and taken as a decimal number."""
        rows = []
        while stmt.fetch():
            row = []
            for column, size in enumerate(sizes, start=1):
                cell, indicator = Guarded(size + 1), api.SQLLEN()
                rc = stmt.check("SQLGetData", stmt.lib.SQLGetData(
                    stmt.handle, column, api.SQL_C_CHAR, cell.address, size + 1,
                    ctypes.byref(indicator)))
                cell.check(self, f"SQLGetData({column})")
                self.assertEqual(rc, api.SQL_SUCCESS, f"column {column} cut")
                row.append(None if indicator.value == api.SQL_NULL_DATA
                           else decimal.Decimal(cell.bytes(indicator.value).decode("ascii")))
            rows.append(tuple(row))
        return rows

    # ODBC (SQLColumns): COLUMN_SIZE and DECIMAL_DIGITS count decimal digits where NUM_PREC_RADIX
    # is 10 and bits where it is 2 (the numeric columns pair each size with its own radix, as the
    # same columns of a query describe themselves: SQLDescribeCol's size and
    # SQL_DESC_NUM_PREC_RADIX); BUFFER_LENGTH of a DECIMAL is its precision + 2 and
    # CHAR_OCTET_LENGTH is NULL for every number.
    def test_columns_pair_numeric_sizes_with_their_radix(self):
        rows = {r[COLUMN_NAME]: r for r in self.catalog_rows("SQLColumns", None, None,
                                                               "all_types", None)}
        expected = {  # COLUMN_SIZE, DECIMAL_DIGITS, NUM_PREC_RADIX
            "tiny": ("3", "0", "10"), "small": ("5", "0", "10"), "int_col": ("10", "0", "10"),
            "big": ("19", "0", "10"), "f4": ("24", None, "2"), "f8": ("53", None, "2"),
            "dec9": ("9", "2", "10"), "dec18": ("18", "4", "10"), "dec28": ("28", "6", "10"),
            "dec38": ("38", "10", "10")}
        self.assertEqual({name: (rows[name][COLUMN_SIZE], rows[name][DECIMAL_DIGITS],
                                 rows[name][NUM_PREC_RADIX]) for name in expected}, expected)
        for name in expected:
            self.assertIsNone(rows[name][CHAR_OCTET_LENGTH], name)
            if name.startswith("dec"):
                self.assertEqual(int(rows[name][BUFFER_LENGTH]), int(rows[name][COLUMN_SIZE]) + 2)
        with self.connect() as conn, conn.statement() as stmt:
            stmt.exec_direct(f"SELECT {', '.join(expected)} FROM all_types")
            for i, name in enumerate(expected, start=1):
                _, size, _ = self.describe_col(stmt, i)
                radix = self.col_attribute(stmt, i, SQL_DESC_NUM_PREC_RADIX)
                self.assertEqual((str(size), str(radix)),
                                 (rows[name][COLUMN_SIZE], rows[name][NUM_PREC_RADIX]), name)

    # ODBC (SQLColAttribute, SQLGetDescField, SQLColumns; Transfer Octet Length): the octet
    # length of a character column is the most bytes one of its values takes in the column's
    # default C type, SQL_C_CHAR in UTF-8 here, four a character, so that a buffer of that many
    # bytes and a terminator holds every value whole. The same count holds the value as
    # SQL_C_WCHAR (a surrogate pair in UTF-16, one unit in UTF-32), with a wide terminator.
    # Sizes stay in characters. BUFFER_LENGTH and CHAR_OCTET_LENGTH of SQLColumns agree.
    def test_octet_length_holds_the_longest_value_whole(self):
        table = f"octets_{DM_NAME}"
        value = "\U0001F600" * 10
        with self.connect() as conn:
            for statement in (f"CREATE TABLE {table} (id INT NOT NULL, v VARCHAR(10))",
                              f"INSERT INTO {table} VALUES (1, '{value}')"):
                with conn.statement() as stmt:
                    stmt.exec_direct(statement)
        sql = f"SELECT v FROM {table}"
        targets = ((api.SQL_C_CHAR, 1, "utf-8"),
                   (api.SQL_C_WCHAR, self.dm.wchar_size, self.dm.encoding))
        for wide in (False, True):
            for road in ("executed", "prepared"):
                for c_type, terminator, encoding in targets:
                    with self.subTest(wide=wide, road=road, c_type=c_type), \
                            self.connect(wide) as conn, conn.statement() as stmt:
                        self.describe_on_road(stmt, road, sql)
                        size = self.col_attribute(stmt, 1, SQL_DESC_LENGTH)
                        octets = self.col_attribute(stmt, 1, SQL_DESC_OCTET_LENGTH)
                        self.assertEqual(octets, 4 * size)
                        self.assertEqual(self.ird_field(stmt, 1, SQL_DESC_OCTET_LENGTH), octets)
                        if road == "prepared":
                            stmt.execute()
                        self.assertEqual(self.bound_cell(stmt, c_type, octets, terminator),
                                         value.encode(encoding))
        rows = self.catalog_rows("SQLColumns", None, None, table, "v")
        self.assertEqual(len(rows), 1)
        size = int(rows[0][COLUMN_SIZE])
        self.assertEqual((rows[0][BUFFER_LENGTH], rows[0][CHAR_OCTET_LENGTH]),
                         (str(4 * size), str(4 * size)))

    # ODBC (SQLColumns, SQLDescribeCol, SQLColAttribute): one column has one size. A text or
    # binary column declared without a length, and one declared with one, list in SQLColumns
    # the COLUMN_SIZE its result describes, and BUFFER_LENGTH and CHAR_OCTET_LENGTH equal to
    # its described octet length.
    def test_text_and_binary_columns_list_the_size_they_describe(self):
        table = f"lengths_{type(self).__name__}_{DM_NAME}"
        names = ("v", "b", "v20", "b16")
        with self.connect() as conn, conn.statement() as stmt:
            stmt.exec_direct(f"CREATE TABLE {table} (v VARCHAR, b VARBINARY, v20 VARCHAR(20), "
                             "b16 VARBINARY(16))")
        rows = {r[COLUMN_NAME]: r for r in self.catalog_rows("SQLColumns", None, None, table,
                                                               None)}
        for road in ("executed", "prepared"):
            with self.subTest(road=road), self.connect() as conn, conn.statement() as stmt:
                self.describe_on_road(stmt, road, f"SELECT {', '.join(names)} FROM {table}")
                for i, name in enumerate(names, start=1):
                    _, size, _ = self.describe_col(stmt, i)
                    octets = self.col_attribute(stmt, i, SQL_DESC_OCTET_LENGTH)
                    listed = rows[name]
                    self.assertEqual((listed[COLUMN_SIZE], listed[BUFFER_LENGTH],
                                      listed[CHAR_OCTET_LENGTH]),
                                     (str(size), str(octets), str(octets)), name)

    def bound_cell(self, stmt, c_type, octets, terminator):
        """The first row's first column, fetched into a bound buffer of octets + terminator
        bytes: its bytes up to the length reported, which the terminator must follow (success
        only)."""
        size = octets + terminator
        cell, length = Guarded(size), api.SQLLEN()
        stmt.check("SQLBindCol", stmt.lib.SQLBindCol(stmt.handle, 1, c_type, cell.address, size,
                                                     ctypes.byref(length)))
        rc = stmt.check("SQLFetch", stmt.lib.SQLFetch(stmt.handle))
        cell.check(self, f"SQLFetch into C type {c_type}")
        self.assertEqual(rc, api.SQL_SUCCESS, f"C type {c_type} cut")
        end = length.value + terminator
        self.assertEqual(cell.bytes(end)[length.value:], b"\0" * terminator)
        return cell.bytes(length.value)


class DescriptionTests(Roads, DescriptionCase):
    # ODBC (SQLGetTypeInfo): COLUMN_SIZE is the largest precision, counted as NUM_PREC_RADIX
    # says: digits for the exact numerics, bits for the approximate ones.
    def test_type_info_pairs_numeric_sizes_with_their_radix(self):
        numeric = [(r[0], r[2], r[17]) for r in self.catalog_rows("SQLGetTypeInfo")
                   if r[17] is not None]
        self.assertEqual(numeric, [
            ("SMALLINT", "5", "10"), ("INTEGER", "10", "10"), ("BIGINT", "19", "10"),
            ("REAL", "24", "2"), ("FLOAT", "24", "2"), ("DOUBLE", "53", "2"),
            ("DECIMAL", "38", "10"), ("TINYINT", "3", "10")])

    # ODBC (SQLGetInfo, cursor attributes): the one cursor, forward-only and read-only, fetches
    # the next rowset and the row limit holds for queries and catalog functions; no other cursor
    # type is offered (asking for one gives the forward-only cursor with 01S02).
    def test_cursor_attributes_say_what_the_cursor_does(self):
        SQL_CA1_NEXT = 0x1
        SQL_CA2_READ_ONLY_CONCURRENCY, SQL_CA2_MAX_ROWS_SELECT = 0x1, 0x80
        SQL_CA2_MAX_ROWS_CATALOG = 0x800
        expected = {  # information type: value
            146: SQL_CA1_NEXT,  # SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1
            147: SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT |
            SQL_CA2_MAX_ROWS_CATALOG,  # SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2
            144: 0, 145: 0,  # SQL_DYNAMIC_CURSOR_ATTRIBUTES1 and 2
            150: 0, 151: 0,  # SQL_KEYSET_CURSOR_ATTRIBUTES1 and 2
            167: 0, 168: 0,  # SQL_STATIC_CURSOR_ATTRIBUTES1 and 2
            44: 0x1,  # SQL_SCROLL_OPTIONS: SQL_SO_FORWARD_ONLY
        }
        with self.connect() as conn:
            self.assertEqual({info: conn.get_info_number(info, 4) for info in expected},
                             expected)
            for cursor_type in (1, 2, 3):  # keyset-driven, dynamic, static
                with self.subTest(cursor_type=cursor_type), conn.statement() as stmt:
                    rc = self.dm.call("SQLSetStmtAttr", conn.wide, stmt.handle,
                                      SQL_ATTR_CURSOR_TYPE, api.HANDLE(cursor_type), 0)
                    self.assertEqual((rc, stmt.sqlstates()),
                                     (api.SQL_SUCCESS_WITH_INFO, ["01S02"]))
            for sql, catalog in (("SELECT id FROM employees", None),
                                 (None, ("SQLTables", None, None, None, None))):
                with self.subTest(catalog=bool(catalog)), conn.statement() as stmt:
                    stmt.set_attr(SQL_ATTR_MAX_ROWS, 2)
                    if catalog:
                        stmt.catalog(*catalog)
                    else:
                        stmt.exec_direct(sql)
                    self.assertEqual(len(stmt.fetch_all_text()), 2)

    def test_isql_draws_a_decimal_as_wide_as_its_display_size(self):
        if DM_NAME != "unixodbc":
            self.skipTest("isql is unixODBC's")
        sql = ("SELECT e.name, d.name AS department, e.salary, e.hired FROM employees e "
               "LEFT JOIN departments d ON d.id = e.dept_id ORDER BY e.id")
        out = subprocess.run(["isql", "-b", DSN], input=sql + "\n",
                             env=dict(os.environ, **self.ini.unixodbc_env()),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        border = next(line for line in out.stdout.splitlines() if line.startswith("+-"))
        widths = [len(part) for part in border.strip("+").split("+")]
        # isql leaves one blank after the display size: VARCHAR(50), VARCHAR(30),
        # DECIMAL(10,2) and DATE (11: a year before 1 is written with its sign).
        self.assertEqual(widths, [51, 31, 13, 12], out.stdout)

    # ODBC (SQLGetInfo, SQLGetDiagField): an unknown information type is HY096; the subclass
    # origin is "ODBC 3.0" for the subclasses ODBC defines (01S02) and "ISO 9075" for the
    # others (HY096, HY104), the class origin "ISO 9075" for all three.
    def test_sqlstates_and_their_origins(self):
        def get_info(conn, stmt):
            value, length = Guarded(64), ctypes.c_short()
            rc = self.dm.call("SQLGetInfo", conn.wide, conn.dbc, 9999, value.address, 64,
                              ctypes.byref(length))
            self.assertEqual(value.bytes(64), b"\x5a" * 64, "SQLGetInfo wrote a value")
            value.check(self, "SQLGetInfo")
            return rc, api.SQL_HANDLE_DBC, conn.dbc

        def bad_numeric_precision(conn, stmt):
            ard = Guarded(8)
            stmt.check("SQLGetStmtAttr", self.dm.call(
                "SQLGetStmtAttr", conn.wide, stmt.handle, SQL_ATTR_APP_ROW_DESC, ard.address,
                8, None))
            ard.check(self, "SQLGetStmtAttr")
            descriptor = api.HANDLE(ard.number("Q"))
            cell, length = ctypes.create_string_buffer(19), api.SQLLEN()
            rc = stmt.lib.SQLSetDescRec(descriptor, 1, SQL_C_NUMERIC, 0, 19, -1, 0,
                                        ctypes.cast(cell, api.HANDLE), ctypes.byref(length),
                                        ctypes.byref(length))
            return rc, SQL_HANDLE_DESC, descriptor

        def dynamic_cursor(conn, stmt):
            rc = self.dm.call("SQLSetStmtAttr", conn.wide, stmt.handle, SQL_ATTR_CURSOR_TYPE,
                              api.HANDLE(SQL_CURSOR_DYNAMIC), 0)
            return rc, api.SQL_HANDLE_STMT, stmt.handle

        def unknown_type_info(conn, stmt):
            rc = self.dm.call("SQLGetTypeInfo", conn.wide, stmt.handle, ctypes.c_short(12345))
            return rc, api.SQL_HANDLE_STMT, stmt.handle

        cases = [  # call, return code, SQLSTATE, subclass origin
            (get_info, api.SQL_ERROR, "HY096", "ISO 9075"),
            (unknown_type_info, api.SQL_ERROR, "HY004", "ISO 9075"),
            (bad_numeric_precision, api.SQL_ERROR, "HY104", "ISO 9075"),
            (dynamic_cursor, api.SQL_SUCCESS_WITH_INFO, "01S02", "ODBC 3.0"),
        ]
        for wide in (False, True):
            for call, code, state, subclass in cases:
                with self.subTest(call=call.__name__, wide=wide), \
                        self.connect(wide) as conn, conn.statement() as stmt:
                    rc, handle_type, handle = call(conn, stmt)
                    self.assertEqual(rc, code)
                    self.assertEqual([self.diag_text(handle_type, handle, field, wide) for field in
                                      (SQL_DIAG_SQLSTATE, SQL_DIAG_CLASS_ORIGIN,
                                       SQL_DIAG_SUBCLASS_ORIGIN)],
                                     [state, "ISO 9075", subclass])

    def diag_text(self, handle_type, handle, field, wide):
        size = 64 * self.dm.wchar_size
        value, length = Guarded(size), ctypes.c_short()
        rc = self.dm.call("SQLGetDiagField", wide, handle_type, handle, 1, field, value.address,
                          size, ctypes.byref(length))
        self.assertEqual(rc, api.SQL_SUCCESS)
        value.check(self, f"SQLGetDiagField({field})")
        return self.dm.decode(value.bytes(length.value), wide)


class OldServerDescriptionTests(Roads, DescriptionCase):
    """A server without server-side prepare or metadata calls: queries are described by
    probing and SQLColumns is answered from INFORMATION_SCHEMA."""
    SERVER_VERSION = "1.8.0"


class MetadataQueriesDescriptionTests(Roads, DescriptionCase):
    """A new server, with catalog functions answered by queries as the connection asks."""
    EXTRA_KEYS = {"AdvancedProperties": "GetMetadataWithQueries=1"}


if __name__ == "__main__":
    unittest.main()
