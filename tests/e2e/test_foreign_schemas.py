"""The driver's protocol descriptions meet nothing of the application's or of another copy of the
driver: an application whose own protobuf schema files are named as two of the driver's
("Types.proto", "User.proto", package myapp) and are in the process-wide pool before it loads
the driver connects and queries, through the driver manager and on the driver alone; and so does
a process that loads two copies of the driver from two folders, registered as two drivers or
loaded by their paths, each connected at once, in a process with or without protobuf schemas
of its own. Each time the application's rand() sequence and its protobuf log handler stay its
own. The programs are built from foreign_schemas.cpp."""
import os
import pathlib
import shutil
import subprocess

import odbc_api as api
from e2e_support import DRIVER, E2ETestCase, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PROGRAM = os.environ.get("RAZIV_E2E_FOREIGN_SCHEMAS")
# The same application without schemas of its own.
BARE_PROGRAM = os.environ.get("RAZIV_E2E_TWO_DRIVERS")
CHILD_LIMIT_SECONDS = 60
QUERY = "SELECT label FROM numbers WHERE n = 2"


class ForeignSchemaTests(E2ETestCase):
    def setUp(self):
        super().setUp()
        if not PROGRAM or not BARE_PROGRAM:
            self.skipTest("RAZIV_E2E_FOREIGN_SCHEMAS or RAZIV_E2E_TWO_DRIVERS is not set")
        self.expected = str(self.oracle.rows(QUERY)[0][0])

    def copy_driver(self, name):
        """A copy of the built driver with its message catalogue, in a folder of its own."""
        folder = self.folder / self._testMethodName / name
        folder.mkdir(parents=True)
        shutil.copy2(DRIVER, folder / DRIVER.name)
        shutil.copytree(DRIVER.parent / "razivodbc", folder / "razivodbc")
        return folder / DRIVER.name

    def direct(self, driver):
        return str(driver), connection_string(self.server.port, driver=str(driver)).replace(
            f"DRIVER={{{driver}}};", f"DRIVER={driver};", 1)

    def run_program(self, sessions, env=None, own_schemas=True):
        program = PROGRAM if own_schemas else BARE_PROGRAM
        command = [program] + [arg for session in sessions for arg in session]
        try:
            out = subprocess.run(command, env=dict(os.environ, **(env or {})),
                                 capture_output=True, text=True, timeout=CHILD_LIMIT_SECONDS)
        except subprocess.TimeoutExpired as hung:
            self.fail(f"the program hung; it printed:\n{hung.stdout}\n{hung.stderr}")
        report = f"exit status {out.returncode}\n{out.stdout}\n{out.stderr}"
        self.assertEqual(out.returncode, 0, report)
        lines = [line.split("\t") for line in out.stdout.splitlines()]
        self.assertEqual(lines[0], ["schema", "myapp.User" if own_schemas else "none"], report)
        self.assertEqual([line for line in lines if line[0] in ("value", "failed")],
                         [["value", str(n), self.expected] for n in range(1, len(sessions) + 1)],
                         report)
        # Its rand() goes on with the sequence of its seed.
        self.assertIn(["rand", "kept"], lines, report)
        if own_schemas:
            # The application's own descriptions are still whole.
            self.assertIn(["text", 'name: "ada" readings { sensor: "t1" }'], lines, report)
            # Its protobuf log handler is still its own, and the driver wrote nothing through it.
            self.assertIn(["handler", "own", "0"], lines, report)
        self.assertEqual(lines[-1], ["end"], report)

    def ini_env(self, drivers):
        """Private ini files registering each (name, path) of drivers; their variables."""
        folder = self.folder / self._testMethodName / "ini"
        folder.mkdir(parents=True)
        (folder / "odbcinst.ini").write_text(
            "".join(f"[{name}]\nDescription = {name}\nDriver = {path}\n\n"
                    for name, path in drivers))
        (folder / "odbc.ini").write_text("")
        if DM_NAME == "unixodbc":
            return {"ODBCSYSINI": str(folder), "ODBCINI": str(folder / "odbc.ini")}
        return {"ODBCINI": str(folder / "odbc.ini"),
                "ODBCINSTINI": str(folder / "odbcinst.ini")}

    def test_application_schemas_through_the_driver_manager(self):
        name = "Raziv Beside An Application"
        env = self.ini_env([(name, DRIVER)])
        self.run_program([(api.DriverManager.LIBRARIES[DM_NAME][0],
                           connection_string(self.server.port, driver=name))], env)

    def test_application_schemas_on_the_driver_alone(self):
        if DM_NAME != "unixodbc":
            self.skipTest("the driver alone runs under the unixODBC module")
        self.run_program([self.direct(DRIVER)])

    def two_copies_through_the_driver_manager(self, own_schemas):
        drivers = [("Raziv Copy One", self.copy_driver("one")),
                   ("Raziv Copy Two", self.copy_driver("two"))]
        env = self.ini_env(drivers)
        library = api.DriverManager.LIBRARIES[DM_NAME][0]
        self.run_program([(library, connection_string(self.server.port, driver=name))
                          for name, _ in drivers], env, own_schemas)

    def two_copies_alone(self, own_schemas):
        if DM_NAME != "unixodbc":
            self.skipTest("the driver alone runs under the unixODBC module")
        self.run_program([self.direct(self.copy_driver("one")),
                          self.direct(self.copy_driver("two"))], own_schemas=own_schemas)

    def test_two_copies_through_the_driver_manager(self):
        self.two_copies_through_the_driver_manager(own_schemas=False)

    def test_two_copies_on_the_drivers_alone(self):
        self.two_copies_alone(own_schemas=False)

    def test_two_copies_beside_application_schemas_through_the_driver_manager(self):
        self.two_copies_through_the_driver_manager(own_schemas=True)

    def test_two_copies_beside_application_schemas_on_the_drivers_alone(self):
        self.two_copies_alone(own_schemas=True)
