"""The allocation sweep's checker tells ICU's kept failed start from the driver's own faults:
made-up runs of the session program, each beside one reference run, without a driver."""
import unittest

import alloc_sweep

REFERENCE_LINES = [
    "call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
    "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0",
    "call\tarmed\tconnect\tSQLDriverConnect\t0",
    "allocations\t9000\t0",
    "call\tlifted\tconnect\tSQLAllocHandle(DBC)\t0",
    "call\tlifted\tconnect\tSQLDriverConnect\t0",
    "call\tfresh\tenv\tSQLAllocHandle(ENV)\t0",
    "call\tfresh\tconnect\tSQLAllocHandle(DBC)\t0",
    "call\tfresh\tconnect\tSQLDriverConnect\t0",
    "end",
]

# The armed environment failed; so did both later ones.
LATER_ENVIRONMENTS_FAILED = [
    "call\tarmed\tenv\tSQLAllocHandle(ENV)\t-1",
    "allocations\t5419\t20",
    "call\tlifted\tenv\tSQLAllocHandle(ENV)\t-1",
    "call\tfresh\tenv\tSQLAllocHandle(ENV)\t-1",
    "end",
]

UNFORMATTED = ("[ODBC] Driver initialization error: Unformatted ErrorException: {Message=\""
               "LocalizableDiagnostic(MessageKey=\\\"ICUStartupError\\\" ComponentID=3 "
               "Params=[RegexPattern::compile, U_ILLEGAL_ARGUMENT_ERROR])\" ComponentID=3' "
               "RowNumber=UNKNOWN ColumnNumber=UNKNOWN DiagState=63}")
FORMATTED = ("[ODBC] Driver initialization error: [Quarn][Support] (3127) ICU could not start: "
             "RegexPattern::compile failed with U_MEMORY_ALLOCATION_ERROR. ICU may keep such a "
             "failure until the process ends: restart the application.")
# What the driver said before it told ICU's failures apart.
OTHER_ICU_CALL = ("[ODBC] Driver initialization error: Unformatted ErrorException: {Message=\""
                  "LocalizableDiagnostic(MessageKey=\\\"ICUError\\\" ComponentID=3 "
                  "Params=[1, U_ILLEGAL_ARGUMENT_ERROR])\"}")
SHORTAGE = "[ODBC] Driver initialization error: std::bad_alloc"


def make_run(lines, stderr_lines, way="direct"):
    return alloc_sweep.Run(way, 5400, "on", returncode=0, stdout="\n".join(lines) + "\n",
                           stderr="\n".join(stderr_lines) + "\n")


class IcuKeptFailureTests(unittest.TestCase):
    def setUp(self):
        self.reference = make_run(REFERENCE_LINES, [], "direct")

    def test_recognised_only_with_icu_start_error_for_each_later_environment(self):
        cases = [
            ("unformatted, twice", [UNFORMATTED] * 3, True),
            ("formatted, twice", [FORMATTED] * 3, True),
            ("said once only", [UNFORMATTED], False),
            ("another ICU call's error", [OTHER_ICU_CALL] * 3, False),
            ("a shortage", [SHORTAGE] * 3, False),
            ("nothing said", [], False),
        ]
        for name, stderr, recognised in cases:
            with self.subTest(name):
                run = make_run(LATER_ENVIRONMENTS_FAILED, stderr)
                self.assertEqual(alloc_sweep.check_run(run, self.reference) == [], recognised)

    def test_not_recognised_when_anything_else_went_wrong(self):
        cases = {
            # a later call beside the failed environments
            "a later connect": LATER_ENVIRONMENTS_FAILED[:3] +
            ["call\tlifted\tconnect\tSQLDriverConnect\t-1"] + LATER_ENVIRONMENTS_FAILED[3:],
            # the armed phase read wrong before the shortage
            "armed phase wrong before": ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t1"] +
            ["call\tarmed\tconnect\tSQLAllocHandle(DBC)\t-1"] + LATER_ENVIRONMENTS_FAILED[1:],
            # the fresh environment was made: nothing kept
            "fresh environment made": LATER_ENVIRONMENTS_FAILED[:3] +
            ["call\tfresh\tenv\tSQLAllocHandle(ENV)\t0", "end"],
        }
        for name, lines in cases.items():
            with self.subTest(name):
                run = make_run(lines, [UNFORMATTED] * 3)
                self.assertNotEqual(alloc_sweep.check_run(run, self.reference), [])

    def test_a_death_or_a_hang_stays_a_problem(self):
        died = make_run(LATER_ENVIRONMENTS_FAILED, [UNFORMATTED] * 3)
        died.returncode = -11
        hung = make_run(LATER_ENVIRONMENTS_FAILED, [UNFORMATTED] * 3)
        hung.hung = True
        for run in (died, hung):
            self.assertNotEqual(alloc_sweep.check_run(run, self.reference), [])

    def test_through_a_driver_manager_not_recognised(self):
        run = make_run(LATER_ENVIRONMENTS_FAILED, [UNFORMATTED] * 3, "unixodbc")
        self.assertNotEqual(alloc_sweep.check_run(run, self.reference), [])


if __name__ == "__main__":
    unittest.main()
