"""scripts/fuzz takes a target only by its exact name: a pattern or an unknown name is refused
before anything is installed, configured or built.

The script runs from a copy of the tree's scripts and fuzz target list, with stand-ins for
install-deps and cmake that leave a mark when they are called."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["QUARN_SOURCE_DIR"]
MARK = "#!/bin/sh\necho \"$0 $*\" >> \"$QUARN_FUZZ_SCRIPT_CALLS\"\n"


class FuzzScriptTests(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="fuzz-script-")
        self.addCleanup(shutil.rmtree, self.tree)
        os.makedirs(os.path.join(self.tree, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "fuzz"), os.path.join(self.tree, "scripts"))
        shutil.copytree(os.path.join(SOURCE, "tests", "fuzz"),
                        os.path.join(self.tree, "tests", "fuzz"),
                        ignore=shutil.ignore_patterns("script"))
        self.calls = os.path.join(self.tree, "calls")
        tools = os.path.join(self.tree, "tools")
        os.makedirs(tools)
        for name, folder in (("install-deps", os.path.join(self.tree, "scripts")),
                             ("cmake", tools)):
            path = os.path.join(folder, name)
            with open(path, "w") as stand_in:
                stand_in.write(MARK)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"],
                        QUARN_FUZZ_SCRIPT_CALLS=self.calls)

    def run_script(self, *args):
        return subprocess.run(["bash", os.path.join(self.tree, "scripts", "fuzz"), *args],
                              env=self.env, capture_output=True, text=True, timeout=120)

    def test_refuses_what_is_not_a_target_name_before_any_work(self):
        for target in ("Rpc.*", "NarrowTex.", ".*", "Narrow", "narrowtext", "NoSuchTarget",
                       "NarrowText|RpcFrame", "[N]arrowText"):
            with self.subTest(target=target):
                result = self.run_script(target, "5")
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(f"scripts/fuzz: no fuzz target '{target}'", result.stderr)
                self.assertIn("  NarrowText\n", result.stderr)  # the usage lists the targets
                self.assertFalse(os.path.exists(self.calls), open(self.calls).read()
                                 if os.path.exists(self.calls) else "")
                self.assertFalse(os.path.exists(os.path.join(self.tree, "build-fuzz")))

    def test_takes_a_target_by_its_exact_name(self):
        # Past the check, the script goes on to install and configure (the stand-ins).
        result = self.run_script("NarrowText", "5")
        self.assertTrue(os.path.exists(self.calls), result.stdout + result.stderr)
        with open(self.calls) as calls:
            self.assertIn("install-deps fuzz", calls.read())


if __name__ == "__main__":
    unittest.main()
