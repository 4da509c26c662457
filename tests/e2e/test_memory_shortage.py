"""A process that runs short of address space for a moment, through a real driver manager and
through pyodbc: whatever the margin, the process lives, the call that meets the shortage answers
or fails with HY001 (08001 at a connect), and once the shortage passes the same calls read right.

Each case is a fresh process: the driver's one-time data and the per-thread data of the threads
it starts are made at the first connect, so only a process that has not connected yet meets the
shortage there. The cases run a few at a time; each one's outcome depends on its margin alone."""
import concurrent.futures
import os
import json
import subprocess
import sys
import unittest

from e2e_support import DRIVER, E2ETestCase, connection_string, driver_manager_own_death

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PROBE = "SELECT n FROM numbers WHERE n = 7"
PROBE_ROWS = "[('7',)]"
# A child's bound catches a hang only: a child takes half a second alone and ten or more on a
# core shared seven ways, so the bound is far past any load. The test's own bound starts afresh
# as each child ends: a test of many children fails only where one of them hangs.
CHILD_LIMIT_SECONDS = 300
PARALLEL_CHILDREN = 4
# A first connect short of memory answers, or fails cleanly: HY001, 08001 naming the cause, the
# connect's time-out while the answer it waits for cannot be read, or the driver manager's own
# refusal when the driver's start-up or loading ran short.
FIRST_CONNECT_OUTCOMES = (PROBE_ROWS, "HY001", "08001", "HYT00", "IM004", "01000", "MemoryError")
KIB = 1 << 10
MIB = 1 << 20

# Runs one step short of memory, lifts the shortage and queries five times: once more on the
# step's connection when it has one, the rest on new ones. Prints the step's outcome, then one
# line a query. The step is a first connect and query ("first": the driver was loaded, and a
# connection opened and closed, before; the shortage is the address space at the process's size
# with every block the allocator has free taken but the margin), or an asynchronous execute
# polled to its end on a connection opened before ("async": the address space at the process's
# size plus the margin).
DM_PROGRAM = """
import ctypes, json, resource, sys, time
import odbc_api as api
from memory_hold import MemoryHold
dm, text, margin, probe, mode = (api.DriverManager(sys.argv[1]), sys.argv[2], int(sys.argv[3]),
                                 sys.argv[4], sys.argv[5])
ctypes.CDLL(sys.argv[6])

def limit(size):
    resource.setrlimit(resource.RLIMIT_AS, (size, resource.getrlimit(resource.RLIMIT_AS)[1]))

def report(value):
    print("outcome", json.dumps(str(value)))

def run_async(conn):
    with conn.statement() as stmt:
        stmt.set_attr(api.SQL_ATTR_ASYNC_ENABLE, 1)
        while stmt.exec_direct(probe, (api.SQL_STILL_EXECUTING,)) == api.SQL_STILL_EXECUTING:
            time.sleep(0.001)
        while True:
            rc = stmt.check("SQLFetch", stmt.lib.SQLFetch(stmt.handle),
                            (api.SQL_NO_DATA, api.SQL_STILL_EXECUTING))
            if rc == api.SQL_NO_DATA:
                return "fetched"

kept = api.Connection(dm, text)
kept.execute(probe)
if mode == "first":
    kept.close()
    kept = None
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
hold, outcome = MemoryHold(), "no outcome"
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limit(size + (margin if mode == "async" else 0))
try:
    if kept is None:
        hold.take_all_but(margin)
        kept = api.Connection(dm, text)
        outcome = str(kept.execute(probe))
    else:
        outcome = run_async(kept)
except api.OdbcError as error:
    outcome = f"{error.state} {error.message}"
except MemoryError:
    outcome = "MemoryError"
finally:
    hold.release()
    limit(hard)
report(outcome)
if kept is not None:
    report(kept.execute(probe))
    kept.close()
for _ in range(5 if kept is None else 4):
    with api.Connection(dm, text) as conn:
        report(conn.execute(probe))
"""

# The same through pyodbc in a fresh interpreter limited from its start, before pyodbc (and with
# it the C++ runtime) is even loaded.
PYODBC_PROGRAM = """
import json, resource, sys
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
resource.setrlimit(resource.RLIMIT_AS, (size + int(sys.argv[2]), hard))
outcome, conn = "no outcome", None

def rows(conn):
    return str([tuple(str(v) for v in r) for r in conn.cursor().execute(sys.argv[3]).fetchall()])

try:
    import pyodbc
    conn = pyodbc.connect(sys.argv[1], autocommit=True)
    outcome = rows(conn)
except MemoryError:
    outcome = "MemoryError"
except Exception as error:
    outcome = " ".join(str(a) for a in error.args) if error.args else repr(error)
finally:
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
print("outcome", json.dumps(outcome))
import pyodbc
for _ in range(5):
    if conn is None:
        conn = pyodbc.connect(sys.argv[1], autocommit=True)
    print("outcome", json.dumps(rows(conn)))
"""

# Eight threads, made and parked before the shortage, each connect and read ten rows while the
# allocator has only the margin free; the main thread gives the memory back once each has its
# outcome or waits to read its failure's record (reading may itself run short: a record that
# cannot be read then is read again once memory is back). Prints each thread's outcome on one
# line (its rows, its error with the function that failed, or MemoryError when Python itself ran
# short), then five queries on new connections. The threads run the probe, or the query given
# after the driver's path; a negative margin runs them with no shortage.
THREADS_PROGRAM = """
import ctypes, json, resource, sys, threading, time
import odbc_api as api
from memory_hold import MemoryHold
dm, text, margin, probe = api.DriverManager(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
ctypes.CDLL(sys.argv[5])
query = sys.argv[6] if len(sys.argv) > 6 else probe
THREADS = 8

def limit(size):
    resource.setrlimit(resource.RLIMIT_AS, (size, resource.getrlimit(resource.RLIMIT_AS)[1]))

first = api.Connection(dm, text)
first.execute(probe)
first.close()
outcomes = [None] * THREADS
start = threading.Barrier(THREADS + 1)
# Waits poll: a condition's wait makes a lock, which the shortage may refuse.
counting, settled, lifted, mine = threading.Lock(), [0], [False], threading.local()

def settle():
    if not getattr(mine, "settled", False):
        mine.settled = True
        with counting:
            settled[0] += 1

read = dm.diagnostic

def diagnostic(handle_type, handle, number=1):
    record = read(handle_type, handle, number)
    if not record[0] and handle is not None and not lifted[0]:
        settle()
        while not lifted[0]:
            time.sleep(0.001)
        record = read(handle_type, handle, number)
    return record

dm.diagnostic = diagnostic

def work(number):
    start.wait()
    try:
        conn = api.Connection(dm, text)
        try:
            outcomes[number] = conn.execute(query)
        finally:
            conn.close()
    except (api.OdbcError, MemoryError) as error:
        outcomes[number] = error
    finally:
        settle()

threads = [threading.Thread(target=work, args=(n,)) for n in range(THREADS)]
for thread in threads:
    thread.start()
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
hold = MemoryHold()
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
# A negative margin: no shortage at all.
if margin >= 0:
    limit(size)
try:
    if margin >= 0:
        hold.take_all_but(margin)
    start.wait()
    while settled[0] < THREADS:
        time.sleep(0.001)
finally:
    hold.release()
    limit(hard)
    lifted[0] = True
for thread in threads:
    thread.join()

def describe(outcome):
    if isinstance(outcome, api.OdbcError):
        return f"{outcome.state} {outcome.message} ({outcome.function})"
    return "MemoryError" if outcome is None or isinstance(outcome, MemoryError) else str(outcome)

print("outcome", json.dumps([describe(outcome) for outcome in outcomes]))
for _ in range(5):
    with api.Connection(dm, text) as conn:
        print("outcome", json.dumps(str(conn.execute(probe))))
"""
TEN_ROWS = "SELECT n FROM numbers WHERE n <= 10 ORDER BY n"
TEN_ROWS_READ = str([(str(n),) for n in range(1, 11)])
# A thread's connect may also meet the shortage in the driver manager: its refusal when the
# driver cannot make the connection's handle, its own shortage (unixODBC's HY013 and HY001),
# iODBC's own record without a text, or no environment handle at all, with no record to read.
THREAD_OUTCOMES = FIRST_CONNECT_OUTCOMES + (
    "IM005", "HY013 [unixODBC]", "00000 [iODBC][Driver Manager]", "  (SQLAllocHandle)")
if DM_NAME == "iodbc":
    # iODBC's own record when it cannot make a handle, with its ODBC 2 state.
    THREAD_OUTCOMES += ("S1001 [iODBC][Driver Manager]",)
if DM_NAME == "unixodbc":
    # unixODBC copies the driver's records as the call returns, and drops those it has no
    # memory to copy: the connect's record is then gone whatever the driver posted.
    THREAD_OUTCOMES += ("  (SQLDriverConnect)",)


# unixODBC's own records that it may hand over mangled: a driver it could not start, and its own
# shortage (HY001).
UNIXODBC_OWN_WORDS = (b"[unixODBC][Driver Manager]Driver's SQLAllocHandle on SQL_HANDLE_HENV",
                      b"[unixODBC][Driver Manager]Memory allocation")


def unixodbc_mangled_record(outcome, dm_name=DM_NAME):
    """Whether an outcome is one of unixODBC's own records (UNIXODBC_OWN_WORDS) whose narrow
    text unixODBC handed over as wide under the shortage: the text's UTF-16 units read back as
    bytes are unixODBC's own words."""
    if dm_name != "unixodbc" or not outcome.endswith(" (SQLDriverConnect)"):
        return False
    text = outcome[:-len(" (SQLDriverConnect)")]
    units = b"".join(ord(c).to_bytes(2, "little") for c in text if ord(c) < 0x10000)
    return any(words in units for words in UNIXODBC_OWN_WORDS)
# A child that dies writes the frames it died in (CRASH_FRAMES is preloaded): the driver
# manager's own deaths are accepted (see driver_manager_own_death).
CRASH_FRAMES = os.environ.get("RAZIV_E2E_CRASH_FRAMES")


# Texts of a record that a shortage must never leave: a missing catalogue named for it, or a
# lookup's failure in place of the message.
MISLEADING_TEXTS = ("Check that", "error message files", "attempting to retrieve the error")


# A long fetch into bound arrays on a connection opened before, short of memory (the address
# space at the process's size, with every block the allocator has free taken but the margin)
# under the connection's QueryTimeout; then five queries on the same connection once the shortage
# is over. Prints the fetch's outcome and the rows it read, the seconds it took, then one line a
# query. Everything the fetch needs of Python's own is made before the shortage.
LONG_FETCH_PROGRAM = """
import ctypes, json, resource, sys, time
import odbc_api as api
from memory_hold import MemoryHold
dm, text, margin, probe, query = (api.DriverManager(sys.argv[1]), sys.argv[2], int(sys.argv[3]),
                                  sys.argv[4], sys.argv[5])
conn = api.Connection(dm, text)
conn.execute(probe)
rowset = 1000
stmt = conn.statement()
fetched = api.SQLULEN(0)
stmt.set_attr(api.SQL_ATTR_ROW_ARRAY_SIZE, rowset)
stmt.set_attr(api.SQL_ATTR_ROWS_FETCHED_PTR, ctypes.addressof(fetched))
stmt.bind(1, api.SQL_C_SLONG, ctypes.create_string_buffer(4 * rowset), 4,
          (api.SQLLEN * rowset)())
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
hold, outcome, count = MemoryHold(), "no outcome", 0
stmt.exec_direct(query)
start = time.monotonic()
resource.setrlimit(resource.RLIMIT_AS, (size, hard))
try:
    hold.take_all_but(margin)
    while stmt.fetch():
        count += fetched.value
    outcome = "fetched"
except api.OdbcError as error:
    outcome = error.state
except MemoryError:
    outcome = "MemoryError"
finally:
    hold.release()
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
seconds = time.monotonic() - start
stmt.close()
print("outcome", json.dumps(f"{outcome} {count}"))
print("outcome", json.dumps(f"{seconds:.1f}"))
for _ in range(5):
    print("outcome", json.dumps(str(conn.execute(probe))))
conn.close()
"""
LONG_FETCH_ROWS = 100000
LONG_FETCH = ("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < "
              f"{LONG_FETCH_ROWS}) SELECT i, 'row ' || i FROM seq")
LONG_FETCH_QUERY_TIMEOUT = 3


def outcome_lines(out):
    """The outcomes a child printed, each a JSON value on a line of its own, so that a text of
    any kind (a record's with a line end in it) stays one outcome; other lines are not ours."""
    return [json.loads(line[len("outcome "):]) for line in out.stdout.splitlines()
            if line.startswith("outcome ")]


def mangled(text):
    """text as unixODBC hands a narrow text over as wide: each two bytes read as one unit, and
    an odd last byte lost."""
    data = text.encode()
    return "".join(chr(int.from_bytes(data[i:i + 2], "little"))
                   for i in range(0, len(data) - 1, 2))


class MangledRecordTests(unittest.TestCase):
    def test_only_unixodbcs_own_words_read_back_are_accepted(self):
        cases = [
            ("a driver it could not start", "unixodbc", "[unixODBC][Driver Manager]Driver's "
             "SQLAllocHandle on SQL_HANDLE_HENV failed", True),
            ("its own shortage", "unixodbc", "[unixODBC][Driver Manager]Memory allocation error",
             True),
            ("its own shortage, of an even length", "unixodbc",
             "[unixODBC][Driver Manager]Memory allocation error!", True),
            ("the driver's own words", "unixodbc", "[Quarn][Driver] (101004) Out of memory.",
             False),
            ("through iODBC", "iodbc", "[unixODBC][Driver Manager]Memory allocation error", False),
        ]
        for name, dm_name, text, accepted in cases:
            with self.subTest(name):
                outcome = "H0\0\0\0 " + mangled(text) + " (SQLDriverConnect)"
                self.assertEqual(unixodbc_mangled_record(outcome, dm_name), accepted)
        # Read as it was written, unixODBC's words are an ordinary record, not a mangled one.
        self.assertFalse(unixodbc_mangled_record(
            "HY001 [unixODBC][Driver Manager]Memory allocation error (SQLDriverConnect)",
            "unixodbc"))


class MemoryShortageTests(E2ETestCase):
    # Past a child's own bound, whose report (the child's output) is the clearer one.
    WATCHDOG_SECONDS = CHILD_LIMIT_SECONDS + 120

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))

    def run_cases(self, commands, env=None):
        """Runs the commands a few at a time; (margin, completed process) in the given order."""
        def run(command):
            return subprocess.run(command, capture_output=True, text=True,
                                  timeout=CHILD_LIMIT_SECONDS, env=env)
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_CHILDREN) as pool:
            runs = [pool.submit(run, command) for command in commands]
            for done in concurrent.futures.as_completed(runs):
                done.result()
                self.watchdog.progress()
            return [done.result() for done in runs]

    def check_cases(self, margins, commands, first_outcomes):
        for margin, out in zip(margins, self.run_cases(commands)):
            with self.subTest(margin_kib=margin // KIB):
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                lines = outcome_lines(out)
                self.assertEqual(len(lines), 6, out.stdout + out.stderr)
                self.assertTrue(lines[0].startswith(first_outcomes), out.stdout + out.stderr)
                self.assertEqual(lines[1:], [PROBE_ROWS] * 5, out.stdout + out.stderr)

    def dm_cases(self, mode, margins):
        text = connection_string(self.server.port)
        return [[sys.executable, "-c", DM_PROGRAM, DM_NAME, text, str(margin), PROBE, mode,
                 str(DRIVER)]
                for margin in margins]

    def test_a_shortage_at_the_first_connect_and_query_ends_nothing(self):
        margins = [m * KIB for m in (0, 16, 32, 64, 96, 128, 192)] + [MIB]
        self.check_cases(margins, self.dm_cases("first", margins), FIRST_CONNECT_OUTCOMES)

    def test_a_shortage_under_an_asynchronous_execute_ends_nothing(self):
        margins = [m * KIB for m in range(160, 257, 4)]
        self.check_cases(margins, self.dm_cases("async", margins),
                         ("fetched", "HY001", "MemoryError"))

    def run_threads(self, margins, query=TEN_ROWS):
        text = connection_string(self.server.port)
        commands = [[sys.executable, "-c", THREADS_PROGRAM, DM_NAME, text, str(margin), TEN_ROWS,
                     str(DRIVER), query]
                    for margin in margins]
        # One heap for every thread, so that the shortage held in the main thread is theirs
        # too: each thread would otherwise have a heap of its own with room to spare.
        env = dict(os.environ, MALLOC_ARENA_MAX="1", LD_PRELOAD=CRASH_FRAMES or "")
        return self.run_cases(commands, env)

    def test_eight_threads_short_of_memory_while_their_records_are_made_end_nothing(self):
        # Every 16 KiB up to 1 MiB: the margins where a record's text runs short move from run
        # to run, so the sweep is fine rather than wide.
        margins = [m * 16 * KIB for m in range(0, 65)]
        for margin, out in zip(margins, self.run_threads(margins)):
            with self.subTest(margin_kib=margin // KIB):
                report = out.stdout + out.stderr
                if driver_manager_own_death(out, DM_NAME):
                    continue
                self.assertEqual(out.returncode, 0, report)
                self.assertNotIn("quarn_abort", report)
                lines = outcome_lines(out)
                self.assertEqual(len(lines), 6, report)
                for outcome in lines[0]:
                    self.assertTrue(outcome == TEN_ROWS_READ or outcome == "MemoryError" or
                                    outcome.startswith(THREAD_OUTCOMES) or
                                    unixodbc_mangled_record(outcome), report)
                    self.assertFalse(any(t in outcome for t in MISLEADING_TEXTS), report)
                self.assertEqual(lines[1:], [TEN_ROWS_READ] * 5, report)

    def test_a_threads_record_with_line_ends_stays_its_one_outcome(self):
        # A failed query's record holds its statement, line ends and all, and its cause: each
        # thread's outcome is still whole (here with no shortage, so that each thread fails so).
        out = self.run_threads([-1], "SELECT no_such\nFROM nowhere")[0]
        report = out.stdout + out.stderr
        self.assertEqual(out.returncode, 0, report)
        lines = outcome_lines(out)
        self.assertEqual(len(lines), 6, report)
        self.assertEqual(len(lines[0]), 8, report)
        for outcome in lines[0]:
            self.assertIn("SELECT no_such\nFROM nowhere", outcome, report)
            self.assertIn("no such table: nowhere", outcome, report)
        self.assertEqual(lines[1:], [TEN_ROWS_READ] * 5, report)

    @unittest.skipUnless(DM_NAME == "unixodbc", "pyodbc goes through unixODBC")
    def test_pyodbc_short_of_memory_from_its_start_ends_nothing(self):
        # About the size the driver, its libraries and a first connect take in a fresh
        # interpreter, finely around where the connect's own threads start, coarsely around it.
        margins = ([m * 128 * KIB for m in range(62 * 8, 70 * 8)] +
                   [m * MIB for m in range(40, 81, 8)])
        text = connection_string(self.server.port)
        commands = [[sys.executable, "-c", PYODBC_PROGRAM, text, str(margin), PROBE]
                    for margin in margins]
        expected = "[('7',)]"
        for margin, out in zip(margins, self.run_cases(commands)):
            with self.subTest(margin_kib=margin // KIB):
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                lines = outcome_lines(out)
                self.assertEqual(len(lines), 6, out.stdout + out.stderr)
                first = lines[0]
                self.assertTrue(first in (expected, "MemoryError") or
                                first.startswith(FIRST_CONNECT_OUTCOMES),
                                out.stdout + out.stderr)
                self.assertEqual(lines[1:], [expected] * 5, out.stdout + out.stderr)

    def test_a_long_fetch_short_of_memory_ends_within_its_time_out_and_its_connection_serves(self):
        # Finely where the rows in flight stop fitting, and one margin where all of them fit.
        margins = [m * 2 * KIB for m in range(32)] + [64 * MIB]
        text = connection_string(self.server.port,
                                 AdvancedProperties=f"QueryTimeout={LONG_FETCH_QUERY_TIMEOUT}")
        commands = [[sys.executable, "-c", LONG_FETCH_PROGRAM, DM_NAME, text, str(margin), PROBE,
                     LONG_FETCH] for margin in margins]
        runs = list(zip(margins, self.run_cases(commands)))
        # What reading every row takes beside the others, on this machine under its load now.
        whole = outcome_lines(runs[-1][1])
        whole_seconds = float(whole[1]) if len(whole) == 7 else 0.0
        for margin, out in runs:
            with self.subTest(margin_kib=margin // KIB):
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                lines = outcome_lines(out)
                self.assertEqual(len(lines), 7, out.stdout + out.stderr)
                outcome = lines[0].split()[0]
                self.assertIn(outcome, ("fetched", "HY001", "MemoryError"), out.stdout)
                if outcome == "fetched" or margin == margins[-1]:
                    self.assertEqual(lines[0], f"fetched {LONG_FETCH_ROWS}", out.stdout)
                # The call that meets the shortage fails at once, never waits past its
                # time-out: no later than the rows it read take, with the time-out to spare.
                self.assertLess(float(lines[1]),
                                whole_seconds + LONG_FETCH_QUERY_TIMEOUT + 2, out.stdout)
                self.assertEqual(lines[2:], [PROBE_ROWS] * 5, out.stdout + out.stderr)

if __name__ == "__main__":
    unittest.main()
