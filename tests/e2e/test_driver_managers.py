"""The driver through a real driver manager's C API (ctypes): unixODBC with 16-bit SQLWCHAR, or
iODBC with 32-bit wchar_t, chosen by RAZIV_E2E_DM (one manager per process: both export the same
names). Values are checked against SQLite reading the same data script."""
import ctypes
import datetime
import decimal
import os
import pathlib
import re
import threading
import time
import unittest

import odbc_api as api
from e2e_support import (BIG_ROWS, DSN, SOURCE, E2ETestCase, approx_text, connection_string,
                         free_closed_port)

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_DESC_CONCISE_TYPE = 2
SQL_VARCHAR, SQL_WVARCHAR, SQL_INTERVAL_DAY_TO_SECOND = 12, -9, 110
SQL_ATTR_METADATA_ID = 10014
SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, SQL_CD_FALSE = 1209, 1, 0
# Answered with a handle and then nothing (the server's --stall-query).
STALL = "SELECT 'never answered'"


def catalogue_prefix(key):
    """The fixed text before the first parameter of a message of the driver's catalogue."""
    for xml in (SOURCE / "messages" / "en-US").glob("*.xml"):
        match = re.search(rf'Key="{key}"[^>]*>([^<%]*)', xml.read_text(encoding="utf-8"))
        if match:
            return match.group(1).replace("&apos;", "'")
    raise KeyError(key)


# C type, element type (or byte size of a text or binary buffer), and how a bound value reads.
def _fixed(ctype, c_type):
    return (c_type, ctype, lambda v: v)


def _text(size, c_type=api.SQL_C_CHAR):
    return (c_type, size, None)


def _date(v):
    return datetime.date(v.year, v.month, v.day)


def _time(v):
    return datetime.time(v.hour, v.minute, v.second)


def _timestamp(v):
    return datetime.datetime(v.year, v.month, v.day, v.hour, v.minute, v.second,
                             v.fraction // 1000)


class Binding:
    """A rowset of bound columns, row-wise (one C struct per row) or column-wise (arrays)."""

    def __init__(self, stmt, specs, rowset, row_wise):
        self.stmt, self.specs, self.rowset = stmt, specs, rowset
        self.fetched = api.SQLULEN()
        stmt.buffers.append(self.fetched)  # the driver may write it until the handle is freed
        fields = []
        for i, (c_type, element, _) in enumerate(specs):
            fields += [(f"v{i}", element if not isinstance(element, int)
                        else ctypes.c_char * element), (f"l{i}", api.SQLLEN)]
        Row = type("Row", (ctypes.Structure,), {"_fields_": fields})
        stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
        stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(self.fetched))
        if row_wise:
            stmt.set_attr(api.SQL_ATTR_ROW_BIND_TYPE, ctypes.sizeof(Row))
            self.rows = (Row * rowset)()
            base = ctypes.addressof(self.rows)
            for i, (c_type, element, _) in enumerate(specs):
                value = getattr(Row, f"v{i}")
                stmt.bind(i + 1, c_type, api.HANDLE(base + value.offset), value.size,
                          api.HANDLE(base + getattr(Row, f"l{i}").offset))
            stmt.buffers.append(self.rows)
            self.cell = lambda r, i: self._cell_at(base + r * ctypes.sizeof(Row),
                                                   getattr(Row, f"v{i}"), specs[i][1],
                                                   getattr(self.rows[r], f"l{i}"))
        else:
            stmt.set_attr(api.SQL_ATTR_ROW_BIND_TYPE, api.SQL_BIND_BY_COLUMN)
            self.arrays = []
            for i, (c_type, element, _) in enumerate(specs):
                size = element if isinstance(element, int) else ctypes.sizeof(element)
                values = ctypes.create_string_buffer(size * rowset)
                lengths = (api.SQLLEN * rowset)()
                stmt.bind(i + 1, c_type, values, size, lengths)
                self.arrays.append((values, lengths, element, size))
            self.cell = self._column_cell

    def _column_cell(self, r, i):
        values, lengths, element, size = self.arrays[i]
        raw = values.raw[r * size:(r + 1) * size]
        return (raw if isinstance(element, int) else element.from_buffer_copy(raw)), lengths[r]

    @staticmethod
    def _cell_at(row_address, field, element, length):
        raw = ctypes.string_at(row_address + field.offset, field.size)
        return (raw if isinstance(element, int) else element.from_buffer_copy(raw)), length

    def value(self, r, i):
        c_type, element, read = self.specs[i]
        value, length = self.cell(r, i)
        if length == api.SQL_NULL_DATA:
            return None
        if isinstance(element, int):
            raw = value[:length]
            if c_type == api.SQL_C_BINARY:
                return raw
            return raw.decode(self.stmt.dm.encoding if c_type == api.SQL_C_WCHAR else "utf-8")
        value = value.value if hasattr(value, "value") else value
        return read(value)

    def fetch_all(self):
        rows = []
        while self.stmt.fetch():
            rows += [tuple(self.value(r, i) for i in range(len(self.specs)))
                     for r in range(self.fetched.value)]
        return rows


class DriverManagerCase(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def connect(self, wide=True, **keys):
        return api.Connection(self.dm, self.connection_string(**keys), wide)


class RoadTests:
    """What differs between the prepare roads and between the metadata roads."""

    def test_prepared_statement_executed_twice(self):
        sql = "SELECT n, label FROM numbers WHERE n <= 30 ORDER BY n"
        expected = [(str(n), label) for n, label in self.oracle.rows(sql)]
        with self.connect() as conn, conn.statement() as stmt:
            stmt.prepare(sql)
            self.assertEqual(stmt.num_cols(), 2)
            for _ in range(2):
                stmt.execute()
                self.assertEqual(stmt.fetch_all_text(), expected)
                stmt.close_cursor()
        # The driver takes no parameters: the marker is counted, and refused when executed.
        with self.connect() as conn, conn.statement() as stmt:
            stmt.prepare("SELECT n FROM numbers WHERE n = ?")
            self.assertEqual(stmt.num_params(), 1)
            with self.assertRaises(api.OdbcError) as raised:
                stmt.execute()
            self.assertEqual(raised.exception.state, "HYC00")

    def test_tables_type_info_and_primary_keys(self):
        with self.connect() as conn:
            with conn.statement() as stmt:
                stmt.catalog("SQLTables", None, None, "%", None)
                names = {row[2] for row in stmt.fetch_all_text()}
                self.assertLessEqual(self.oracle.table_names(), names)
            with conn.statement() as stmt:
                stmt.catalog("SQLGetTypeInfo")
                data_types = {int(r[1]) for r in stmt.fetch_all_text()}
                self.assertLessEqual({-5, 4, 8, 91, 93}, data_types)
            with conn.statement() as stmt:
                stmt.catalog("SQLPrimaryKeys", None, None, "all_types")
                self.assertEqual(stmt.num_cols(), 6)
                stmt.fetch_all_text()

    def test_quoted_identifier_arguments_lose_their_quotes(self):
        # With SQL_ATTR_METADATA_ID on, a quoted argument is taken without its quotes and the
        # blanks around them, literally: the same rows on every road.
        cases = [(' "all_types" ', {"all_types"}), ("`all_types`", {"all_types"}),
                 ('"all_types "', set()), ('"all%"', set())]
        for table, expected in cases:
            with self.subTest(table=table), self.connect() as conn:
                with conn.statement() as stmt:
                    stmt.set_attr(SQL_ATTR_METADATA_ID, 1)
                    stmt.catalog("SQLTables", "RAZIV", "main", table, None)
                    self.assertEqual({row[2] for row in stmt.fetch_all_text()}, expected)
                with conn.statement() as stmt:
                    stmt.set_attr(SQL_ATTR_METADATA_ID, 1)
                    stmt.catalog("SQLColumns", "RAZIV", '"main"', table, '"id"')
                    self.assertEqual({row[2] for row in stmt.fetch_all_text()}, expected)

    def test_columns(self):
        with self.connect() as conn, conn.statement() as stmt:
            stmt.catalog("SQLColumns", None, None, "all_types", None)
            rows = stmt.fetch_all_text()
            self.assertEqual([r[3] for r in rows],
                             [name for name, _ in self.oracle.declared_types("all_types")])
            # DATA_TYPE of a few columns, as sql.h names them.
            types = {r[3]: int(r[4]) for r in rows}
            self.assertEqual(types["big"], -5)        # SQL_BIGINT
            self.assertEqual(types["f8"], 8)          # SQL_DOUBLE
            self.assertIn(types["name"], (12, -9))    # SQL_VARCHAR or SQL_WVARCHAR
            self.assertEqual(types["d"], 91)          # SQL_TYPE_DATE
            self.assertEqual(types["ts"], 93)         # SQL_TYPE_TIMESTAMP


class DriverManagerTests(RoadTests, DriverManagerCase):
    def test_connect_by_dsn_and_dsnless_narrow_and_wide_with_non_ascii_text(self):
        expected = [(str(i), body) for i, body, _ in self.oracle.expected("texts")]
        for how in ("DSN", "DSN-less"):
            for wide in (False, True):
                with self.subTest(how=how, wide=wide):
                    text = f"DSN={DSN};" if how == "DSN" else self.connection_string()
                    with api.Connection(self.dm, text, wide) as conn:
                        self.assertEqual(
                            conn.execute("SELECT id, body FROM texts ORDER BY id"), expected)
                        # Non-ASCII text in the statement itself.
                        self.assertEqual(conn.execute(
                            "SELECT id FROM texts WHERE body = 'outside the BMP: 😀 𝄞 𠜎'"),
                            [("3",)])

    ALL_TYPES = [
        _fixed(ctypes.c_int, api.SQL_C_SLONG), _fixed(ctypes.c_byte, api.SQL_C_STINYINT),
        _fixed(ctypes.c_short, api.SQL_C_SSHORT), _fixed(ctypes.c_int, api.SQL_C_SLONG),
        _fixed(ctypes.c_longlong, api.SQL_C_SBIGINT), _fixed(ctypes.c_float, api.SQL_C_FLOAT),
        _fixed(ctypes.c_double, api.SQL_C_DOUBLE),
        _text(64), _text(64), _text(64), _text(64),
        _text(200, api.SQL_C_WCHAR), _text(32, api.SQL_C_BINARY),
        (api.SQL_C_BIT, ctypes.c_ubyte, bool),
        (api.SQL_C_TYPE_DATE, api.DATE_STRUCT, _date),
        (api.SQL_C_TYPE_TIME, api.TIME_STRUCT, _time),
        (api.SQL_C_TYPE_TIMESTAMP, api.TIMESTAMP_STRUCT, _timestamp),
        _text(64), _text(64), _text(64),
    ]

    def test_every_type_in_rowsets_bound_row_wise_and_column_wise(self):
        expected = self.oracle.expected("all_types")
        for row_wise in (True, False):
            for rowset in (3, 10):
                with self.subTest(row_wise=row_wise, rowset=rowset), self.connect() as conn, \
                        conn.statement() as stmt:
                    binding = Binding(stmt, self.ALL_TYPES, rowset, row_wise)
                    stmt.exec_direct("SELECT * FROM all_types ORDER BY id")
                    rows = binding.fetch_all()
                    self.assertEqual(len(rows), len(expected))
                    for got, want in zip(rows, expected):
                        # Decimals come as text, SQL_TIME_STRUCT has no fraction, intervals
                        # are compared by their NULLs only.
                        got = tuple(decimal.Decimal(v) if 7 <= i <= 10 and v is not None else v
                                    for i, v in enumerate(got))
                        want = tuple(v.replace(microsecond=0) if i == 15 and v else v
                                     for i, v in enumerate(want))
                        self.assertEqual(got[:17], want[:17])
                        self.assertEqual([v is None for v in got[17:]],
                                         [v is None for v in want[17:]])

    def test_long_text_and_binary_in_pieces(self):
        _, body, data = self.oracle.expected("texts", where="WHERE id = 4")[0]
        for wide, chunk in ((True, 64), (True, 4000), (False, 37), (False, 4000)):
            with self.subTest(wide=wide, chunk=chunk), self.connect(wide) as conn, \
                    conn.statement() as stmt:
                stmt.exec_direct("SELECT body, data, id FROM texts WHERE id >= 4 ORDER BY id")
                self.assertTrue(stmt.fetch())
                self.assertEqual(stmt.get_text(1, chunk), body)
                self.assertEqual(stmt.get_data(2, api.SQL_C_BINARY, chunk), data)
                self.assertTrue(stmt.fetch())
                self.assertIsNone(stmt.get_text(1, chunk))
                self.assertIsNone(stmt.get_data(2, api.SQL_C_BINARY, chunk))
                self.assertFalse(stmt.fetch())

    def test_pieces_with_room_for_one_code_unit_join_into_the_text(self):
        # Characters outside the BMP are two UTF-16 units: with room for one unit and the
        # terminator each call must still move on, and the pieces join into the text.
        expected = [body for _, body, _ in self.oracle.expected("texts", where="WHERE id <= 4")]
        unit = self.dm.wchar_size
        for chunk in (2 * unit, 2 * unit + 1, 3 * unit):
            with self.subTest(chunk=chunk), self.connect() as conn, conn.statement() as stmt:
                stmt.exec_direct("SELECT body FROM texts WHERE id <= 4 ORDER BY id")
                got = []
                while stmt.fetch():
                    got.append(stmt.get_text(1, chunk))
                self.assertEqual(got, expected)

    def test_result_of_many_batches_equals_sqlite(self):
        specs = [_fixed(ctypes.c_longlong, api.SQL_C_SBIGINT),
                 _fixed(ctypes.c_double, api.SQL_C_DOUBLE), _text(16),
                 (api.SQL_C_TYPE_DATE, api.DATE_STRUCT, _date)]
        with self.connect() as conn, conn.statement() as stmt:
            binding = Binding(stmt, specs, 500, False)
            stmt.exec_direct("SELECT id, x, s, d FROM big ORDER BY id")
            rows = binding.fetch_all()
        self.assertEqual(len(rows), BIG_ROWS)
        self.assertEqual(rows, self.oracle.expected("big"))

    def test_sql_error_gives_its_state_and_text_and_the_connection_stays_usable(self):
        with self.connect() as conn:
            with conn.statement() as stmt:
                with self.assertRaises(api.OdbcError) as caught:
                    stmt.exec_direct("SELECT * FROM no_such_table")
            error = caught.exception
            self.assertEqual(error.rc, api.SQL_ERROR)
            self.assertEqual(error.state, "HY000")
            self.assertIn(catalogue_prefix("DRQueryExecFailure"), error.message)
            self.assertIn("no_such_table", error.message)
            self.assertEqual(conn.execute("SELECT n FROM numbers WHERE n = 7"), [("7",)])

    def test_closed_port_fails_at_once_with_08001(self):
        port = free_closed_port()
        started = time.monotonic()
        with self.assertRaises(api.OdbcError) as caught:
            api.Connection(self.dm, connection_string(port))
        self.assertEqual(caught.exception.state, "08001")
        self.assertIn(catalogue_prefix("DRClientConnectionFailure"), caught.exception.message)
        self.assertLess(time.monotonic() - started, 5)

    def test_server_dying_mid_result_gives_08S01_without_hanging(self):
        server = self.start_own_server(batch_rows=10)
        with api.Connection(self.dm, connection_string(server.port)) as conn, \
                conn.statement() as stmt:
            stmt.exec_direct("SELECT id, s FROM big ORDER BY id")
            self.assertTrue(stmt.fetch())
            server.kill()
            with self.assertRaises(api.OdbcError) as caught:
                while stmt.fetch():
                    pass
            self.assertEqual(caught.exception.state, "08S01")

    def dead(self, conn):
        return conn.get_attr(SQL_ATTR_CONNECTION_DEAD)

    def test_a_reconnect_on_the_same_handle_after_a_lost_link_is_a_live_connection(self):
        # iODBC keeps the driver's connection handle across SQLDisconnect and the next connect
        # (unixODBC makes a new one), as a pool reuses its handles.
        server = self.start_own_server(stall_queries=[STALL])
        with api.Connection(self.dm, connection_string(server.port,
                                                       AdvancedProperties="QueryTimeout=1")) \
                as conn:
            with conn.statement() as stmt:
                with self.assertRaises(api.OdbcError):
                    stmt.exec_direct(STALL)
            self.assertEqual(self.dead(conn), SQL_CD_TRUE)
            conn.reconnect(connection_string(server.port))
            self.assertEqual(self.dead(conn), SQL_CD_FALSE)
            with conn.statement() as stmt:
                stmt.catalog("SQLTables", "", "", "NOXXTABLE", "")  # DBD::ODBC's ping
                self.assertFalse(stmt.fetch())
            with conn.statement() as stmt:
                stmt.catalog("SQLGetTypeInfo")
                self.assertTrue(stmt.fetch())
            self.assertEqual(conn.execute("SELECT n FROM numbers WHERE n = 7"), [("7",)])
            self.assertEqual(self.dead(conn), SQL_CD_FALSE)

    @staticmethod
    def info_text(conn, info_type):
        """A text SQLGetInfo answer, through the narrow call."""
        buffer, length = ctypes.create_string_buffer(4096), ctypes.c_short()
        conn.check("SQLGetInfo", conn.dm.lib.SQLGetInfo(conn.dbc, ctypes.c_ushort(info_type),
                                                         buffer, ctypes.c_short(4096),
                                                         ctypes.byref(length)))
        return buffer.raw[:length.value].decode("utf-8")

    def test_a_reconnect_to_another_server_answers_as_a_new_handle(self):
        # A server with metadata calls, then one without (1.8.0): what the first one reported
        # must not outlive its session on the same handle.
        first, second = self.start_own_server(), self.start_own_server(server_version="1.8.0")
        infos = {"SQL_DBMS_VER": 18, "SQL_IDENTIFIER_QUOTE_CHAR": 29, "SQL_CATALOG_TERM": 42,
                 "SQL_KEYWORDS": 89, "SQL_SPECIAL_CHARACTERS": 94}
        with api.Connection(self.dm, connection_string(second.port)) as fresh:
            expected = {name: self.info_text(fresh, code) for name, code in infos.items()}
        with api.Connection(self.dm, connection_string(first.port)) as conn:
            before = {name: self.info_text(conn, code) for name, code in infos.items()}
            self.assertNotEqual(before["SQL_DBMS_VER"], expected["SQL_DBMS_VER"])
            conn.reconnect(connection_string(second.port))
            self.assertEqual({name: self.info_text(conn, code) for name, code in infos.items()},
                             expected)

    def check_a_link_the_server_closed_reads_dead(self, advanced_properties):
        server = self.start_own_server()
        with api.Connection(self.dm, connection_string(server.port,
                                                       AdvancedProperties=advanced_properties)) \
                as conn:
            self.assertEqual(self.dead(conn), SQL_CD_FALSE)
            server.kill()
            # The connection's listener sees the close on its own thread; the attribute sends
            # nothing and must come to read it within the bound.
            deadline = time.monotonic() + 30
            while self.dead(conn) != SQL_CD_TRUE and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual(self.dead(conn), SQL_CD_TRUE)
            for function, names in (("SQLTables", ("", "", "NOXXTABLE", "")),
                                    ("SQLGetTypeInfo", ())):
                with self.subTest(function=function), conn.statement() as stmt:
                    with self.assertRaises(api.OdbcError) as caught:
                        stmt.catalog(function, *names)
                    self.assertEqual(caught.exception.state, "08S01")
                    self.assertIn("The server closed the connection.", caught.exception.message)

    def test_a_link_the_server_closed_reads_dead_before_any_request(self):
        # An idle connection reads its link at each heartbeat too.
        self.check_a_link_the_server_closed_reads_dead("HeartBeatFreqSec=1")

    def test_an_idle_link_the_server_closed_reads_dead_with_no_heartbeat(self):
        # DBD::ODBC's ping one moment after the server's end, as connect_cached makes it: the
        # connection watches its idle link, so no heartbeat is needed to see the close.
        self.check_a_link_the_server_closed_reads_dead("HeartBeatFreqSec=0")

    def test_cancel_from_a_second_thread_ends_a_long_fetch(self):
        # One row per batch and every row in one rowset; the server sends HELD rows and then
        # waits for the cancel. A connection takes no more than its few prefetch batches before
        # a fetch asks for them, so once the server has had HELD - 1 of them acknowledged the
        # fetch is inside the driver, and it stays there until the cancel ends it. (A cancel
        # that came before the fetch would close the cursor instead, through unixODBC.)
        held = 200
        sql = "SELECT id FROM big ORDER BY id"
        server = self.start_own_server(batch_rows=1, hold_query=(held, sql))
        specs = [_fixed(ctypes.c_longlong, api.SQL_C_SBIGINT)]
        with api.Connection(self.dm, connection_string(server.port)) as conn, \
                conn.statement() as stmt:
            binding = Binding(stmt, specs, BIG_ROWS, False)
            stmt.exec_direct(sql)
            cancelled = []

            def cancel_once_held():
                try:
                    server.wait_for_query_held(sql)
                finally:
                    # Even when the hold was never seen: the fetch must end for the test to.
                    cancelled.append(stmt.cancel())

            canceller = threading.Thread(target=cancel_once_held)
            canceller.start()
            try:
                with self.assertRaises(api.OdbcError) as caught:
                    binding.fetch_all()
            finally:
                canceller.join()
            self.assertEqual(cancelled, [api.SQL_SUCCESS])
            self.assertEqual(caught.exception.state, "HY008")
            self.assertLess(binding.fetched.value, BIG_ROWS)
        with api.Connection(self.dm, connection_string(server.port)) as conn:
            self.assertEqual(conn.execute("SELECT n FROM numbers WHERE n = 3"), [("3",)])

    def test_asynchronous_execution_polled_to_completion(self):
        sql = "SELECT n, label FROM numbers ORDER BY n"
        expected = [(str(n), label) for n, label in self.oracle.rows(sql)]
        with self.connect() as conn, conn.statement() as stmt:
            stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
            polls = 0
            while stmt.exec_direct(sql, (api.SQL_STILL_EXECUTING,)) == api.SQL_STILL_EXECUTING:
                polls += 1
                time.sleep(0.001)
            rows = []
            columns = stmt.num_cols()
            while True:
                rc = stmt.check("SQLFetch", stmt.lib.SQLFetch(stmt.handle),
                                (api.SQL_NO_DATA, api.SQL_STILL_EXECUTING))
                if rc == api.SQL_STILL_EXECUTING:
                    continue
                if rc == api.SQL_NO_DATA:
                    break
                rows.append(tuple(stmt.get_text(c) for c in range(1, columns + 1)))
            self.assertEqual(rows, expected)

    @staticmethod
    def execute_asynchronously(stmt, sql):
        while stmt.exec_direct(sql, (api.SQL_STILL_EXECUTING,)) == api.SQL_STILL_EXECUTING:
            time.sleep(0.001)

    @staticmethod
    def fetch_asynchronously(stmt, columns, is_end_held=lambda: True):
        """Fetches to the end, polling each fetch that answers SQL_STILL_EXECUTING: the rows, how
        many fetches did, and how many of those came once is_end_held() (asked before each
        fetch until it says yes) had said that the driver holds the end."""
        rows, deferred, deferred_after_end, end_held = [], 0, 0, False
        while True:
            end_held = end_held or is_end_held()
            rc = stmt.check("SQLFetch", stmt.lib.SQLFetch(stmt.handle),
                            (api.SQL_NO_DATA, api.SQL_STILL_EXECUTING))
            if rc == api.SQL_STILL_EXECUTING:
                deferred += 1
                deferred_after_end += end_held
                while rc == api.SQL_STILL_EXECUTING:
                    time.sleep(0.0005)
                    rc = stmt.check("SQLFetch", stmt.lib.SQLFetch(stmt.handle),
                                    (api.SQL_NO_DATA, api.SQL_STILL_EXECUTING))
            if rc == api.SQL_NO_DATA:
                return rows, deferred, deferred_after_end
            rows.append(tuple(stmt.get_text(c) for c in range(1, columns + 1)))

    def test_asynchronous_fetch_of_buffered_rows_answers_at_once(self):
        # Rows already in the driver need no worker: only a fetch that waits for the next
        # batch may answer SQL_STILL_EXECUTING, and none once the driver holds the end, which
        # is then answered at once. So the cursor closes and the statement runs again (unixODBC
        # 2.3.11 refuses both with HY010 after an SQL_NO_DATA that followed
        # SQL_STILL_EXECUTING). The values are those read synchronously.
        batch_rows = 500
        server = self.start_own_server(batch_rows=batch_rows, report_query_ends=True)
        sql = "SELECT id, x, s, d FROM big ORDER BY id"
        expected = [tuple(None if v is None else str(v) for v in row)
                    for row in self.oracle.rows(sql)]
        with api.Connection(self.dm, connection_string(server.port)) as conn, \
                conn.statement() as stmt:
            stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
            for run in (1, 2):
                self.execute_asynchronously(stmt, sql)

                def is_end_held():
                    # The answer to a request sent once the server has sent the end comes
                    # after the end on the connection.
                    if server.ended_count(sql) < run:
                        return False
                    self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    return True

                rows, deferred, deferred_after_end = self.fetch_asynchronously(stmt, 4,
                                                                               is_end_held)
                self.assertEqual(rows, expected)
                self.assertLessEqual(deferred, BIG_ROWS // batch_rows + 1)
                self.assertEqual(deferred_after_end, 0)
                stmt.close_cursor()

    def test_asynchronous_fetches_of_a_result_held_whole_answer_at_once(self):
        # Once the driver holds a result and its end, no fetch needs a worker, the end
        # included, and the statement runs again. An empty result ends at its execution.
        server = self.start_own_server(report_query_ends=True)
        sql = "SELECT n, label FROM numbers ORDER BY n"
        expected = [(str(n), label) for n, label in self.oracle.rows(sql)]
        with api.Connection(self.dm, connection_string(server.port)) as conn, \
                conn.statement() as stmt:
            stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
            for run in (1, 2):
                self.execute_asynchronously(stmt, sql)
                server.wait_for_query_end(sql, run)
                # Its answer comes after the end on the connection.
                self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                self.assertEqual(self.fetch_asynchronously(stmt, 2)[:2], (expected, 0))
                stmt.close_cursor()
            self.execute_asynchronously(stmt, sql + " LIMIT 0")
            self.assertEqual(self.fetch_asynchronously(stmt, 2)[:2], ([], 0))
            stmt.close_cursor()

    def test_many_connections_and_statements_from_several_threads(self):
        sql = "SELECT n, square, label FROM numbers ORDER BY n"
        expected = [tuple(None if v is None else str(v) for v in row)
                    for row in self.oracle.rows(sql)]
        failures = []

        def work():
            try:
                with self.connect() as conn:
                    for _ in range(3):
                        with conn.statement() as a, conn.statement() as b:
                            a.exec_direct(sql)
                            b.exec_direct("SELECT id, body FROM texts ORDER BY id")
                            if a.fetch_all_text() != expected:
                                failures.append("numbers differ")
                            b.fetch_all_text()
            except Exception as e:  # reported below, with the thread's failure
                failures.append(repr(e))

        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


    # Settings that change how a connection converts: its own DOUBLE-to-text converter (16
    # digits, where the standard one writes the shortest text that reads back) and INTERVAL
    # columns read as VARCHAR.
    CONVERSION_KEYS = {"UseCustomSqlToCConverter": "1", "CastIntervalToVarchar": "1"}
    CONVERSION_SQL = "SELECT f8, ids FROM all_types ORDER BY id"

    def converted(self, conn):
        """The f8 texts and the concise type of ids of CONVERSION_SQL, through conn."""
        with conn.statement() as stmt:
            stmt.exec_direct(self.CONVERSION_SQL)
            concise = api.SQLLEN()
            stmt.check("SQLColAttribute", self.dm.call(
                "SQLColAttribute", stmt.wide, stmt.handle, 2, SQL_DESC_CONCISE_TYPE, None, 0,
                None, ctypes.cast(ctypes.byref(concise), api.HANDLE)))
            return [row[0] for row in stmt.fetch_all_text()], concise.value

    def expected_conversions(self, own):
        texts = [None if v is None else ("%.16g" % v if own else approx_text(v))
                 for (v,) in self.oracle.rows("SELECT f8 FROM all_types ORDER BY id")]
        # Cast to VARCHAR, an interval may come back as either kind of text.
        return texts, ((SQL_VARCHAR, SQL_WVARCHAR) if own else (SQL_INTERVAL_DAY_TO_SECOND,))

    def test_each_connection_converts_as_its_own_settings_say(self):
        # Open side by side and used in turn: one connection's settings never reach the other,
        # though both convert through the tables every connection shares.
        with api.Connection(self.dm, self.connection_string(**self.CONVERSION_KEYS)) as own, \
                api.Connection(self.dm, self.connection_string()) as standard:
            pairs = [(own, True), (standard, False)]
            for turn, order in enumerate((pairs, pairs[::-1])):
                for conn, is_own in order:
                    with self.subTest(turn=turn, own=is_own):
                        texts, concise = self.converted(conn)
                        expected_texts, expected_types = self.expected_conversions(is_own)
                        self.assertEqual(texts, expected_texts)
                        self.assertIn(concise, expected_types)

    def test_conversions_on_connections_of_both_settings_from_several_threads(self):
        failures = []
        expected = {is_own: self.expected_conversions(is_own) for is_own in (True, False)}

        def work(is_own):
            keys = self.CONVERSION_KEYS if is_own else {}
            expected_texts, expected_types = expected[is_own]
            try:
                with api.Connection(self.dm, self.connection_string(**keys)) as conn:
                    for _ in range(5):
                        texts, concise = self.converted(conn)
                        if texts != expected_texts or concise not in expected_types:
                            failures.append((is_own, texts, concise))
            except Exception as e:  # reported below, with the thread's failure
                failures.append(repr(e))

        threads = [threading.Thread(target=work, args=(i % 2 == 0,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


class OldServerTests(RoadTests, DriverManagerCase):
    """A server too old for metadata calls and server-side prepare: the driver prepares by
    probing and answers catalog functions with INFORMATION_SCHEMA queries."""
    SERVER_VERSION = "1.8.0"


class MetadataQueriesTests(RoadTests, DriverManagerCase):
    """A new server, with catalog functions answered by queries as the connection asks."""
    EXTRA_KEYS = {"AdvancedProperties": "GetMetadataWithQueries=1"}


if __name__ == "__main__":
    unittest.main()
