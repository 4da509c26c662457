"""Transactions, which Raziv's protocol does not carry: whatever the server's metadata says, the
driver reports SQL_TC_NONE and refuses autocommit off (HYC00), unless the application opted into
pretending (IgnoreTransactions, EnableSimulatedTransactions); a rollback then succeeds and undoes
nothing. Through the C API of RAZIV_E2E_DM (unixODBC or iODBC) and, over unixODBC, pyodbc; the
table after INSERT and rollback is checked against SQLite running the same statements as the
server does, each committed on its own."""
import itertools
import os
import unittest

import odbc_api as api
from e2e_support import E2ETestCase, TestServer, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

# What the application opted into: its connection keys, the SQL_TXN_CAPABLE reported, the
# SQLSTATE with which autocommit off is refused (None: accepted) and the autocommit mode read back
# after asking for it to be off.
SETTINGS = {
    "defaults": ({}, api.SQL_TC_NONE, "HYC00", api.SQL_AUTOCOMMIT_ON),
    # Accepted without effect: autocommit stays on.
    "IgnoreTransactions": ({"IgnoreTransactions": "1"}, api.SQL_TC_NONE, None,
                           api.SQL_AUTOCOMMIT_ON),
    "EnableSimulatedTransactions": ({"AdvancedProperties": "EnableSimulatedTransactions=1"},
                                    api.SQL_TC_ALL, None, api.SQL_AUTOCOMMIT_OFF),
}
SERVERS = ("says no", "claims transactions")


class TransactionCase(E2ETestCase):
    """Two servers on the same data: the class's, whose metadata says no transaction support as
    a Raziv server's does, and one that claims it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.folder / "claiming"
        folder.mkdir()
        cls.claiming = TestServer(folder, cls.script, claim_transactions=True)
        # The oracle commits each statement on its own, as the server does.
        cls.oracle.db.isolation_level = None

    @classmethod
    def tearDownClass(cls):
        cls.claiming.stop()
        super().tearDownClass()

    def port(self, server):
        return self.claiming.port if server == "claims transactions" else self.server.port

    def cases(self, prefix):
        """(setting, server, a table name of its own) for every pair."""
        for number, (setting, server) in enumerate(itertools.product(SETTINGS, SERVERS)):
            yield setting, server, f"{prefix}_{number}"

    def oracle_rows(self, table):
        """The rows SQLite holds after the same statements and a rollback with nothing open."""
        self.oracle.db.execute(f"CREATE TABLE {table} (id INT, note VARCHAR(20))")
        self.oracle.db.execute(f"INSERT INTO {table} VALUES (1, 'kept')")
        self.oracle.db.rollback()
        return [(str(i), note) for i, note in
                self.oracle.rows(f"SELECT id, note FROM {table} ORDER BY id")]


class CApiTransactionTests(TransactionCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    @staticmethod
    def run_sql(conn, sql):
        with conn.statement() as stmt:
            stmt.exec_direct(sql)

    def test_capability_autocommit_off_and_rollback(self):
        for setting, server, table in self.cases(f"capi_{DM_NAME}"):
            keys, capable, refusal, autocommit = SETTINGS[setting]
            with self.subTest(setting=setting, server=server):
                text = connection_string(self.port(server), **keys)
                with api.Connection(self.dm, text) as conn:
                    self.assertEqual(conn.get_info_number(api.SQL_TXN_CAPABLE, 2), capable)
                    self.assertEqual(conn.get_info_number(api.SQL_DEFAULT_TXN_ISOLATION, 4), 0)
                    self.run_sql(conn, f"CREATE TABLE {table} (id INT, note VARCHAR(20))")
                    if refusal:
                        with self.assertRaises(api.OdbcError) as caught:
                            conn.set_attr(api.SQL_ATTR_AUTOCOMMIT, api.SQL_AUTOCOMMIT_OFF)
                        self.assertEqual(caught.exception.state, refusal)
                    else:
                        conn.set_attr(api.SQL_ATTR_AUTOCOMMIT, api.SQL_AUTOCOMMIT_OFF)
                    self.assertEqual(conn.get_attr(api.SQL_ATTR_AUTOCOMMIT), autocommit)
                    self.run_sql(conn, f"INSERT INTO {table} VALUES (1, 'kept')")
                    self.assertEqual(conn.end_tran(api.SQL_ROLLBACK), api.SQL_SUCCESS)
                    # Nothing is left open: the connection closes.
                    self.assertEqual(conn.dm.lib.SQLDisconnect(conn.dbc), api.SQL_SUCCESS)
                with api.Connection(self.dm, text) as other:
                    self.assertEqual(other.execute(f"SELECT id, note FROM {table} ORDER BY id"),
                                     self.oracle_rows(table))


@unittest.skipUnless(DM_NAME == "unixodbc", "pyodbc loads unixODBC")
class PyodbcTransactionTests(TransactionCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def test_default_connect_autocommit_off_and_rollback(self):
        import pyodbc
        for setting, server, table in self.cases("pyodbc"):
            keys, capable, refusal, _ = SETTINGS[setting]
            with self.subTest(setting=setting, server=server):
                text = connection_string(self.port(server), **keys)
                if refusal:
                    # pyodbc turns autocommit off as it connects unless told not to.
                    with self.assertRaises(pyodbc.Error) as caught:
                        pyodbc.connect(text)
                    self.assertEqual(caught.exception.args[0], refusal)
                conn = pyodbc.connect(text, autocommit=bool(refusal))
                try:
                    self.assertEqual(conn.getinfo(pyodbc.SQL_TXN_CAPABLE), capable)
                    cursor = conn.cursor()
                    cursor.execute(f"CREATE TABLE {table} (id INT, note VARCHAR(20))")
                    cursor.execute(f"INSERT INTO {table} VALUES (1, 'kept')")
                    conn.rollback()
                finally:
                    conn.close()
                with pyodbc.connect(text, autocommit=True) as other:
                    rows = other.cursor().execute(
                        f"SELECT id, note FROM {table} ORDER BY id").fetchall()
                    self.assertEqual([(str(i), note) for i, note in rows],
                                     self.oracle_rows(table))


if __name__ == "__main__":
    unittest.main()
