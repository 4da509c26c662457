"""The driver as a user installs it: `cmake --install` of the build into a temporary prefix,
registered with unixODBC's odbcinst in private ini files, against the standalone test server.

CTest gives the build folder, cmake, and the folders under the prefix (RAZIV_INSTALL_*); the test
server and the SQLite oracle come from the end-to-end support (tests/e2e on PYTHONPATH).
"""
import os
import pathlib
import subprocess
import tempfile
import unittest

from e2e_support import DRIVER_NAME, SERVER, Oracle, TestServer, Watchdog, connection_keys, \
    data_script

BUILD = pathlib.Path(os.environ.get("RAZIV_INSTALL_BUILD", "build"))
CMAKE = os.environ.get("RAZIV_INSTALL_CMAKE", "cmake")
DRIVER_DIR = os.environ.get("RAZIV_INSTALL_DRIVERDIR", "lib")
MESSAGES_DIR = os.environ.get("RAZIV_INSTALL_MESSAGESDIR", "lib/razivodbc")
SHARE_DIR = os.environ.get("RAZIV_INSTALL_SHAREDIR", "share/razivodbc")
DOC_DIR = os.environ.get("RAZIV_INSTALL_DOCDIR", "share/doc/razivodbc")
LIBRARY_NAME = "librazivodbc.so"
DSN = "Raziv"
QUERY = "SELECT id, name FROM employees ORDER BY id"


def run(cmd, env=None, input=None, timeout=60):
    return subprocess.run([str(c) for c in cmd], env=env, input=input, capture_output=True,
                          text=True, timeout=timeout)


def connection_string(port, driver, **extra):
    """A DSN-less connection string; the driver by its registered name, or by its path (without
    braces, which iODBC would keep as part of the path)."""
    keys = dict(connection_keys(port), **extra)
    driver = str(driver) if "/" in str(driver) else f"{{{driver}}}"
    return f"DRIVER={driver};" + "".join(f"{k}={v};" for k, v in keys.items())


def bar_rows(output):
    """The rows that isql (-d'|'), DBD::ODBC, pyodbc and the C example print, one per line."""
    return [line.split("|") for line in output.splitlines() if "|" in line]


def iodbctest_rows(output):
    """The rows of iodbctest's table: the lines between the dashes under the heading and the
    blank line after the last row."""
    rows = None
    for line in output.splitlines():
        if rows is None:
            if line.startswith("---") and "+" in line:
                rows = []
        elif not line.strip():
            break
        else:
            rows.append([cell.strip() for cell in line.split("|")])
    return rows


class InstallTestCase(unittest.TestCase):
    """Per test class: one install into a fresh prefix, its driver registered by name in private
    ini files (env: ODBCSYSINI and ODBCINI for unixODBC; iodbc_env adds ODBCINSTINI for iODBC;
    HOME kept out), a DSN added with odbcinst, and one test server serving the end-to-end data
    and the class's own `extra_data` script."""

    extra_data = ""

    @classmethod
    def setUpClass(cls):
        if not (BUILD / LIBRARY_NAME).exists() or not SERVER.exists():
            raise unittest.SkipTest(f"build {BUILD / LIBRARY_NAME} and {SERVER} first")
        cls.tmp = tempfile.TemporaryDirectory(prefix="raziv-install-")
        cls.folder = pathlib.Path(cls.tmp.name)
        cls.prefix = cls.folder / "prefix"
        out = run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], timeout=120)
        if out.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + out.stdout + out.stderr)
        cls.library = cls.prefix / DRIVER_DIR / LIBRARY_NAME
        cls.template = cls.prefix / SHARE_DIR / "odbcinst.ini"

        cls.script = cls.folder / "data.sql"
        cls.script.write_text(data_script() + cls.extra_data, encoding="utf-8")
        cls.oracle = Oracle(cls.script.read_text(encoding="utf-8"))
        cls.server = TestServer(cls.folder, cls.script)

        cls.ini = cls.folder / "ini"
        cls.ini.mkdir()
        cls.env = dict(os.environ, ODBCSYSINI=str(cls.ini), ODBCINI=str(cls.ini / "odbc.ini"),
                       HOME=str(cls.ini))
        cls.env.pop("ODBCINSTINI", None)
        # iODBC reads the same files; unixODBC would take this one as a name inside ODBCSYSINI.
        cls.iodbc_env = dict(cls.env, ODBCINSTINI=str(cls.ini / "odbcinst.ini"))
        cls.registered = run(["odbcinst", "-i", "-d", "-f", cls.template], env=cls.env)
        dsn_file = cls.folder / "raziv.ini"
        dsn_file.write_text(f"[{DSN}]\nDriver = {DRIVER_NAME}\n" + "".join(
            f"{k} = {v}\n" for k, v in connection_keys(cls.server.port).items()))
        cls.dsn_added = run(["odbcinst", "-i", "-s", "-f", dsn_file], env=cls.env)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.watchdog = Watchdog().__enter__()
        self.addCleanup(self.watchdog.__exit__, None, None, None)
        self.assertEqual(self.registered.returncode, 0,
                         self.registered.stdout + self.registered.stderr)
        self.assertEqual(self.dsn_added.returncode, 0,
                         self.dsn_added.stdout + self.dsn_added.stderr)

    def expected(self, sql=QUERY):
        return [[str(value) for value in row] for row in self.oracle.rows(sql)]
