"""Each TLS connect's verdict beside OpenSSL's own on the same files at the same moment: a table
of layouts of a server's chain and the trust locations (the TrustedCerts file, the default bundle
SSL_CERT_FILE, the hashed folders SSL_CERT_DIR), each judged by `openssl s_client` against the
same server with the same environment, the TrustedCerts file given to it inside the default file
(the driver adds both to one store). Each connect runs in a fresh process of its own, on the
road of the driver manager chosen by RAZIV_E2E_DM and, under the unixODBC run, with the driver
loaded directly.

The documented refusals (names that only OpenSSL's store lookup of a folder named alone reads,
and a certificate of another subject inside an entry) are judged by OpenSSL without that store
(-no-CAstore) and, for the other subject, on the entry as the driver reads it; each row checks
that OpenSSL as it is would accept, so that the refusal is the driver's own."""
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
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
# Entries that are no file of certificates.
BROKEN = "broken link"
FOLDER = "folder"
UNREADABLE = "unreadable"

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
        self.texts = {
            DAMAGED: "-----BEGIN CERTIFICATE-----\nMIIB!!not base64!!\n-----END CERTIFICATE-----\n",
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
    one of BROKEN, FOLDER, UNREADABLE. expect: OpenSSL's verdict (OK or its error number), which
    says the layout was made as meant. refusal: a documented refusal, judged as described
    above, with oracle_folders for the folders as the driver reads them where they differ;
    store_accepts: whether OpenSSL as it is accepts it (None: not checked)."""
    name: str
    server: str
    expect: int
    trusted: tuple = None
    bundle: tuple = ()
    folders: list = field(default_factory=list)
    refusal: bool = False
    oracle_folders: list = None
    store_accepts: bool = True


def bad_first_entries():
    """Two folders (so that OpenSSL's store lookup, which reads one folder named alone, takes no
    part): in the first, root A's .0 is no file of certificates and .1 the right root A; the
    second lacks A. OpenSSL's folder lookup stops at .0."""
    return [Layout(f"d1:d2; d1: A.0 {what}, A.1 root A; d2: root C alone", "A", 20,
                   folders=[{"A.0": entry, "A.1": ("A",)}, {"C.0": ("C",)}])
            for what, entry in [(BROKEN, BROKEN), (FOLDER, FOLDER), (UNREADABLE, UNREADABLE),
                                ("empty", ()), (NOT_PEM, (NOT_PEM,)), ("a CRL alone", (CRL,))]]


LAYOUTS = [
    # The first source that holds a subject decides it.
    Layout("bundle: root A re-keyed; folder: root A (the server's key)", "A", 20,
           bundle=("A_rekeyed",), folders=[{"A.0": ("A",)}]),
    Layout("bundle: root A expired; folder: root A valid", "A", 10,
           bundle=("A_expired",), folders=[{"A.0": ("A",)}]),
    Layout("TrustedCerts: root A expired; folder: root A valid", "A", 10,
           trusted=("A_expired",), folders=[{"A.0": ("A",)}]),
    Layout("d1:d2; d1: root A under another key; d2: root A", "A", 20,
           folders=[{"A.0": ("A_rekeyed",)}, {"A.0": ("A",)}]),
    # A folder's reading stops where OpenSSL's does.
    *bad_first_entries(),
    Layout("one folder; A.0: root A expired and a damaged block; A.1: root A", "A", 10,
           folders=[{"A.0": ("A_expired", DAMAGED), "A.1": ("A",)}]),
    # Controls: each source alone, and none.
    Layout("TrustedCerts: root A", "A", OK, trusted=("A",)),
    Layout("bundle: root A", "A", OK, bundle=("A",)),
    Layout("folder: root A", "A", OK, folders=[{"A.0": ("A",)}]),
    Layout("TrustedCerts, bundle, folder: root C, root B, root C", "A", 20,
           trusted=("C",), bundle=("B",), folders=[{"C.0": ("C",)}]),
    Layout("bundle: root A expired alone", "A", 10, bundle=("A_expired",)),
    Layout("TrustedCerts: root A re-keyed alone", "A", 20, trusted=("A_rekeyed",)),
    # Chains split across the sources.
    Layout("server sends leaf; TrustedCerts: I; bundle: root A", "I", OK,
           trusted=("I",), bundle=("A",)),
    Layout("server sends leaf; bundle: I; folder: root A", "I", OK,
           bundle=("I",), folders=[{"A.0": ("A",)}]),
    Layout("server sends leaf; TrustedCerts: root A; folder: I", "I", OK,
           trusted=("A",), folders=[{"I.0": ("I",)}]),
    Layout("server sends leaf; d1: I; d2: root A", "I", OK,
           folders=[{"I.0": ("I",)}, {"A.0": ("A",)}]),
    Layout("server sends leaf and I; folder: root A", "I with I", OK,
           folders=[{"A.0": ("A",)}]),
    Layout("server sends leaf; TrustedCerts: I; no root A anywhere", "I", 2, trusted=("I",)),
    # Two certificates of one subject.
    Layout("bundle: root A re-keyed and root A", "A", OK, bundle=("A_rekeyed", "A")),
    Layout("TrustedCerts: root A expired; bundle: root A", "A", OK,
           trusted=("A_expired",), bundle=("A",)),
    Layout("folder: A.0 root A re-keyed, A.1 root A", "A", OK,
           folders=[{"A.0": ("A_rekeyed",), "A.1": ("A",)}]),
    Layout("folder: A.0 root A re-keyed and root A", "A", OK,
           folders=[{"A.0": ("A_rekeyed", "A")}]),
    Layout("TrustedCerts: root A; folder: root A re-keyed", "A", OK,
           trusted=("A",), folders=[{"A.0": ("A_rekeyed",)}]),
    Layout("bundle: root A; folder: root A expired", "A", OK,
           bundle=("A",), folders=[{"A.0": ("A_expired",)}]),
    Layout("d1:d2; d1: root A; d2: root A re-keyed", "A", OK,
           folders=[{"A.0": ("A",)}, {"A.0": ("A_rekeyed",)}]),
    Layout("d1:d2; d1: root C alone; d2: root A", "A", OK,
           folders=[{"C.0": ("C",)}, {"A.0": ("A",)}]),
    Layout("one folder; A.0: root A and a damaged block", "A", OK,
           folders=[{"A.0": ("A", DAMAGED)}]),
    # Cross-signed roots: the server sends B as signed by A.
    Layout("cross-signed; bundle: root A", "B with B by A", OK, bundle=("A",)),
    Layout("cross-signed; folder: root B", "B with B by A", OK, folders=[{"B.0": ("B",)}]),
    Layout("cross-signed; TrustedCerts: root C", "B with B by A", 20, trusted=("C",)),
    # CA flags, key usage and name constraints of an intermediate the server sends.
    Layout("intermediate not a CA; bundle: root A", "not a CA", 79, bundle=("A",)),
    Layout("intermediate without keyCertSign; bundle: root A", "no keyCertSign", 79,
           bundle=("A",)),
    Layout("intermediate constrained to example.com; bundle: root A", "constrained", 47,
           bundle=("A",)),
    # Revocation lists are not checked, by OpenSSL's default as by the driver.
    Layout("bundle: root A and a CRL revoking the server", "A", OK, bundle=("A", REVOKING_CRL)),
    # The documented refusals.
    Layout("one folder; root A under an upper-case name", "A", 20, refusal=True,
           folders=[{"A.0/upper": ("A",)}]),
    Layout("one folder; root A at A.1 after a gap", "A", 20, refusal=True,
           folders=[{"A.1": ("A",)}]),
    # OpenSSL's store lookup stops at the first entry of the folder's listing that it cannot
    # read, so that as it is OpenSSL accepts or refuses by the order the folder lists them in.
    Layout("one folder; A.0 a broken link, A.1 root A", "A", 20, refusal=True,
           store_accepts=None, folders=[{"A.0": BROKEN, "A.1": ("A",)}]),
    Layout("server sends leaf; one folder; I.0: I and root A", "I", 2, refusal=True,
           folders=[{"I.0": ("I", "A")}], oracle_folders=[{"I.0": ("I",)}]),
]


@dataclass
class Verdict:
    accepted: bool
    error: int = 0
    words: str = ""

    def __str__(self):
        return "accepted" if self.accepted else f"refused ({self.error}: {self.words})"


def expected_native(error):
    """The driver's native error for OpenSSL's verify error: an outdated certificate and an
    unknown issuer have their own; any other names OpenSSL's words."""
    if error in (9, 10):  # not yet valid, expired
        return 101017
    if error in (2, 18, 19, 20, 21):  # the issuer unknown or self-signed
        return 101016
    return 101018


class TlsTrustOracleTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        certificates = cls.folder / "certificates"
        certificates.mkdir()
        cls.authorities = Authorities(certificates)
        cls.servers = {}
        for name, chain in SERVERS.items():
            folder = pathlib.Path(tempfile.mkdtemp(dir=cls.folder))
            (folder / "chain.pem").write_text(cls.authorities.text(chain))
            cls.servers[name] = TestServer(folder, cls.script, tls=(
                folder / "chain.pem", certificates / "leaf.key"))

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        super().tearDownClass()

    def roads(self):
        return driver_roads(DM_NAME)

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

    def openssl_verdict(self, port, bundle, folders, store):
        args = ["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-servername",
                "localhost", "-verify_return_error", "-verify_hostname", "localhost"]
        if not store:
            args.append("-no-CAstore")
        env = dict(os.environ, SSL_CERT_FILE=str(bundle), SSL_CERT_DIR=folders)
        out = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=PROCESS_LIMIT_SECONDS)
        said = out.stdout + out.stderr
        error = re.search(r"verify error:num=(\d+):(.*)", said)
        if error:
            return Verdict(False, int(error[1]), error[2].strip())
        if out.returncode == 0 and "Verify return code: 0 (ok)" in said:
            return Verdict(True)
        self.fail(f"s_client gave no verdict (exit status {out.returncode}):\n{said[-3000:]}")

    def driver_outcome(self, dm, driver, port, trust, bundle, folders):
        keys = {"TrustedCerts": str(trust)} if trust else {"UseSystemTrustStore": "1"}
        text = connection_string(port, driver=driver, Host="localhost", SSL="1",
                                 AdvancedProperties="HandshakeTimeout=60", **keys)
        env = dict(os.environ, **self.ini.env(DM_NAME), SSL_CERT_FILE=str(bundle),
                   SSL_CERT_DIR=folders)
        out = subprocess.run([sys.executable, str(CHILD), dm, text], env=env,
                             capture_output=True, text=True, timeout=PROCESS_LIMIT_SECONDS)
        self.assertEqual(out.returncode, 0, f"{out.stdout}\n{out.stderr[-3000:]}")
        return json.loads(out.stdout.splitlines()[-1])

    @staticmethod
    def agrees(oracle, outcome):
        if oracle.accepted or outcome["outcome"] == "connected":
            return oracle.accepted and outcome["outcome"] == "connected"
        native = expected_native(oracle.error)
        return (outcome["state"] == "08001" and outcome["native"] == native and
                (native != 101018 or oracle.words in outcome["message"]))

    def test_each_layout_is_judged_as_openssl_judges_it(self):
        summary = []
        for number, layout in enumerate(LAYOUTS, 1):
            self.watchdog.progress()
            root = pathlib.Path(tempfile.mkdtemp(dir=self.folder, prefix=f"layout-{number}-"))
            port = self.servers[layout.server].port
            bundle = root / "bundle.pem"
            bundle.write_text(self.authorities.text(layout.bundle))
            trust = None
            if layout.trusted is not None:
                trust = root / "trusted.pem"
                trust.write_text(self.authorities.text(layout.trusted))
            folders = self.make_folders(root, layout.folders)
            # OpenSSL's one default file holds what the driver adds to its store from both.
            both = root / "oracle-bundle.pem"
            both.write_text(self.authorities.text((layout.trusted or ()) + layout.bundle))
            oracle_folders = folders
            if layout.oracle_folders is not None:
                (root / "oracle").mkdir()
                oracle_folders = self.make_folders(root / "oracle", layout.oracle_folders)
            described = (f"layout {number}: {layout.name} (server sends "
                         f"{' + '.join(SERVERS[layout.server])}; TrustedCerts "
                         f"{layout.trusted}; bundle {layout.bundle}; folders {layout.folders})")
            oracle = self.openssl_verdict(port, both, oracle_folders, not layout.refusal)
            row = [f"{number:2} {layout.name}", str(oracle)]
            with self.subTest(layout=number, check="OpenSSL's verdict is the one meant"):
                self.assertEqual(OK if oracle.accepted else oracle.error, layout.expect,
                                 f"{described}\nOpenSSL: {oracle}")
            if layout.refusal and layout.store_accepts is not None:
                with self.subTest(layout=number, check="OpenSSL's store accepts what is refused"):
                    as_is = self.openssl_verdict(port, both, folders, True)
                    self.assertTrue(as_is.accepted, f"{described}\nOpenSSL as is: {as_is}")
            for road, dm, driver in self.roads():
                outcome = self.driver_outcome(dm, driver, port, trust, bundle, folders)
                agreed = self.agrees(oracle, outcome)
                row.append(f"{road}: " + ("connected" if outcome["outcome"] == "connected" else
                                          f"{outcome['state']} {outcome['native']}") +
                           ("" if agreed else " MISMATCH"))
                with self.subTest(layout=number, road=road):
                    self.assertTrue(agreed, f"{described}\nOpenSSL: {oracle}\ndriver on the "
                                            f"{road} road: {outcome}")
            summary.append(" | ".join(row))
            shutil.rmtree(root, ignore_errors=True)
        print("\n" + "\n".join(summary), file=sys.stderr)
