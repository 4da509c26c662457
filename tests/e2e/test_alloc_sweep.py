"""Every allocation of a session fails, once or from then on, directly and through unixODBC and
iODBC, and the driver answers honestly: no death, no hang, SQL_ERROR with its record, the next
query on the statement its own answer, and everything right again once memory is back, on the
same environment and on a new one (see alloc_sweep.py for the checks).

CTest runs a sample of positions spread over each way's session (RAZIV_E2E_ALLOC_SWEEP_SAMPLE a
way and mode); scripts/alloc-sweep runs every position
(RAZIV_E2E_ALLOC_SWEEP=all, or every RAZIV_E2E_ALLOC_SWEEP_STRIDE-th) and writes what it found
to RAZIV_E2E_ALLOC_SWEEP_REPORT. With RAZIV_E2E_ALLOC_SWEEP_TLS=1 the session connects over TLS
(alloc_sweep.tls_setting)."""
import dataclasses
import json
import os
import tempfile
import unittest

import alloc_sweep
from e2e_support import E2ETestCase, connection_string

SAMPLE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_SAMPLE", "150"))
# Positions a mode inside the driver's loading.
LOAD_SAMPLE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_LOAD_SAMPLE", "40"))
# How many of the load's last allocations are sampled apart.
LOAD_TAIL = 1000
EVERY_POSITION = os.environ.get("RAZIV_E2E_ALLOC_SWEEP") == "all"
STRIDE = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_STRIDE", "1"))
REPORT = os.environ.get("RAZIV_E2E_ALLOC_SWEEP_REPORT")
# Every failed run whole, a JSON object a line, for a closer look.
RUNS = os.environ.get("RAZIV_E2E_ALLOC_SWEEP_RUNS")
WORKERS = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_WORKERS", "4"))
TLS = os.environ.get("RAZIV_E2E_ALLOC_SWEEP_TLS") == "1"


class AllocationSweepTests(E2ETestCase):
    # The watchdog's bound restarts as each child ends (each is bounded by its own
    # CHILD_SECONDS): on a loaded machine the sample takes many times its quiet time.
    WATCHDOG_SECONDS = 2 * alloc_sweep.CHILD_SECONDS + 60

    def setUp(self):
        super().setUp()
        if not alloc_sweep.SESSION or not alloc_sweep.FAILING_ALLOC:
            self.skipTest("RAZIV_E2E_ALLOC_SESSION or RAZIV_E2E_FAILING_ALLOC is not set")
        # A whole sweep runs for long: the test's watchdog is for the sample.
        if EVERY_POSITION:
            self.watchdog.__exit__(None, None, None)

    def sweep(self, way, load_only=False):
        env = dict(os.environ, **self.ini.env(way if way != "direct" else "unixodbc"))
        port, tls_keys = self.server.port, {}
        if TLS:
            server_files, tls_keys, tls_env = alloc_sweep.tls_setting(
                tempfile.mkdtemp(dir=self.folder))
            port = self.start_own_server(tls=server_files).port
            env.update(tls_env)
        connect = connection_string(port, AdvancedProperties=alloc_sweep.TIMEOUT_KEYS,
                                    **tls_keys)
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
            positions = {mode: sorted(sample) for mode in alloc_sweep.MODES}
        elif EVERY_POSITION:
            positions = {mode: list(range(1, count + 1, STRIDE)) for mode in alloc_sweep.MODES}
        else:
            positions = {mode: alloc_sweep.sample_positions(count, SAMPLE)
                         for mode in alloc_sweep.MODES}
        cases = [(way, position, mode) for mode in alloc_sweep.MODES
                 for position in positions[mode]]
        # A whole sweep has no watchdog (see setUp).
        progress = (lambda: None) if EVERY_POSITION else self.watchdog.progress
        runs = alloc_sweep.run_children(cases, connect, env, WORKERS, progress)
        failures = []
        # Runs whose later connects OpenSSL's own lasting failure refused, told as the library's.
        kept = []
        for run in runs:
            progress()
            problems = alloc_sweep.check_run(run, reference)
            if problems:
                failures.append((run, problems))
            elif alloc_sweep.openssl_kept_failure(run, reference):
                kept.append(run)
        if RUNS:
            with open(RUNS, "a", encoding="utf-8") as out:
                for run, problems in failures:
                    out.write(json.dumps(dict(dataclasses.asdict(run), problems=problems)) + "\n")
        summary = self.summarize(way + (" over TLS" if TLS else ""), count, len(runs), failures)
        if kept:
            summary += (f"\n\nOpenSSL's own lasting failures, told as the TLS library's "
                        f"({len(kept)} runs): " + ", ".join(f"{r.position} {r.mode}" for r in kept))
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
