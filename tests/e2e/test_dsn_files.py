"""A data source is found by the driver where the driver manager that loaded it found it: each
place each manager reads, alone. The manager then loads the driver from the data source's
Driver entry, so a connect that fails with missing settings means that the driver read nothing
there. Each place is tried in a child process of its own, since both managers keep what they
read; the managers' default files under /etc and the home folder are tried in a mount namespace
of the child's own where one can be made."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap

from e2e_support import DRIVER, DRIVER_NAME, E2ETestCase, connection_keys

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")

# Connects to the data source named by argv[2] through the manager named by argv[1], and prints
# the catalog the session holds; a failure prints its state and message.
CHILD = textwrap.dedent("""
    import ctypes, sys
    import odbc_api as api
    dm = api.DriverManager(sys.argv[1])
    env, dbc = api.HANDLE(), api.HANDLE()
    dm.lib.SQLAllocHandle(api.SQL_HANDLE_ENV, None, ctypes.byref(env))
    dm.lib.SQLSetEnvAttr(env, api.SQL_ATTR_ODBC_VERSION, api.HANDLE(api.SQL_OV_ODBC3), 0)
    dm.lib.SQLAllocHandle(api.SQL_HANDLE_DBC, env, ctypes.byref(dbc))
    text, length = dm.text("DSN=" + sys.argv[2], True)
    rc = dm.lib.SQLDriverConnectW(dbc, None, text, ctypes.c_short(length), None,
                                  ctypes.c_short(0), None, ctypes.c_ushort(0))
    if rc not in (0, 1):
        print("failed", *dm.diagnostic(api.SQL_HANDLE_DBC, dbc)[:2])
        sys.exit(0)
    out, got = ctypes.create_string_buffer(512), ctypes.c_short()
    dm.lib.SQLGetInfoW(dbc, 16, out, len(out), ctypes.byref(got))
    print("connected", dm.decode(out.raw[:got.value], True))
    dm.lib.SQLDisconnect(dbc)
""")


def can_unshare():
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "--mount", "true"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


class DataSourceFileTests(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.dir = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        self.odbcinst = self.dir / "odbcinst.ini"
        self.odbcinst.write_text(f"[{DRIVER_NAME}]\nDriver = {DRIVER}\n")
        (self.dir / "home").mkdir()
        (self.dir / "system").mkdir()
        shutil.copy(self.odbcinst, self.dir / "system" / "odbcinst.ini")

    def write_dsn(self, path, name):
        """A data source whose catalog says where it was read from."""
        keys = dict(connection_keys(self.server.port), Catalog=name)
        path.write_text(f"[{name}]\nDriver = {DRIVER_NAME}\n" +
                        "".join(f"{k} = {v}\n" for k, v in keys.items()))

    def connect(self, name, env, mounts=()):
        """The child's answer with the manager's variables set as env says (None: unset); each
        of mounts, (file, path), is the file seen at that path in the child's namespace."""
        child_env = {k: v for k, v in os.environ.items()
                     if k not in ("ODBCINI", "ODBCSYSINI", "ODBCINSTINI", "SYSODBCINI",
                                  "SYSODBCINSTINI")}
        child_env["HOME"] = str(self.dir / "home")
        child_env.update({k: v for k, v in env.items() if v is not None})
        command = [sys.executable, "-c", CHILD, DM_NAME, name]
        if mounts:
            script = "".join(f"mount --bind '{src}' '{dst}' && " for src, dst in mounts)
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       script + 'exec "$@"', "sh"] + command
        out = subprocess.run(command, env=child_env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def places(self):
        """(label, the file that holds the data source, the variables)."""
        system, user, home = (self.dir / "system" / "odbc.ini", self.dir / "user.ini",
                              self.dir / "home" / ".odbc.ini")
        if DM_NAME == "iodbc":
            inst = str(self.odbcinst)
            return [("SYSODBCINI, no ODBCINI", system,
                     {"ODBCINSTINI": inst, "SYSODBCINI": str(system)}),
                    ("SYSODBCINI beside an ODBCINI without it", system,
                     {"ODBCINSTINI": inst, "SYSODBCINI": str(system), "ODBCINI": str(user)}),
                    ("ODBCINI", user, {"ODBCINSTINI": inst, "ODBCINI": str(user)}),
                    ("~/.odbc.ini", home, {"ODBCINSTINI": inst})]
        folder = str(self.dir / "system")
        return [("the odbc.ini of ODBCSYSINI, no ODBCINI", system, {"ODBCSYSINI": folder}),
                ("ODBCSYSINI beside an ODBCINI without it", system,
                 {"ODBCSYSINI": folder, "ODBCINI": str(user)}),
                ("ODBCINI", user, {"ODBCSYSINI": folder, "ODBCINI": str(user)})]

    def test_each_place_the_driver_manager_reads_alone(self):
        for index, (label, path, env) in enumerate(self.places()):
            with self.subTest(label):
                name = f"Place{index}"
                for other in (self.dir / "system" / "odbc.ini", self.dir / "user.ini",
                              self.dir / "home" / ".odbc.ini"):
                    other.write_text("[Other]\nDriver = nowhere\n")
                self.write_dsn(path, name)
                self.assertEqual(self.connect(name, env), f"connected {name}")

    def test_the_default_system_file(self):
        if not can_unshare():
            self.skipTest("no mount namespace can be made here")
        system = self.dir / "system" / "odbc.ini"
        self.write_dsn(system, "Default")
        if DM_NAME == "iodbc":
            env = {"ODBCINSTINI": str(self.odbcinst)}
            mounts = [(system, "/etc/odbc.ini")]
        else:
            env = {}
            mounts = [(system, "/etc/odbc.ini"), (self.odbcinst, "/etc/odbcinst.ini")]
        for path in ("/etc/odbc.ini", "/etc/odbcinst.ini"):
            if not os.path.isfile(path):
                self.skipTest(f"{path} is missing: nothing to mount over")
        self.assertEqual(self.connect("Default", env, mounts), "connected Default")
