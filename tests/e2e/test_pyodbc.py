"""The driver from Python through pyodbc (over unixODBC), against SQLite reading the same data
script."""
import os
import time
import unittest

from e2e_support import BIG_ROWS, DSN, E2ETestCase, connection_string, free_closed_port

import pyodbc

# pyodbc has no Python type for the SQL interval types.
NO_INTERVALS = ["id", "tiny", "small", "int_col", "big", "f4", "f8", "dec9", "dec18", "dec28",
                "dec38", "name", "bin", "flag", "d", "t", "ts"]


class PyodbcTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def connect(self):
        return pyodbc.connect(self.connection_string(), autocommit=True, timeout=10)

    def test_connect_by_dsn_and_dsnless_and_fetchall_non_bmp_text(self):
        expected = [(i, body) for i, body, _ in self.oracle.expected("texts")]
        for text in (f"DSN={DSN}", self.connection_string()):
            with self.subTest(connection=text), pyodbc.connect(text, autocommit=True) as conn:
                rows = conn.cursor().execute("SELECT id, body FROM texts ORDER BY id").fetchall()
                self.assertEqual([tuple(r) for r in rows], expected)

    def test_every_type_and_fetchmany_over_many_batches(self):
        with self.connect() as conn:
            cursor = conn.cursor()
            cursor.execute(f"SELECT {', '.join(NO_INTERVALS)} FROM all_types ORDER BY id")
            self.assertEqual([tuple(r) for r in cursor.fetchall()],
                             self.oracle.expected("all_types", NO_INTERVALS))
            cursor.execute("SELECT id, x, s, d FROM big ORDER BY id")
            rows = []
            while True:
                chunk = cursor.fetchmany(777)
                if not chunk:
                    break
                rows += [tuple(r) for r in chunk]
            self.assertEqual(len(rows), BIG_ROWS)
            self.assertEqual(rows, self.oracle.expected("big"))

    def test_same_statement_executed_twice(self):
        sql = "SELECT n, square, label, half, even FROM numbers WHERE n > 240 ORDER BY n"
        expected = self.oracle.expected("numbers", ["n", "square", "label", "half", "even"],
                                        order_by="n", where="WHERE n > 240")
        with self.connect() as conn:
            cursor = conn.cursor()
            for _ in range(2):
                self.assertEqual([tuple(r) for r in cursor.execute(sql).fetchall()], expected)

    def test_tables_and_columns(self):
        with self.connect() as conn:
            cursor = conn.cursor()
            names = {row.table_name for row in cursor.tables(tableType="TABLE")}
            self.assertLessEqual(self.oracle.table_names(), names)
            columns = [row.column_name for row in cursor.columns(table="numbers")]
            self.assertEqual(columns, [n for n, _ in self.oracle.declared_types("numbers")])

    def test_sql_error_keeps_the_connection_usable(self):
        with self.connect() as conn:
            cursor = conn.cursor()
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute("SELECT no_such_column FROM numbers")
            self.assertEqual(caught.exception.args[0], "HY000")
            self.assertIn("no_such_column", caught.exception.args[1])
            self.assertEqual(cursor.execute("SELECT COUNT(*) FROM numbers").fetchone()[0], 250)

    def test_closed_port_gives_08001_and_dying_server_08S01(self):
        started = time.monotonic()
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(connection_string(free_closed_port()))
        self.assertEqual(caught.exception.args[0], "08001")
        self.assertLess(time.monotonic() - started, 5)

        server = self.start_own_server(batch_rows=10)
        with pyodbc.connect(connection_string(server.port), autocommit=True) as conn:
            cursor = conn.cursor().execute("SELECT id, s FROM big ORDER BY id")
            self.assertEqual(len(cursor.fetchmany(5)), 5)
            server.kill()
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.fetchall()
            self.assertEqual(caught.exception.args[0], "08S01")


if __name__ == "__main__":
    unittest.main()
