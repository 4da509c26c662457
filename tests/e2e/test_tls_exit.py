"""The TLS library's start and clean-up stay the application's and OpenSSL's, and the driver works
around the clean-up at exit: through the driver manager chosen by RAZIV_E2E_DM, and with the
driver loaded directly under the unixODBC run.

- An exit handler registered before the driver is loaded makes the process's first use of the
  library (a digest), after a session without TLS.
- An application sets the library up itself, with its own configuration file and without its
  clean-up at exit, after loading the driver; its handler uses the library.
- A handler registered once connected without TLS, before the process's first TLS connection,
  and so run after the library's clean-up, connects with TLS: it is refused with 08001 saying
  why (or connects); the held TLS connection fails its query with a record (or answers);
  connections without TLS go on.
- The server closes idle links (TLS and plain) while the application calls exit(): the process
  ends with the application's status, every time.
- The application calls exit() while a thread makes TLS connections, from the process's first TLS
  context on; or from a signal handler, on a thread that waits inside a TLS handshake: the
  process ends with the application's status, every time.
- A refusal names its true cause: the library's own error when its configuration fails, and a
  clean-up by the application while it runs is not called an exit.
- The application set the library up itself and calls exit() while a thread's first TLS connect,
  held on its way into the library, has not yet hooked the library's clean-up: the clean-up
  waits for it.
- The application calls exit() while a thread's first TLS connect loads a large file of trusted
  certificates: a connect that answers before the process ends is refused as shut down at the
  exit, never for its file, its digest or its handshake."""
import hashlib
import os
import pathlib
import signal
import socket
import subprocess
import sys
import tempfile
import threading

import odbc_api as api
from e2e_support import DRIVER, E2ETestCase, TestServer, connection_string
from test_exit_calls import outcomes
from test_tls import make_certificates

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PROGRAM = os.environ.get("RAZIV_E2E_TLS_EXIT_APP")
CHILD = pathlib.Path(__file__).with_name("links_closing_at_exit.py")
CONTEXTS_CHILD = pathlib.Path(__file__).with_name("tls_contexts_at_exit.py")
SETUP_CHILD = pathlib.Path(__file__).with_name("tls_setup_at_exit.py")
# Runs of the closing links per road and kind of link (RAZIV_E2E_EXIT_RUNS to run more by hand).
RUNS = int(os.environ.get("RAZIV_E2E_EXIT_RUNS", "12"))
LINKS = 10
EXIT_STATUS = 3
# Far above a child's own time (a few connects on loopback): a child still running then hung.
CHILD_LIMIT_SECONDS = 120
SHUT_DOWN_TEXT = "the TLS library has already been shut down at the process's exit"
CLEANED_UP_TEXT = "the TLS library has already been shut down: it was cleaned up while the " \
    "process runs"
# The longest pause before a child's exit: the making of the process's first TLS context (once
# some tens of milliseconds) falls inside it.
MOST_PAUSE_US = 100_000
# Runs of the exit while trusted certificates load, per road (RAZIV_E2E_TRUST_RUNS to run more
# by hand), their pauses after the driver has read the file spread over 0 to MOST_TRUST_PAUSE_US.
TRUST_RUNS = int(os.environ.get("RAZIV_E2E_TRUST_RUNS", "24"))
MOST_TRUST_PAUSE_US = 40_000
# Copies of an authority in that file: taking them in lasts some tens of milliseconds, over which
# the pauses spread.
TRUST_COPIES = 3000
TRUST_EXIT_STATUS = 7
# The query of tls_exit_app.cpp.
QUERY = "SELECT n, label FROM numbers WHERE n <= 2 ORDER BY n"
# The application's own configuration: the legacy provider beside the default one.
OWN_CONFIG = """openssl_conf = app_conf
[app_conf]
providers = provider_sect
[provider_sect]
default = default_sect
legacy = legacy_sect
[default_sect]
activate = 1
[legacy_sect]
activate = 1
"""

# A library configuration whose set-up fails: it names a module that does not exist.
FAILING_CONFIG = """config_diagnostics = 1
openssl_conf = app_conf
[app_conf]
no_such_module = no_such_section
[no_such_section]
setting = 1
"""


class SilentServer:
    """Takes TLS clients' connections and never answers, holding each until stopped."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.socket.accept()[0])
            except OSError:
                return

    def stop(self):
        self.socket.shutdown(socket.SHUT_RDWR)
        self.socket.close()
        self.thread.join()
        for held in self.held:
            held.close()


def data(lines, step):
    return [line[2] for line in lines if line[0] == "data" and line[1] == step]


def calls(lines, step):
    return [int(line[2]) for line in lines if line[0] == "call" and line[1] == step]


def records(lines, step):
    return [line[2:] for line in lines if line[0] == "record" and line[1] == step]


class TlsExitTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.certificates = pathlib.Path(tempfile.mkdtemp(dir=cls.folder))
        make_certificates(cls.certificates)
        cls.tls_server = TestServer(tempfile.mkdtemp(dir=cls.folder), cls.script, tls=(
            cls.certificates / "server.pem", cls.certificates / "server.key"))
        cls.config = cls.folder / "own-openssl.cnf"
        cls.config.write_text(OWN_CONFIG)
        cls.rows = [f"{n} {label}" for n, label in cls.oracle.rows(QUERY)]

    @classmethod
    def tearDownClass(cls):
        cls.tls_server.stop()
        super().tearDownClass()

    def tls_keys(self):
        return {"SSL": "1", "TrustedCerts": str(self.certificates / "ca.pem")}

    def ways(self):
        """(name, library for a program, library for the child, connection string maker)."""
        dm_library = api.DriverManager.LIBRARIES[DM_NAME][0]
        ways = [(DM_NAME, dm_library, DM_NAME,
                 lambda port, **extra: connection_string(port, **extra))]
        if DM_NAME == "unixodbc":
            # The driver alone is the same under either driver manager.
            def direct(port, **extra):
                return connection_string(port, driver=str(DRIVER), **extra).replace(
                    f"DRIVER={{{DRIVER}}};", f"DRIVER={DRIVER};", 1)
            ways.append(("direct", str(DRIVER), str(DRIVER), direct))
        return ways

    def run_program(self, *args, env=None, phases=("main", "exit")):
        """The program's outcomes of each phase, and its report; every phase must end."""
        if not PROGRAM:
            self.skipTest("RAZIV_E2E_TLS_EXIT_APP is not set")
        # Freed memory is filled, so that what was used after its freeing reads as garbage.
        env = dict(os.environ, MALLOC_PERTURB_="165", **(env or {}))
        try:
            out = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True,
                                 timeout=CHILD_LIMIT_SECONDS)
        except subprocess.TimeoutExpired as hung:
            self.fail(f"the program hung; it printed:\n{hung.stdout}\n{hung.stderr}")
        report = f"exit status {out.returncode}\n{out.stdout}\n{out.stderr}"
        self.assertEqual(out.returncode, 0, report)
        lines = out.stdout.splitlines()
        for phase in ("main", "exit"):
            if phase in phases:
                self.assertIn(f"end\t{phase}", lines, report)
        return (*(outcomes(out.stdout, phase) for phase in phases), report)

    def test_a_handler_that_first_uses_the_library_after_a_session(self):
        for name, library, _, connect in self.ways():
            with self.subTest(name):
                main, at_exit, report = self.run_program("digest", library,
                                                         connect(self.server.port))
                self.assertEqual(data(main, "plain-query"), self.rows, report)
                self.assertEqual(data(at_exit, "sha256"),
                                 [hashlib.sha256(b"abc").hexdigest()], report)

    def test_an_application_that_sets_the_library_up_itself(self):
        """Its configuration and its choice of no clean-up at exit hold, a TLS connection made
        after included, and its handler uses the library."""
        for name, library, _, connect in self.ways():
            for tls in (False, True):
                with self.subTest(name, tls=tls):
                    extra = [connect(self.tls_server.port, **self.tls_keys())] if tls else []
                    main, at_exit, report = self.run_program(
                        "own-init", library, connect(self.server.port), str(self.config), *extra)
                    self.assertEqual(data(main, "init"), ["1"], report)
                    self.assertEqual(data(main, "legacy"), ["1"], report)
                    if tls:
                        self.assertEqual(data(main, "tls-query"), self.rows, report)
                    self.assertEqual(data(at_exit, "sha256"),
                                     [hashlib.sha256(b"abc").hexdigest()], report)
                    self.assertEqual(data(at_exit, "legacy"), ["1"], report)

    def test_a_tls_connect_after_the_library_clean_up(self):
        """The handler is registered once connected without TLS, before the process's first TLS
        connection."""
        for name, library, _, connect in self.ways():
            with self.subTest(name):
                main, at_exit, report = self.run_program(
                    "tls-at-exit", library, connect(self.server.port),
                    connect(self.tls_server.port, **self.tls_keys()))
                self.assertEqual(data(main, "tls-query"), self.rows, report)
                self.assertEqual(data(at_exit, "plain-query"), self.rows, report)
                self.assertEqual(data(at_exit, "plain-connect"), self.rows, report)
                connected = calls(at_exit, "tls-connect")
                if connected and connected[-1] in (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO):
                    self.assertEqual(data(at_exit, "tls-connect"), self.rows, report)
                else:
                    refused = records(at_exit, "tls-connect")
                    self.assertTrue(refused, report)
                    self.assertEqual(refused[0][0], "08001", report)
                    self.assertIn(SHUT_DOWN_TEXT, refused[0][2], report)
                # The held TLS connection answers, or fails with a record: never a crash.
                held = calls(at_exit, "tls-query")
                if held[-1] not in (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO):
                    self.assertTrue(records(at_exit, "tls-query"), report)
                self.assertEqual(calls(at_exit, "free"), [0, 0, 0, 0, 0], report)

    def test_a_library_configuration_that_fails_is_named(self):
        """The library's own reason, as it gave it, and never a shut-down; the library goes on
        once it has said so."""
        config = self.folder / "failing-openssl.cnf"
        config.write_text(FAILING_CONFIG)
        for name, library, _, connect in self.ways():
            with self.subTest(name):
                main, report = self.run_program(
                    "connect", library, connect(self.tls_server.port, **self.tls_keys()),
                    env={"OPENSSL_CONF": str(config)}, phases=("main",))
                refused = records(main, "first")
                self.assertTrue(refused, report)
                self.assertEqual(refused[0][0], "08001", report)
                self.assertIn("could not load the shared library", refused[0][2], report)
                self.assertNotIn("shut down", refused[0][2], report)
                self.assertEqual(data(main, "second"), self.rows, report)

    def test_a_clean_up_by_the_application_is_not_called_an_exit(self):
        """After the application's own OPENSSL_cleanup() mid-run: a TLS connect is refused for
        that cause, the held TLS connection fails with a record, plain connections go on."""
        for name, library, _, connect in self.ways():
            with self.subTest(name):
                main, cleaned, report = self.run_program(
                    "cleanup", library, connect(self.server.port),
                    connect(self.tls_server.port, **self.tls_keys()), phases=("main", "cleaned"))
                self.assertEqual(data(main, "tls-query"), self.rows, report)
                self.assertEqual(data(cleaned, "plain-query"), self.rows, report)
                self.assertEqual(data(cleaned, "plain-connect"), self.rows, report)
                refused = records(cleaned, "tls-connect")
                self.assertTrue(refused, report)
                self.assertEqual(refused[0][:2], ("08001", "101125"), report)
                self.assertIn(CLEANED_UP_TEXT, refused[0][2], report)
                self.assertNotIn("exit", refused[0][2], report)
                held = calls(cleaned, "tls-query")
                self.assertNotIn(held[-1], (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO), report)
                self.assertTrue(records(cleaned, "tls-query"), report)
                for record in records(cleaned, "tls-query"):
                    self.assertNotIn("exit", record[2], report)
                self.assertEqual(calls(cleaned, "free"), [0, 0, 0, 0, 0], report)

    def run_contexts_at_exit(self, child_dm, args, run):
        env = self.child_env()
        if "TSAN_OPTIONS" in env:
            # The exit from a signal handler is the application's own choice.
            env["TSAN_OPTIONS"] += ":report_signal_unsafe=0"
        try:
            return subprocess.run([sys.executable, str(CONTEXTS_CHILD), child_dm, *args],
                                  env=env, capture_output=True, text=True,
                                  timeout=CHILD_LIMIT_SECONDS)
        except subprocess.TimeoutExpired as hung:
            self.fail(f"run {run} hung; it printed:\n{hung.stdout}\n{hung.stderr}")

    def exit_runs(self, make_args, status):
        """RUNS children per road, their pauses spread over 0 to MOST_PAUSE_US; each must end
        with status."""
        roads = os.environ.get("RAZIV_E2E_EXIT_ROADS")
        for name, _, child_dm, connect in self.ways():
            if roads and name not in roads.split(","):
                continue
            with self.subTest(name):
                failed = []
                for run in range(RUNS):
                    self.watchdog.progress()
                    pause = run * MOST_PAUSE_US // max(RUNS - 1, 1)
                    out = self.run_contexts_at_exit(child_dm, make_args(connect, pause), run)
                    if out.returncode != status:
                        failed.append(f"run {run} (pause {pause} us): exit status "
                                      f"{out.returncode}\n{out.stdout}{out.stderr[-2000:]}")
                self.assertEqual(failed, [], f"{len(failed)} of {RUNS} runs failed:\n" +
                                 "\n".join(failed[:3]))

    def test_exit_while_a_thread_makes_the_first_tls_contexts(self):
        # A starved machine may take longer than the handshake's default time-out.
        keys = dict(self.tls_keys(), AdvancedProperties="HandshakeTimeout=60")
        self.exit_runs(lambda connect, pause: [connect(self.tls_server.port, **keys), str(pause),
                                               str(EXIT_STATUS)], EXIT_STATUS)

    def test_exit_in_a_signal_handler_on_a_thread_waiting_in_a_handshake(self):
        """The exiting thread's own passes are paused for the network: the exit still waits
        for the other thread's steps inside the library."""
        silent = SilentServer()
        self.addCleanup(silent.stop)
        keys = dict(self.tls_keys(), AdvancedProperties="HandshakeTimeout=60")
        self.exit_runs(lambda connect, pause: [connect(self.tls_server.port, **keys), str(pause),
                                               str(int(signal.SIGALRM)),
                                               connect(silent.port, **keys)],
                       int(signal.SIGALRM))

    def test_exit_while_a_first_connect_sets_up_a_library_the_application_set_up(self):
        """The application's clean-up at exit was registered before the driver was loaded; the
        exit begins while a thread's first TLS connect, on its way into the library, is held
        before the driver has hooked that clean-up. The clean-up waits for it."""
        env = self.child_env()
        env["LD_PRELOAD"] = ":".join(
            filter(None, [env.get("LD_PRELOAD"), os.environ["RAZIV_E2E_STAGED_LIBRARY_EXIT"]]))
        for name, _, child_dm, connect in self.ways():
            with self.subTest(name):
                try:
                    out = subprocess.run(
                        [sys.executable, str(SETUP_CHILD), child_dm,
                         connect(self.tls_server.port, **self.tls_keys()), str(EXIT_STATUS)],
                        env=env, capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
                except subprocess.TimeoutExpired as hung:
                    self.fail(f"hung; it printed:\n{hung.stdout}\n{hung.stderr}")
                self.assertEqual(out.returncode, EXIT_STATUS, out.stdout + out.stderr[-2000:])

    def test_exit_while_a_connect_loads_its_trusted_certificates(self):
        """A thread's first TLS connect trusts a large file, at a server that never answers; main
        exits at moments spread over the connect's taking it in. Each run ends with the
        application's status, and a connect that answers before the process ends is refused as
        shut down at the exit."""
        if not PROGRAM:
            self.skipTest("RAZIV_E2E_TLS_EXIT_APP is not set")
        silent = SilentServer()
        self.addCleanup(silent.stop)
        bundle = self.folder / "many-authorities.pem"
        bundle.write_bytes((self.certificates / "ca.pem").read_bytes() * TRUST_COPIES)
        keys = {"SSL": "1", "TrustedCerts": str(bundle),
                "AdvancedProperties": "HandshakeTimeout=60"}
        for name, library, _, connect in self.ways():
            with self.subTest(name):
                failed = []
                for run in range(TRUST_RUNS):
                    self.watchdog.progress()
                    pause = run * MOST_TRUST_PAUSE_US // max(TRUST_RUNS - 1, 1)
                    try:
                        out = subprocess.run(
                            [PROGRAM, "trust-at-exit", library, connect(self.server.port),
                             connect(silent.port, **keys), str(bundle), str(pause),
                             str(TRUST_EXIT_STATUS)],
                            env=self.child_env(), capture_output=True, text=True,
                            timeout=CHILD_LIMIT_SECONDS)
                    except subprocess.TimeoutExpired as hung:
                        self.fail(f"run {run} hung; it printed:\n{hung.stdout}\n{hung.stderr}")
                    thread = outcomes(out.stdout, "thread")
                    made = [rc for rc in calls(thread, "connect")
                            if rc in (api.SQL_SUCCESS, api.SQL_SUCCESS_WITH_INFO)]
                    wrong = [record for record in records(thread, "connect")
                             if record[:2] != ("08001", "101124") or
                             SHUT_DOWN_TEXT not in record[2]]
                    if out.returncode != TRUST_EXIT_STATUS or made or wrong:
                        # The set-up's lines only when the run went wrong before the exit.
                        said = "".join(line + "\n" for line in out.stdout.splitlines()
                                       if out.returncode != TRUST_EXIT_STATUS or
                                       "\tmain\t" not in line)
                        failed.append(f"run {run} (pause {pause} us): exit status "
                                      f"{out.returncode}\n{said}{out.stderr[-2000:]}")
                self.assertEqual(failed, [], f"{len(failed)} of {TRUST_RUNS} runs failed:\n" +
                                 "\n".join(failed[:3]))

    @staticmethod
    def child_env():
        env = dict(os.environ)
        if "TSAN_OPTIONS" in env:
            # The application ends with its connections open, by its own choice: the listeners
            # that ended as their links closed are never joined.
            env["TSAN_OPTIONS"] += ":report_thread_leaks=0"
        return env

    def run_links_closing(self, child_dm, connect_to, tls, run):
        kw = {"tls": (self.certificates / "server.pem", self.certificates / "server.key")} \
            if tls else {}
        server = TestServer(tempfile.mkdtemp(dir=self.folder), self.script, **kw)
        try:
            # The connects are not what is judged: a starved machine may take longer than the
            # default time-out of the handshake.
            extra = dict(self.tls_keys() if tls else {}, AdvancedProperties="HandshakeTimeout=60")
            # The exit comes at varied moments while the listeners end (over some milliseconds).
            pause = (run % 8) * 1000
            try:
                out = subprocess.run(
                    [sys.executable, str(CHILD), child_dm, connect_to(server.port, **extra),
                     str(LINKS), str(server.process.pid), str(pause), str(EXIT_STATUS)],
                    env=self.child_env(), capture_output=True, text=True,
                    timeout=CHILD_LIMIT_SECONDS)
            except subprocess.TimeoutExpired as hung:
                self.fail(f"run {run} hung; it printed:\n{hung.stdout}\n{hung.stderr}")
        finally:
            server.stop()
        return out

    def test_exit_while_the_server_closes_idle_links(self):
        for name, _, child_dm, connect in self.ways():
            for tls in (True, False):
                with self.subTest(name, tls=tls):
                    failed = []
                    for run in range(RUNS):
                        self.watchdog.progress()
                        out = self.run_links_closing(child_dm, connect, tls, run)
                        if out.returncode != EXIT_STATUS or "connected" not in out.stdout:
                            failed.append(f"run {run}: exit status {out.returncode}\n"
                                          f"{out.stdout}{out.stderr[-2000:]}")
                    self.assertEqual(failed, [], f"{len(failed)} of {RUNS} runs failed:\n" +
                                     "\n".join(failed[:3]))
