"""Time-outs as the application asks for them, through pyodbc over unixODBC: the connect against
listeners that never answer (and a ZooKeeper that is silent or gone) ends at HandshakeTimeout or
the login time-out, whichever is smaller; SQL_ATTR_QUERY_TIMEOUT ends a query that never
answers; one connection's QueryTimeout never reaches another connection of the process; and the
calls after a lost link name the cause the connection kept.

Independent waits run side by side. A call that must end within its time-out is given twice the
time-out and a second; pyodbc tries SQLDriverConnectW and then SQLDriverConnect, so a failed
connect through it is two calls of the driver, each bounded on its own."""
import concurrent.futures
import os
import socket
import subprocess
import sys
import textwrap
import time
import unittest

from e2e_support import E2ETestCase, connection_string, free_closed_port

import pyodbc

STALL = "SELECT 'never answered'"


class SilentListener:
    """Listens, so the kernel completes TCP connections, but never accepts one."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


class FullListenQueue(SilentListener):
    """A listener whose queue is full: a further connection request is never answered."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(0)
        self.port = self.socket.getsockname()[1]
        self.fillers = []
        for _ in range(4):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(filler)
        time.sleep(0.1)

    def close(self):
        for filler in self.fillers:
            filler.close()
        super().close()


def timed(call):
    """The exception call raised (None when it returned) and the seconds it took."""
    start = time.monotonic()
    try:
        call()
        error = None
    except pyodbc.Error as e:
        error = e
    return error, time.monotonic() - start


class ConnectTimeoutTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def test_every_connect_that_is_never_answered_ends_with_hyt00(self):
        silent, full = SilentListener(), FullListenQueue()
        self.addCleanup(silent.close)
        self.addCleanup(full.close)
        zookeeper = {"ConnectionType": "ZooKeeper", "ZKClusterID": "cluster"}
        # name, connection keys, login time-out
        cases = [
            ("handshake never answered", connection_string(
                silent.port, AdvancedProperties="HandshakeTimeout=1"), 0),
            ("connect request never answered", connection_string(
                full.port, AdvancedProperties="HandshakeTimeout=1"), 0),
            ("login time-out smaller", connection_string(
                silent.port, AdvancedProperties="HandshakeTimeout=30"), 1),
            ("handshake time-out smaller", connection_string(
                silent.port, AdvancedProperties="HandshakeTimeout=1"), 30),
            ("zookeeper silent", connection_string(
                0, ZKQuorum=f"127.0.0.1:{silent.port}", AdvancedProperties="HandshakeTimeout=1",
                **zookeeper), 0),
            ("zookeeper gone", connection_string(
                0, ZKQuorum=f"127.0.0.1:{free_closed_port()}",
                AdvancedProperties="HandshakeTimeout=1", **zookeeper), 0),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            outcomes = [pool.submit(timed, lambda text=text, login=login:
                                    pyodbc.connect(text, timeout=login))
                        for _, text, login in cases]
            for (name, _, _), outcome in zip(cases, outcomes):
                error, took = outcome.result()
                with self.subTest(name):
                    self.assertIsNotNone(error, "the connect succeeded")
                    self.assertEqual(error.args[0], "HYT00", error)
                    self.assertIn("within the connect time-out of 1 seconds", str(error))
                    # Two calls of the driver (see above), each given twice its time and a second.
                    self.assertLess(took, 2 * 3)


class StatementTimeoutTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def setUp(self):
        super().setUp()
        self.stalling = self.start_own_server(stall_queries=[STALL])

    def connect(self, query_timeout, statement_timeout=0):
        conn = pyodbc.connect(
            connection_string(self.stalling.port,
                              AdvancedProperties=f"QueryTimeout={query_timeout}"),
            autocommit=True)
        conn.timeout = statement_timeout  # SQL_ATTR_QUERY_TIMEOUT of the cursors made from now
        return conn

    def test_query_time_out_ends_a_query_that_never_answers_and_the_statement_goes_on(self):
        with self.connect(query_timeout=0, statement_timeout=1) as conn:
            cursor = conn.cursor()
            error, took = timed(lambda: cursor.execute(STALL))
            self.assertIsNotNone(error, "the query returned")
            self.assertEqual(error.args[0], "HYT00", error)
            self.assertIn("time-out of 1 seconds", str(error))
            self.assertLess(took, 3)
            rows = cursor.execute("SELECT n, label FROM numbers WHERE n <= 3 ORDER BY n").fetchall()
            self.assertEqual([tuple(r) for r in rows],
                             self.oracle.rows("SELECT n, label FROM numbers WHERE n <= 3 "
                                              "ORDER BY n"))

    def test_one_connections_query_timeout_never_reaches_another(self):
        # Connected one after the other: a process-wide setting would be the second's for both.
        short = self.connect(query_timeout=1)
        self.addCleanup(short.close)
        patient = self.connect(query_timeout=0, statement_timeout=3)
        self.addCleanup(patient.close)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            short_run = pool.submit(timed, lambda: short.cursor().execute(STALL))
            long_run = pool.submit(timed, lambda: patient.cursor().execute(STALL))
            (short_error, short_took), (long_error, long_took) = \
                short_run.result(), long_run.result()
        self.assertIn("time-out of 1 seconds", str(short_error))
        self.assertLess(short_took, 3)
        self.assertIn("time-out of 3 seconds", str(long_error))
        self.assertGreater(long_took, 2)
        self.assertLess(long_took, 7)
        # The statement's own time-out cancelled the query and left the connection serving.
        self.assertEqual(patient.cursor().execute("SELECT 1").fetchone()[0], 1)

    def test_query_timeout_entry_holds_under_a_turkish_locale(self):
        """A plain pyodbc program under LANG=tr_TR.UTF-8 (Python sets LC_CTYPE from it by
        itself), its entry written in capitals, whose I the locale does not fold to i. pyodbc
        matches its own keyword arguments through the C library's toupper, so that it misses
        autocommit=True there: IgnoreTransactions lets its request for autocommit off pass."""
        locpath = os.environ.get("RAZIV_E2E_TURKISH_LOCPATH")
        if not locpath:
            self.skipTest("no tr_TR.UTF-8 locale compiled (localedef missing)")
        program = textwrap.dedent(f"""
            import ctypes, locale, time, pyodbc
            assert locale.setlocale(locale.LC_CTYPE) == "tr_TR.UTF-8", locale.setlocale(locale.LC_CTYPE)
            assert ctypes.CDLL(None).toupper(ord("i")) == ord("i"), "I and i fold together"
            conn = pyodbc.connect({connection_string(self.stalling.port, IgnoreTransactions="1",
                                                     AdvancedProperties="QUERYTIMEOUT=1")!r})
            start = time.monotonic()
            try:
                conn.cursor().execute({STALL!r})
                print("answered")
            except pyodbc.Error as e:
                print(e.args[0], round(time.monotonic() - start, 1))
            """)
        env = {k: v for k, v in os.environ.items()
               if k not in ("LC_ALL", "LC_CTYPE", "LC_MESSAGES")}
        env.update(LANG="tr_TR.UTF-8", LOCPATH=locpath)
        run = subprocess.run([sys.executable, "-c", program], env=env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        state, took = run.stdout.split()
        self.assertEqual(state, "HYT00", run.stdout)
        self.assertLess(float(took), 3)



class LostLinkTests(E2ETestCase):
    """Every call after a lost link names the cause the connection kept: the server's close, or
    the QueryTimeout that made the driver end the link; never the write that fails on the
    socket the driver shut down itself ("Broken pipe")."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.unixodbc_env())

    def assert_later_calls_name(self, conn, cause):
        cursor = conn.cursor()
        for sql in ("SELECT n FROM numbers WHERE n = 7", "SELECT label FROM numbers"):
            with self.assertRaises(pyodbc.Error) as raised:
                cursor.execute(sql)
            text = str(raised.exception)
            self.assertEqual(raised.exception.args[0], "08S01", text)
            self.assertIn(cause, text)
            self.assertNotIn("Broken pipe", text)

    def test_the_servers_close(self):
        server = self.start_own_server(close_at=[3])  # RUN_QUERY
        with pyodbc.connect(connection_string(server.port), autocommit=True) as conn:
            with self.assertRaises(pyodbc.Error) as raised:
                conn.cursor().execute("SELECT n FROM numbers")
            self.assertIn("The server closed the connection.", str(raised.exception))
            self.assert_later_calls_name(conn, "The server closed the connection.")

    def test_the_query_timeout_that_ended_the_link(self):
        server = self.start_own_server(stall_queries=[STALL])
        with pyodbc.connect(connection_string(server.port, AdvancedProperties="QueryTimeout=1"),
                            autocommit=True) as conn:
            with self.assertRaises(pyodbc.Error):
                conn.cursor().execute(STALL)
            self.assert_later_calls_name(conn, "Timed out waiting for server to respond.")

if __name__ == "__main__":
    unittest.main()
