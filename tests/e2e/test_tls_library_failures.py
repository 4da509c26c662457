"""TLS connects after one failed allocation inside OpenSSL's making of the process's first TLS
contexts, or inside its loading of the trust files into a connection's store: the allocation sweep's session over TLS, its allocations counted only under SSL_CTX_new_ex
(found by its frames), the first of them and a sample of the rest failed once and from then on, directly. OpenSSL leaves
some of them failing for the process (a random generator, a cipher, a digest or a key decoder it
no longer fetches; contexts with fewer ciphers, or none), as a program of OpenSSL alone shows at
the same places; the others leave nothing behind. Every run must pass the sweep's own checks
(alloc_sweep.check_run): a context made short is not kept, so once memory is back the session
reads as the reference does, or, where OpenSSL keeps its failure, every later connect is refused
in words that say the TLS library failed, never as a policy refusal, a certificate's fault or a
bare Boost.Asio word. OpenSSL's reader keeps a certificate whose key it could not decode for want
of memory, without a word: a store holding one is not kept, so the connects after the lift verify
with the certificates read whole."""
import os
import unittest

import alloc_sweep

# Positions a mode, spread over the first contexts' allocations.
PER_MODE = int(os.environ.get("RAZIV_E2E_TLS_LIBRARY_POSITIONS", "40"))
# Every one of the first allocations, besides the sample.
FIRST_POSITIONS = 60
WORKERS = 2


class TlsLibraryFailureTests(alloc_sweep.TlsSessionCase):

    def sweep_under(self, function, first_positions=0):
        """Fails, once and from then on, the allocations counted under function: the first
        first_positions of them and a sample of the rest. Every run must pass the sweep's checks,
        its first failed allocation under function."""
        env = dict(os.environ, **self.ini.env("unixodbc"), **self.tls_env,
                   QUARN_ALLOC_UNDER=function)
        reference = alloc_sweep.run_child("direct", 0, "once", self.connect, env)
        self.assertEqual(alloc_sweep.check_reference(reference, self.oracle), [],
                         reference.stdout + reference.stderr)
        count = reference.counted()
        self.assertGreater(count, 0, f"no allocation under {function}")
        positions = sorted(set(range(1, min(count, first_positions) + 1)) |
                           set(alloc_sweep.sample_positions(count, PER_MODE)))
        cases = [("direct", position, mode) for mode in alloc_sweep.MODES
                 for position in positions]
        runs = alloc_sweep.run_children(cases, self.connect, env, WORKERS,
                                        self.watchdog.progress)
        failures = []
        for run in runs:
            problems = alloc_sweep.check_run(run, reference)
            if f"({function}+" not in run.alloc_frames:
                problems.append(f"its first failed allocation was not under {function}")
            if problems:
                failures.append((run.label(), problems[:2]))
        self.assertEqual(failures, [])

    def test_a_failure_inside_the_first_contexts_is_told_as_the_librarys(self):
        # The first context's own set-up is looked at closely: the fetches OpenSSL keeps failed
        # for the process lie there (its cipher table among them).
        self.sweep_under("SSL_CTX_new_ex", FIRST_POSITIONS)

    def test_a_failure_inside_the_trust_files_load_is_not_kept(self):
        self.sweep_under("X509_STORE_load_file_ex")


if __name__ == "__main__":
    unittest.main()
