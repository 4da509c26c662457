"""The README's client examples, taken from its "Clients" section as they are written, run
against the installed and registered driver (DSN Raziv) and the test server's sample rows."""
import re
import shutil
import unittest

from e2e_support import SOURCE
from install_support import InstallTestCase, bar_rows, iodbctest_rows, run


def client_examples():
    """The fenced code blocks of the README's "Clients" section: (language, text) in order."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Clients\n(.*?)^## ", readme, re.S | re.M)
    if section is None:
        raise RuntimeError("README.md has no \"Clients\" section")
    return re.findall(r"^```(\w+)\n(.*?)^```$", section.group(1), re.S | re.M)


class ReadmeClientTests(InstallTestCase):
    @classmethod
    def setUpClass(cls):
        cls.examples = client_examples()
        super().setUpClass()

    def example(self, language, containing=""):
        found = [text for lang, text in self.examples if lang == language and containing in text]
        self.assertEqual(len(found), 1, f"one {language} example holding {containing!r}")
        return found[0]

    def test_every_example_is_checked(self):
        self.assertEqual(sorted(lang for lang, _ in self.examples),
                         ["c", "perl", "python", "sh", "sh"])

    def test_isql(self):
        out = run(["bash", "-c", self.example("sh", "| isql ")], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

    def test_iodbctest(self):
        out = run(["bash", "-c", self.example("sh", "| iodbctest ")], env=self.iodbc_env)
        self.assertNotIn("SQLSTATE", out.stdout + out.stderr)
        self.assertEqual(iodbctest_rows(out.stdout), self.expected(), out.stdout + out.stderr)

    def test_pyodbc(self):
        script = self.folder / "example.py"
        script.write_text(self.example("python"))
        out = run(["/usr/bin/python3", script], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

    def test_perl_dbi(self):
        script = self.folder / "example.pl"
        script.write_text(self.example("perl"))
        out = run(["perl", script], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

    def test_c(self):
        compiler = shutil.which("cc") or shutil.which("gcc")
        self.assertIsNotNone(compiler, "a C compiler")
        source = self.folder / "raziv.c"
        source.write_text(self.example("c"))
        program = self.folder / "raziv"
        out = run([compiler, "-Wall", "-Werror", source, "-o", program, "-lodbc"], timeout=120)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        out = run([program], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())


if __name__ == "__main__":
    unittest.main()
