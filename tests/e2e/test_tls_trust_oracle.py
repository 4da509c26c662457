"""Each TLS connect's verdict beside OpenSSL's own on the same files at the same moment: a table
of layouts of a server's chain and the trust locations (the TrustedCerts file, the default file
SSL_CERT_FILE, the folder list SSL_CERT_DIR), each judged by `openssl s_client` against the same
server with the same environment, the TrustedCerts file given to it after the default file inside
one default file (the driver's store loads the default locations, then the TrustedCerts file).
Whatever OpenSSL says is the verdict: the driver must agree, on the road of the driver manager
chosen by RAZIV_E2E_DM and, under the unixODBC run, with the driver loaded directly, each connect
in a fresh process of its own. A layout with a block that asks for a pass phrase is connected
under a terminal of its own, which nothing may prompt on.

The table runs twice: under the OpenSSL installed, and under the first other release of libssl3
and openssl that the package registry offers, unpacked into the test's folder and put first on
LD_LIBRARY_PATH and PATH for the driver, the test server and s_client alike (skipped, saying so,
where none can be had)."""
import base64
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass, field

from e2e_support import E2ETestCase, TestServer, connection_string, driver_roads

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
CHILD = pathlib.Path(__file__).with_name("tls_trust_oracle.py")
# Far above one connect on loopback: a child or s_client still running then hung.
PROCESS_LIMIT_SECONDS = 120
OK = 0

# Contents of an entry, a bundle or a trust file besides the certificates made here.
DAMAGED = "damaged block"
NOT_PEM = "not PEM"
CRL = "revocation list of root A"
REVOKING_CRL = "revocation list of root A that revokes the server's certificate"
ENCRYPTED_HEADER = "root A under an encrypted-PEM header"
AFTER_DER = "root A with bytes after its DER"
# Entries that are no file of certificates.
BROKEN = "broken link"
FOLDER = "folder"
UNREADABLE = "unreadable"
# What SSL_CERT_DIR names besides a list of folders.
PEM_FILE = "a PEM file of root A"
COLON_FOLDER = "one folder whose name holds ':'"

ROOT_EXT = """basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
"""
ISSUED_CA_EXT = ROOT_EXT + "authorityKeyIdentifier=keyid:always\n"
LEAF_EXT = """basicConstraints=CA:FALSE
subjectAltName=DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier=keyid:always
"""
CA_CONFIG = """[ca]
default_ca = default
[default]
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
"""


def openssl(*args, cwd):
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


class Authorities:
    """The certificates of every layout, made once: root A (EC), the same subject under another
    key (RSA) and expired under its own key, an intermediate I under A, root B and B cross-signed
    by A, an unrelated root C, intermediates under A that are not a CA, lack keyCertSign or are
    constrained to another name, a server certificate for localhost under each, and A's
    revocation lists."""

    def __init__(self, folder):
        self.folder = folder
        self.keys = {}
        for name in ("a", "i", "b", "c", "x", "leaf"):
            openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                    f"{name}.key", cwd=folder)
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                "a2.key", cwd=folder)
        # A subject hash with a letter in it, whose upper-case spelling is another name.
        for attempt in range(64):
            subject = f"/CN=Raziv oracle root A {attempt}"
            self.root("A", "a", subject)
            if re.search("[a-f]", self.hash("A")):
                break
        self.root("A_rekeyed", "a2", subject)
        self.root("A_expired", "a", subject, days=-1)
        self.issue("I", "i", "/CN=Raziv oracle intermediate I", "A", ISSUED_CA_EXT)
        self.root("B", "b", "/CN=Raziv oracle root B")
        self.issue("B_by_A", "b", "/CN=Raziv oracle root B", "A", ISSUED_CA_EXT)
        self.root("C", "c", "/CN=Raziv oracle root C")
        self.issue("I_noca", "x", "/CN=Raziv oracle not a CA", "A",
                   "basicConstraints=critical,CA:FALSE\nsubjectKeyIdentifier=hash\n"
                   "authorityKeyIdentifier=keyid:always\n")
        self.issue("I_noku", "x", "/CN=Raziv oracle no certificate signing", "A",
                   "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature\n"
                   "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n")
        self.issue("I_nc", "x", "/CN=Raziv oracle constrained", "A",
                   ISSUED_CA_EXT + "nameConstraints=critical,permitted;DNS:example.com\n")
        for issuer in ("A", "I", "B", "I_noca", "I_noku", "I_nc"):
            self.issue(f"leaf_{issuer}", "leaf", "/CN=localhost", issuer, LEAF_EXT)
        (folder / "ca.cnf").write_text(CA_CONFIG)
        (folder / "index.txt").write_text("")
        (folder / "crlnumber").write_text("01\n")
        self.crl("crl")
        openssl("ca", "-config", "ca.cnf", "-revoke", "leaf_A.pem", "-keyfile", "a.key", "-cert",
                "A.pem", cwd=folder)
        self.crl("revoking")
        root_a = (folder / "A.pem").read_text()
        der = base64.b64decode("".join(root_a.splitlines()[1:-1]))
        trailing = base64.encodebytes(der + b"\x00\x01bytes after the certificate").decode()
        self.texts = {
            DAMAGED: "-----BEGIN CERTIFICATE-----\nMIIB!!not base64!!\n-----END CERTIFICATE-----\n",
            ENCRYPTED_HEADER: root_a.replace(
                "-----BEGIN CERTIFICATE-----\n",
                "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
                "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n", 1),
            AFTER_DER: f"-----BEGIN CERTIFICATE-----\n{trailing}-----END CERTIFICATE-----\n",
            NOT_PEM: "these are not the certificates you are looking for\n",
            CRL: (folder / "crl.pem").read_text(),
            REVOKING_CRL: (folder / "revoking.pem").read_text(),
        }

    def root(self, name, key, subject, days=30):
        openssl("req", "-new", "-key", f"{key}.key", "-subj", subject, "-out", f"{name}.csr",
                cwd=self.folder)
        (self.folder / f"{name}.ext").write_text(ROOT_EXT)
        openssl("x509", "-req", "-in", f"{name}.csr", "-signkey", f"{key}.key", "-days",
                str(days), "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=self.folder)
        self.keys[name] = key

    def issue(self, name, key, subject, issuer, extensions):
        openssl("req", "-new", "-key", f"{key}.key", "-subj", subject, "-out", f"{name}.csr",
                cwd=self.folder)
        (self.folder / f"{name}.ext").write_text(extensions)
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{issuer}.pem", "-CAkey",
                f"{self.keys[issuer]}.key", "-days", "30", "-extfile", f"{name}.ext", "-out",
                f"{name}.pem", cwd=self.folder)
        self.keys[name] = key

    def crl(self, name):
        openssl("ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "a.key", "-cert", "A.pem",
                "-out", f"{name}.pem", cwd=self.folder)

    def hash(self, name):
        return openssl("x509", "-hash", "-noout", "-in", f"{name}.pem", cwd=self.folder).strip()

    def text(self, parts):
        """The PEM text of parts: names of certificates made here, or the texts above."""
        return "".join(self.texts[part] if part in self.texts
                       else (self.folder / f"{part}.pem").read_text() for part in parts)


# The chains the servers send: the server's certificate first.
SERVERS = {
    "A": ("leaf_A",),
    "I": ("leaf_I",),
    "I with I": ("leaf_I", "I"),
    "B with B by A": ("leaf_B", "B_by_A"),
    "not a CA": ("leaf_I_noca", "I_noca"),
    "no keyCertSign": ("leaf_I_noku", "I_noku"),
    "constrained": ("leaf_I_nc", "I_nc"),
}


@dataclass
class Layout:
    """A server and the trust locations its connect meets. trusted: the TrustedCerts file's
    parts, or None for UseSystemTrustStore=1; bundle: the default file's parts; folders: the
    entries of each folder of SSL_CERT_DIR, in order, named "<certificate>.<index>" for that
    certificate's subject hash ("/upper" spells the hash in upper case) and holding parts or
    one of BROKEN, FOLDER, UNREADABLE; cert_dir: PEM_FILE or COLON_FOLDER to name that in
    SSL_CERT_DIR instead (COLON_FOLDER holds the first folder's entries); terminal: connected
    under a terminal of its own."""
    name: str
    server: str
    trusted: tuple = None
    bundle: tuple = ()
    folders: list = field(default_factory=list)
    cert_dir: str = None
    terminal: bool = False


UNLOADABLE = [(BROKEN, BROKEN), (FOLDER, FOLDER), (UNREADABLE, UNREADABLE), ("empty", ()),
              (NOT_PEM, (NOT_PEM,)), ("a CRL alone", (CRL,))]


def unloadable_first_entries():
    """Root A's .0 is no file of certificates and .1 the right root A, in one folder and in the
    first of two (the second lacks A): OpenSSL's releases differ on whether the lookup reads on
    past .0."""
    one = [Layout(f"one folder; A.0 {what}, A.1 root A", "A",
                  folders=[{"A.0": entry, "A.1": ("A",)}]) for what, entry in UNLOADABLE]
    two = [Layout(f"d1:d2; d1: A.0 {what}, A.1 root A; d2: root C alone", "A",
                  folders=[{"A.0": entry, "A.1": ("A",)}, {"C.0": ("C",)}])
           for what, entry in UNLOADABLE]
    return one + two


def shadowing_first_folders():
    """d1 holds an unloadable .0 and a wrong root A at .1, d2 the right root A: a lookup that
    reads on past .0 finds the subject in d1 and ends its search there."""
    return [Layout(f"d1:d2; d1: A.0 {what}, A.1 {wrong}; d2: root A", "A",
                   folders=[{"A.0": entry, "A.1": (wrong,)}, {"A.0": ("A",)}])
            for what, entry in [(BROKEN, BROKEN), ("empty", ()), (NOT_PEM, (NOT_PEM,))]
            for wrong in ("A_expired", "A_rekeyed")]


LAYOUTS = [
    # The first source that holds a subject decides it.
    Layout("bundle: root A re-keyed; folder: root A (the server's key)", "A",
           bundle=("A_rekeyed",), folders=[{"A.0": ("A",)}]),
    Layout("bundle: root A expired; folder: root A valid", "A",
           bundle=("A_expired",), folders=[{"A.0": ("A",)}]),
    Layout("TrustedCerts: root A expired; folder: root A valid", "A",
           trusted=("A_expired",), folders=[{"A.0": ("A",)}]),
    Layout("d1:d2; d1: root A under another key; d2: root A", "A",
           folders=[{"A.0": ("A_rekeyed",)}, {"A.0": ("A",)}]),
    # Where a folder's reading stops, and where OpenSSL's releases differ on it.
    *unloadable_first_entries(),
    *shadowing_first_folders(),
    Layout("one folder; A.0: root A expired and a damaged block; A.1: root A", "A",
           folders=[{"A.0": ("A_expired", DAMAGED), "A.1": ("A",)}]),
    Layout("one folder; root A under an upper-case name", "A", folders=[{"A.0/upper": ("A",)}]),
    Layout("one folder; root A at A.1 after a gap", "A", folders=[{"A.1": ("A",)}]),
    # An entry holding another subject's certificate.
    Layout("server sends leaf; one folder; I.0: I and root A", "I",
           folders=[{"I.0": ("I", "A")}]),
    Layout("server sends leaf; one folder; I.0: I and root A expired; A.0: root A", "I",
           folders=[{"I.0": ("I", "A_expired"), "A.0": ("A",)}]),
    Layout("server sends leaf; d1:d2; d1: I.0 I and root A expired; d2: root A", "I",
           folders=[{"I.0": ("I", "A_expired")}, {"A.0": ("A",)}]),
    # What SSL_CERT_DIR names, and entries of odd content.
    Layout("SSL_CERT_DIR names a PEM file of root A", "A", cert_dir=PEM_FILE),
    Layout("SSL_CERT_DIR names one folder whose name holds ':'", "A", cert_dir=COLON_FOLDER,
           folders=[{"A.0": ("A",)}]),
    Layout("one folder; A.0: root A with bytes after its DER", "A",
           folders=[{"A.0": (AFTER_DER,)}]),
    # A block that asks for a pass phrase, wherever it is.
    Layout("TrustedCerts: root A under an encrypted-PEM header", "A",
           trusted=(ENCRYPTED_HEADER,), terminal=True),
    Layout("bundle: root A under an encrypted-PEM header", "A", bundle=(ENCRYPTED_HEADER,),
           terminal=True),
    Layout("one folder; A.0: root A under an encrypted-PEM header", "A",
           folders=[{"A.0": (ENCRYPTED_HEADER,)}], terminal=True),
    # Controls: each source alone, and none.
    Layout("TrustedCerts: root A", "A", trusted=("A",)),
    Layout("bundle: root A", "A", bundle=("A",)),
    Layout("folder: root A", "A", folders=[{"A.0": ("A",)}]),
    Layout("TrustedCerts, bundle, folder: root C, root B, root C", "A",
           trusted=("C",), bundle=("B",), folders=[{"C.0": ("C",)}]),
    Layout("bundle: root A expired alone", "A", bundle=("A_expired",)),
    Layout("TrustedCerts: root A re-keyed alone", "A", trusted=("A_rekeyed",)),
    # Chains split across the sources.
    Layout("server sends leaf; TrustedCerts: I; bundle: root A", "I",
           trusted=("I",), bundle=("A",)),
    Layout("server sends leaf; bundle: I; folder: root A", "I",
           bundle=("I",), folders=[{"A.0": ("A",)}]),
    Layout("server sends leaf; TrustedCerts: root A; folder: I", "I",
           trusted=("A",), folders=[{"I.0": ("I",)}]),
    Layout("server sends leaf; d1: I; d2: root A", "I",
           folders=[{"I.0": ("I",)}, {"A.0": ("A",)}]),
    Layout("server sends leaf and I; folder: root A", "I with I", folders=[{"A.0": ("A",)}]),
    Layout("server sends leaf; TrustedCerts: I; no root A anywhere", "I", trusted=("I",)),
    # Two certificates of one subject.
    Layout("bundle: root A re-keyed and root A", "A", bundle=("A_rekeyed", "A")),
    Layout("TrustedCerts: root A expired; bundle: root A", "A",
           trusted=("A_expired",), bundle=("A",)),
    Layout("folder: A.0 root A re-keyed, A.1 root A", "A",
           folders=[{"A.0": ("A_rekeyed",), "A.1": ("A",)}]),
    Layout("folder: A.0 root A re-keyed and root A", "A", folders=[{"A.0": ("A_rekeyed", "A")}]),
    Layout("TrustedCerts: root A; folder: root A re-keyed", "A",
           trusted=("A",), folders=[{"A.0": ("A_rekeyed",)}]),
    Layout("bundle: root A; folder: root A expired", "A",
           bundle=("A",), folders=[{"A.0": ("A_expired",)}]),
    Layout("d1:d2; d1: root A; d2: root A re-keyed", "A",
           folders=[{"A.0": ("A",)}, {"A.0": ("A_rekeyed",)}]),
    Layout("d1:d2; d1: root C alone; d2: root A", "A", folders=[{"C.0": ("C",)}, {"A.0": ("A",)}]),
    Layout("one folder; A.0: root A and a damaged block", "A", folders=[{"A.0": ("A", DAMAGED)}]),
    # Cross-signed roots: the server sends B as signed by A.
    Layout("cross-signed; bundle: root A", "B with B by A", bundle=("A",)),
    Layout("cross-signed; folder: root B", "B with B by A", folders=[{"B.0": ("B",)}]),
    Layout("cross-signed; TrustedCerts: root C", "B with B by A", trusted=("C",)),
    # CA flags, key usage and name constraints of an intermediate the server sends.
    Layout("intermediate not a CA; bundle: root A", "not a CA", bundle=("A",)),
    Layout("intermediate without keyCertSign; bundle: root A", "no keyCertSign", bundle=("A",)),
    Layout("intermediate constrained to example.com; bundle: root A", "constrained",
           bundle=("A",)),
    # Revocation lists are not checked, by OpenSSL's default as by the driver.
    Layout("bundle: root A and a CRL revoking the server", "A", bundle=("A", REVOKING_CRL)),
]


@dataclass
class Verdict:
    accepted: bool
    error: int = 0
    words: str = ""
    unloadable: bool = False  # OpenSSL cannot load the TrustedCerts file at all

    def __str__(self):
        if self.unloadable:
            return f"the TrustedCerts file cannot be loaded ({self.words})"
        return "accepted" if self.accepted else f"refused ({self.error}: {self.words})"


def expected_native(error):
    """The driver's native error for OpenSSL's verify error: an outdated certificate and an
    unknown issuer have their own; any other names OpenSSL's words."""
    if error in (9, 10):  # not yet valid, expired
        return 101017
    if error in (2, 18, 19, 20, 21):  # the issuer unknown or self-signed
        return 101016
    return 101018


class OpenSslRelease:
    """The first release of libssl3 and openssl that the package registry offers besides the
    installed one, unpacked under folder: its environment for the driver, the test server and
    s_client, or the reason it could not be had."""

    def __init__(self, folder):
        self.env = None
        self.version = None
        self.reason = None
        try:
            installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libssl3"],
                                       capture_output=True, text=True, check=True).stdout.strip()
            offered = subprocess.run(["apt-cache", "madison", "libssl3"], capture_output=True,
                                     text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError) as failed:
            self.reason = f"the package registry could not be asked: {failed}"
            return
        versions = [line.split("|")[1].strip() for line in offered.splitlines() if "|" in line]
        others = [version for version in dict.fromkeys(versions) if version != installed]
        if not others:
            self.reason = f"the package registry offers no libssl3 but {installed}"
            return
        self.version = others[0]
        unpacked = folder / "unpacked"
        unpacked.mkdir()
        downloaded = subprocess.run(
            ["apt-get", "download", f"libssl3={self.version}", f"openssl={self.version}"],
            cwd=folder, capture_output=True, text=True)
        debs = sorted(folder.glob("*.deb"))
        if downloaded.returncode != 0 or len(debs) < 2:
            self.reason = (f"libssl3 and openssl {self.version} could not be downloaded: "
                           f"{downloaded.stderr.strip()[-400:]}")
            return
        for deb in debs:
            subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
        libraries = [str(path.parent) for path in unpacked.glob("usr/lib/*/libssl.so.3")]
        if not libraries or not (unpacked / "usr/bin/openssl").exists():
            self.reason = f"the packages of {self.version} hold no libssl.so.3 or openssl"
            return
        library_path = ":".join(libraries + [os.environ.get("LD_LIBRARY_PATH", "")]).rstrip(":")
        self.env = {"LD_LIBRARY_PATH": library_path,
                    "PATH": f"{unpacked / 'usr/bin'}:{os.environ.get('PATH', '')}"}
        said = subprocess.run(["openssl", "version"], env=dict(os.environ, **self.env),
                              capture_output=True, text=True).stdout.strip()
        upstream = self.version.split("-")[0]
        if upstream not in said:
            self.env = None
            self.reason = f"the unpacked openssl says {said!r}, not {upstream}"


def run_under_terminal(args, env):
    """Runs args with a new terminal as its controlling terminal and standard input; fails the
    run when anything is written on it, since nothing may prompt there. Returns the completed
    process, with what the terminal showed as terminal_text."""
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    try:
        child = subprocess.Popen(args, env=env, stdin=slave, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, preexec_fn=take_terminal)
    finally:
        os.close(slave)
    shown = b""
    deadline = time.monotonic() + PROCESS_LIMIT_SECONDS
    try:
        while child.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    shown += os.read(master, 4096)
                except OSError:
                    break
            if shown:
                child.kill()  # a prompt waits for an answer that never comes
                break
        if child.poll() is None and not shown:
            child.kill()
        stdout, stderr = child.communicate(timeout=PROCESS_LIMIT_SECONDS)
    finally:
        os.close(master)
    completed = subprocess.CompletedProcess(args, child.returncode, stdout, stderr)
    completed.terminal_text = shown.decode(errors="replace")
    return completed


class TlsTrustOracleTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        certificates = cls.folder / "certificates"
        certificates.mkdir()
        cls.authorities = Authorities(certificates)

    def start_servers(self, env):
        """A server for each chain, in env's environment, stopped with the test."""
        servers = {}
        for name, chain in SERVERS.items():
            folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
            (folder / "chain.pem").write_text(self.authorities.text(chain))
            servers[name] = TestServer(folder, self.script, env=env, tls=(
                folder / "chain.pem", self.authorities.folder / "leaf.key"))
            self.addCleanup(servers[name].stop)
        return servers

    def make_folders(self, root, folders):
        """The folders' paths, made under root, as SSL_CERT_DIR lists them."""
        paths = []
        for number, entries in enumerate(folders, 1):
            folder = root / f"d{number}"
            folder.mkdir()
            for name, content in entries.items():
                certificate, _, rest = name.partition(".")
                index, _, spelling = rest.partition("/")
                digest = self.authorities.hash(certificate)
                entry = folder / f"{digest.upper() if spelling else digest}.{index}"
                if content == BROKEN:
                    entry.symlink_to(root / "nothing-here.pem")
                elif content == FOLDER:
                    entry.mkdir()
                elif content == UNREADABLE:
                    if os.geteuid() == 0:
                        # No mode keeps root out: a socket, which no one can open. Bound through
                        # the folder's descriptor, as a socket's path has a short limit.
                        handle = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
                        try:
                            with socket.socket(socket.AF_UNIX) as unopenable:
                                unopenable.bind(f"/proc/self/fd/{handle}/{entry.name}")
                        finally:
                            os.close(handle)
                    else:
                        entry.write_text(self.authorities.text(("A",)))
                        entry.chmod(0)
                else:
                    entry.write_text(self.authorities.text(content))
            paths.append(str(folder))
        if not paths:
            (root / "no-folder").mkdir()
            paths.append(str(root / "no-folder"))
        return ":".join(paths)

    def cert_dir(self, root, layout):
        if layout.cert_dir == PEM_FILE:
            named = root / "root-a.pem"
            named.write_text(self.authorities.text(("A",)))
            return str(named)
        folders = self.make_folders(root, layout.folders)
        if layout.cert_dir == COLON_FOLDER:
            named = root / "trust:folder"
            os.rename(folders, named)
            return str(named)
        return folders

    def openssl_verdict(self, env, port, bundle, folders):
        args = ["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-servername",
                "localhost", "-verify_return_error", "-verify_hostname", "localhost"]
        env = dict(env, SSL_CERT_FILE=str(bundle), SSL_CERT_DIR=folders)
        out = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=PROCESS_LIMIT_SECONDS)
        said = out.stdout + out.stderr
        error = re.search(r"verify error:num=(\d+):(.*)", said)
        if error:
            return Verdict(False, int(error[1]), error[2].strip())
        if out.returncode == 0 and "Verify return code: 0 (ok)" in said:
            return Verdict(True)
        self.fail(f"s_client gave no verdict (exit status {out.returncode}):\n{said[-3000:]}")

    def openssl_loads(self, env, trust):
        """None when OpenSSL's loader takes the file of trusted certificates trust, else a Verdict
        that it cannot (`openssl verify` loads its -CAfile with that loader)."""
        out = subprocess.run(["openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile",
                              str(trust), str(self.authorities.folder / "C.pem")], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=PROCESS_LIMIT_SECONDS)
        said = out.stdout + out.stderr
        if "Error loading file" in said:
            return Verdict(False, words=said.strip().splitlines()[-1], unloadable=True)
        return None

    def driver_outcome(self, env, dm, driver, port, trust, bundle, folders, terminal):
        keys = {"TrustedCerts": str(trust)} if trust else {"UseSystemTrustStore": "1"}
        text = connection_string(port, driver=driver, Host="localhost", SSL="1",
                                 AdvancedProperties="HandshakeTimeout=60", **keys)
        env = dict(env, **self.ini.env(DM_NAME), SSL_CERT_FILE=str(bundle), SSL_CERT_DIR=folders)
        args = [sys.executable, str(CHILD), dm, text]
        if terminal:
            out = run_under_terminal(args, env)
            self.assertEqual(out.terminal_text, "", "the connect wrote on the terminal")
        else:
            out = subprocess.run(args, env=env, capture_output=True, text=True,
                                 timeout=PROCESS_LIMIT_SECONDS)
        self.assertEqual(out.returncode, 0, f"{out.stdout}\n{out.stderr[-3000:]}")
        return json.loads(out.stdout.splitlines()[-1])

    @staticmethod
    def agrees(oracle, outcome):
        if oracle.unloadable:
            return (outcome["outcome"] == "refused" and outcome["state"] == "08001" and
                    outcome["native"] == 101013)
        if oracle.accepted or outcome["outcome"] == "connected":
            return oracle.accepted and outcome["outcome"] == "connected"
        native = expected_native(oracle.error)
        return (outcome["state"] == "08001" and outcome["native"] == native and
                (native != 101018 or oracle.words in outcome["message"]))

    def judge_every_layout(self, env, release):
        servers = self.start_servers(env)
        summary = [f"under OpenSSL {release}"]
        for number, layout in enumerate(LAYOUTS, 1):
            self.watchdog.progress()
            root = pathlib.Path(tempfile.mkdtemp(dir=self.folder, prefix=f"layout-{number}-"))
            port = servers[layout.server].port
            bundle = root / "bundle.pem"
            bundle.write_text(self.authorities.text(layout.bundle))
            trust = None
            if layout.trusted is not None:
                trust = root / "trusted.pem"
                trust.write_text(self.authorities.text(layout.trusted))
            folders = self.cert_dir(root, layout)
            # OpenSSL's one default file holds what the driver's store loads from both.
            both = root / "oracle-bundle.pem"
            both.write_text(self.authorities.text(layout.bundle + (layout.trusted or ())))
            described = (f"layout {number}: {layout.name} (server sends "
                         f"{' + '.join(SERVERS[layout.server])}; TrustedCerts "
                         f"{layout.trusted}; bundle {layout.bundle}; folders {layout.folders}; "
                         f"SSL_CERT_DIR {folders}; OpenSSL {release})")
            oracle = (trust and self.openssl_loads(env, trust)) or \
                self.openssl_verdict(env, port, both, folders)
            row = [f"{number:2} {layout.name}", str(oracle)]
            for road, dm, driver in driver_roads(DM_NAME):
                outcome = self.driver_outcome(env, dm, driver, port, trust, bundle, folders,
                                              layout.terminal)
                agreed = self.agrees(oracle, outcome)
                row.append(f"{road}: " + ("connected" if outcome["outcome"] == "connected" else
                                          f"{outcome['state']} {outcome['native']}") +
                           ("" if agreed else " MISMATCH"))
                with self.subTest(layout=number, road=road, release=release):
                    self.assertTrue(agreed, f"{described}\nOpenSSL: {oracle}\ndriver on the "
                                            f"{road} road: {outcome}")
            summary.append(" | ".join(row))
            shutil.rmtree(root, ignore_errors=True)
        print("\n" + "\n".join(summary), file=sys.stderr)

    def test_each_layout_is_judged_as_the_installed_openssl_judges_it(self):
        installed = subprocess.run(["openssl", "version"], capture_output=True,
                                   text=True).stdout.strip()
        self.judge_every_layout(dict(os.environ), installed)

    def test_each_layout_is_judged_as_another_openssl_release_judges_it(self):
        release = OpenSslRelease(pathlib.Path(tempfile.mkdtemp(dir=self.folder)))
        if release.env is None:
            raise unittest.SkipTest(f"no second OpenSSL 3 release: {release.reason}")
        self.judge_every_layout(dict(os.environ, **release.env), release.version)


if __name__ == "__main__":
    unittest.main()
