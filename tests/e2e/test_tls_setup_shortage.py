"""A first TLS connect after the TLS library's own set-up ran short: the allocation sweep's session
over TLS, its allocations counted only inside OpenSSL's set-up (OPENSSL_init_ssl and
OPENSSL_init_crypto, found by their frames), and a sample of those failed, once and from then on,
directly and through unixODBC and iODBC. OpenSSL may report its set-up done when a part of it
failed, and keeps what failed for the process: every connect of the session, the armed one and
those after the lift, answers SQL_ERROR with 08001 or HY001 and its record, or connects, and the
process never dies."""
import os
import unittest

import alloc_sweep

SET_UP_FUNCTIONS = ("OPENSSL_init_ssl", "OPENSSL_init_crypto")
# Positions a mode, spread over the set-up's allocations (some 3,000).
PER_MODE = int(os.environ.get("RAZIV_E2E_TLS_SET_UP_POSITIONS", "12"))
WORKERS = 2
CONNECT_STATES = ("08001", "HY001")


def connect_problems(run):
    """Problems of a run's connects: each connects, or answers SQL_ERROR with an 08001 or HY001
    record. A driver manager short of memory itself in the armed phase may answer with its own
    record, or none."""
    problems = []
    lines = run.lines()
    for index, fields in enumerate(lines):
        if fields[0] != "call" or fields[3] != "SQLDriverConnect" or fields[4] in ("0", "1"):
            continue
        phase = fields[1]
        if fields[4] != "-1":
            problems.append(f"{phase} connect answered {fields[4]}")
            continue
        record = lines[index + 1] if index + 1 < len(lines) else []
        if run.way != "direct" and phase == "armed":
            continue
        if record[:2] != ["record", phase] or len(record) < 8 or \
                record[5] not in CONNECT_STATES:
            problems.append(f"{phase} connect failed with {record[5:] or 'no record'}")
    return problems


class TlsSetUpShortageTests(alloc_sweep.TlsSessionCase):

    def test_every_connect_answers_after_the_set_up_ran_short(self):
        for way in alloc_sweep.WAYS:
            with self.subTest(way):
                env = dict(os.environ, **self.ini.env(way if way != "direct" else "unixodbc"),
                           **self.tls_env, QUARN_ALLOC_UNDER=",".join(SET_UP_FUNCTIONS))
                # Counted without a failure: the set-up's allocations, and a session that reads
                # what the data hold.
                reference = alloc_sweep.run_child(way, 0, "once", self.connect, env)
                self.assertEqual(alloc_sweep.check_reference(reference, self.oracle), [],
                                 reference.stdout + reference.stderr)
                count = reference.counted()
                self.assertGreater(count, 0, "no allocation inside the TLS library's set-up")
                cases = [(way, position, mode) for mode in alloc_sweep.MODES
                         for position in alloc_sweep.sample_positions(count, PER_MODE)]
                runs = alloc_sweep.run_children(cases, self.connect, env, WORKERS,
                                                self.watchdog.progress)
                failures = []
                for run in runs:
                    problems = alloc_sweep.check_ending(run) or connect_problems(run)
                    # The failed allocation is the set-up's own, as its frames show.
                    if not any(f"({name}+" in run.alloc_frames for name in SET_UP_FUNCTIONS):
                        problems.append("its first failed allocation was not in the set-up")
                    if problems:
                        frames = alloc_sweep.frames(run)[:8]
                        failures.append((run.label(), problems, frames))
                self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
