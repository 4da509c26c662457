"""The driver never writes into the application's own output: whatever the log settings, a
failed connect and a query leave the host's standard output and standard error untouched, and
the client's log, when logging is on, is a file beside the connection's log."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap

from e2e_support import E2ETestCase, connection_string, free_closed_port

# Runs in a child process so that its standard streams are its own.
CHILD = textwrap.dedent("""
    import sys
    import pyodbc
    for text in sys.argv[1:]:
        try:
            with pyodbc.connect(text, autocommit=True, timeout=10) as conn:
                conn.cursor().execute("SELECT 1").fetchall()
        except pyodbc.Error:
            pass
""")


# A child takes a few seconds alone: only a hang reaches this, however loaded the machine.
CHILD_LIMIT_SECONDS = 300


class HostStreamTests(E2ETestCase):
    # Past a child's own bound; started afresh as each child ends.
    WATCHDOG_SECONDS = CHILD_LIMIT_SECONDS + 120

    def run_child(self, *connection_strings):
        env = dict(os.environ, **self.ini.unixodbc_env())
        done = subprocess.run([sys.executable, "-c", CHILD, *connection_strings], env=env,
                              capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS,
                              cwd=tempfile.mkdtemp(dir=self.folder))
        self.watchdog.progress()
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout, done.stderr

    def test_nothing_reaches_the_hosts_streams(self):
        logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        closed = free_closed_port()
        cases = [
            {},
            {"LogLevel": "6", "LogPath": str(logs)},
            {"LogLevel": "Trace", "LogPath": "/nonexistent-raziv-log-folder"},
            {"LogLevel": "6", "LogPath": str(logs), "AdvancedProperties": "EnableRazivClientLog=0"},
        ]
        for keys in cases:
            with self.subTest(keys=keys):
                # A ZooKeeper that is not there: its library logs too.
                zookeeper = dict(keys, ConnectionType="ZooKeeper", ZKQuorum=f"127.0.0.1:{closed}",
                                 ZKClusterID="none",
                                 AdvancedProperties=";".join(
                                     p for p in (keys.get("AdvancedProperties"),
                                                 "HandshakeTimeout=2") if p))
                stdout, stderr = self.run_child(connection_string(closed, **keys),
                                                self.connection_string(**keys),
                                                connection_string(closed, **zookeeper))
                self.assertEqual(stdout, "")
                self.assertEqual(stderr, "")
        # The client's log is a file in the connection's log folder.
        names = sorted(p.name for p in logs.iterdir())
        self.assertTrue(any(n.startswith("razivclient") for n in names), names)
        self.assertTrue(any("connection" in n for n in names), names)
