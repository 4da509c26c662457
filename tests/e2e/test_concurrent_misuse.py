"""An application's mistakes with one handle from two threads, and calls during an asynchronous
execution, through unixODBC, which hands them to the driver (iODBC holds its lock for a running
call and answers the asynchronous cases itself): the mistaken call answers HY010, the running
call goes on and a cancel ends it, and nothing aborts or hangs. The statement's own calls during
an asynchronous execution of a query that the server never answers also go through iODBC, which
hands the attribute calls to the driver, and to the driver without a manager: each answers HY010
at once, and the poll that ends the cancelled execution reports the cancel first. Each case runs
in a child process with a hard time-out, so that an abort or a hang fails that case alone.

The long query is SQLite's: a recursive count that finds no row (or one row, then none) never
ends, so only a cancel ends the call that waits for it."""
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

# Finds nothing, for ever; with the test server reading one row a batch, the second form sends
# its first row at once and then nothing.
NEVER_ENDS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
              "SELECT x FROM c WHERE x < 0")
FIRST_ROW_ONLY = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                  "SELECT x FROM c WHERE x = 1 OR x < 0")
# A running call is given this long to be inside the driver before the mistake is made.
SETTLE_SECONDS = 1.0
# Every case ends well within this, or it hung.
CASE_LIMIT = 90


def _rc_and_state(dm, handle_type, handle, rc):
    return [rc, dm.diagnostic(handle_type, handle)[0] if rc == api.SQL_ERROR else ""]


def _mistake(dm, conn, stmt, name):
    """Makes the mistake; its return code and first SQLSTATE."""
    lib = dm.lib
    if name == "free statement":
        return _rc_and_state(dm, api.SQL_HANDLE_STMT, stmt.handle,
                             lib.SQLFreeHandle(api.SQL_HANDLE_STMT, stmt.handle))
    if name == "disconnect":
        return _rc_and_state(dm, api.SQL_HANDLE_DBC, conn.dbc, lib.SQLDisconnect(conn.dbc))
    if name == "num result cols":
        count = api.ctypes.c_short(-1)
        return _rc_and_state(dm, api.SQL_HANDLE_STMT, stmt.handle,
                             lib.SQLNumResultCols(stmt.handle, api.ctypes.byref(count)))
    raise ValueError(name)


def child_cross_thread(dm_name, port, phase, mistake):
    """A second thread's mistake while the first waits in SQLExecDirect or SQLFetch."""
    dm = api.DriverManager(dm_name)
    conn = api.Connection(dm, connection_string(port))
    stmt = conn.statement()
    if phase == "fetch":
        stmt.exec_direct(FIRST_ROW_ONLY)
        stmt.fetch()
    running = {}

    def call():
        if phase == "fetch":
            running["rc"] = dm.lib.SQLFetch(stmt.handle)
        else:
            text, length = dm.text(NEVER_ENDS, True)
            running["rc"] = dm.call("SQLExecDirect", True, stmt.handle, text,
                                    api.ctypes.c_int(length))

    worker = threading.Thread(target=call)
    worker.start()
    time.sleep(SETTLE_SECONDS)
    refused = _mistake(dm, conn, stmt, mistake)
    cancelled = dm.lib.SQLCancel(stmt.handle)
    worker.join(CASE_LIMIT / 3)
    ended = not worker.is_alive()
    # Made again once nothing runs, the same call succeeds.
    again = _mistake(dm, conn, stmt, mistake)[0] if ended else None
    if again == api.SQL_SUCCESS:
        stmt.handle = api.HANDLE()  # freed, by itself or with its connection
    stmt.close()
    conn.close()
    return {"refused": refused, "cancelled": cancelled, "ended": ended,
            "running": running.get("rc"), "again": again}


def child_asynchronous(dm_name, port, mistake):
    """The mistake while an asynchronous SQLExecDirect runs, then a cancel and the polls."""
    dm = api.DriverManager(dm_name)
    conn = api.Connection(dm, connection_string(port))
    stmt = conn.statement()
    stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
    first = stmt.exec_direct(NEVER_ENDS, (api.SQL_STILL_EXECUTING,))
    time.sleep(SETTLE_SECONDS)
    refused = _mistake(dm, conn, stmt, mistake)
    still = stmt.exec_direct(NEVER_ENDS, (api.SQL_STILL_EXECUTING, api.SQL_ERROR))
    cancelled = dm.lib.SQLCancel(stmt.handle)
    deadline = time.monotonic() + CASE_LIMIT / 3
    result = api.SQL_STILL_EXECUTING
    while result == api.SQL_STILL_EXECUTING and time.monotonic() < deadline:
        result = stmt.exec_direct(NEVER_ENDS, (api.SQL_STILL_EXECUTING, api.SQL_ERROR))
        time.sleep(0.005)
    # A release made again once nothing runs succeeds.
    again = _mistake(dm, conn, stmt, mistake)[0] if mistake != "num result cols" else None
    if again == api.SQL_SUCCESS:
        stmt.handle = api.HANDLE()  # freed, by itself or with its connection
    stmt.close()
    conn.close()
    return {"first": first, "refused": refused, "still": still, "cancelled": cancelled,
            "result": result, "again": again}


# Answered with a handle and then nothing until it is cancelled.
STALLED = "SELECT 'stalled'"


def _statement_call(dm, stmt, name):
    """One of the statement's own calls; its return code and first SQLSTATE."""
    lib, handle = dm.lib, stmt.handle
    value = api.ctypes.c_size_t(12345)
    if name == "close":
        rc = lib.SQLFreeStmt(handle, api.SQL_CLOSE)
    elif name == "unbind":
        rc = lib.SQLFreeStmt(handle, api.SQL_UNBIND)
    elif name == "close cursor":
        rc = lib.SQLCloseCursor(handle)
    elif name == "set async enable":
        rc = lib.SQLSetStmtAttr(handle, api.SQL_ATTR_ASYNC_ENABLE, api.HANDLE(0), 0)
    elif name == "get async enable":
        rc = lib.SQLGetStmtAttr(handle, api.SQL_ATTR_ASYNC_ENABLE, api.ctypes.byref(value), 0,
                                None)
    else:
        raise ValueError(name)
    return _rc_and_state(dm, api.SQL_HANDLE_STMT, handle, rc)


STATEMENT_CALLS = ("close", "unbind", "close cursor", "set async enable", "get async enable")


def child_statement_calls(dm_name, port):
    """The statement's own calls while an asynchronous SQLExecDirect waits for the server, each
    followed by a poll; then one more, a cancel and the polls that end the execution."""
    dm = api.DriverManager(dm_name)
    driver = {"driver": dm_name} if dm_name not in api.DriverManager.LIBRARIES else {}
    conn = api.Connection(dm, connection_string(port, **driver))
    stmt = conn.statement()
    stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
    first = stmt.exec_direct(STALLED, (api.SQL_STILL_EXECUTING,))
    time.sleep(SETTLE_SECONDS)
    calls, polls = [], []
    for name in STATEMENT_CALLS:
        calls.append(_statement_call(dm, stmt, name))
        polls.append(stmt.exec_direct(STALLED, (api.SQL_STILL_EXECUTING, api.SQL_ERROR)))
    _statement_call(dm, stmt, "close")
    cancelled = dm.lib.SQLCancel(stmt.handle)
    deadline = time.monotonic() + CASE_LIMIT / 3
    result = api.SQL_STILL_EXECUTING
    while result == api.SQL_STILL_EXECUTING and time.monotonic() < deadline:
        time.sleep(0.005)
        result = stmt.exec_direct(STALLED, (api.SQL_STILL_EXECUTING, api.SQL_ERROR))
    states = stmt.sqlstates()
    stmt.close()
    conn.close()
    return {"first": first, "calls": calls, "polls": polls, "cancelled": cancelled,
            "result": result, "states": states}


class ConcurrentMisuseTests(E2ETestCase):
    BATCH_ROWS = 1

    def run_child(self, dm_name, kind, *args):
        """Runs one case in a child process; its report, or a failure for a crash or a hang."""
        env = dict(os.environ, **self.ini.env(dm_name))
        # Each case has a server of its own: the count it leaves running never ends.
        server = self.start_own_server(batch_rows=1, stall_queries=[STALLED])
        self.addCleanup(server.kill)
        command = [sys.executable, __file__, kind, dm_name, str(server.port), *args]
        try:
            done = subprocess.run(command, env=env, capture_output=True, text=True,
                                  timeout=CASE_LIMIT, cwd=os.path.dirname(__file__))
        except subprocess.TimeoutExpired:
            self.fail(f"{kind} {args} through {dm_name} hung")
        # A sanitizer's report is shown from its start, where the faulty access is.
        report = re.search(r"==\d+==ERROR: |WARNING: ThreadSanitizer|runtime error:", done.stderr)
        shown = done.stderr[report.start():][:6000] if report else done.stderr[-3000:]
        self.assertEqual(done.returncode, 0, f"the child ended with {done.returncode}:\n{shown}")
        return json.loads(done.stdout.strip().splitlines()[-1])

    def assertRefused(self, refused, mistake):
        if mistake == "free statement":
            # unixODBC does not fetch the driver's record of a failed release.
            self.assertEqual(refused[0], api.SQL_ERROR)
            self.assertIn(refused[1], ("HY010", ""))
        else:
            self.assertEqual(refused, [api.SQL_ERROR, "HY010"])

    def test_free_or_disconnect_while_another_thread_waits_in_the_driver(self):
        # unixODBC passes these through to the driver; iODBC holds its lock for the running
        # call, so the mistake would only wait there.
        for phase in ("execute", "fetch"):
            for mistake in ("free statement", "disconnect"):
                with self.subTest(phase=phase, mistake=mistake):
                    report = self.run_child("unixodbc", "cross-thread", phase, mistake)
                    self.assertRefused(report["refused"], mistake)
                    self.assertEqual(report["cancelled"], api.SQL_SUCCESS)
                    self.assertTrue(report["ended"], "a cancel did not end the running call")
                    self.assertEqual(report["running"], api.SQL_ERROR)
                    self.assertEqual(report["again"], api.SQL_SUCCESS)

    def test_calls_during_an_asynchronous_execution(self):
        # Through unixODBC, which hands these to the driver; iODBC answers them itself.
        for mistake in ("num result cols", "free statement", "disconnect"):
            with self.subTest(mistake=mistake):
                report = self.run_child("unixodbc", "asynchronous", mistake)
                self.assertEqual(report["first"], api.SQL_STILL_EXECUTING)
                self.assertRefused(report["refused"], mistake)
                # The execution went on, and the cancel ended it.
                self.assertEqual(report["still"], api.SQL_STILL_EXECUTING)
                self.assertEqual(report["cancelled"], api.SQL_SUCCESS)
                self.assertEqual(report["result"], api.SQL_ERROR)
                if mistake != "num result cols":
                    self.assertEqual(report["again"], api.SQL_SUCCESS)

    def test_statement_calls_during_an_asynchronous_execution_answer_at_once(self):
        # Through iODBC the attribute calls reach the driver, and through no manager all of
        # them; unixODBC answers them itself. A call that waited for the worker's lock would
        # wait for the server, for ever.
        for dm_name in ("iodbc", str(DRIVER), "unixodbc"):
            with self.subTest(dm=os.path.basename(dm_name)):
                report = self.run_child(dm_name, "statement-calls")
                self.assertEqual(report["first"], api.SQL_STILL_EXECUTING)
                for name, call in zip(STATEMENT_CALLS, report["calls"]):
                    # iODBC spells its own refusals the ODBC 2 way.
                    self.assertIn(call, ([api.SQL_ERROR, "HY010"], [api.SQL_ERROR, "S1010"]),
                                  name)
                self.assertEqual(report["polls"], [api.SQL_STILL_EXECUTING] * len(STATEMENT_CALLS))
                self.assertEqual(report["cancelled"], api.SQL_SUCCESS)
                self.assertEqual(report["result"], api.SQL_ERROR)
                self.assertEqual(report["states"][:1], ["HY008"])


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] in ("cross-thread",
                                                                     "asynchronous",
                                                                     "statement-calls"):
    kind, dm_name, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "cross-thread":
        outcome = child_cross_thread(dm_name, port, *sys.argv[4:])
    elif kind == "statement-calls":
        outcome = child_statement_calls(dm_name, port)
    else:
        outcome = child_asynchronous(dm_name, port, *sys.argv[4:])
    print(json.dumps(outcome))
elif __name__ == "__main__":
    unittest.main()
