"""The allocation sweep's checker tells what the system's own libraries keep or break (ICU's kept
failed start, the loader's lost lookup data) from the driver's own faults: made-up runs of the
session program, each beside one reference run, without a driver (frames made up for a run lie in
the built driver, whose own functions they name)."""
import functools
import subprocess
import unittest

import alloc_sweep
from e2e_support import DRIVER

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



def through_manager(way, record):
    """A run through a driver manager whose driver never started after the armed one failed:
    each connect answered with the manager's record."""
    connect_failed = ["call\t{phase}\tconnect\tSQLDriverConnect\t-1",
                      "record\t{phase}\tconnect\tSQLDriverConnect\t1\t" + record]
    lines = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
             "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0"]
    lines += [line.format(phase="armed") for line in connect_failed]
    lines += ["call\tarmed\tfree\tSQLFreeHandle\t0", "allocations\t6022\t1",
              "first-failure\t/lib/x86_64-linux-gnu/libicuuc.so.72",
              "call\tlifted\tconnect\tSQLAllocHandle(DBC)\t0"]
    lines += [line.format(phase="lifted") for line in connect_failed]
    lines += ["call\tlifted\tfree\tSQLFreeHandle\t0", "call\tlifted\tenv\tSQLFreeHandle\t0",
              "call\tfresh\tenv\tSQLAllocHandle(ENV)\t0",
              "call\tfresh\tconnect\tSQLAllocHandle(DBC)\t0"]
    lines += [line.format(phase="fresh") for line in connect_failed]
    lines += ["call\tfresh\tfree\tSQLFreeHandle\t0", "call\tfresh\tenv\tSQLFreeHandle\t0",
              "end"]
    return make_run(lines, [UNFORMATTED] * 3, way)


UNIXODBC_ENV_FAILED = "IM004\t0\t[unixODBC][Driver Manager]Driver's SQLAllocHandle on " \
    "SQL_HANDLE_HENV failed"
IODBC_ENV_FAILED = "IM004\t0\t[iODBC][Driver Manager]Driver's SQLAllocEnv() failed"


class IcuKeptFailureThroughManagersTests(unittest.TestCase):
    def setUp(self):
        self.reference = make_run(REFERENCE_LINES, [], "unixodbc")

    def test_a_managers_answer_for_the_drivers_environment_is_recognised(self):
        for way, record in (("unixodbc", UNIXODBC_ENV_FAILED), ("iodbc", IODBC_ENV_FAILED)):
            with self.subTest(way):
                self.assertEqual(alloc_sweep.check_run(through_manager(way, record),
                                                       self.reference), [])

    def test_any_other_answer_or_a_later_connect_stays_a_problem(self):
        cases = {
            "the server refused": "08001\t0\t[Quarn][Raziv] connection refused",
            "the driver ran short": "HY001\t0\t[Quarn][ODBC] memory allocation error",
        }
        for name, record in cases.items():
            with self.subTest(name):
                self.assertNotEqual(alloc_sweep.check_run(through_manager("unixodbc", record),
                                                          self.reference), [])
        said_once = through_manager("unixodbc", UNIXODBC_ENV_FAILED)
        said_once.stderr = UNFORMATTED + "\n"
        fresh_connected = through_manager("unixodbc", UNIXODBC_ENV_FAILED)
        fresh_connected.stdout = fresh_connected.stdout.replace(
            "call\tfresh\tconnect\tSQLDriverConnect\t-1",
            "call\tfresh\tconnect\tSQLDriverConnect\t0")
        for name, run in (("said once only", said_once), ("a later start made", fresh_connected)):
            with self.subTest(name):
                self.assertNotEqual(alloc_sweep.check_run(run, self.reference), [])


class UnixOdbcKeptLoadFailureTests(unittest.TestCase):
    """unixODBC keeps a failed load of the driver; where it had no memory for its record, the
    first failed allocation must be its loader's own."""

    def run_after(self, first_failure, later_record):
        lines = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                 "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0",
                 "call\tarmed\tconnect\tSQLDriverConnect\t-1",
                 "call\tarmed\tfree\tSQLFreeHandle\t0",
                 "allocations\t295\t4", f"first-failure\t{first_failure}"]
        for phase in ("lifted", "fresh"):
            lines += [f"call\t{phase}\tconnect\tSQLDriverConnect\t-1",
                      f"record\t{phase}\tconnect\tSQLDriverConnect\t1\t{later_record}"]
        lines.append("end")
        return make_run(lines, [], "unixodbc")

    def test_only_libltdls_own_failure_with_unixodbcs_refusal_after(self):
        refused = "01000\t0\t[unixODBC][Driver Manager]Can't open lib 'x' : file not found"
        cases = [
            ("libltdl's own", "/lib/x86_64-linux-gnu/libltdl.so.7", refused, True),
            ("the driver's", "/b/librazivodbc.so", refused, False),
            ("libltdl's, then another refusal", "/lib/x86_64-linux-gnu/libltdl.so.7",
             "HY001\t0\t[Quarn][ODBC] memory allocation error", False),
        ]
        reference = make_run(REFERENCE_LINES, [], "unixodbc")
        for name, first_failure, record, accepted in cases:
            with self.subTest(name):
                run = self.run_after(first_failure, record)
                self.assertEqual(alloc_sweep.check_run(run, reference) == [], accepted)

    REFUSED = "01000\t0\t[unixODBC][Driver Manager]Can't open lib 'x' : file not found"

    def run_said_armed(self, later):
        """The armed connect answered with unixODBC's refusal; later: each later phase's lines
        by phase."""
        lines = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                 "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0",
                 "call\tarmed\tconnect\tSQLDriverConnect\t-1",
                 f"record\tarmed\tconnect\tSQLDriverConnect\t1\t{self.REFUSED}",
                 "call\tarmed\tfree\tSQLFreeHandle\t0", "allocations\t295\t4",
                 "first-failure\t/b/librazivodbc.so"]
        for phase in ("lifted", "fresh"):
            lines += [line.format(phase=phase) for line in later[phase]]
        lines.append("end")
        return make_run(lines, [], "unixodbc")

    def test_the_armed_refusal_is_kept_only_when_the_later_connects_meet_it(self):
        refused = ["call\t{phase}\tconnect\tSQLDriverConnect\t-1",
                   "record\t{phase}\tconnect\tSQLDriverConnect\t1\t" + self.REFUSED]
        ran = ["call\t{phase}\tconnect\tSQLDriverConnect\t0", "data\t{phase}\tgood\t7"]
        read_wrong = ["call\t{phase}\tconnect\tSQLDriverConnect\t0",
                      "data\t{phase}\tgood\t8"]
        other_refusal = ["call\t{phase}\tconnect\tSQLDriverConnect\t-1",
                         "record\t{phase}\tconnect\tSQLDriverConnect\t1\t08001\t0\trefused"]
        reference = make_run(["call\tarmed\tconnect\tSQLDriverConnect\t0",
                              "data\tarmed\tgood\t7", "allocations\t9000\t0"] +
                             [line.format(phase=phase) for phase in ("lifted", "fresh")
                              for line in ran] + ["end"], [], "unixodbc")
        cases = [
            ("refused after as before", {"lifted": refused, "fresh": refused}, True),
            ("loaded after the lift and read right", {"lifted": ran, "fresh": ran}, True),
            ("loaded after the lift and read wrong", {"lifted": read_wrong, "fresh": ran},
             False),
            ("refused once, then loaded and read wrong",
             {"lifted": refused, "fresh": read_wrong}, False),
            ("refused after for another cause", {"lifted": other_refusal,
                                                "fresh": other_refusal}, False),
            ("no later connect", {"lifted": [], "fresh": []}, False),
        ]
        for name, later, accepted in cases:
            with self.subTest(name):
                problems = alloc_sweep.check_run(self.run_said_armed(later), reference)
                self.assertEqual(problems == [], accepted, problems)


class IodbcLostCatalogNameTests(unittest.TestCase):
    """iODBC hands the driver a null table name when it could not copy the application's: every
    table's rows are then the driver's right answer, but only in that case."""

    COLUMNS = ["n", "square", "label"]
    EVERY_TABLE = ["id", "tiny", "n", "square", "label", "other"]

    def run_reading(self, way, first_failure, columns):
        lines = ["call\tarmed\tcolumns\tSQLColumns\t0"]
        lines += [f"data\tarmed\tcolumns\t{name}" for name in columns]
        lines += ["allocations\t10020\t1", f"first-failure\t{first_failure}", "end"]
        return make_run(lines, [], way)

    def test_every_tables_columns_only_after_iodbcs_own_failure(self):
        reference = make_run(["call\tarmed\tcolumns\tSQLColumns\t0"] +
                             [f"data\tarmed\tcolumns\t{name}" for name in self.COLUMNS] +
                             ["end"], [], "iodbc")
        iodbc = "/lib/x86_64-linux-gnu/libiodbc.so.2"
        cases = [
            ("iODBC's own copy failed", "iodbc", iodbc, self.EVERY_TABLE, True),
            ("the driver's allocation failed", "iodbc", "/b/librazivodbc.so", self.EVERY_TABLE,
             False),
            ("through unixODBC", "unixodbc", iodbc, self.EVERY_TABLE, False),
            ("the table's rows not all there", "iodbc", iodbc, ["id", "n", "label", "x"], False),
        ]
        for name, way, first_failure, columns, accepted in cases:
            with self.subTest(name):
                problems = alloc_sweep.check_run(self.run_reading(way, first_failure, columns),
                                                 reference)
                self.assertEqual([p for p in problems if p.startswith("armed columns")] == [],
                                 accepted, problems)


class LostLookupDataTests(unittest.TestCase):
    """glibc's loader that could not make its lookup data for the driver leaves the next load of
    it unable to unwind: the first exception ends the process. Only that death is accepted."""

    # Frames as the crash handler writes them; the C++ runtime's named as nm names them.
    HEAD = ["terminate called after throwing an instance of 'Quarn::Support::ProductException'",
            "", "crash at 0x7f4f48ea8eec in /lib/x86_64-linux-gnu/libc.so.6+0x8aeec, top of "
            "stack 0x0, address 0x5155", "crash frames:",
            "/b/tests/e2e/libQuarnCrashFrames.so(+0x1a70)[0x7f4f492e7a70]",
            "/lib/x86_64-linux-gnu/libc.so.6(gsignal+0x12)[0x7f4f48e59fb2]",
            "/lib/x86_64-linux-gnu/libc.so.6(abort+0xd3)[0x7f4f48e44472]",
            "/lib/x86_64-linux-gnu/libstdc++.so.6(_ZSt9terminatev+0x15)[0x7f4f490a8e85]"]
    DRIVER_FRAME = "/b/librazivodbc.so(+0x595f38)[0x7f4f48795f38]"
    TERMINATE = HEAD + ["/lib/x86_64-linux-gnu/libstdc++.so.6(__cxa_throw+0x48)[0x7f4f490a90d8]",
                        DRIVER_FRAME]

    def run_through(self, first_failure, connect_rc="-1"):
        lines = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                 "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0",
                 f"call\tarmed\tconnect\tSQLDriverConnect\t{connect_rc}",
                 "allocations\t423\t1", f"first-failure\t{first_failure}",
                 "call\tlifted\tconnect\tSQLAllocHandle(DBC)\t0"]
        run = make_run(lines, self.TERMINATE, "unixodbc")
        run.returncode = -6
        return run

    def test_only_a_failure_in_the_loader_during_the_armed_connect_is_accepted(self):
        cases = [
            ("the loader's own", "/lib64/ld-linux-x86-64.so.2", "-1", True),
            ("the loader's, by its other path", "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
             "-1", True),
            ("the driver's own", "/build/librazivodbc.so", "-1", False),
            ("the C++ library's", "/lib/x86_64-linux-gnu/libstdc++.so.6", "-1", False),
            ("none failed", "", "-1", False),
            ("the armed connect succeeded", "/lib64/ld-linux-x86-64.so.2", "0", False),
        ]
        for name, library, rc, accepted in cases:
            with self.subTest(name):
                run = self.run_through(library, rc)
                self.assertEqual(alloc_sweep.check_ending(run) == [], accepted)

    def test_loaded_directly_the_loaders_words_or_its_own_failure_are_needed(self):
        cases = [
            ("the loader said so", "cannot allocate address lookup data", "", True),
            ("its words lost, its allocation", "out of memory", "/lib64/ld-linux-x86-64.so.2",
             True),
            ("its words lost, another's allocation", "out of memory",
             "/lib/x86_64-linux-gnu/libc.so.6", False),
        ]
        for name, note, first_failure, accepted in cases:
            with self.subTest(name):
                run = make_run(["call\tarmed\tload\tdlopen\t-1", f"note\tarmed\t{note}",
                                "allocations\t63\t3", f"first-failure\t{first_failure}",
                                "call\tlifted\tload\tdlopen\t0"], self.TERMINATE)
                run.returncode = -6
                self.assertEqual(alloc_sweep.check_ending(run) == [], accepted)

    def test_only_a_throw_the_runtime_found_no_handler_for_is_accepted(self):
        personality = "/lib/x86_64-linux-gnu/libstdc++.so.6(__gxx_personality_v0+0x2d0)[0x7f]"
        cases = [
            ("the driver's throw unhandled", self.TERMINATE, True),
            ("the driver's rethrow unhandled", self.HEAD + [
                "/lib/x86_64-linux-gnu/libstdc++.so.6(__cxa_rethrow+0x4e)[0x7f]",
                self.DRIVER_FRAME], True),
            ("a noexcept function of the driver", self.HEAD + [
                "/lib/x86_64-linux-gnu/libstdc++.so.6(__cxa_call_terminate+0x33)[0x7f]",
                personality, self.DRIVER_FRAME], False),
            ("std::terminate called by the driver", self.HEAD + [self.DRIVER_FRAME], False),
            ("another library's throw", self.TERMINATE[:-1] + [
                "/lib/x86_64-linux-gnu/libicuuc.so.72(+0x1234)[0x7f]"], False),
            ("no frames", self.TERMINATE[:1], False),
        ]
        for name, stderr, accepted in cases:
            with self.subTest(name):
                run = self.run_through("/lib64/ld-linux-x86-64.so.2")
                run.stderr = "\n".join(stderr) + "\n"
                self.assertEqual(alloc_sweep.check_ending(run) == [], accepted)

    def test_another_death_after_the_loaders_failure_stays_a_problem(self):
        run = self.run_through("/lib64/ld-linux-x86-64.so.2")
        run.returncode = -11
        run.stderr = "crash at 0x10 in /build/librazivodbc.so\n"
        self.assertNotEqual(alloc_sweep.check_ending(run), [])


class SystemLibraryEndingTests(unittest.TestCase):
    """Ends that the loader or libprotobuf make for themselves while the driver loads are
    accepted in their exact form only."""

    PROTOBUF_DEFAULTS = (
        "terminate called after throwing an instance of 'std::bad_alloc'\n"
        "  what():  std::bad_alloc\n\n"
        "crash at 0x7f4c2f2a8eec in /lib/x86_64-linux-gnu/libc.so.6+0x8aeec, top of stack 0x0, "
        "address 0x19a9\n"
        "crash frames:\n"
        "/b/tests/e2e/libQuarnCrashFrames.so(+0x1a70)[0x7f4c2f6bea70]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f4c2f25a050]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(abort+0xd3)[0x7f4c2f244472]\n"
        "/lib/x86_64-linux-gnu/libstdc++.so.6(+0x9d919)[0x7f4c2f49d919]\n"
        "/lib/x86_64-linux-gnu/libstdc++.so.6(+0x9d524)[0x7f4c2f49d524]\n"
        "/lib/x86_64-linux-gnu/libprotobuf.so.32(+0x122293)[0x7f8aa4922293]\n"
        "/lib/x86_64-linux-gnu/libprotobuf.so.32(_ZN6google8protobuf8internal13OnShutdownRunEPFvPK"
        "vES3_+0xb6)[0x7f4c2e321226]\n"
        "/lib/x86_64-linux-gnu/libprotobuf.so.32(_ZN6google8protobuf8internal24InitProtobufDefaul"
        "tsSlowEv+0x56)[0x7f4c2e318dc6]\n"
        "/lib64/ld-linux-x86-64.so.2(+0x4a1e)[0x7f4c2f6cfa1e]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(_dl_catch_exception+0xd4)[0x7f4c2f36d314]\n")

    GETTEXT_FREE = (
        "free(): invalid pointer\n\n"
        "crash at 0x7fda25ca8eec in /lib/x86_64-linux-gnu/libc.so.6+0x8aeec, top of stack 0x0, "
        "address 0x3fc5\n"
        "crash frames:\n"
        "/b/tests/e2e/libQuarnCrashFrames.so(+0x1a70)[0x7fda26093a70]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7fda25c5a050]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x8aeec)[0x7fda25ca8eec]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(gsignal+0x12)[0x7fda25c59fb2]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(abort+0xd3)[0x7fda25c44472]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x7f42f)[0x7fda25c9d42f]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x9486a)[0x7fda25cb286a]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x965f4)[0x7fda25cb45f4]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(__libc_free+0x6f)[0x7fda25cb6f5f]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(__gconv_destroy_spec+0xc)[0x7fda25c5004c]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x360b4)[0x7fda25c540b4]\n"
        "/b/librazivodbc.so(+0x589419)[0x7fda25589419]\n")

    # The same names' last free, a tail call, after their own allocation failed.
    GETTEXT_LAST_FREE = (
        "munmap_chunk(): invalid pointer\n\n"
        "crash at 0x7ff05d0a8eec in /lib/x86_64-linux-gnu/libc.so.6+0x8aeec, top of stack 0x0, "
        "address 0x2825\n"
        "crash frames:\n"
        "/b/tests/e2e/libQuarnCrashFrames.so(+0x1a70)[0x7ff05d613a70]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7ff05d05a050]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x8aeec)[0x7ff05d0a8eec]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(gsignal+0x12)[0x7ff05d059fb2]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(abort+0xd3)[0x7ff05d044472]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x7f42f)[0x7ff05d09d42f]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x9486a)[0x7ff05d0b286a]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x94a2c)[0x7ff05d0b2a2c]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(__libc_free+0xb8)[0x7ff05d0b6fa8]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x360b4)[0x7ff05d0540b4]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x369ce)[0x7ff05d0549ce]\n"
        "[0x7ff05cb7e619]\n")
    NAMES_ALLOCATION = (
        "/b/tests/e2e/libQuarnFailingAlloc.so(malloc+0xe)[0x7ff05d5c749e]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(__strdup+0x1a)[0x7ff05d0bc9aa]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(__gconv_create_spec+0x2d)[0x7ff05d04fdad]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x36094)[0x7ff05d054094]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x369ce)[0x7ff05d0549ce]\n"
        "/b/librazivodbc.so(+0x57e619)[0x7ff05cb7e619]\n")

    IN_CONNECT = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                  "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0"]

    def ending(self, returncode, stderr, lines=("call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",),
               way="unixodbc", alloc_frames=""):
        run = make_run(list(lines), [], way)
        if not lines:
            run.stdout = ""
        run.returncode, run.stderr, run.alloc_frames = returncode, stderr, alloc_frames
        return alloc_sweep.check_ending(run)

    def test_only_the_exact_forms_are_accepted(self):
        driver_frame = "/b/librazivodbc.so(+0x596738)[0x7f88c4b96738]\n"
        at_loader = self.PROTOBUF_DEFAULTS.index("/lib64/ld-linux")
        cases = [
            ("the loader's unique symbols", 127, "out of memory\n", True),
            ("anything more said", 127, "out of memory\nthe driver said this\n", False),
            ("another exit status", 1, "out of memory\n", False),
            ("libprotobuf's default instances", -6, self.PROTOBUF_DEFAULTS, True),
            ("the driver's frame among them", -6, self.PROTOBUF_DEFAULTS[:at_loader] +
             driver_frame + self.PROTOBUF_DEFAULTS[at_loader:], False),
            ("gettext's conversion freeing its names", -6, self.GETTEXT_FREE, True),
            ("the driver's own free of a bad pointer", -6, self.GETTEXT_FREE.replace(
                "(__gconv_destroy_spec+0xc)", "(+0x589400)"), False),
        ]
        for name, returncode, stderr, accepted in cases:
            with self.subTest(name):
                self.assertEqual(self.ending(returncode, stderr) == [], accepted)

    def test_gettext_last_free_only_after_its_names_ran_short(self):
        driver_allocation = "".join(
            line + "\n" for line in self.NAMES_ALLOCATION.splitlines() if "/libc.so" not in line)
        cases = [
            ("the conversion names' allocation", self.GETTEXT_LAST_FREE, self.NAMES_ALLOCATION,
             True),
            ("the driver's own allocation", self.GETTEXT_LAST_FREE, driver_allocation, False),
            ("no allocation's frames", self.GETTEXT_LAST_FREE, "", False),
            ("free called by the driver", self.GETTEXT_LAST_FREE.replace(
                "/lib/x86_64-linux-gnu/libc.so.6(+0x360b4)[0x7ff05d0540b4]\n",
                "/b/librazivodbc.so(+0x589400)[0x7fda25589400]\n"), self.NAMES_ALLOCATION, False),
        ]
        for name, stderr, allocation, accepted in cases:
            with self.subTest(name):
                self.assertEqual(self.ending(-6, stderr, alloc_frames=allocation) == [],
                                 accepted)


@functools.lru_cache(maxsize=None)
def driver_symbols():
    """The driver's symbol table, nm's lines with sizes."""
    return subprocess.run(["nm", "-S", "--defined-only", str(DRIVER)], capture_output=True,
                          text=True, check=True).stdout.splitlines()


def driver_place(*name_parts):
    """A place in the middle of the driver's own function whose linker name holds every part,
    as a frame's offset."""
    for line in driver_symbols():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tT" and not fields[3].endswith(".cold") and \
                all(part in fields[3] for part in name_parts):
            return hex(int(fields[0], 16) + int(fields[1], 16) // 2)
    raise AssertionError(f"no function of {name_parts} in {DRIVER}")


class DriverManagerDeathTests(unittest.TestCase):
    # unixODBC's own fault after its SQLExecDirectW's call of the driver returned, with that
    # return's address still on top of the stack.
    CRASH = (
        "\ncrash at 0x7f8fd4700952 in /lib/x86_64-linux-gnu/libodbc.so.2+0x46952, top of stack "
        "0x7f8fd408f320 in /b/librazivodbc.so+0x28f320, address 0x18\n"
        "crash frames:\n"
        "/b/tests/e2e/libQuarnCrashFrames.so(+0x1a70)[0x7f8fd4e75a70]\n"
        "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f8fd4b98050]\n"
        "/lib/x86_64-linux-gnu/libodbc.so.2(+0x46952)[0x7f8fd4700952]\n"
        "/lib/x86_64-linux-gnu/libodbc.so.2(+0x45827)[0x7f8fd46ff827]\n"
        "/lib/x86_64-linux-gnu/libodbc.so.2(SQLExecDirectW+0x3bf)[0x7f8fd46ec12f]\n"
        "/lib/x86_64-linux-gnu/libffi.so.8(ffi_call+0xcd)[0x7f8fd484ab0d]\n")

    def death(self, stderr, dm_name="unixodbc"):
        run = make_run([], [], dm_name)
        run.returncode, run.stderr = -11, stderr
        return alloc_sweep.driver_manager_own_death(run, dm_name)

    def test_the_driver_takes_part_only_by_its_frames_or_its_instruction(self):
        broken_call = self.CRASH.replace("0x7f8fd4700952 in /lib/x86_64-linux-gnu/libodbc.so.2"
                                         "+0x46952", "0x18")
        cases = [
            ("the driver manager's own instruction", self.CRASH, "unixodbc", True),
            ("a frame of the driver's", self.CRASH.replace(
                "libffi.so.8(ffi_call+0xcd)", "../librazivodbc.so(SQLExecDirectW+0x3f)"),
             "unixodbc", False),
            ("the driver's instruction", self.CRASH.replace(
                "in /lib/x86_64-linux-gnu/libodbc.so.2+0x46952", "in /b/librazivodbc.so+0x1"),
             "unixodbc", False),
            ("a call through a broken pointer from the driver", broken_call, "unixodbc", False),
            ("another driver manager's library", self.CRASH, "iodbc", False),
        ]
        for name, stderr, dm_name, accepted in cases:
            with self.subTest(name):
                self.assertEqual(self.death(stderr, dm_name), accepted)


class ThreadDataDeathTests(unittest.TestCase):
    """The C library's thread-local data failure (exit 127, no signal) is accepted only where
    the failing allocator's frames of its first failed allocation show the loader's
    __tls_get_addr making a thread's blocks for the driver's makeBlocks, in that thread's
    phase: the listener thread in the armed connect, or the application's thread in the
    driver's first SQLAllocHandle."""

    SAID = "x: cannot allocate memory for thread-local data: ABORT\n"
    IN_CONNECT = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                  "call\tarmed\tenv\tSQLSetEnvAttr\t0",
                  "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0"]
    AFTER_LIFT = IN_CONNECT + ["call\tarmed\tconnect\tSQLDriverConnect\t-1",
                               "allocations\t300\t1", "first-failure\t",
                               "call\tlifted\tconnect\tSQLAllocHandle(DBC)\t0"]

    ALLOCATOR = ["/b/tests/e2e/libQuarnFailingAlloc.so(+0x1238)[0x7f125024c238]",
                 "/b/tests/e2e/libQuarnFailingAlloc.so(malloc+0xe)[0x7f125024c2fe]"]
    TLS_GET_ADDR = ["/lib64/ld-linux-x86-64.so.2(+0x10d36)[0x7f3676b44d36]",
                    "/lib64/ld-linux-x86-64.so.2(__tls_get_addr+0x38)[0x7f12502724e8]"]
    THREAD_START = ["/lib/x86_64-linux-gnu/libstdc++.so.6(+0xd44a3)[0x7f33a8ed44a3]",
                    "/lib/x86_64-linux-gnu/libc.so.6(+0x891f5)[0x7f33a8ca71f5]",
                    "/lib/x86_64-linux-gnu/libc.so.6(+0x1098ec)[0x7f33a8d278ec]"]
    PROGRAM = ["/b/tests/e2e/quarn-alloc-session(+0xe139)[0x556bc11df139]",
               "/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85)[0x7f41bc045305]"]
    UNIXODBC_CONNECT = ["/lib/x86_64-linux-gnu/libodbc.so.2(+0xe9a7)[0x7f124fbd29a7]",
                        "/lib/x86_64-linux-gnu/libodbc.so.2(SQLDriverConnect+0x302)"
                        "[0x7f124fbd8952]"]
    IODBC_CONNECT = ["/lib/x86_64-linux-gnu/libiodbc.so.2(+0x10d8d)[0x7f518c747d8d]",
                     "/lib/x86_64-linux-gnu/libiodbc.so.2(SQLDriverConnect+0xc0)"
                     "[0x7f518c74a580]"]

    @staticmethod
    def driver(place):
        return f"/b/librazivodbc.so(+{place})[0x7f0000000000]"

    @classmethod
    def setUpClass(cls):
        cls.MAKE_BLOCKS = [cls.driver(driver_place("makeBlocks")),
                           cls.driver(driver_place("ensureThreadData"))]
        cls.LISTENER = cls.ALLOCATOR + cls.TLS_GET_ADDR + cls.MAKE_BLOCKS + [
            cls.driver(driver_place("prepareAndAnswer")),
            cls.driver(driver_place("startMessageListener", "_M_run"))] + cls.THREAD_START
        first_call = cls.ALLOCATOR + cls.TLS_GET_ADDR + cls.MAKE_BLOCKS + \
            ["/b/librazivodbc.so(SQLAllocHandle+0xc7)[0x7f41bb735607]"]
        cls.FIRST_CALL = {"direct": first_call + cls.PROGRAM,
                          "unixodbc": first_call + cls.UNIXODBC_CONNECT + cls.PROGRAM,
                          "iodbc": first_call + cls.IODBC_CONNECT + cls.PROGRAM}

    def accepted(self, way, lines, frames, stderr=SAID):
        run = make_run(list(lines), [], way)
        if not lines:
            run.stdout = ""
        run.returncode, run.stderr = 127, stderr
        run.alloc_frames = "\n".join(frames) + "\n" if frames else ""
        return alloc_sweep.check_ending(run) == []

    def test_accepted_where_the_frames_show_the_drivers_blocks_in_their_phase(self):
        for way in ("direct", "unixodbc", "iodbc"):
            with self.subTest(f"{way}: the listener thread in the armed connect"):
                self.assertTrue(self.accepted(way, self.IN_CONNECT, self.LISTENER))
        with self.subTest("direct: the application's thread in the session's first call"):
            self.assertTrue(self.accepted("direct", [], self.FIRST_CALL["direct"]))
        for way in ("unixodbc", "iodbc"):
            with self.subTest(f"{way}: the application's thread in the manager's connect"):
                self.assertTrue(self.accepted(way, self.IN_CONNECT, self.FIRST_CALL[way]))

    def test_refused_without_frames_or_with_frames_elsewhere(self):
        plain_malloc = self.ALLOCATOR + [self.driver(driver_place("prepareAndAnswer")),
                                         self.driver(driver_place("startMessageListener",
                                                                  "_M_run"))] + \
            self.THREAD_START
        other_tls_user = self.ALLOCATOR + self.TLS_GET_ADDR + \
            ["/lib/x86_64-linux-gnu/libstdc++.so.6(__cxa_get_globals+0x9)[0x7f0000000000]"] + \
            self.THREAD_START
        other_driver_tls_user = self.ALLOCATOR + self.TLS_GET_ADDR + \
            self.LISTENER[len(self.ALLOCATOR) + len(self.TLS_GET_ADDR) + 2:]
        loader_not_tls = self.ALLOCATOR + \
            ["/lib64/ld-linux-x86-64.so.2(_dl_exception_create_format+0x102)[0x7f0000000000]",
             "/lib/x86_64-linux-gnu/libc.so.6(dlsym+0x85)[0x7f41bc0a3635]"] + \
            self.LISTENER[len(self.ALLOCATOR) + len(self.TLS_GET_ADDR):]
        unstarted_thread = self.LISTENER[:-len(self.THREAD_START)] + self.PROGRAM
        cases = {
            "no frames": [],
            "the driver's own malloc": plain_malloc,
            "another library's thread-local data": other_tls_user,
            "the driver's thread-local data outside makeBlocks": other_driver_tls_user,
            "the loader's allocation for another cause": loader_not_tls,
            "the listener's frames under the session program": unstarted_thread,
            "unreadable frames": ["frames lost"],
        }
        for name, frames in cases.items():
            for way in ("direct", "unixodbc"):
                with self.subTest(f"{way}: {name}"):
                    self.assertFalse(self.accepted(way, self.IN_CONNECT, frames))
        with self.subTest("direct: no frames before anything was written"):
            self.assertFalse(self.accepted("direct", [], []))

    def test_refused_in_another_phase_than_its_frames_show(self):
        cases = [
            ("the listener before anything was written", "direct", [], self.LISTENER),
            ("the listener while the environment is made", "unixodbc", self.IN_CONNECT[:1],
             self.LISTENER),
            ("the listener after the lift", "unixodbc", self.AFTER_LIFT, self.LISTENER),
            ("the first call in the armed connect", "direct", self.IN_CONNECT,
             self.FIRST_CALL["direct"]),
            ("the first call before anything through a manager", "unixodbc", [],
             self.FIRST_CALL["unixodbc"]),
            ("the first call after the lift", "iodbc", self.AFTER_LIFT,
             self.FIRST_CALL["iodbc"]),
            ("another manager's connect", "unixodbc", self.IN_CONNECT, self.FIRST_CALL["iodbc"]),
            ("the session's call through a manager", "iodbc", self.IN_CONNECT,
             self.FIRST_CALL["direct"]),
        ]
        for name, way, lines, frames in cases:
            with self.subTest(name):
                self.assertFalse(self.accepted(way, lines, frames))

    def test_refused_with_more_said(self):
        self.assertFalse(self.accepted("unixodbc", self.IN_CONNECT, self.LISTENER,
                                       self.SAID + "the driver said this\n"))


class OpensslKeptFailureTests(unittest.TestCase):
    """OpenSSL keeps a failure for the process, after one failed allocation or under a lasting
    shortage: later TLS connects refused with 08001 or HY001 are accepted only when the first
    failed allocation was OpenSSL's own and each refusal says that the TLS library failed, never
    another cause."""

    ALLOCATOR = "/b/libQuarnFailingAlloc.so(malloc+0xe)[0x7f0000001000]\n"
    ONCE_ONLY = (ALLOCATOR +
                 "/lib/x86_64-linux-gnu/libcrypto.so.3(OPENSSL_LH_insert+0x196)[0x7f0000002000]\n"
                 "/lib/x86_64-linux-gnu/libc.so.6(+0x8e057)[0x7f0000003000]\n"
                 "/lib/x86_64-linux-gnu/libcrypto.so.3(CRYPTO_THREAD_run_once+0x9)"
                 "[0x7f0000004000]\n"
                 "/lib/x86_64-linux-gnu/libssl.so.3(OPENSSL_init_ssl+0x31)[0x7f0000005000]\n")
    IN_CONTEXT = (ALLOCATOR +
                  "/lib/x86_64-linux-gnu/libc.so.6(strdup+0x1a)[0x7f0000003000]\n"
                  "/lib/x86_64-linux-gnu/libcrypto.so.3(CRYPTO_zalloc+0x9)[0x7f0000002000]\n"
                  "/lib/x86_64-linux-gnu/libssl.so.3(SSL_CTX_new_ex+0x15f)[0x7f0000005000]\n")
    DRIVERS = (ALLOCATOR + "/b/librazivodbc.so(+0x71aea2)[0x7f0000006000]\n"
               "/lib/x86_64-linux-gnu/libssl.so.3(OPENSSL_init_ssl+0x31)[0x7f0000005000]\n")
    REFUSED = ["call\t{phase}\tconnect\tSQLDriverConnect\t-1",
               "record\t{phase}\tconnect\tSQLDriverConnect\t1\t08001\t101024\tThe TLS "
               "connection failed: this system's TLS library failed to make a TLS context"]
    MISTOLD = ["call\t{phase}\tconnect\tSQLDriverConnect\t-1",
               "record\t{phase}\tconnect\tSQLDriverConnect\t1\t08001\t101023\tThe TLS "
               "connection failed: this system's TLS library refuses TLS 1.2 by its policy"]

    def run_after(self, mode, frames, later):
        lines = ["call\tarmed\tenv\tSQLAllocHandle(ENV)\t0",
                 "call\tarmed\tconnect\tSQLAllocHandle(DBC)\t0",
                 "call\tarmed\tconnect\tSQLDriverConnect\t-1",
                 "record\tarmed\tconnect\tSQLDriverConnect\t1\tHY001\t1205\tMemory "
                 "allocation error.",
                 "allocations\t12768\t768", "first-failure\t/lib/x86_64-linux-gnu/libcrypto.so.3"]
        for phase in ("lifted", "fresh"):
            lines += [line.format(phase=phase) for line in later]
        run = make_run(lines + ["end"], [])
        run.mode, run.alloc_frames = mode, frames
        return run

    def test_accepted_only_for_openssls_own_kept_failure(self):
        other_state = [self.REFUSED[0], self.REFUSED[1].replace("08001", "HY000")]
        read_after = ["call\t{phase}\tconnect\tSQLDriverConnect\t0",
                      "data\t{phase}\tinfo\tRaziv"] + self.REFUSED
        cases = [
            ("a once-only set-up, failed once", "once", self.ONCE_ONLY, self.REFUSED, True),
            ("a once-only set-up, failed from then on", "on", self.ONCE_ONLY, self.REFUSED,
             True),
            ("a context, failed from then on", "on", self.IN_CONTEXT, self.REFUSED, True),
            ("a context, failed once", "once", self.IN_CONTEXT, self.REFUSED, True),
            ("told as the library's policy", "on", self.IN_CONTEXT, self.MISTOLD, False),
            ("the driver's own allocation", "on", self.DRIVERS, self.REFUSED, False),
            ("no frames", "on", "", self.REFUSED, False),
            ("refused for another cause", "on", self.ONCE_ONLY, other_state, False),
            ("refused without a record", "on", self.ONCE_ONLY, self.REFUSED[:1], False),
            ("something read after the lift", "on", self.ONCE_ONLY, read_after, False),
        ]
        reference = make_run(REFERENCE_LINES, [])
        for name, mode, frames, later, accepted in cases:
            with self.subTest(name):
                problems = alloc_sweep.check_run(self.run_after(mode, frames, later), reference)
                self.assertEqual(problems == [], accepted, problems)

    def test_a_death_stays_a_problem(self):
        run = self.run_after("on", self.ONCE_ONLY, self.REFUSED)
        run.returncode = -11
        self.assertNotEqual(alloc_sweep.check_run(run, make_run(REFERENCE_LINES, [])), [])


if __name__ == "__main__":
    unittest.main()
