"""What every end-to-end test shares: the data script, the test server on a free loopback port,
private driver-manager ini files, the SQLite oracle and a watchdog per test.

The driver and the server come from the build (RAZIV_E2E_DRIVER, RAZIV_E2E_SERVER, set by CTest).
The server and the oracle read the same script: the server's bundled sample data, taken from
its source, and the tables below it.
"""
import atexit
import ctypes
import datetime
import decimal
import faulthandler
import math
import os
import pathlib
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import tempfile
import threading
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
DRIVER = pathlib.Path(os.environ.get("RAZIV_E2E_DRIVER", SOURCE / "build" / "librazivodbc.so"))
SERVER = pathlib.Path(os.environ.get("RAZIV_E2E_SERVER",
                                     SOURCE / "build" / "testserver" / "raziv-testserver"))
DRIVER_NAME = "Radado Raziv ODBC Driver"
DSN = "RazivE2E"
# Seconds one test may take before the watchdog ends the process with a traceback.
TEST_TIMEOUT = 120

BIG_ROWS = 20000
LONG_TEXT_REPEATS = 3000  # "ab€😀" repeated: 12,000 characters, 27,000 UTF-8 bytes

EXTRA_SCRIPT = f"""
CREATE TABLE texts (id INT NOT NULL, body VARCHAR(40000), data VARBINARY(40000));
INSERT INTO texts VALUES
  (1, 'plain ascii', X'01'),
  (2, 'héllo wörld – Ünïcödé €', X''),
  (3, 'outside the BMP: 😀 𝄞 𠜎', X'F09F9880'),
  (4, replace(hex(zeroblob({LONG_TEXT_REPEATS})), '00', 'ab€😀'),
      CAST(replace(hex(zeroblob({LONG_TEXT_REPEATS})), '00', 'ab€😀') AS BLOB)),
  (5, NULL, NULL);

CREATE TABLE big (id BIGINT NOT NULL, x DOUBLE NOT NULL, s VARCHAR(12) NOT NULL, d DATE);
INSERT INTO big
  WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < {BIG_ROWS - 1})
  SELECT i * 7919, i * 0.5 + 0.25, printf('v%011d', i),
         CASE WHEN i % 13 = 0 THEN NULL ELSE date('2000-01-01', '+' || (i % 9000) || ' days') END
  FROM seq;
"""


def sample_script():
    """The test server's bundled sample data, as its source holds it."""
    text = (SOURCE / "testserver" / "src" / "SampleData.cpp").read_text(encoding="utf-8")
    match = re.search(r'R"sql\((.*?)\)sql"', text, re.S)
    if match is None:
        raise RuntimeError("the sample data script was not found in SampleData.cpp")
    return match.group(1)


def data_script():
    return sample_script() + EXTRA_SCRIPT


class Watchdog:
    """Ends the process, with every thread's traceback, when a test hangs: a hang must fail,
    not stall the run. The server dies with the process (PR_SET_PDEATHSIG)."""

    def __init__(self, seconds=TEST_TIMEOUT):
        self.seconds = seconds

    def __enter__(self):
        faulthandler.dump_traceback_later(self.seconds, exit=True)
        return self

    def progress(self):
        """Starts the bound afresh: a test whose steps each end within it, however many and
        however slow the machine, then fails only where one step hangs."""
        faulthandler.dump_traceback_later(self.seconds, exit=True)

    def __exit__(self, *exc):
        faulthandler.cancel_dump_traceback_later()
        return False


# The server dies with this process: setpriv asks for it (PR_SET_PDEATHSIG) and then runs it. No
# Python code runs in the forked child before it is replaced: with other threads in this process
# (the watchdog's), the child could wait for good on a lock one of them held at the fork, such as
# a preloaded sanitizer's allocator lock.
_DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "KILL", "--"]


class TestServer:
    """raziv-testserver on a port the system picked, stopped by stop() or with this process."""

    def __init__(self, folder, script_path, batch_rows=None, server_version=None,
                 claim_transactions=False, stall_queries=(), tls=None, report_query_ends=False,
                 tls_version=None, close_at=(), hold_query=None, env=None):
        cmd = _DIE_WITH_PARENT + [str(SERVER), "--port", "0", "--data", str(script_path)]
        if hold_query:  # (rows, sql): see wait_for_query_held
            cmd += ["--hold-query", str(hold_query[0]), hold_query[1]]
        for rpc_type in close_at:  # the link is closed at the next request of that type, once
            cmd += ["--close-at", str(rpc_type)]
        if report_query_ends:  # see wait_for_query_end
            cmd.append("--report-query-ends")
        if tls:  # (certificate file, key file)
            cmd += ["--tls-cert", str(tls[0]), "--tls-key", str(tls[1])]
        if tls_version:  # the one TLS version offered: "1.0" to "1.3"
            cmd += ["--tls-version", tls_version]
        if claim_transactions:
            cmd.append("--claim-transactions")
        if batch_rows:
            cmd += ["--batch-rows", str(batch_rows)]
        if server_version:
            cmd += ["--server-version", server_version]
        for sql in stall_queries:  # answered with a handle and then nothing until cancelled
            cmd += ["--stall-query", sql]
        self.log = open(pathlib.Path(folder) / "server.log", "w")
        self.process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        env=env)
        line = self.process.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"raziv-testserver did not start: {line!r}; see {self.log.name}")
        self.port = int(line.rsplit(":", 1)[1])
        self._ended = []
        self._held = []
        self._reports_changed = threading.Condition()
        self._reader = None
        if report_query_ends or hold_query:
            self._reader = threading.Thread(target=self._read_reports, daemon=True)
            self._reader.start()

    def _read_reports(self):
        for line in self.process.stdout:
            for prefix, reports in (("query ended: ", self._ended), ("query held: ", self._held)):
                if line.startswith(prefix):
                    with self._reports_changed:
                        reports.append(line[len(prefix):].rstrip("\n"))
                        self._reports_changed.notify_all()

    def ended_count(self, sql):
        """How many runs of sql have sent their last message (report_query_ends): a client
        holds that message once it has the answer to a request it sent after."""
        with self._reports_changed:
            return self._ended.count(sql)

    def wait_for_query_end(self, sql, count=1):
        """Waits until count runs of sql have sent their last message."""
        with self._reports_changed:
            if not self._reports_changed.wait_for(lambda: self._ended.count(sql) >= count,
                                                TEST_TIMEOUT):
                raise AssertionError(f"the server never ended {sql!r}")

    def wait_for_query_held(self, sql):
        """Waits until a run of the hold_query's sql has sent its rows, every batch but the
        last acknowledged, and sends nothing more until it is cancelled."""
        with self._reports_changed:
            if not self._reports_changed.wait_for(lambda: sql in self._held, TEST_TIMEOUT):
                raise AssertionError(f"the server never held {sql!r}")

    def kill(self):
        """Dies at once, as a crashed server would."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._reader:
            self._reader.join(15)
        self.process.stdout.close()
        self.log.close()


def approx_text(value, single=False):
    """The text the driver gives for a DOUBLE (a REAL when single) value: the fewest digits that
    read back as the same value, in fixed notation from 10^-15 (10^-7) up to 2147483647 (and,
    for a double, below 10^15) where that takes at most 24 characters, else as d.ddde+XXX with at
    least three exponent digits; a REAL from 10^7 to 2^31 with all its whole digits."""
    sign = "-" if math.copysign(1.0, value) < 0 else ""
    if value == 0:
        return sign + "0"
    magnitude = abs(value)
    limit = 7 if single else 15
    if single and 1e7 <= magnitude <= 2147483647:
        return sign + str(int(magnitude))
    for count in range(1, 18):
        text = "%.*e" % (count - 1, magnitude)
        back = float(text)
        if single:
            back = struct.unpack("f", struct.pack("f", back))[0]
        if back == magnitude:
            break
    mantissa, exponent = text.split("e")
    digits = mantissa.replace(".", "").rstrip("0") or "0"
    exponent = int(exponent)
    if exponent >= -limit and (magnitude <= 2147483647 or exponent < limit):
        if exponent >= 0:
            whole = digits[:exponent + 1].ljust(exponent + 1, "0")
            rest = digits[exponent + 1:]
        else:
            whole = "0"
            rest = "0" * (-exponent - 1) + digits
        fixed = sign + whole + ("." + rest if rest else "")
        if len(fixed) <= 24:
            return fixed
    return "%s%s%se%s%03d" % (sign, digits[0], "." + digits[1:] if len(digits) > 1 else "",
                              "-" if exponent < 0 else "+", abs(exponent))


# The driver manager's own faults when a shortage meets it: iODBC's assertion on a configuration
# it could not make, and a crash in the driver manager's own code (unixODBC writing a diagnostic
# into a record it could not make; iODBC reading a text it could not copy). A child run with
# tests/e2e/crash_frames.cpp preloaded writes the frames it died in: a crash is the driver
# manager's when its innermost frame past the C library and the preloaded test libraries is the
# driver manager's and no frame is the driver's.
IODBC_ASSERTION = re.compile(r"connect\.c:\d+: _iodbcdm_cfg_valid: Assertion `")


# The C library's abort under its assertion failure, called from iODBC itself: the assertion's
# text is lost when the C library has no memory left to write it.
IODBC_SILENT_ASSERTION = re.compile(r"/libc\.so[^\n]*\(abort\+0x[0-9a-f]+\)[^\n]*\n"
                                    r"[^\n]*/libc\.so[^\n]*\(\+0x[0-9a-f]+\)[^\n]*\n"
                                    r"[^\n]*/libc\.so[^\n]*\(\+0x[0-9a-f]+\)[^\n]*\n"
                                    r"[^\n]*/libiodbc\.so")


def iodbc_silent_assertion(stderr):
    # A heap the C library found broken aborts too, and its message needs no memory.
    heap_texts = ("malloc(): ", "free(): ", "realloc(): ", "corrupted ", "double free")
    return IODBC_SILENT_ASSERTION.search(stderr) is not None and \
        not any(text in stderr for text in heap_texts)


def driver_manager_own_death(out, dm_name):
    """Whether a completed child (returncode, stderr) died of dm_name's own fault."""
    heading = "\ncrash frames:\n"
    if heading not in out.stderr:
        return False
    # The driver takes part when a frame is its own, the faulting instruction is, or the fault
    # is a call through a broken pointer (an instruction in no module) from the driver, whose
    # return address is then on top of the stack. A driver address on top of the stack of the
    # driver manager's own instruction is a word left there, not a call the driver made.
    said, frames_text = out.stderr.split(heading, 1)
    crash = re.search(r"crash at 0x[0-9a-f]+( in \S+)?, top of stack 0x[0-9a-f]+( in \S+)?", said)
    if "librazivodbc" in frames_text or crash is None:
        return False
    instruction, stack_top = crash.group(1) or "", crash.group(2) or ""
    if "librazivodbc" in instruction or (not instruction and "librazivodbc" in stack_top):
        return False
    if out.returncode == -signal.SIGABRT:
        return dm_name == "iodbc" and (IODBC_ASSERTION.search(out.stderr) is not None or
                                       iodbc_silent_assertion(out.stderr))
    if out.returncode != -signal.SIGSEGV:
        return False
    # unixODBC loads a driver through libltdl, its own.
    libraries = ("/libiodbc.so",) if dm_name == "iodbc" else ("/libodbc.so", "/libltdl.so")
    frames = frames_text.splitlines()
    inner = [f for f in frames if "libQuarnCrashFrames" not in f and
             "libQuarnFailingAlloc" not in f and "/libc.so" not in f]
    return bool(inner) and any(library in inner[0].split("(")[0] for library in libraries)


def free_closed_port():
    """A loopback port that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connection_keys(port):
    return {"ConnectionType": "Direct", "Host": "127.0.0.1", "Port": str(port),
            "AuthenticationType": "No Authentication"}


def connection_string(port, driver=DRIVER_NAME, **extra):
    """A DSN-less connection string; the driver by its registered name or by its path."""
    keys = dict(connection_keys(port), **extra)
    return f"DRIVER={{{driver}}};" + "".join(f"{k}={{{v}}};" if ";" in v or "=" in v
                                             else f"{k}={v};" for k, v in keys.items())


# unixODBC reads ODBCSYSINI once per process and keeps that folder for good; it also keeps each
# value it read for 20 seconds, by the file's and the entry's names alone. A set-up that pointed
# it at a folder of its own would, in a process where an earlier one already had, read that
# earlier folder, gone with its class, as soon as the cached values expire. So the folder is
# named through one link per process, which each set-up points at its own files.
_unixodbc_link = None
_unixodbc_link_lock = threading.Lock()


def _point_unixodbc_at(folder):
    """The process's ODBCSYSINI path, now leading to folder."""
    global _unixodbc_link
    with _unixodbc_link_lock:
        if _unixodbc_link is None:
            holder = tempfile.mkdtemp(prefix="raziv-e2e-odbcsysini-")
            atexit.register(shutil.rmtree, holder, True)
            _unixodbc_link = pathlib.Path(holder) / "current"
        staged = _unixodbc_link.with_name("next")
        staged.unlink(missing_ok=True)
        staged.symlink_to(folder, target_is_directory=True)
        os.replace(staged, _unixodbc_link)
        _forget_installer_values(folder)
        return _unixodbc_link


def _forget_installer_values(folder):
    """Empties the cache of the unixODBC installer loaded in this process, if one is, so that the
    driver reads this set-up's entries (a DSN of the same name may hold another port). The
    installer empties it when it writes a file; this writes one of the set-up's own. The driver
    manager's own copy of the installer cannot be reached; it reads only the driver's
    registration, the same in every set-up."""
    try:
        installer = ctypes.CDLL("libodbcinst.so.2", mode=os.RTLD_NOLOAD)
    except OSError:
        return  # not loaded: nothing is cached
    scratch = str(pathlib.Path(folder) / "installer-cache-reset.ini").encode()
    if not installer.SQLWritePrivateProfileString(b"reset", b"written", b"1", scratch):
        raise RuntimeError("the unixODBC installer could not write " + scratch.decode())


class IniFiles:
    """odbcinst.ini and odbc.ini in a private folder, registering the driver and the DSN."""

    def __init__(self, folder, port, **extra):
        self.folder = pathlib.Path(folder)
        self.odbcinst = self.folder / "odbcinst.ini"
        self.odbc = self.folder / "odbc.ini"
        self.odbcinst.write_text(f"[{DRIVER_NAME}]\nDescription = {DRIVER_NAME}\n"
                                 f"Driver = {DRIVER}\n")
        keys = dict(connection_keys(port), **extra)
        self.odbc.write_text(f"[{DSN}]\nDriver = {DRIVER_NAME}\n" +
                             "".join(f"{k} = {v}\n" for k, v in keys.items()))

    def unixodbc_env(self):
        """The variables for unixODBC, which now lead to these files, in this process too."""
        return {"ODBCSYSINI": str(_point_unixodbc_at(self.folder)), "ODBCINI": str(self.odbc)}

    def iodbc_env(self):
        return {"ODBCINI": str(self.odbc), "ODBCINSTINI": str(self.odbcinst)}

    def env(self, dm_name):
        """The variables that point the driver manager named dm_name at these files."""
        return self.unixodbc_env() if dm_name == "unixodbc" else self.iodbc_env()


class Oracle:
    """SQLite reading the same script, and the values the driver should hand back for it."""

    def __init__(self, script):
        self.db = sqlite3.connect(":memory:")
        self.db.executescript(script)

    def rows(self, sql, *params):
        return self.db.execute(sql, params).fetchall()

    def declared_types(self, table):
        return [(row[1], row[2].upper()) for row in self.db.execute(f"PRAGMA table_info({table})")]

    def table_names(self):
        return {r[0] for r in self.db.execute("SELECT name FROM sqlite_master WHERE type='table'")}

    def expected(self, table, columns=None, order_by="id", where=""):
        """The rows of `table` as an ODBC application reads them (pyodbc's Python types).
        Decimals come from SQLite's own text of the stored value, as the server reads them."""
        types = dict(self.declared_types(table))
        columns = columns or [name for name, _ in self.declared_types(table)]
        select = ", ".join(f"CAST({c} AS TEXT)" if types[c].startswith("DEC") else c
                           for c in columns)
        raw = self.rows(f"SELECT {select} FROM {table} {where} ORDER BY {order_by}")
        return [tuple(python_value(types[c], v) for c, v in zip(columns, row)) for row in raw]


def python_value(declared, value):
    """The value of a cell of the declared type, as the application should see it."""
    if value is None:
        return None
    t = declared.upper()
    if t in ("TINYINT", "SMALLINT", "INT", "INTEGER", "BIGINT"):
        return int(value)
    if t in ("FLOAT4", "REAL", "FLOAT"):
        return struct.unpack("f", struct.pack("f", float(value)))[0]
    if t in ("FLOAT8", "DOUBLE", "DOUBLE PRECISION"):
        return float(value)
    if t.startswith("DEC"):
        scale = int(re.search(r",\s*(\d+)", t).group(1))
        return decimal.Decimal(value).quantize(decimal.Decimal(1).scaleb(-scale))
    if t.startswith("VARCHAR"):
        return value
    if t.startswith("VARBINARY"):
        return bytes(value)
    if t == "BOOLEAN":
        return bool(value)
    if t == "DATE":
        return datetime.date.fromisoformat(value)
    if t == "TIME":
        return datetime.time.fromisoformat(value)
    if t == "TIMESTAMP":
        return datetime.datetime.fromisoformat(value)
    return value  # intervals: compared by their NULLs only


class E2ETestCase(unittest.TestCase):
    """One server (and its ini files) per test class; a watchdog per test.

    Subclasses may set SERVER_VERSION, BATCH_ROWS, EXTRA_KEYS (more connection keys) and
    WATCHDOG_SECONDS (for tests whose work is long in itself: the bound must hold on a loaded
    machine)."""

    SERVER_VERSION = None
    BATCH_ROWS = None
    EXTRA_KEYS = {}
    WATCHDOG_SECONDS = TEST_TIMEOUT

    @classmethod
    def setUpClass(cls):
        if not DRIVER.exists() or not SERVER.exists():
            raise unittest.SkipTest(f"build {DRIVER} and {SERVER} first")
        cls.tmp = tempfile.TemporaryDirectory(prefix="raziv-e2e-")
        cls.folder = pathlib.Path(cls.tmp.name)
        cls.script = cls.folder / "data.sql"
        cls.script.write_text(data_script(), encoding="utf-8")
        cls.oracle = Oracle(cls.script.read_text(encoding="utf-8"))
        cls.server = TestServer(cls.folder, cls.script, cls.BATCH_ROWS, cls.SERVER_VERSION)
        cls.ini = IniFiles(cls.folder, cls.server.port, **cls.EXTRA_KEYS)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.watchdog = Watchdog(self.WATCHDOG_SECONDS).__enter__()
        self.addCleanup(self.watchdog.__exit__, None, None, None)

    def connection_string(self, **extra):
        return connection_string(self.server.port, **dict(self.EXTRA_KEYS, **extra))

    def start_own_server(self, **kw):
        """A server of this test alone (for tests that kill it); stopped when the test ends."""
        server = TestServer(tempfile.mkdtemp(dir=self.folder), self.script, **kw)
        self.addCleanup(server.stop)
        return server


def driver_roads(dm_name):
    """The roads a test connects on: (name, driver manager or driver path for the child, driver
    for connection strings), through dm_name and, beside unixODBC, to the driver directly."""
    roads = [(dm_name, dm_name, DRIVER_NAME)]
    if dm_name == "unixodbc":
        roads.append(("direct", str(DRIVER), str(DRIVER)))
    return roads
