"""The installed driver: what `cmake --install` lays out, a connection naming the installed
library by path, registration by name with odbcinst for isql and pyodbc, and iODBC's iodbctest
(which links iODBC into the program, so the driver sees no driver manager)."""
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from e2e_support import DRIVER_NAME, SOURCE, free_closed_port
from install_support import BUILD, CMAKE, DOC_DIR, DRIVER_DIR, DSN, LIBRARY_NAME, MESSAGES_DIR, \
    QUERY, SHARE_DIR, InstallTestCase, bar_rows, connection_string, iodbctest_rows, run


class InstallTests(InstallTestCase):
    def isql(self, *args, env=None, sql=QUERY):
        return run(["isql", "-b", "-v", "-d|", *args], env=env or self.env, input=sql + "\n")

    def test_the_prefix_holds_the_driver_its_catalogue_the_readme_and_a_template(self):
        # The catalogue in a folder of the driver's own: another driver in the same shared
        # folder may name its message files the same.
        catalogue = {f"{MESSAGES_DIR}/{p.relative_to(SOURCE / 'messages')}"
                     for p in (SOURCE / "messages").rglob("*.xml")}
        installed = {str(p.relative_to(self.prefix)) for p in self.prefix.rglob("*")
                     if not p.is_dir()}
        self.assertEqual(installed, {f"{DRIVER_DIR}/{LIBRARY_NAME}", f"{DOC_DIR}/README.md",
                                     f"{SHARE_DIR}/odbcinst.ini"} | catalogue)
        self.assertEqual(self.template.read_text().splitlines(),
                         [f"[{DRIVER_NAME}]", "Description = ODBC driver for Radado Raziv",
                          f"Driver = {self.library}"])
        self.assertIn(f"Driver={self.library}", (self.ini / "odbcinst.ini").read_text())

    def test_a_staged_install_under_umask_077_has_the_usual_modes_and_manifest(self):
        staging = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        prefix = "/usr/local/raziv"
        out = subprocess.run(
            ["sh", "-c", 'umask 077 && exec "$0" --install "$1" --prefix "$2"', CMAKE, BUILD,
             prefix], env=dict(os.environ, DESTDIR=str(staging)), capture_output=True,
            text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        files = sorted(str(p.relative_to(staging)) for p in staging.rglob("*") if not p.is_dir())
        # Every entry as CMake writes its own: the installed path, without the staging root.
        manifest = (BUILD / "install_manifest.txt").read_text().split()
        self.assertEqual(sorted(manifest), ["/" + f for f in files])
        for path in staging.rglob("*"):
            mode = stat.S_IMODE(path.stat().st_mode)
            # The library too, as Debian installs shared libraries.
            if path.is_dir():
                self.assertEqual(mode, 0o755, path)
            else:
                self.assertEqual(mode, 0o644, path)
        template = staging / prefix.lstrip("/") / SHARE_DIR / "odbcinst.ini"
        self.assertIn(f"Driver = {prefix}/{DRIVER_DIR}/{LIBRARY_NAME}",
                      template.read_text().splitlines())

    def test_isql_without_registration_names_the_library_by_path(self):
        empty = self.folder / "empty"
        empty.mkdir()
        env = dict(self.env, ODBCSYSINI=str(empty), ODBCINI=str(empty / "odbc.ini"))
        out = self.isql("-k", connection_string(self.server.port, self.library), env=env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

        # A failure is told in the installed catalogue's words.
        out = self.isql("-k", connection_string(free_closed_port(), self.library), env=env)
        self.assertNotEqual(out.returncode, 0)
        text = out.stdout + out.stderr
        self.assertRegex(text, r"\[Quarn\]\[\w+\] \(\d+\) ")
        for sign in ("Unformatted", "(null)", "LocalizableDiagnostic"):
            self.assertNotIn(sign, text)

    def test_isql_and_pyodbc_by_the_registered_name(self):
        out = run(["odbcinst", "-q", "-d"], env=self.env)
        self.assertIn(f"[{DRIVER_NAME}]", out.stdout)
        by_name = connection_string(self.server.port, DRIVER_NAME)
        out = self.isql("-k", by_name)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

        script = ("import pyodbc, sys\n"
                  "conn = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                  "for row in conn.cursor().execute(sys.argv[2]):\n"
                  "    print(*row, sep='|')\n")
        out = run([sys.executable, "-c", script, by_name, QUERY], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

    def test_iodbctest_without_and_with_a_dsn(self):
        sql = "SELECT n, label FROM numbers WHERE n BETWEEN 8 AND 12 ORDER BY n"
        expected = [[str(n), label or ""] for n, label in self.oracle.rows(sql)]
        for name, connect in [
                ("path", connection_string(self.server.port, self.library)),
                ("name", connection_string(self.server.port, DRIVER_NAME)),
                ("dsn", f"DSN={DSN}")]:
            with self.subTest(name):
                out = run(["iodbctest", connect], env=self.iodbc_env, input=sql + "\n")
                self.assertNotIn("SQLSTATE", out.stdout + out.stderr)
                self.assertEqual(iodbctest_rows(out.stdout), expected, out.stdout + out.stderr)

    def test_iodbctest_where_no_installer_library_loads(self):
        # The driver's settings file names the only installer to try: one that is not there.
        settings = self.folder / "no-installer.ini"
        settings.write_text("[Driver]\nODBCInstLib=/nowhere/libodbcinst.so.2\n")
        env = dict(self.iodbc_env, QUARNRAZIVINI=str(settings))
        sql = "SELECT id, name FROM employees ORDER BY id"

        out = run(["iodbctest", connection_string(self.server.port, self.library)], env=env,
                  input=sql + "\n")
        self.assertNotIn("SQLSTATE", out.stdout + out.stderr)
        self.assertEqual(iodbctest_rows(out.stdout), self.expected(sql), out.stdout)

        out = run(["iodbctest", f"DSN={DSN}"], env=env, input=sql + "\n")
        text = out.stdout + out.stderr
        self.assertIn("(1220) The driver manager's installer library (SQLGetPrivateProfileString)"
                      " cannot be found: [Quarn][Support] (3070) None of the libraries "
                      "\"/nowhere/libodbcinst.so.2\" could be loaded.", text)
        # The program itself is no library the user named.
        self.assertNotIn(os.path.realpath(shutil.which('iodbctest')), text)
        for sign in ("Unformatted", "(null)", "LocalizableDiagnostic"):
            self.assertNotIn(sign, text)

    def test_an_installer_library_named_as_users_write_it_serves_a_dsn(self):
        # pyodbc loads the driver manager privately: the driver's process look-up finds no
        # installer, so the settings file's entry is what serves the DSN.
        script = ("import pyodbc, sys\n"
                  "try:\n"
                  "    conn = pyodbc.connect('DSN=' + sys.argv[1], autocommit=True)\n"
                  "except pyodbc.Error as e:\n"
                  "    print(e.args[1]); sys.exit(3)\n"
                  "for row in conn.cursor().execute(sys.argv[2]):\n"
                  "    print(*row, sep='|')\n")
        home = self.folder / "home-installer"
        home.mkdir(exist_ok=True)
        env = dict(self.env, HOME=str(home))
        for entry, refused in [("libodbcinst.so.2", None), ("libodbcinst.so", None),
                               ("lib/libodbcinst.so.2:libodbcinst.so.2", None),
                               ("lib/libodbcinst.so.2", "lib/libodbcinst.so.2")]:
            with self.subTest(entry):
                # As an editor on another system writes it: a byte-order mark and CRLF.
                bom = "\ufeff" if entry == "libodbcinst.so" else ""
                (home / ".quarn.korvathen.ini").write_bytes(
                    f"{bom}[Driver]\r\nODBCInstLib={entry}\r\n".encode("utf-8"))
                out = run([sys.executable, "-c", script, DSN, QUERY], env=env)
                if refused is None:
                    self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                    self.assertEqual(bar_rows(out.stdout), self.expected())
                    continue
                self.assertEqual(out.returncode, 3, out.stdout + out.stderr)
                self.assertIn("(1222) The driver manager's installer library "
                              "(SQLGetPrivateProfileString) cannot be found. The settings entry "
                              f"ODBCInstLib is refused for \"{refused}\": a name with a folder "
                              "must be absolute.", out.stdout)

    def closed_port_failure(self, driver):
        """The driver's diagnostics for a connect to a closed port, as isql prints them."""
        out = self.isql("-k", connection_string(self.closed_port, driver))
        self.assertNotEqual(out.returncode, 0)
        text = out.stdout + out.stderr
        for sign in ("retrieve the error message", "Unformatted", "(null)"):
            self.assertNotIn(sign, text)
        return [line for line in text.splitlines() if "[Quarn]" in line]

    def test_a_replaced_library_and_a_linked_one_keep_their_texts(self):
        self.closed_port = free_closed_port()
        expected = self.closed_port_failure(self.library)
        self.assertRegex("\n".join(expected), r"\[Quarn\]\[\w+\] \(\d+\) ")

        # The README's replace step over an install of the previous layout: the catalogue in
        # en-US/ right beside the library.
        previous = self.folder / "previous"
        previous.mkdir(exist_ok=True)
        shutil.copytree(self.prefix / MESSAGES_DIR / "en-US", previous / "en-US",
                        dirs_exist_ok=True)
        shutil.copy2(self.library, previous / LIBRARY_NAME)
        # A link in another folder, as packages and operators name the driver.
        links = self.folder / "links"
        links.mkdir(exist_ok=True)
        (links / LIBRARY_NAME).unlink(missing_ok=True)
        (links / LIBRARY_NAME).symlink_to(self.library)
        for name, driver in [("previous layout", previous / LIBRARY_NAME),
                             ("link", links / LIBRARY_NAME)]:
            with self.subTest(name):
                self.assertEqual(self.closed_port_failure(driver), expected)


if __name__ == "__main__":
    unittest.main()
