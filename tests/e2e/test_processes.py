"""The driver in forking programs and in pools that keep connections, through a real driver
manager: a child forked while another thread of the parent receives results connects and
queries while the parent's connections go on; a child that uses or frees a connection it
inherited (plain or TLS) gets an error at once and leaves the connection to the parent; and one
failed call that finds the connection lost makes SQL_ATTR_CONNECTION_DEAD read SQL_CD_TRUE at
once, while a failure the connection survives leaves it alive. A program the application starts
after connecting inherits none of the driver's connections, and files planted in the folder the
application runs in (a settings file naming a library, a FIFO) steer and hold nothing."""
import errno
import os
import pathlib
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import odbc_api as api
from e2e_support import (BIG_ROWS, DRIVER, DRIVER_NAME, DSN, E2ETestCase, TestServer,
                          connection_string)
from test_tls import make_certificates

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, SQL_CD_FALSE = 1209, 1, 0
# Children forked one after another while the parent's fetch runs, each at another moment of it.
FORKS = 12
# A child still running after this long hung; its alarm ends it.
CHILD_LIMIT_SECONDS = 30
PROBE = "SELECT n FROM numbers WHERE n = 7"
# A library whose loading leaves a mark in the file RAZIV_E2E_PLANTED_MARK names.
PLANTED_LIBRARY = os.environ.get("RAZIV_E2E_PLANTED_LIBRARY")
SETTINGS_FILE_NAME = "quarn.korvathen.ini"
# A program that loads and unloads a plugin with per-thread data while its other threads, each
# new, make their first calls and connect; and the plugin.
CHURN_PROGRAM = os.environ.get("RAZIV_E2E_THREAD_DATA_CHURN")
TLS_PLUGIN = os.environ.get("RAZIV_E2E_TLS_PLUGIN")
CHURN_SECONDS = 4
# A program whose plugin's constructor or destructor waits, at most 10 s, for driver work on
# another thread; and the plugin.
LOADER_WAITS_PROGRAM = os.environ.get("RAZIV_E2E_LOADER_WAITS")
WAITING_LIBRARY = os.environ.get("RAZIV_E2E_WAITING_LIBRARY")
# Far above the work's own time, far below the plugin's wait: a call that waits for the loader
# takes the whole wait.
LOADER_WAIT_BOUND_SECONDS = 2.0
# A program that connects by DSN through the named driver manager and prints the probe's rows.
CONNECTING_PROGRAM = """
import sys
import odbc_api as api
with api.Connection(api.DriverManager(sys.argv[1]), sys.argv[2]) as conn:
    print(conn.execute(sys.argv[3]))
"""

# A fresh process that connects, then meets a shortage at its first query: its address space is
# limited to its size, every block its allocator has free is taken but the given spare bytes,
# and the query runs. With all given back and the limit lifted it queries five times: three
# times on that connection and twice on a second one (with an environment of its own). Prints
# one line for each query.
SHORTAGE_PROGRAM = """
import resource
import sys
import odbc_api as api
from memory_hold import MemoryHold
dm, text, spare, probe = api.DriverManager(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
with api.Connection(dm, text) as conn:
    hold, first = MemoryHold(), "no report"
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    resource.setrlimit(resource.RLIMIT_AS, (size, hard))
    try:
        hold.take_all_but(spare)
        try:
            first = str(conn.execute(probe))
        except api.OdbcError as error:
            first = f"{error.state} {error.message}"
    except MemoryError:
        first = "MemoryError"
    finally:
        hold.release()
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    print(first)
    for _ in range(3):
        print(conn.execute(probe))
    with api.Connection(dm, text) as other:
        for _ in range(2):
            print(other.execute(probe))
"""


def _in_child(dm, port):
    """The child's whole life: a connection of its own answers, or the exit status says why."""
    signal.alarm(CHILD_LIMIT_SECONDS)  # the default action ends a hung child
    status = 3
    try:
        with api.Connection(dm, connection_string(port)) as conn:
            status = 0 if conn.execute(PROBE) == [("7",)] else 2
    finally:
        os._exit(status)


def _describe(wait_status):
    if os.WIFSIGNALED(wait_status):
        signal_number = os.WTERMSIG(wait_status)
        return "hung" if signal_number == signal.SIGALRM else f"killed by signal {signal_number}"
    return f"exit {os.WEXITSTATUS(wait_status)}"


class ProcessTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def connect(self, port=None):
        return api.Connection(self.dm, connection_string(port or self.server.port))

    @unittest.skipIf(DM_NAME == "iodbc", "iODBC holds one lock of its own for the length of "
                     "every call: a child forked while another thread is inside one waits on it")
    def test_child_forked_while_a_parent_thread_receives_results_connects_and_queries(self):
        with self.connect() as idle, self.connect() as busy, busy.statement() as stmt:
            stop, counts, errors = threading.Event(), [], []

            # One statement for every query, allocated and freed by the main thread between the
            # forks: the driver manager's own process-wide handle list lock, taken while a handle
            # is allocated or freed, would otherwise be forked held (seen as a child waiting in
            # unixODBC's SQLAllocHandle).
            def receive():
                try:
                    while not stop.is_set():
                        stmt.exec_direct("SELECT id, s FROM big ORDER BY id")
                        rows = 0
                        while stmt.fetch():
                            rows += 1
                        stmt.close_cursor()
                        counts.append(rows)
                except Exception as error:  # reported below, after the children
                    errors.append(error)

            receiver = threading.Thread(target=receive)
            receiver.start()
            outcomes = []
            try:
                for round_number in range(FORKS):
                    time.sleep(0.01 * round_number)
                    pid = os.fork()
                    if pid == 0:
                        _in_child(self.dm, self.server.port)
                    outcomes.append(_describe(os.waitpid(pid, 0)[1]))
            finally:
                stop.set()
                receiver.join()
            self.assertEqual(outcomes, ["exit 0"] * FORKS)
            self.assertEqual(errors, [])
            self.assertTrue(counts)
            self.assertEqual(set(counts), {BIG_ROWS})
            self.assertEqual(idle.execute(PROBE), [("7",)])
            self.assertEqual(busy.execute(PROBE), [("7",)])

    def plain_and_tls_servers(self):
        """(name, connection string) of a plain and a TLS server of this test alone."""
        certificates = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        make_certificates(certificates)
        tls_server = TestServer(tempfile.mkdtemp(dir=self.folder), self.script, batch_rows=10,
                                tls=(certificates / "server.pem", certificates / "server.key"))
        self.addCleanup(tls_server.stop)
        plain_server = self.start_own_server(batch_rows=10)
        return [
            ("plain", connection_string(plain_server.port)),
            ("TLS", connection_string(tls_server.port, Host="localhost", SSL="1",
                                      TrustedCerts=str(certificates / "ca.pem"))),
        ]

    def test_a_program_started_after_connecting_inherits_no_connection(self):
        for name, text in self.plain_and_tls_servers():
            with self.subTest(name), api.Connection(self.dm, text) as conn:
                self.assertEqual(conn.execute(PROBE), [("7",)])
                # Started as C programs start theirs: fork and exec, every descriptor kept that
                # is not close-on-exec. The listing shows the child's own descriptors.
                out = subprocess.run(["ls", "-l", "/proc/self/fd/"], close_fds=False,
                                     capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertNotIn("socket:[", out.stdout)

    def test_files_planted_in_the_current_folder_steer_and_hold_nothing(self):
        if not PLANTED_LIBRARY:
            self.skipTest("RAZIV_E2E_PLANTED_LIBRARY names no library")

        def settings_naming_a_library(folder):
            (folder / "logs").mkdir()
            (folder / SETTINGS_FILE_NAME).write_text(
                f"[Driver]\nODBCInstLib={PLANTED_LIBRARY}\nLogLevel=6\n"
                f"LogPath={folder / 'logs'}\n")

        def fifo(folder):
            os.mkfifo(folder / SETTINGS_FILE_NAME)

        for plant in (settings_naming_a_library, fifo):
            with self.subTest(plant.__name__):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                home = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                plant(folder)
                env = dict(os.environ, HOME=str(home), RAZIV_E2E_PLANTED_MARK=str(folder / "mark"))
                env.pop("QUARNRAZIVINI", None)
                out = subprocess.run([sys.executable, "-c", CONNECTING_PROGRAM, DM_NAME,
                                      f"DSN={DSN}", PROBE], cwd=folder, env=env,
                                     capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                self.assertEqual(out.stdout.strip(), "[('7',)]")
                self.assertFalse((folder / "mark").exists(), "the planted library was loaded")
                logs = folder / "logs"
                self.assertEqual(list(logs.iterdir()) if logs.exists() else [], [])

    def test_a_plugin_unloaded_while_threads_make_first_calls_and_connect_ends_nothing(self):
        """One thread loads and unloads a plugin with per-thread data in a loop while new
        threads make their first calls, connect, query and disconnect, on the driver directly
        and through the driver manager: the program ends normally and every call succeeds."""
        if not CHURN_PROGRAM or not TLS_PLUGIN:
            self.skipTest("RAZIV_E2E_THREAD_DATA_CHURN or RAZIV_E2E_TLS_PLUGIN is not set")
        # The driver by its path, unbraced, as both driver managers read it: under this load
        # unixODBC's own look-up of a registered name has been seen to fail for a whole run,
        # which says nothing of the driver.
        connect = connection_string(self.server.port).replace(
            f"DRIVER={{{DRIVER_NAME}}};", f"DRIVER={DRIVER};", 1)
        for name, library in (("direct", str(DRIVER)),
                              (DM_NAME, api.DriverManager.LIBRARIES[DM_NAME][0])):
            with self.subTest(name):
                out = subprocess.run([CHURN_PROGRAM, library, connect,
                                      TLS_PLUGIN, str(CHURN_SECONDS)], capture_output=True,
                                     text=True, timeout=CHILD_LIMIT_SECONDS)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                self.assertRegex(out.stdout, r"^[1-9][0-9]* sessions, [1-9][0-9]* loads, "
                                             r"0 failures$")

    def test_driver_work_that_a_plugins_constructor_or_destructor_waits_for_is_not_stalled(self):
        """A plugin's constructor or destructor, which runs while the loader's lock is held,
        waits for driver work on another of the application's threads: a statement on a new
        thread, a connect on a new thread and one on a thread that connected before. The work
        ends within the bound, on the driver directly and (a statement) through unixODBC, whose
        own connect loads the driver with the loader's lock. iODBC takes that lock itself for a
        statement too (it looks the driver's functions up), so it is left to the direct
        cases."""
        if not LOADER_WAITS_PROGRAM or not WAITING_LIBRARY:
            self.skipTest("RAZIV_E2E_LOADER_WAITS or RAZIV_E2E_WAITING_LIBRARY is not set")
        connect = connection_string(self.server.port).replace(
            f"DRIVER={{{DRIVER_NAME}}};", f"DRIVER={DRIVER};", 1)
        direct = str(DRIVER)
        manager = api.DriverManager.LIBRARIES[DM_NAME][0]
        # library, work
        cases = [(direct, "statement-on-a-new-thread"), (direct, "connect-on-a-new-thread"),
                 (direct, "connect-on-a-known-thread")]
        if DM_NAME == "unixodbc":
            cases.append((manager, "statement-on-a-new-thread"))
        for library, work in cases:
            for when in ("constructor", "destructor"):
                with self.subTest(library=library, work=work, when=when):
                    out = subprocess.run([LOADER_WAITS_PROGRAM, library, connect,
                                          WAITING_LIBRARY, work, when], capture_output=True,
                                         text=True, timeout=CHILD_LIMIT_SECONDS)
                    self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                    done = re.search(r"done in ([0-9.]+) s$", out.stdout.strip())
                    self.assertIsNotNone(done, out.stdout + out.stderr)
                    self.assertLess(float(done.group(1)), LOADER_WAIT_BOUND_SECONDS, out.stdout)

    def test_blanks_around_the_installer_entries_of_the_settings_file_are_not_part_of_them(self):
        """A DSN connect whose driver manager keeps its installer out of the driver's sight
        loads the one the settings file names, blanks around its entries set aside; when none
        loads, the error names the entries as written, never the program itself."""
        program = os.path.realpath(sys.executable)
        cases = [("libodbcinst.so.2 : /nonexistent.so", None),
                 (" /nonexistent.so :\tlibnothere-quarn.so.9 ",
                  ['"/nonexistent.so"', '"libnothere-quarn.so.9"'])]
        for entries, named in cases:
            with self.subTest(entries=entries):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                settings = folder / SETTINGS_FILE_NAME
                settings.write_text(f"[Driver]\nODBCInstLib = {entries}\n")
                env = dict(os.environ, **self.ini.env(DM_NAME), QUARNRAZIVINI=str(settings))
                out = subprocess.run([sys.executable, "-c", CONNECTING_PROGRAM, DM_NAME,
                                      f"DSN={DSN}", PROBE], env=env, capture_output=True,
                                     text=True, timeout=CHILD_LIMIT_SECONDS)
                if named is None:
                    self.assertEqual(out.returncode, 0, out.stderr)
                    self.assertEqual(out.stdout.strip(), "[('7',)]")
                    continue
                self.assertNotEqual(out.returncode, 0, out.stdout)
                for name in named:
                    self.assertIn(name, out.stderr)
                self.assertNotIn(program, out.stderr)

    def test_a_child_leaves_the_connection_it_inherited_to_the_parent(self):
        for name, text in self.plain_and_tls_servers():
            with self.subTest(name), api.Connection(self.dm, text) as conn:
                stmt = conn.statement()
                # Unread rows at the fork: the server goes on sending while the parent reads.
                stmt.exec_direct("SELECT id, s FROM big ORDER BY id")
                self.assertTrue(stmt.fetch())
                pid = os.fork()
                if pid == 0:
                    signal.alarm(CHILD_LIMIT_SECONDS)
                    status = 4
                    try:
                        try:
                            conn.execute(PROBE)
                            status = 2
                        except api.OdbcError as error:
                            status = 0 if error.state == "08S01" else 3
                        stmt.close()
                        conn.close()
                    finally:
                        os._exit(status)
                self.assertEqual(_describe(os.waitpid(pid, 0)[1]), "exit 0")
                rows = 1
                while stmt.fetch():
                    rows += 1
                stmt.close()
                self.assertEqual(rows, BIG_ROWS)
                self.assertEqual(conn.execute(PROBE), [("7",)])

    def test_one_failure_that_loses_the_connection_marks_it_dead_at_once(self):
        def killed_while_idle(server, conn):
            server.kill()
            with conn.statement() as stmt:
                stmt.exec_direct(PROBE)

        def killed_mid_result(server, conn):
            with conn.statement() as stmt:
                stmt.exec_direct("SELECT id, s FROM big ORDER BY id")
                self.assertTrue(stmt.fetch())
                server.kill()
                while stmt.fetch():
                    pass

        def sql_error(server, conn):
            with conn.statement() as stmt:
                stmt.exec_direct("SELECT * FROM no_such_table")

        # name, the failing call, its SQLSTATE, whether the connection is lost
        cases = [
            ("server killed while idle", killed_while_idle, "08S01", True),
            ("server killed mid result", killed_mid_result, "08S01", True),
            ("SQL error on a live connection", sql_error, "HY000", False),
        ]
        for name, fail, state, lost in cases:
            with self.subTest(name):
                server = self.start_own_server(batch_rows=10)
                with self.connect(server.port) as conn:
                    self.assertEqual(conn.get_attr(SQL_ATTR_CONNECTION_DEAD), SQL_CD_FALSE)
                    with self.assertRaises(api.OdbcError) as caught:
                        fail(server, conn)
                    self.assertEqual(caught.exception.state, state)
                    self.assertEqual(conn.get_attr(SQL_ATTR_CONNECTION_DEAD),
                                     SQL_CD_TRUE if lost else SQL_CD_FALSE)
                    if not lost:
                        self.assertEqual(conn.execute(PROBE), [("7",)])


    def test_a_batch_larger_than_the_memory_left_answers_hy001_and_keeps_the_connection(self):
        """Under an address-space limit a batch that cannot be held is read past: the call
        answers HY001, and the connection goes on."""
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            # The server takes its time to make a batch this large.
            signal.alarm(4 * CHILD_LIMIT_SECONDS)
            os.close(read_end)
            report = "no report"
            try:
                with self.connect() as conn:
                    with open("/proc/self/status") as status:
                        size = next(int(line.split()[1]) * 1024 for line in status
                                    if line.startswith("VmSize:"))
                    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
                    # Less than the batch (within the server's 64 MiB frames) needs.
                    resource.setrlimit(resource.RLIMIT_AS, (size + (30 << 20), hard))
                    try:
                        with conn.statement() as stmt:
                            stmt.exec_direct(f"SELECT zeroblob({50 << 20})")
                            while stmt.fetch():
                                pass
                        report = "no error"
                    except api.OdbcError as error:
                        report = f"{error.state} {error.message}"
                    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
                    report += f"|dead={conn.get_attr(SQL_ATTR_CONNECTION_DEAD)}"
                    report += f"|probe={conn.execute(PROBE)}"
            except Exception as error:  # reported to the parent, whatever it was
                report += f"|{error!r}"
            finally:
                os.write(write_end, report.encode())
                os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            report = reader.read().decode()
        self.assertEqual(_describe(os.waitpid(pid, 0)[1]), "exit 0")
        state_and_text, dead, probe = (report.split("|") + ["", ""])[:3]
        self.assertTrue(state_and_text.startswith("HY001"), report)
        self.assertIn("out of memory", state_and_text)
        self.assertEqual(dead, f"dead={SQL_CD_FALSE}", report)
        self.assertEqual(probe, "probe=[('7',)]", report)


    def test_a_shortage_at_the_first_query_leaves_the_next_ones_working(self):
        """A process short of memory at its first query (the moment the driver once built its
        one-time data) answers that query, or fails it with HY001 (or the program itself runs
        out first), and its next five queries, on that connection and on a new one, succeed."""
        for spare in (0, 64 << 10, 96 << 10, 112 << 10, 128 << 10, 256 << 10):
            with self.subTest(spare=spare):
                out = subprocess.run([sys.executable, "-c", SHORTAGE_PROGRAM, DM_NAME,
                                      connection_string(self.server.port), str(spare), PROBE],
                                     capture_output=True, text=True,
                                     timeout=CHILD_LIMIT_SECONDS)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                lines = out.stdout.strip().split("\n")
                self.assertEqual(len(lines), 6, out.stdout)
                self.assertIn(lines[0], ("[('7',)]", "MemoryError",
                                         "HY001 [Quarn][ODBC] (1205) Memory allocation error."))
                self.assertEqual(lines[1:], ["[('7',)]"] * 5, out.stdout)

    def test_a_connect_short_of_descriptors_answers_08001_naming_the_cause(self):
        # With no descriptor free iODBC fails the connect itself, before the driver is called.
        frees = range(1, 4) if DM_NAME == "iodbc" else range(4)
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            signal.alarm(CHILD_LIMIT_SECONDS)
            os.close(read_end)
            reports = []
            try:
                hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
                resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 1024), hard))
                with self.connect() as first:
                    first.execute(PROBE)
                    for free in frees:
                        held = []
                        try:
                            while True:
                                held.append(os.open("/dev/null", os.O_RDONLY))
                        except OSError:
                            pass
                        for _ in range(free):
                            os.close(held.pop())
                        try:
                            self.connect().close()
                            reports.append(f"{free}: connected")
                        except api.OdbcError as error:
                            reports.append(f"{free}: {error.state} {error.message}")
                        finally:
                            for fd in held:
                                os.close(fd)
                    with self.connect() as again:
                        reports.append(f"after: {again.execute(PROBE)}")
            except Exception as error:  # reported to the parent, whatever it was
                reports.append(repr(error))
            finally:
                os.write(write_end, "\n".join(reports).encode())
                os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            reports = reader.read().decode().split("\n")
        self.assertEqual(_describe(os.waitpid(pid, 0)[1]), "exit 0")
        self.assertEqual(len(reports), len(frees) + 1, reports)
        for free, report in zip(frees, reports):
            self.assertTrue(report.startswith(f"{free}: 08001 "), report)
            self.assertIn(os.strerror(errno.EMFILE), report)
        self.assertEqual(reports[-1], "after: [('7',)]")


if __name__ == "__main__":
    unittest.main()
