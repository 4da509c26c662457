"""The README's client examples, taken from its "Clients" section as they are written, run
against the installed and registered driver (DSN Raziv) and the test server's sample rows. Where
the README tells a client's setting that long values need, the example also reads a long value
with its own setting, and once without it."""
import re
import shutil
import unittest

from e2e_support import SOURCE
from install_support import QUERY, InstallTestCase, bar_rows, iodbctest_rows, run

# 70,000 characters of one to four UTF-8 bytes (157,500 bytes), and the same bytes as binary:
# longer than the column size 65,536 of text of unknown length and than PHP's default
# odbc_longreadlen of 4,096 bytes, and longer than one piece of any of the clients.
LONG_REPEATS = 17500
LONG_DATA = f"""
CREATE TABLE long_values (id INT NOT NULL, v VARCHAR, b VARBINARY);
INSERT INTO long_values VALUES (1, replace(hex(zeroblob({LONG_REPEATS})), '00', 'ab€😀'), NULL);
UPDATE long_values SET b = CAST(v AS BLOB);
"""
LONG_TEXT = "SELECT id, v FROM long_values ORDER BY id"
LONG_BINARY = "SELECT id, b FROM long_values ORDER BY id"


def clients_section():
    """The text of the README's "Clients" section."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Clients\n(.*?)^## ", readme, re.S | re.M)
    if section is None:
        raise RuntimeError("README.md has no \"Clients\" section")
    return section.group(1)


def client_examples(section):
    """The fenced code blocks of the section: (language, text) in order."""
    return re.findall(r"^```(\w+)\n(.*?)^```$", section, re.S | re.M)


class ReadmeClientTests(InstallTestCase):
    extra_data = LONG_DATA

    @classmethod
    def setUpClass(cls):
        cls.readme_clients = clients_section()
        cls.examples = client_examples(cls.readme_clients)
        super().setUpClass()

    def example(self, language, containing=""):
        found = [text for lang, text in self.examples if lang == language and containing in text]
        self.assertEqual(len(found), 1, f"one {language} example holding {containing!r}")
        return found[0]

    def changed(self, text, old, new):
        """The example with one part replaced; the part must be in it once."""
        self.assertEqual(text.count(old), 1, f"the example holds {old!r} once")
        return text.replace(old, new)

    def long_rows(self, sql):
        """The long values as a client prints them: binary bytes as the UTF-8 text they are."""
        return [[str(key), value.decode("utf-8") if isinstance(value, bytes) else value]
                for key, value in self.oracle.rows(sql)]

    def run_script(self, name, text, command):
        script = self.folder / name
        script.write_text(text, encoding="utf-8")
        return run(command + [script], env=self.env)

    def test_every_example_is_checked(self):
        self.assertEqual(sorted(lang for lang, _ in self.examples),
                         ["c", "cpp", "perl", "php", "php", "python", "ruby", "sh", "sh"])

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

    def test_php_odbc(self):
        example = self.example("php", "odbc_exec(")
        out = self.run_script("odbc.php", example, ["php"])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stderr, "")
        self.assertEqual(bar_rows(out.stdout), self.expected())

        # Binary longer than odbc_longreadlen fails; the example's setting reads it whole.
        long_binary = self.changed(example, QUERY, LONG_BINARY)
        out = self.run_script("odbc-long.php", long_binary, ["php"])
        self.assertEqual(out.stderr, "")
        self.assertEqual(bar_rows(out.stdout), self.long_rows(LONG_BINARY))
        without = self.changed(long_binary, "odbc_longreadlen($result, 1048576);\n", "")
        out = self.run_script("odbc-default.php", without, ["php"])
        self.assertIn("driver cannot determine length", out.stderr)
        self.assertEqual(bar_rows(out.stdout), [["1", ""]])

    def test_php_pdo(self):
        example = self.example("php", "new PDO(")
        out = self.run_script("pdo.php", example, ["php"])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())

        # Through unixODBC's cursor library a long column reads as NULL; past it, whole.
        long_text = self.changed(example, QUERY, LONG_TEXT)
        out = self.run_script("pdo-long.php", long_text, ["php"])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.long_rows(LONG_TEXT))
        without = self.changed(
            long_text, "    PDO::ODBC_ATTR_USE_CURSOR_LIBRARY => PDO::ODBC_SQL_USE_DRIVER,\n", "")
        out = self.run_script("pdo-cursor-library.php", without, ["php"])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), [["1", ""]])

    def test_ruby_odbc(self):
        preload = re.search(r"`(LD_PRELOAD=\S+) ruby raziv\.rb`", self.readme_clients)
        self.assertIsNotNone(preload, "the README tells how to run the Ruby example")
        command = ["env", preload.group(1), "ruby"]
        example = self.example("ruby")
        out = self.run_script("raziv.rb", example, command)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stderr, "")
        self.assertEqual(bar_rows(out.stdout), self.expected())

        # Text longer than a column size of 65,536 fails; the example's StringColumnLength
        # reads it whole.
        long_text = self.changed(example, QUERY, LONG_TEXT)
        out = self.run_script("raziv-long.rb", long_text, command)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.long_rows(LONG_TEXT))
        without = self.changed(long_text, ";AdvancedProperties={StringColumnLength=1048576}", "")
        out = self.run_script("raziv-default.rb", without, command)
        self.assertNotEqual(out.returncode, 0, out.stdout)
        self.assertIn("negative string size", out.stderr)

    def test_qt(self):
        source = self.folder / "raziv.cpp"
        source.write_text(self.example("cpp"))
        program = self.folder / "raziv-qt"
        build = re.search(r"`(g\+\+ [^`]*raziv\.cpp[^`]*)`", self.readme_clients)
        self.assertIsNotNone(build, "the README tells how to build the Qt example")
        command = build.group(1).replace("raziv.cpp", str(source)).replace(
            "-o raziv ", f"-o {program} ")
        out = run(["bash", "-c", command], timeout=120)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        out = run([program], env=self.env)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(bar_rows(out.stdout), self.expected())


if __name__ == "__main__":
    unittest.main()
