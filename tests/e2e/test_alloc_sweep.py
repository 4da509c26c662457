"""Every allocation of a session fails, once or from then on, directly and through unixODBC and
iODBC, and the driver answers honestly: no death, no hang, SQL_ERROR with its record, the next
query on the statement its own answer, and everything right again once memory is back, on the
same environment and on a new one (see alloc_sweep.py for the checks).

CTest runs a sample of positions spread over each way's session (RAZIV_E2E_ALLOC_SWEEP_SAMPLE a
way and mode), and the positions in PINNED; scripts/alloc-sweep runs every position
(RAZIV_E2E_ALLOC_SWEEP=all, or every RAZIV_E2E_ALLOC_SWEEP_STRIDE-th) and writes what it found
to RAZIV_E2E_ALLOC_SWEEP_REPORT."""
import dataclasses
import json
import os
import unittest

import alloc_sweep
from e2e_support import E2ETestCase, connection_string

SAMPLE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_SAMPLE", "90"))
# Positions a mode inside the driver's loading, beside the load's pinned ones.
LOAD_SAMPLE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_LOAD_SAMPLE", "40"))
# How many of the load's last allocations are sampled apart.
LOAD_TAIL = 1000
EVERY_POSITION = os.environ.get("RAZIV_E2E_ALLOC_SWEEP") == "all"
STRIDE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_STRIDE", "1"))
REPORT = os.environ.get("RAZIV_E2E_ALLOC_SWEEP_REPORT")
# Every failed run whole, a JSON object a line, for a closer look.
RUNS = os.environ.get("RAZIV_E2E_ALLOC_SWEEP_RUNS")
WORKERS = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_WORKERS", "4"))
# Positions where a sweep saw faults, by way and mode, run beside the sample. The positions of the
# driver's loading and start are the same from run to run; later ones move by a few as the
# connection's own thread allocates beside the application's, so those are pinned in pairs.
PINNED = {
    ("direct", "once"): [
        61, 4438, 4633, 5041, 5251,  # static initialisers; a first environment's start
        5431, 6331, 7111,  # ICU's start and a regular expression; a failed abort's own text
        7118,  # a driver whose semantics could not be made, which the connect then asked for
        8002, 8003,  # the connection's settings file read short
        8027, 8030, 8031,  # unixODBC's installer writing through a failed malloc's null
        10161, 10162,  # a catalog call's line for the log, whose failure went to the connection
        10276, 10277, 12004, 12005, 12355, 12356,  # another call's answer read as this one's
        10576, 10577, 11266],  # a metadata callback; a query's handle that locks twice
    ("direct", "on"): [
        5263, 6841, 8983, 8984, 9529, 9530, 9535,  # the driver's start; the connect
        5410, 5430, 6229, 6247,  # ICU's start: a kept failure, a compile, the default locale
        10117, 10118, 10141, 10142,  # a descriptor's record; a freed handle that failed
        10276, 10277, 10411, 10585, 10586, 10918,  # catalog calls
        11281, 11282,  # a query's result
        10160, 10161, 12117, 13170],  # a statement's free and a disconnect that failed
    ("unixodbc", "once"): [
        367, 5035, 5047, 6619, 6631,  # static initialisers; a first environment that stays failed
        9127, 9128, 11359, 11360, 11665, 11666,  # settings; catalog answers
        12301, 12302, 12349, 13093, 13094, 13441, 13442],  # regular expressions; queries
    ("unixodbc", "on"): [
        6577, 7915, 10057, 10058, 10603, 10604, 10609,  # the driver's start; the connect
        9112, 9132, 9134,  # unixODBC's installer writing through a failed malloc's null
        11197, 11198, 11227, 11228, 11365, 11366, 11497, 11671, 11672, 11995,  # statements
        12367, 12368,
        11330, 11331, 13124],  # a statement's free and a disconnect that failed
    ("iodbc", "once"): [
        4513, 4807, 5131, 5383, 5395,  # static initialisers; a first environment that stays failed
        6604,  # an en-US upper case while ICU's shared locales could not be made
        10399, 10400, 11089, 12415, 12416],  # a metadata callback; queries
    ("iodbc", "on"): [
        5341, 6727, 8803, 8804, 9349, 9350, 9355,  # the driver's start; the connect
        9931, 9932, 9961, 9962, 10099, 10100, 10405, 10406, 10735,  # statements
        11203, 11204,
        10023, 10024, 11656],  # a statement's free that failed, whose handle iODBC drops
}


class AllocationSweepTests(E2ETestCase):
    def setUp(self):
        super().setUp()
        if not alloc_sweep.SESSION or not alloc_sweep.FAILING_ALLOC:
            self.skipTest("RAZIV_E2E_ALLOC_SESSION or RAZIV_E2E_FAILING_ALLOC is not set")
        # A whole sweep runs for long: the test's watchdog is for the sample.
        if EVERY_POSITION:
            self.watchdog.__exit__(None, None, None)

    def sweep(self, way, load_only=False):
        env = dict(os.environ, **self.ini.env(way if way != "direct" else "unixodbc"))
        connect = connection_string(self.server.port, AdvancedProperties=alloc_sweep.TIMEOUT_KEYS)
        reference = alloc_sweep.run_child(way, 0, "once", connect, env)
        problems = alloc_sweep.check_reference(reference, self.oracle)
        self.assertEqual(problems, [], reference.stdout + reference.stderr)
        count = reference.counted()
        self.assertGreater(count, 0, reference.stdout)
        if load_only:
            loading = alloc_sweep.load_count(env)
            self.assertTrue(0 < loading < count, f"the load's allocations: {loading}")
            # The driver's own static initialisers run last in its load, after those of the
            # libraries it needs: its tail is sampled closely beside the whole.
            tail = min(loading, LOAD_TAIL)
            sample = set(alloc_sweep.sample_positions(loading, LOAD_SAMPLE)) | \
                {loading - tail + p for p in alloc_sweep.sample_positions(tail, LOAD_SAMPLE)}
            positions = {mode: sorted(sample | set(p for p in PINNED.get((way, mode), ())
                                                   if p <= loading))
                         for mode in alloc_sweep.MODES}
        elif EVERY_POSITION:
            positions = {mode: list(range(1, count + 1, STRIDE)) for mode in alloc_sweep.MODES}
        else:
            positions = {mode: sorted(set(alloc_sweep.sample_positions(count, SAMPLE)) |
                                      set(p for p in PINNED.get((way, mode), ()) if p <= count))
                         for mode in alloc_sweep.MODES}
        cases = [(way, position, mode) for mode in alloc_sweep.MODES
                 for position in positions[mode]]
        runs = alloc_sweep.run_children(cases, connect, env, WORKERS)
        failures = []
        for run in runs:
            problems = alloc_sweep.check_run(run, reference)
            if problems:
                failures.append((run, problems))
        if RUNS:
            with open(RUNS, "a", encoding="utf-8") as out:
                for run, problems in failures:
                    out.write(json.dumps(dict(dataclasses.asdict(run), problems=problems)) + "\n")
        summary = self.summarize(way, count, len(runs), failures)
        if REPORT:
            with open(REPORT, "a", encoding="utf-8") as report:
                report.write(summary + "\n")
        self.assertEqual(failures, [], summary)

    @staticmethod
    def summarize(way, count, runs, failures):
        """One paragraph a distinct fault: how often, where, and one run's evidence."""
        lines = [f"{way}: {count} allocations a session, {runs} runs, {len(failures)} failed"]
        faults = {}
        for run, problems in failures:
            faults.setdefault(alloc_sweep.signature(run, problems), []).append((run, problems))
        for key, members in faults.items():
            run, problems = members[0]
            where = ", ".join(f"{r.position} {r.mode}" for r, _ in members[:40])
            lines.append(f"\n== {key}\n   {len(members)} runs: {where}")
            lines += [f"   problem: {p}" for p in problems[:6]]
            lines += [f"   frame: {f}" for f in alloc_sweep.frames(run)]
            tail = [line for line in run.stderr.split("\n") if line][-6:]
            lines += [f"   stderr: {line[:300]}" for line in tail]
            if run.hung and run.stacks:
                lines.append("   stacks:\n" + run.stacks[-6000:])
        return "\n".join(lines)

    def test_direct(self):
        self.sweep("direct")

    def test_direct_load(self):
        """The driver loads under a shortage at any of its load's allocations: its static
        initialisers allocate nothing that could end the process, and what the load could not
        make is made at its first use, failing that call alone."""
        self.sweep("direct", load_only=True)

    def test_through_unixodbc(self):
        self.sweep("unixodbc")

    def test_through_iodbc(self):
        self.sweep("iodbc")


if __name__ == "__main__":
    unittest.main()
