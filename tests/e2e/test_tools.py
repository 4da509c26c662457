"""Programs people use: isql (unixODBC's command line) and Perl's DBD::ODBC, by DSN."""
import json
import os
import subprocess
import unittest

from e2e_support import DSN, E2ETestCase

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


if __name__ == "__main__":
    unittest.main()
