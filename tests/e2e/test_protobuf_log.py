"""Nothing the driver reads from the server speaks on the application's standard error or through
its protobuf log handler, at the most detailed log level: a column whose name holds a byte that
is no UTF-8, queried at LogLevel=Trace through pyodbc, and by an application with a protobuf log
handler of its own (built from protobuf_log_app.cpp). The driver's own report of the name goes
to the client log, which shows the name's bytes escaped."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

import odbc_api as api
from e2e_support import DRIVER, SERVER, E2ETestCase, IniFiles, TestServer

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PROGRAM = os.environ.get("RAZIV_E2E_PROTOBUF_LOG_APP")
CHILD_LIMIT_SECONDS = 60
QUERY = "SELECT * FROM t"
# The driver's own report, and the name in the trace's text form of the server's answer.
REPORT = ("protobuf String field 'exec.shared.NamePart.name' contains invalid UTF-8 data when "
          "parsing a protocol buffer.")
ESCAPED_NAME = 'name: "bad\\377name"'

CHILD = textwrap.dedent("""
    import sys
    import pyodbc
    with pyodbc.connect(sys.argv[1], autocommit=True, timeout=10) as conn:
        cursor = conn.cursor()
        cursor.execute(sys.argv[2])
        print(len(cursor.fetchall()))
""")


class ProtobufLogTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        # A server of this class alone, whose one table has the column named with byte 0xFF.
        if not DRIVER.exists() or not SERVER.exists():
            raise unittest.SkipTest(f"build {DRIVER} and {SERVER} first")
        cls.tmp = tempfile.TemporaryDirectory(prefix="raziv-e2e-")
        cls.folder = pathlib.Path(cls.tmp.name)
        cls.script = cls.folder / "data.sql"
        cls.script.write_bytes(b'CREATE TABLE t("bad\xffname" INTEGER);\n'
                               b"INSERT INTO t VALUES (1);\n")
        cls.server = TestServer(cls.folder, cls.script)
        cls.ini = IniFiles(cls.folder, cls.server.port)

    def trace_keys(self):
        """The keys of a trace log in a folder of the test's own, and that folder."""
        logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        return {"LogLevel": "Trace", "LogPath": str(logs)}, logs

    def assert_reported_in_the_client_log(self, logs):
        client = [path for path in logs.iterdir() if path.name.startswith("razivclient")]
        self.assertEqual(len(client), 1, sorted(path.name for path in logs.iterdir()))
        text = client[0].read_text(encoding="utf-8", errors="replace")
        self.assertIn(REPORT, text)
        self.assertIn(ESCAPED_NAME, text)

    def test_a_name_that_is_not_utf8_at_trace_level_leaves_standard_error_empty(self):
        if DM_NAME != "unixodbc":
            self.skipTest("pyodbc is built on unixODBC")
        keys, logs = self.trace_keys()
        done = subprocess.run([sys.executable, "-c", CHILD, self.connection_string(**keys), QUERY],
                              env=dict(os.environ, **self.ini.unixodbc_env()),
                              capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "1\n")
        self.assertEqual(done.stderr, "")
        self.assert_reported_in_the_client_log(logs)

    def test_a_name_that_is_not_utf8_at_trace_level_reaches_no_protobuf_log_handler(self):
        if not PROGRAM:
            self.skipTest("RAZIV_E2E_PROTOBUF_LOG_APP is not set")
        keys, logs = self.trace_keys()
        command = [PROGRAM, api.DriverManager.LIBRARIES[DM_NAME][0],
                   self.connection_string(**keys), QUERY]
        done = subprocess.run(command, env=dict(os.environ, **self.ini.env(DM_NAME)),
                              capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
        report = f"exit status {done.returncode}\n{done.stdout}\n{done.stderr}"
        self.assertEqual(done.returncode, 0, report)
        lines = [line.split("\t") for line in done.stdout.splitlines()]
        self.assertEqual(lines, [["rows", "1"], ["handler", "own", "0"], ["end"]], report)
        self.assertEqual(done.stderr, "")
        self.assert_reported_in_the_client_log(logs)
