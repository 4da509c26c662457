"""Programs people use: isql (unixODBC's command line) and Perl's DBD::ODBC, by DSN."""
import json
import os
import subprocess
import tempfile
import unittest

from e2e_support import DSN, E2ETestCase, IniFiles

HERE = os.path.dirname(os.path.abspath(__file__))
SQL = "SELECT n, label FROM numbers WHERE n <= 10 ORDER BY n"


class ToolTests(E2ETestCase):
    def env(self):
        return dict(os.environ, **self.ini.unixodbc_env())

    def test_isql_prints_the_rows(self):
        out = subprocess.run(["isql", "-b", "-d|", DSN], input=SQL + "\n", env=self.env(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        rows = [line.split("|") for line in out.stdout.splitlines() if "|" in line]
        self.assertEqual(rows, [[str(n), label or ""] for n, label in self.oracle.rows(SQL)],
                         out.stdout)

    def test_dbd_odbc_script(self):
        out = subprocess.run(["perl", os.path.join(HERE, "dbd_odbc.pl"), DSN],
                             input=json.dumps([list(r) for r in self.oracle.rows(SQL)]),
                             env=self.env(), capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_dbd_odbc_pings_a_dead_connection_dead(self):
        # DBD::ODBC's ping is SQLTables("", "", "NOXXTABLE", ""), which the driver can answer
        # without the server; connect_cached hands out again what pings alive.
        server = self.start_own_server()
        folder = tempfile.mkdtemp(dir=self.folder)
        env = dict(os.environ, **IniFiles(folder, server.port).unixodbc_env())
        lines = []
        with subprocess.Popen(["perl", os.path.join(HERE, "dbd_odbc_ping.pl"), DSN],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env, text=True) as ping:
            for line in ping.stdout:
                lines.append(line)
                if line == "killing\n":
                    server.kill()
                    ping.stdin.write("\n")
                    ping.stdin.close()
        self.assertEqual(ping.returncode, 0, "".join(lines))


if __name__ == "__main__":
    unittest.main()
