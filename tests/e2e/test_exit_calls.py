"""Calls an application makes at process exit answer as the same calls made in main: from an
exit handler registered after the connect and from the destructor of a static object made then,
through the driver manager and with the driver loaded directly. The program (exit_calls.cpp)
runs a table of calls in main after the handler exists, so that whatever the driver makes on
first use is made after it: a value out of range with its message, SQLColAttribute's type
names, SQLGetTypeInfo, SQLTables, SQLColumns, a new statement and a new connection. At exit it
runs the same table, frees every handle (the driver's last environment) and runs a whole session
on a new environment. Freed memory is filled (MALLOC_PERTURB_), so that a table the driver
destroyed before the call reads as garbage rather than as what it held. An application whose
first TLS connection comes after its handler connects with TLS at exit too, or, where the TLS
library cleaned itself up before the handler ran, is refused with that cause.

The table also runs in the order most applications have: the handler is registered right after
the connect, before the process's first statement. The table's first step reads infinite
doubles as wide and narrow text: in every order, the process's first conversion of them comes
after the handler."""
import os
import pathlib
import subprocess
import tempfile

import odbc_api as api
from e2e_support import DRIVER, DRIVER_NAME, E2ETestCase, connection_string
from test_tls import make_certificates

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
PROGRAM = os.environ.get("RAZIV_E2E_EXIT_CALLS")
# Far above the program's own time (a few connects on loopback): a child still running then hung.
CHILD_LIMIT_SECONDS = 60
# The queries of exit_calls.cpp.
HELD_SQL = "SELECT n FROM numbers WHERE n = 7"
SESSION_SQL = "SELECT n, label FROM numbers WHERE n <= 3 ORDER BY n"
# The steps of the table, in the order the program runs them.
TABLE_STEPS = ("infinity", "message", "type-name", "type-info", "tables", "columns",
               "new-statement", "new-connection")


def outcomes(stdout, phase):
    """The lines of a phase, the phase field taken out: (kind, step, rest...)."""
    lines = []
    for line in stdout.splitlines():
        fields = line.split("\t")
        if len(fields) >= 3 and fields[1] == phase:
            lines.append((fields[0], fields[2], *fields[3:]))
    return lines


def of_steps(lines, steps):
    return [line for line in lines if line[1] in steps]


class ExitCallTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))

    def setUp(self):
        super().setUp()
        if not PROGRAM:
            self.skipTest("RAZIV_E2E_EXIT_CALLS is not set")

    def run_program(self, library, connect, when, new_connect=None):
        env = dict(os.environ, MALLOC_PERTURB_="165")
        command = [PROGRAM, library, connect, when] + ([new_connect] if new_connect else [])
        try:
            out = subprocess.run(command, env=env, capture_output=True, text=True,
                                 timeout=CHILD_LIMIT_SECONDS)
        except subprocess.TimeoutExpired as hung:
            self.fail(f"the program hung; it printed:\n{hung.stdout}\n{hung.stderr}")
        report = f"exit status {out.returncode}\n{out.stdout}\n{out.stderr}"
        self.assertEqual(out.returncode, 0, report)
        self.assertIn("end\tmain", out.stdout.splitlines(), report)
        self.assertIn("end\texit", out.stdout.splitlines(), report)
        self.assertNotIn("Driver already destroyed", out.stderr)
        return out.stdout, report

    def check_main(self, main, report):
        """The table in main answers as it should, by the oracle."""
        records = [line for line in main if line[0] == "record" and line[1] == "message"]
        self.assertEqual(len(records), 1, report)
        self.assertEqual(records[0][2:4], ("22003", "3006"), report)
        self.assertIn("Numeric value out of range for column 2 in row 1.", records[0][4], report)
        data = {step: [line[2] for line in main if line[0] == "data" and line[1] == step]
                for step in TABLE_STEPS}
        self.assertEqual(data["message"], [str(r[0]) for r in self.oracle.rows(HELD_SQL)], report)
        # The driver writes infinities in its own words, whatever the width.
        self.assertEqual(data["infinity"], ["wide INFINITY -INFINITY", "narrow INFINITY -INFINITY"],
                         report)
        self.assertEqual(len(data["type-name"]), 2, report)
        self.assertTrue(all(data["type-name"]), report)
        type_names = {row.split(" ")[0] for row in data["type-info"][:-1]}
        self.assertTrue({"INTEGER", "BIGINT", "DOUBLE"} <= type_names, report)
        self.assertEqual(data["tables"], ["numbers TABLE", "1 rows"], report)
        self.assertEqual([row.split(" ")[0] for row in data["columns"][:-1]],
                         [name for name, _ in self.oracle.declared_types("numbers")], report)
        rows = [f"{n} {label}" for n, label in self.oracle.rows(SESSION_SQL)]
        for step in ("new-statement", "new-connection"):
            self.assertEqual(data[step], rows + [f"{len(rows)} rows"], report)
        return rows

    def check(self, library, connect, when, new_connect=None):
        stdout, report = self.run_program(library, connect, when, new_connect)
        main = of_steps(outcomes(stdout, "main"), TABLE_STEPS)
        rows = self.check_main(main, report)
        at_exit = outcomes(stdout, "exit")
        # Every free succeeds, and then a whole session on a new environment.
        frees = of_steps(at_exit, ("free",))
        self.assertEqual(frees, [("call", "free", "0")] * 5, report)
        fresh = of_steps(at_exit, ("fresh-environment",))
        if new_connect and self.refused_for_the_tls_library(fresh, report):
            # The TLS library's clean-up ran before the handler: the TLS connects at exit are
            # refused with that cause, and the rest of the table answers as in main.
            connected = of_steps(at_exit, ("new-connection",))
            self.refused_for_the_tls_library(connected, report, must=True)
            others = tuple(step for step in TABLE_STEPS if step != "new-connection")
            self.assertEqual(of_steps(at_exit, others), of_steps(main, others), report)
            return
        self.assertEqual(of_steps(at_exit, TABLE_STEPS), main, report)
        self.assertTrue(all(line[2] == "0" for line in fresh if line[0] == "call"), report)
        self.assertNotIn("record", [line[0] for line in fresh], report)
        self.assertEqual([line[2] for line in fresh if line[0] == "data"],
                         rows + [f"{len(rows)} rows"], report)

    def refused_for_the_tls_library(self, lines, report, must=False):
        """True when a step's connect failed because the TLS library was shut down at exit
        (one 08001 record saying so, no data); any other failure fails the test."""
        records = [line for line in lines if line[0] == "record"]
        if not records and not must:
            return False
        self.assertEqual([line[2:4] for line in records], [("08001", "101124")], report)
        self.assertIn("the TLS library has already been shut down at the process's exit",
                      records[0][4], report)
        self.assertNotIn("data", [line[0] for line in lines], report)
        return True

    def through_driver_manager(self, port=None, **extra):
        return (api.DriverManager.LIBRARIES[DM_NAME][0],
                connection_string(port or self.server.port, **extra))

    def direct(self, port=None, **extra):
        # Once, under the unixODBC run: the driver alone is the same under either.
        if DM_NAME != "unixodbc":
            self.skipTest("the driver alone runs under the unixODBC module")
        return str(DRIVER), connection_string(port or self.server.port, driver=str(DRIVER),
                                              **extra).replace(f"DRIVER={{{DRIVER}}};",
                                                               f"DRIVER={DRIVER};", 1)

    def test_an_exit_handler_through_the_driver_manager(self):
        self.check(*self.through_driver_manager(), "atexit")

    def test_a_static_destructor_through_the_driver_manager(self):
        self.check(*self.through_driver_manager(), "destructor")

    def test_an_exit_handler_on_the_driver_alone(self):
        self.check(*self.direct(), "atexit")

    def test_a_static_destructor_on_the_driver_alone(self):
        self.check(*self.direct(), "destructor")

    def test_a_handler_before_the_first_statement(self):
        """The handler, or the static object, comes right after the connect: the statement
        tables and the texts of the first conversions are made after it."""
        ways = [self.through_driver_manager]
        if DM_NAME == "unixodbc":
            ways.append(self.direct)
        for way in ways:
            for when in ("early-atexit", "early-destructor"):
                with self.subTest(way=way.__name__, when=when):
                    self.check(*way(), when)

    def test_a_first_tls_connection_after_the_handler(self):
        """The held connection is plain; the table's new connections, the first with TLS in the
        process, come after the handler. The TLS library registers its clean-up at that first
        use, after the handler, so it runs first: at exit the TLS connects are refused with
        that cause (or connect), and never crash."""
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        make_certificates(folder)
        server = self.start_own_server(tls=(folder / "server.pem", folder / "server.key"))
        tls = {"SSL": "1", "TrustedCerts": str(folder / "ca.pem")}
        ways = [self.through_driver_manager]
        if DM_NAME == "unixodbc":
            ways.append(self.direct)
        for way in ways:
            with self.subTest(way.__name__):
                library, connect = way()
                self.check(library, connect, "atexit", way(server.port, **tls)[1])
