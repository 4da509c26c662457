"""Every log the driver writes, the Raziv client's included, keeps the bound the user set:
it rotates at LogFileSize into at most LogFileCount files, and the client log's banner names
the file it is written to."""
import json
import os
import pathlib
import re
import resource
import subprocess
import sys
import tempfile
import textwrap

from e2e_support import E2ETestCase

# Each case runs in a process of its own: the client log is opened once per process.
CHILD = textwrap.dedent("""
    import sys
    import pyodbc
    with pyodbc.connect(sys.argv[1], autocommit=True, timeout=10) as conn:
        conn.cursor().execute("SELECT * FROM big").fetchall()
""")

# Connects in turn with each connection string it is given (JSON: a list of [connection
# string, marker]) and selects the marker on each: on one handle, reconnected each time, with
# "handle"; else on connections of their own, all kept open to the end.
TURNS = textwrap.dedent("""
    import json
    import sys
    import odbc_api as api
    dm = api.DriverManager("unixodbc")
    turns = json.loads(sys.argv[2])
    if sys.argv[1] == "handle":
        conn = api.Connection(dm, turns[0][0])
        for number, (text, marker) in enumerate(turns):
            if number:
                conn.reconnect(text)
            assert conn.execute(f"SELECT '{marker}' AS m") == [(marker,)]
        conn.close()
    else:
        open_connections = []
        for text, marker in turns:
            open_connections.append(api.Connection(dm, text))
            assert open_connections[-1].execute(f"SELECT '{marker}' AS m") == [(marker,)]
        for conn in open_connections:
            conn.close()
""")

# A rotated file of a log carries its index before the extension: name.2.log.
ROTATED = re.compile(r"^(?P<stem>.*?)(\.(?P<index>\d+))?\.log$")


class LogFileTests(E2ETestCase):
    def query_logged_in(self, logs, file_size_limit=None, **keys):
        """One process connects with keys, logging into the folder logs, and fetches the big
        table; a hang fails at the time-out. file_size_limit: the process's RLIMIT_FSIZE."""
        def limit():
            if file_size_limit is not None:
                hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, hard))
        done = subprocess.run(
            [sys.executable, "-c", CHILD,
             self.connection_string(LogLevel="Trace", LogPath=str(logs), **keys)],
            env=dict(os.environ, **self.ini.unixodbc_env()), capture_output=True, text=True,
            timeout=100, preexec_fn=limit)
        self.assertEqual(done.returncode, 0, done.stderr)

    def logs_after_a_query(self, file_size_limit=None, **keys):
        """The log folder after one process connected with keys and fetched the big table."""
        logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        self.query_logged_in(logs, file_size_limit, **keys)
        families = {}
        for path in logs.iterdir():
            match = ROTATED.match(path.name)
            self.assertIsNotNone(match, path.name)
            families.setdefault(match["stem"], []).append(path)
        return families

    def test_each_log_rotates_at_its_size_into_at_most_its_count_of_files(self):
        bound = 16 * 1024
        families = self.logs_after_a_query(LogFileSize="16K", LogFileCount="3")
        client = [stem for stem in families if stem.startswith("razivclient")]
        self.assertEqual(len(client), 1, sorted(families))
        # The fetch writes several bounds' worth of client log: it rotated.
        self.assertEqual(len(families[client[0]]), 3, families[client[0]])
        for stem, paths in families.items():
            self.assertLessEqual(len(paths), 3, stem)
            for path in paths:
                # A file is rotated by the entry that reaches the bound; an entry may span
                # several lines (a batch's dump), so only a file of twice the bound is sure to
                # have outgrown it.
                self.assertLess(path.stat().st_size, 2 * bound, path.name)

    def test_logs_stay_below_the_process_file_size_limit(self):
        # As after `ulimit -f 200`, below the default rotation size: a write past the limit
        # would have the process killed by SIGXFSZ.
        limit = 200 * 1024
        families = self.logs_after_a_query(file_size_limit=limit)
        paths = [path for paths in families.values() for path in paths]
        # The fetch writes more than the limit's worth of trace: the logs rotated below it.
        self.assertGreater(len(paths), len(families), sorted(p.name for p in paths))
        for path in paths:
            self.assertLessEqual(path.stat().st_size, limit, path.name)

    def test_a_braced_log_folder_keeps_its_trailing_blank_for_every_log(self):
        parent = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        logs = parent / "logs "
        logs.mkdir()
        done = subprocess.run(
            [sys.executable, "-c", CHILD,
             self.connection_string(LogLevel="Trace") + f"LogPath={{{logs}}};"],
            env=dict(os.environ, **self.ini.unixodbc_env()), capture_output=True, text=True,
            timeout=100)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([path.name for path in parent.iterdir()], ["logs "])
        names = [path.name for path in logs.iterdir()]
        self.assertTrue([name for name in names if name.startswith("razivclient")], names)
        self.assertTrue([name for name in names if not name.startswith("razivclient")], names)

    def test_the_client_logs_banner_names_its_file(self):
        families = self.logs_after_a_query()
        [path] = [p for paths in families.values() for p in paths
                  if p.name.startswith("razivclient")]
        banner = [line for line in path.read_text().splitlines()
                  if line.startswith("Initialized Logging to file")]
        self.assertEqual(banner, [f"Initialized Logging to file ({path}). "])

    def test_a_planted_fifo_or_link_is_neither_waited_on_nor_followed(self):
        """In a shared log folder, a FIFO at the connection log's name does not hold the
        connect, and a link at another log's name does not carry the log to the file it points
        at: those logs are not written, the rest are."""
        names = sorted(path.name for paths in self.logs_after_a_query().values()
                       for path in paths if not path.name.startswith("razivclient"))
        connection_logs = [name for name in names if "_connection_" in name]
        self.assertTrue(connection_logs, names)
        logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        victim = pathlib.Path(tempfile.mkdtemp(dir=self.folder)) / "victim"
        victim.write_text("precious\n")
        for name in connection_logs:
            os.mkfifo(logs / name)
        linked = [name for name in names if name not in connection_logs]
        for name in linked:
            os.symlink(victim, logs / name)
        self.query_logged_in(logs)
        self.assertEqual(victim.read_text(), "precious\n", names)
        for name in connection_logs:
            self.assertTrue((logs / name).is_fifo(), name)
        for name in linked:
            self.assertTrue((logs / name).is_symlink(), name)
        self.assertTrue([path for path in logs.iterdir() if path.name.startswith("razivclient")
                         and path.stat().st_size > 0])


class LogKeysOfEachConnectionTests(E2ETestCase):
    """Each connect's log keys decide what is written of it: a connection that asks for no log
    writes nothing of its own, its SQL least of all, into the log another one asked for."""

    def run_turns(self, mode, turns):
        done = subprocess.run(
            [sys.executable, "-c", TURNS, mode, json.dumps(turns)],
            env=dict(os.environ, **self.ini.unixodbc_env()), capture_output=True, text=True,
            timeout=100)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_connection_without_log_keys_writes_nothing_into_anothers_log(self):
        for mode in ("connections", "handle"):
            with self.subTest(mode=mode):
                logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                logged = self.connection_string(LogLevel="6", LogPath=str(logs))
                silent = self.connection_string()
                # The logged one first and last: a later connect without log keys follows its
                # own keys, and the one after it its own again.
                turns = [[logged, f"logged-{mode}-1"], [silent, f"silent-{mode}-2"],
                         [silent, f"silent-{mode}-3"], [logged, f"logged-{mode}-4"],
                         [silent, f"silent-{mode}-5"]]
                self.run_turns(mode, turns)
                texts = {path.name: path.read_text(errors="replace")
                         for path in logs.iterdir()}
                client = [name for name in texts if name.startswith("razivclient")]
                self.assertEqual(len(client), 1, sorted(texts))
                for marker in ("logged-%s-1", "logged-%s-4"):
                    self.assertIn(marker % mode, texts[client[0]])
                leaked = [name for name, text in texts.items() if "silent-" in text]
                self.assertEqual(leaked, [])
