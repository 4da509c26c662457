"""Trust through the TLS library's default folder (UseSystemTrustStore), named by a link that is
re-pointed during a handshake: what the folder held then lends no trust to the process's later
connects. Each road (the driver manager chosen by RAZIV_E2E_DM, and under the unixODBC run the
driver loaded directly) runs its steps in one process of its own, tls_trust_links.py, since
connections with equal settings share what they trust within a process."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from e2e_support import E2ETestCase, TestServer, driver_roads
from test_tls import openssl

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
CHILD = pathlib.Path(__file__).with_name("tls_trust_links.py")
# Far above a child's own time (a few connects on loopback): a child still running then hung.
CHILD_LIMIT_SECONDS = 120
UNTRUSTED = ("08001", 101016)


def make_authorities(folder):
    """ca-one.pem and ca-two.pem, authorities of different names, and server-one and server-two
    certificates for localhost, each signed by its own authority."""
    for name in ("one", "two"):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", f"ca-{name}.key", "-out", f"ca-{name}.pem", "-subj",
                f"/CN=Raziv e2e CA {name}", "-days", "30", cwd=folder)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", f"server-{name}.key", "-out", f"server-{name}.csr", "-subj",
                "/CN=localhost", cwd=folder)
        (folder / f"server-{name}.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", f"server-{name}.csr", "-CA", f"ca-{name}.pem", "-CAkey",
                f"ca-{name}.key", "-days", "30", "-extfile", f"server-{name}.ext", "-out",
                f"server-{name}.pem", cwd=folder)


def hashed_folder(folder, certificate):
    """A folder holding certificate alone, under its subject's hash, as the library looks it up."""
    folder.mkdir()
    digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", str(certificate)],
                            check=True, capture_output=True, text=True).stdout.strip()
    shutil.copyfile(certificate, folder / f"{digest}.0")
    return folder


class TlsTrustLinkTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certificates = pathlib.Path(tempfile.mkdtemp(dir=cls.folder))
        make_authorities(cls.certificates)
        cls.first = hashed_folder(cls.folder / "d1", cls.certificates / "ca-one.pem")
        cls.second = hashed_folder(cls.folder / "d2", cls.certificates / "ca-two.pem")
        # The default file holds nothing: the folder alone decides.
        cls.empty = cls.folder / "empty.pem"
        cls.empty.write_text("")
        cls.servers = {}
        for name in ("one", "two"):
            folder = cls.folder / f"tls-{name}"
            folder.mkdir()
            cls.servers[name] = TestServer(folder, cls.script, tls=(
                cls.certificates / f"server-{name}.pem", cls.certificates / f"server-{name}.key"))

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        super().tearDownClass()

    def roads(self):
        return driver_roads(DM_NAME)

    def run_child(self, dm, driver, link, *steps):
        env = dict(os.environ, **self.ini.env(DM_NAME), SSL_CERT_DIR=str(link),
                   SSL_CERT_FILE=str(self.empty))
        args = [sys.executable, str(CHILD), dm, driver, str(link), str(self.first),
                str(self.second), str(self.servers["two"].port)]
        for step, server in steps:
            args += [step, str(self.servers[server].port)]
        try:
            out = subprocess.run(args, env=env, capture_output=True, text=True,
                                 timeout=CHILD_LIMIT_SECONDS)
        except subprocess.TimeoutExpired as hung:
            self.fail(f"the child hung; it printed:\n{hung.stdout}\n{hung.stderr}")
        report = f"exit status {out.returncode}\n{out.stdout}\n{out.stderr[-3000:]}"
        self.assertEqual(out.returncode, 0, report)
        lines = {line["step"]: line for line in map(json.loads, out.stdout.splitlines())}
        return lines, report

    def test_a_folder_re_pointed_during_a_handshake_lends_no_trust_after_it(self):
        """The process's first TLS connect goes to the server signed by CA2 while the link
        leads to d1 (CA1 alone); its server's answer is held until the link leads to d2 (CA2
        alone), and once the connect has ended the link leads to d1 again. From then on the
        process judges as a fresh one would: CA2's server refused, CA1's accepted."""
        for name, dm, driver in self.roads():
            with self.subTest(name):
                link = pathlib.Path(tempfile.mkdtemp(dir=self.folder)) / "certs"
                link.symlink_to(self.first, target_is_directory=True)
                lines, report = self.run_child(dm, driver, link, ("after-two", "two"),
                                               ("after-one", "one"))
                self.assertTrue(lines["relay"]["held"], report)
                # The held connect's settings were read with the link on d1 and its chain was
                # checked with the link on d2: a fresh process with either folder would refuse it
                # as untrusted or accept it, and either is a sound answer; nothing else is.
                held = lines["held"]
                if held["outcome"] != "connected":
                    self.assertEqual((held["state"], held["native"]), UNTRUSTED, report)
                after = lines["after-two"]
                self.assertEqual(after["outcome"], "refused", report)
                self.assertEqual((after["state"], after["native"]), UNTRUSTED, report)
                self.assertIn("not signed by a trusted certificate authority", after["message"],
                              report)
                self.assertEqual(lines["after-one"]["outcome"], "connected", report)
                self.assertEqual(lines["after-one"]["rows"], [["1"]], report)
