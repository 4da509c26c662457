"""Statements run exactly as the application asks: preparing changes nothing on the server, each
execution runs the statement once, and a statement with parameter markers (which the driver does
not support) is refused before it reaches the server instead of running with NULLs. Through the
C API of the driver manager chosen by RAZIV_E2E_DM, and through pyodbc over unixODBC; SQLite
running the same statements is the oracle."""
import itertools
import os
import re
import unittest

import odbc_api as api
from e2e_support import SOURCE, E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PARAMETERS_REFUSED = "HYC00"


def catalogue_prefix(key):
    """The fixed text before the first parameter of a message of the driver's catalogue."""
    for xml in (SOURCE / "messages" / "en-US").glob("*.xml"):
        match = re.search(rf'Key="{key}"[^>]*>([^<%]*)', xml.read_text(encoding="utf-8"))
        if match:
            return match.group(1).replace("&apos;", "'")
    raise KeyError(key)


_tables = itertools.count()


class StatementCase(E2ETestCase):
    """A fresh table per test, created on the server and in the oracle alike."""

    def new_table(self, rows=()):
        name = f"st_{DM_NAME}_{next(_tables)}"
        self.run_both(f"CREATE TABLE {name} (a INT, b VARCHAR(20))")
        for row in rows:
            self.run_both(f"INSERT INTO {name} VALUES ({row[0]}, '{row[1]}')")
        return name

    def run_both(self, sql):
        self.server_direct(sql)
        self.oracle.db.execute(sql)

    def assert_same_rows(self, table):
        sql = f"SELECT a, b FROM {table} ORDER BY a, b"
        self.assertEqual(self.server_rows(sql),
                         [tuple(None if v is None else str(v) for v in row)
                          for row in self.oracle.rows(sql)])


class CApiStatementTests(StatementCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dm = api.DriverManager(DM_NAME)
        os.environ.update(cls.ini.env(DM_NAME))

    def connect(self, wide=True):
        return api.Connection(self.dm, self.connection_string(), wide)

    def server_direct(self, sql):
        with self.connect() as conn, conn.statement() as stmt:
            stmt.exec_direct(sql)

    def server_rows(self, sql):
        with self.connect() as conn:
            return conn.execute(sql)

    def test_prepare_changes_nothing_and_each_execute_runs_once(self):
        # (statement, calls on the prepared statement, the oracle's statements to match)
        cases = [
            ("INSERT INTO {t} VALUES (7, 'x')", [], []),
            ("INSERT INTO {t} VALUES (7, 'x')", ["execute"], ["INSERT INTO {t} VALUES (7, 'x')"]),
            ("INSERT INTO {t} VALUES (7, 'x')", ["execute", "execute"],
             ["INSERT INTO {t} VALUES (7, 'x')"] * 2),
            # Describing before the execution runs nothing more.
            ("INSERT INTO {t} VALUES (7, 'x')", ["num_cols", "num_cols", "execute"],
             ["INSERT INTO {t} VALUES (7, 'x')"]),
            ("UPDATE {t} SET b = 'changed'", ["num_cols"], []),
            ("UPDATE {t} SET a = a + 1", ["execute", "execute"], ["UPDATE {t} SET a = a + 1"] * 2),
            ("DELETE FROM {t} WHERE a = 1", [], []),
            ("DELETE FROM {t} WHERE a = 1", ["execute"], ["DELETE FROM {t} WHERE a = 1"]),
        ]
        for wide in (True, False):
            for sql, calls, oracle_sql in cases:
                with self.subTest(sql=sql, calls=calls, wide=wide):
                    table = self.new_table([(1, "one"), (2, "two")])
                    with self.connect(wide) as conn, conn.statement() as stmt:
                        stmt.prepare(sql.format(t=table))
                        for call in calls:
                            if call == "num_cols":
                                # Not a query: no columns until it has run.
                                self.assertEqual(stmt.num_cols(), 0)
                            else:
                                stmt.execute()
                                stmt.lib.SQLFreeStmt(stmt.handle, api.SQL_CLOSE)
                    for statement in oracle_sql:
                        self.oracle.db.execute(statement.format(t=table))
                    self.assert_same_rows(table)

    def test_prepared_query_still_described_before_execution(self):
        table = self.new_table([(1, "one")])
        with self.connect() as conn, conn.statement() as stmt:
            stmt.prepare(f"SELECT a, b FROM {table}")
            self.assertEqual(stmt.num_cols(), 2)
            stmt.execute()
            self.assertEqual(stmt.fetch_all_text(), [("1", "one")])

    def assert_refused(self, error):
        self.assertEqual(error.state, PARAMETERS_REFUSED, error)
        self.assertIn(catalogue_prefix("DRParametersNotSupported"), error.message)

    def test_parameter_markers_are_refused_before_reaching_the_server(self):
        statements = [
            ("INSERT INTO {t} VALUES (?, 'x')", 1),
            ("INSERT INTO {t} (a, b) VALUES (?, ?)", 2),
            ("UPDATE {t} SET a = ? WHERE a = 1", 1),
            ("DELETE FROM {t} WHERE a = ?", 1),
            ("SELECT a, b FROM {t} WHERE a = ?", 1),
            ("SELECT a FROM {t} WHERE b = '?' OR a = ? -- ?", 1),
        ]
        for wide in (True, False):
            for (sql, markers), how in itertools.product(
                    statements, ("direct", "prepare unbound", "prepare bound")):
                with self.subTest(sql=sql, how=how, wide=wide):
                    table = self.new_table([(1, "one"), (2, "two")])
                    text = sql.format(t=table)
                    with self.connect(wide) as conn, conn.statement() as stmt:
                        with self.assertRaises(api.OdbcError) as raised:
                            if how == "direct":
                                stmt.exec_direct(text)
                            else:
                                stmt.prepare(text)
                                # The count lets an application see the markers before it binds.
                                self.assertEqual(stmt.num_params(), markers)
                                self.assertEqual(stmt.num_cols(), 0)
                                if how == "prepare bound":
                                    for number in range(1, markers + 1):
                                        stmt.bind_int_parameter(number, 7)
                                stmt.execute()
                        self.assert_refused(raised.exception)
                    self.assert_same_rows(table)

    def test_describing_a_counted_marker_fails_as_executing_does(self):
        table = self.new_table([(1, "one")])
        for wide in (True, False):
            with self.subTest(wide=wide), self.connect(wide) as conn, conn.statement() as stmt:
                stmt.prepare(f"UPDATE {table} SET a = ? WHERE b = ?")
                self.assertEqual(stmt.num_params(), 2)
                with self.assertRaises(api.OdbcError) as executed:
                    stmt.execute()
                refusal = executed.exception
                self.assert_refused(refusal)
                # Parameter 0 is refused by some driver managers themselves (iODBC: S1093).
                for number, state in ((1, PARAMETERS_REFUSED), (2, PARAMETERS_REFUSED),
                                      (3, "07009")):
                    with self.assertRaises(api.OdbcError) as described:
                        stmt.describe_param(number)
                    error = described.exception
                    self.assertEqual((error.rc, error.state), (api.SQL_ERROR, state), number)
                    if state == PARAMETERS_REFUSED:
                        self.assertEqual((error.native, error.message),
                                         (refusal.native, refusal.message))
        self.assert_same_rows(table)

    def test_question_marks_that_are_no_markers_still_run(self):
        table = self.new_table([(1, "one")])
        statements = [
            "INSERT INTO {t} VALUES (2, 'what?')",
            "INSERT INTO {t} VALUES (3, 'it''s ?')",
            "INSERT INTO {t} (`a`, \"b\") VALUES (4, '??')",
            "INSERT INTO {t} VALUES (5, 'x') -- no ? here",
            "INSERT INTO {t} /* ? */ VALUES (6, 'y')",
            "UPDATE {t} SET b = '?' WHERE a = 1",
        ]
        for statement in statements:
            with self.subTest(statement=statement):
                text = statement.format(t=table)
                with self.connect() as conn, conn.statement() as stmt:
                    stmt.prepare(text)
                    self.assertEqual(stmt.num_params(), 0)
                    stmt.execute()
                self.oracle.db.execute(text)
        self.assert_same_rows(table)
        with self.connect() as conn:
            self.assertEqual(conn.execute(f"SELECT b FROM {table} WHERE b LIKE '%?%' ORDER BY a"),
                             [("?",), ("what?",), ("it's ?",), ("??",)])


@unittest.skipUnless(DM_NAME == "unixodbc", "pyodbc is built for unixODBC")
class PyodbcStatementTests(StatementCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def connect(self):
        import pyodbc
        return pyodbc.connect(self.connection_string(), autocommit=True, timeout=10)

    def server_direct(self, sql):
        with self.connect() as conn:
            conn.cursor().execute(sql)

    def server_rows(self, sql):
        with self.connect() as conn:
            return [tuple(None if v is None else str(v) for v in row)
                    for row in conn.cursor().execute(sql).fetchall()]

    def test_parameterised_statements_fail_and_write_nothing(self):
        import pyodbc
        statements = [
            ("INSERT INTO {t} VALUES (?, ?)", (7, "seven")),
            ("UPDATE {t} SET b = ? WHERE a = ?", ("changed", 1)),
            ("SELECT a, b FROM {t} WHERE a = ?", (1,)),
        ]
        for sql, values in statements:
            with self.subTest(sql=sql):
                table = self.new_table([(1, "one")])
                with self.connect() as conn:
                    with self.assertRaises(pyodbc.Error) as raised:
                        conn.cursor().execute(sql.format(t=table), *values)
                    self.assertEqual(raised.exception.args[0], PARAMETERS_REFUSED,
                                     raised.exception)
                    self.assertIn(catalogue_prefix("DRParametersNotSupported"),
                                  raised.exception.args[1])
                self.assert_same_rows(table)

    def test_values_in_the_text_run_once(self):
        table = self.new_table()
        with self.connect() as conn:
            cursor = conn.cursor()
            cursor.execute(f"INSERT INTO {table} VALUES (7, 'seven?')")
            cursor.execute(f"INSERT INTO {table} VALUES (8, 'eight')")
        self.oracle.db.execute(f"INSERT INTO {table} VALUES (7, 'seven?')")
        self.oracle.db.execute(f"INSERT INTO {table} VALUES (8, 'eight')")
        self.assert_same_rows(table)


if __name__ == "__main__":
    unittest.main()
