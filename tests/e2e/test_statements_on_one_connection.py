"""Several statements on one connection, each with more rows unread than its prefetch window
holds: closing, freeing or cancelling any of them, another statement's catalog call, a query
time-out on one, and the disconnect all return, through unixODBC and through the driver's own
exports, from the same thread or another, with and without asynchronous execution; the
statements left open still read every row exactly once. And an application that returns from
main mid-result, without disconnecting, reads no freed memory while its exit handlers run (an
address-sanitizer report fails it).

Each case runs in a child process with a hard time-out, so that a hang fails that case alone."""
import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest

import odbc_api as api
from e2e_support import DRIVER, E2ETestCase, connection_string

# 300 batches of 10 rows: far past the default window of 5 batches, and long enough a stream
# that the server still sends the first statement's rows when the next one starts.
BATCH_ROWS = 10
ROWS = 3000
QUERY = f"SELECT id FROM big WHERE id < {ROWS * 7919} ORDER BY id"
# Answered with a handle and then nothing until it is cancelled.
STALL = "SELECT id FROM big WHERE id = -1"
# Time for the listener to fill the open statements' windows.
SETTLE_SECONDS = 0.5
# A case takes a second or two alone: only a hang reaches this, however loaded the machine.
CASE_LIMIT = 300


def _wait(call):
    """Calls again while an asynchronous call is still executing; its final return code."""
    while True:
        rc = call()
        if rc != api.SQL_STILL_EXECUTING:
            return rc
        time.sleep(0.002)


class Client:
    """The statements of one connection, through a driver manager or the driver's exports."""

    def __init__(self, dm_name, port, count, asynchronous, timeout=0):
        self.dm = api.DriverManager(dm_name)
        self.lib = self.dm.lib
        driver = {} if dm_name == "unixodbc" else {"driver": dm_name}
        self.conn = api.Connection(self.dm, connection_string(port, **driver))
        self.stmts = [self.conn.statement() for _ in range(count)]
        for stmt in self.stmts:
            if asynchronous:
                stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
            if timeout:
                stmt.set_attr(api.SQL_ATTR_QUERY_TIMEOUT, timeout)

    def execute(self, stmt, sql):
        text, length = self.dm.text(sql, True)
        return _wait(lambda: self.dm.call("SQLExecDirect", True, stmt.handle, text,
                                          api.ctypes.c_int(length)))

    def open(self, stmt):
        """Runs QUERY and reads its first row, leaving the rest unread."""
        stmt.check("SQLExecDirect", self.execute(stmt, QUERY))
        self.fetch_one(stmt)

    def fetch_one(self, stmt):
        stmt.check("SQLFetch", _wait(lambda: self.lib.SQLFetch(stmt.handle)))

    def read_rest(self, stmt):
        """(rows, sum of ids) of the rows still unread."""
        rows = total = 0
        while True:
            rc = stmt.check("SQLFetch", _wait(lambda: self.lib.SQLFetch(stmt.handle)),
                            (api.SQL_NO_DATA,))
            if rc == api.SQL_NO_DATA:
                return [rows, total]
            rows += 1
            total += int(stmt.get_text(1))

    def state(self, handle_type, handle, rc):
        return [rc, self.dm.diagnostic(handle_type, handle)[0] if rc == api.SQL_ERROR else ""]


def child_release(dm_name, port, action, count, target, thread, asynchronous):
    """Opens count statements, then releases as action says, on this thread or another; what
    each call returned and what the statements left open read afterwards."""
    client = Client(dm_name, port, count, asynchronous == "async")
    stmts, lib = client.stmts, client.lib
    for stmt in stmts:
        client.open(stmt)
    time.sleep(SETTLE_SECONDS)
    chosen = stmts[0] if target == "first" else stmts[-1]
    order = stmts if target == "first" else stmts[::-1]
    calls = []

    def release():
        if action == "close":
            calls.append(lib.SQLCloseCursor(chosen.handle))
        elif action == "free":
            calls.append(lib.SQLFreeHandle(api.SQL_HANDLE_STMT, chosen.handle))
            chosen.handle = api.HANDLE()
        elif action == "cancel":
            calls.append(lib.SQLCancel(chosen.handle))
            calls.append(lib.SQLFreeStmt(chosen.handle, api.SQL_CLOSE))
        elif action == "free each":
            for stmt in order:
                calls.append(lib.SQLFreeHandle(api.SQL_HANDLE_STMT, stmt.handle))
                stmt.handle = api.HANDLE()
        elif action == "disconnect":
            calls.append(lib.SQLDisconnect(client.conn.dbc))
        elif action == "catalog":
            # Another statement's catalog call, whose answer comes behind the unread rows.
            with client.conn.statement() as extra:
                extra.catalog("SQLTables", None, None, "big", None)
                found = [row[2] for row in extra.fetch_all_text()]
            calls.append(api.SQL_SUCCESS if found == ["big"] else api.SQL_ERROR)
        else:
            raise ValueError(action)

    if thread == "other":
        worker = threading.Thread(target=release)
        worker.start()
        worker.join()
    else:
        release()
    report = {"calls": calls, "rest": [], "again": None}
    if action == "catalog":
        report["rest"] = [client.read_rest(s) for s in stmts]
    if action in ("close", "free", "cancel"):
        report["rest"] = [client.read_rest(s) for s in stmts if s is not chosen]
        if action != "free":
            # The released statement runs again from its first row.
            chosen.check("SQLExecDirect", client.execute(chosen, QUERY))
            report["again"] = client.read_rest(chosen)
    if action != "disconnect":
        for stmt in stmts:
            stmt.close()
        client.conn.close()
    return report


def child_timeout(dm_name, port, count, asynchronous):
    """One statement's query time-out fires while the others hold unread rows."""
    client = Client(dm_name, port, 1, asynchronous == "async", timeout=2)
    waiting, others = client.stmts[0], [client.conn.statement() for _ in range(count - 1)]
    text, length = client.dm.text(STALL, True)
    outcome = {}
    if asynchronous == "async":
        first = client.dm.call("SQLExecDirect", True, waiting.handle, text,
                               api.ctypes.c_int(length))
        if first != api.SQL_STILL_EXECUTING:
            raise RuntimeError(f"the asynchronous execution answered {first}")
        for stmt in others:
            client.open(stmt)
        outcome["rc"] = client.execute(waiting, STALL)
    else:
        def run():
            outcome["rc"] = client.execute(waiting, STALL)

        worker = threading.Thread(target=run)
        worker.start()
        time.sleep(SETTLE_SECONDS)
        for stmt in others:
            client.open(stmt)
        worker.join()
    timed_out = client.state(api.SQL_HANDLE_STMT, waiting.handle, outcome["rc"])
    rest = [client.read_rest(s) for s in others]
    for stmt in [waiting] + others:
        stmt.close()
    client.conn.close()
    return {"timed out": timed_out, "rest": rest}


def child_pyodbc(port):
    """Two cursors with rows unread; the first closes first."""
    import pyodbc
    conn = pyodbc.connect(connection_string(port), autocommit=True)
    a, b = conn.cursor(), conn.cursor()
    a.execute(QUERY)
    a.fetchone()
    b.execute(QUERY)
    b.fetchone()
    time.sleep(SETTLE_SECONDS)
    a.close()
    rest = [len(b.fetchall())]
    b.close()
    rest.append(conn.execute("SELECT COUNT(*) FROM big").fetchone()[0])
    conn.close()
    return {"rest": rest}


def child_exit(dm_name, port):
    """Returns from main with results still arriving and asynchronous executions still running;
    an exit handler registered before the driver was loaded, and so run after its static
    objects are gone, holds the process for a second (sleep(1))."""
    libc = api.ctypes.CDLL(None)
    libc.__cxa_atexit(api.ctypes.cast(libc.sleep, api.ctypes.c_void_p), api.ctypes.c_void_p(1),
                      None)
    dm = api.DriverManager(dm_name)
    # A window that never fills: the listener keeps decoding while the process exits.
    keys = {"AdvancedProperties": "NumberOfPrefetchBuffers=100000"}
    if dm_name != "unixodbc":
        keys["driver"] = dm_name
    conns = [api.Connection(dm, connection_string(port, **keys)) for _ in range(2)]
    for conn in conns:
        reading = conn.statement()
        # Every batch's VARCHAR column is described by a type name longer than a string keeps
        # in place: a freed one is a read of freed memory.
        reading.exec_direct("SELECT id, s FROM big ORDER BY id")
        reading.fetch()
        for sql in (STALL, QUERY):
            running = conn.statement()
            running.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
            running.exec_direct(sql, (api.SQL_STILL_EXECUTING,))
    print(json.dumps({"returning": True}), flush=True)
    return None


def _run(args, env, limit):
    """Runs a child; (return code or None when it was still running at the limit, stderr)."""
    child = subprocess.Popen([sys.executable, __file__, *args], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, cwd=os.path.dirname(__file__))
    try:
        out, err = child.communicate(timeout=limit)
        return child.returncode, out, err
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        return None, out, err


def _shown(stderr):
    # A sanitizer's report is shown from its start, where the faulty access is.
    report = re.search(r"==\d+==ERROR: |WARNING: ThreadSanitizer|runtime error:", stderr)
    return stderr[report.start():][:6000] if report else stderr[-3000:]


class StatementsOnOneConnectionTests(E2ETestCase):
    BATCH_ROWS = BATCH_ROWS
    # Past a case's own bound; started afresh as each case ends (a test runs up to twelve).
    WATCHDOG_SECONDS = CASE_LIMIT + 120

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        ids = [r[0] for r in cls.oracle.rows(f"SELECT id FROM big WHERE id < {ROWS * 7919}")]
        # What a statement that already read its first row still reads, and a whole run.
        cls.rest = [len(ids) - 1, sum(ids) - min(ids)]
        cls.whole = [len(ids), sum(ids)]

    def setUp(self):
        super().setUp()
        self.stalling = self.start_own_server(batch_rows=BATCH_ROWS, stall_queries=[STALL])

    def child(self, dm_name, *args):
        env = dict(os.environ, **self.ini.env("unixodbc"))
        rc, out, err = _run([args[0], dm_name, str(self.stalling.port), *args[1:]], env,
                            CASE_LIMIT)
        self.watchdog.progress()
        if rc is None:
            self.fail(f"{args} through {dm_name} hung")
        self.assertEqual(rc, 0, f"the child ended with {rc}:\n{_shown(err)}")
        return json.loads(out.strip().splitlines()[-1])

    def test_releasing_any_statement_or_the_connection_or_a_catalog_call_returns_and_loses_no_row(self):
        driver = str(DRIVER)
        # dm, action, statements, which first, thread, execution
        cases = [
            ("unixodbc", "close", 2, "first", "same", "sync"),
            ("unixodbc", "close", 4, "first", "other", "async"),
            ("unixodbc", "free", 8, "first", "other", "sync"),
            ("unixodbc", "cancel", 2, "first", "same", "sync"),
            ("unixodbc", "cancel", 4, "last", "other", "async"),
            ("unixodbc", "free each", 8, "last", "other", "async"),
            ("unixodbc", "disconnect", 2, "first", "same", "sync"),
            ("unixodbc", "disconnect", 8, "first", "other", "async"),
            ("unixodbc", "catalog", 2, "first", "other", "sync"),
            (driver, "close", 2, "first", "same", "sync"),
            (driver, "free each", 4, "first", "same", "sync"),
            (driver, "disconnect", 4, "first", "other", "async"),
        ]
        for dm, action, count, target, thread, execution in cases:
            with self.subTest(dm=os.path.basename(dm), action=action, count=count,
                              target=target, thread=thread, execution=execution):
                report = self.child(dm, "release", action, str(count), target, thread,
                                    execution)
                self.assertTrue(all(rc == api.SQL_SUCCESS for rc in report["calls"]),
                                report["calls"])
                if action in ("close", "free", "cancel"):
                    self.assertEqual(report["rest"], [self.rest] * (count - 1))
                if action == "catalog":
                    self.assertEqual(report["rest"], [self.rest] * count)
                if action in ("close", "cancel"):
                    self.assertEqual(report["again"], self.whole)

    def test_a_query_time_out_fires_while_other_statements_hold_unread_rows(self):
        for dm, count, execution in (("unixodbc", 2, "sync"), (str(DRIVER), 4, "async")):
            with self.subTest(dm=os.path.basename(dm), count=count, execution=execution):
                report = self.child(dm, "timeout", str(count), execution)
                self.assertEqual(report["timed out"], [api.SQL_ERROR, "HYT00"])
                self.assertEqual(report["rest"], [self.rest] * (count - 1))

    def test_pyodbc_closes_the_first_of_two_cursors_with_rows_unread(self):
        report = self.child("unixodbc", "pyodbc")
        self.assertEqual(report["rest"], [self.rest[0], self.oracle.rows(
            "SELECT COUNT(*) FROM big")[0][0]])

    def test_returning_from_main_mid_result_reads_no_freed_memory(self):
        if "TSAN_OPTIONS" in os.environ:
            # The thread sanitizer's wrapper of exit handlers does not hand a handler its
            # argument: the child's sleep(1) would sleep for days. The address tree runs it.
            self.skipTest("run in the address tree")
        env = dict(os.environ, **self.ini.env("unixodbc"))
        # The server sends one row a batch: the results are still arriving at the exit.
        server = self.start_own_server(batch_rows=1, stall_queries=[STALL])
        for dm in ("unixodbc", str(DRIVER)):
            with self.subTest(dm=os.path.basename(dm)):
                rc, out, err = _run(["exit", dm, str(server.port)], env, CASE_LIMIT)
                self.assertIn("returning", out)
                self.assertEqual(rc, 0, f"the exit ended with {rc}:\n{_shown(err)}")


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] in ("release", "timeout",
                                                                     "pyodbc", "exit"):
    kind, dm_name, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rest = sys.argv[4:]
    if kind == "release":
        outcome = child_release(dm_name, port, rest[0], int(rest[1]), *rest[2:])
    elif kind == "timeout":
        outcome = child_timeout(dm_name, port, int(rest[0]), rest[1])
    elif kind == "pyodbc":
        outcome = child_pyodbc(port)
    else:
        outcome = child_exit(dm_name, port)
    if outcome is not None:
        print(json.dumps(outcome), flush=True)
elif __name__ == "__main__":
    unittest.main()
