"""TLS settings through the C API of the driver manager chosen by RAZIV_E2E_DM, against test
servers serving certificates made here with the openssl command: each refusal says what failed
(an expired certificate, an unknown issuer, another host's name, a TLS version no one knows),
a certificate that is not checked needs no file of trusted certificates, and an exact TLS version
is the one used."""
import os
import pathlib
import subprocess
import tempfile

import odbc_api as api
from e2e_support import (DRIVER_NAME, E2ETestCase, TestServer, connection_keys,
                         connection_string)

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder):
    """ca.pem, and server, expired, other-host and self-signed certificates with their keys."""
    def key_and_request(name, subject):
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", subject, cwd=folder)

    def sign(name, days, alt_names):
        (folder / f"{name}.ext").write_text(f"subjectAltName={alt_names}\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-days", str(days), "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=folder)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Raziv e2e CA", "-days", "30",
            cwd=folder)
    for name, subject, alt_names, days in [
            ("server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", 30),
            # Its validity ends a day before it begins: expired from the start.
            ("expired", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", -1),
            ("other", "/CN=other.example", "DNS:other.example", 30)]:
        key_and_request(name, subject)
        sign(name, days, alt_names)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "selfsigned.key", "-out", "selfsigned.pem", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost", "-days", "30", cwd=folder)


class TlsTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dm = api.DriverManager(DM_NAME)
        os.environ.update(cls.ini.env(DM_NAME))
        cls.certificates = pathlib.Path(tempfile.mkdtemp(dir=cls.folder))
        make_certificates(cls.certificates)
        # A FIFO planted where the trusted certificates are looked for.
        os.mkfifo(cls.certificates / "fifo.pem")
        cls.servers = {}
        for name in ("server", "expired", "other", "selfsigned"):
            folder = cls.folder / f"tls-{name}"
            folder.mkdir()
            cls.servers[name] = TestServer(folder, cls.script, tls=(
                cls.certificates / f"{name}.pem", cls.certificates / f"{name}.key"))
        # TLS front ends that each offer one version alone.
        for version in ("1.0", "1.2", "1.3"):
            folder = cls.folder / f"tls-only-{version}"
            folder.mkdir()
            cls.servers[f"only {version}"] = TestServer(folder, cls.script, tls_version=version, tls=(
                cls.certificates / "server.pem", cls.certificates / "server.key"))
        # The data sources of the named-twice cases, written before the driver manager reads
        # the file.
        with open(cls.ini.odbc, "a") as ini:
            for dsn, (server, entries) in cls.named_twice_sources().items():
                keys = dict(connection_keys(cls.servers[server].port), Host="localhost")
                keys.update(entries)
                keys = {k: v for k, v in keys.items() if v is not None}
                ini.write(f"\n[{dsn}]\nDriver = {DRIVER_NAME}\n" +
                          "".join(f"{k} = {v}\n" for k, v in keys.items()))

    @classmethod
    def named_twice_sources(cls):
        """DSN name: (server, entries) for test_one_setting_under_two_names; an entry of None
        leaves that key out."""
        ca = str(cls.certificates / "ca.pem")
        selfsigned = str(cls.certificates / "selfsigned.pem")
        return {
            "NoTls": ("server", {"SSL": "0", "TrustedCerts": ca}),
            "TlsByOtherName": ("server", {"EnableTLS": "1", "TrustedCerts": ca}),
            "TrustsSelfSigned": ("selfsigned", {"SSL": "1", "TrustedCerts": selfsigned}),
            "TrustsSelfSignedByOtherName": ("selfsigned", {"SSL": "1", "CertFilePath": selfsigned}),
            "Disagrees": ("server", {"SSL": "0", "EnableTLS": "1", "TrustedCerts": ca}),
            "WrongServer": ("server", {"Server": "no-such-host.invalid", "SSL": "1",
                                       "TrustedCerts": ca}),
            "AgreesInMeaning": ("server", {"SSL": "yes", "EnableTLS": "1", "Server": "LOCALHOST",
                                           "TrustedCerts": ca}),
            "ServerForHost": ("server", {"Host": None, "Server": "localhost", "SSL": "1",
                                         "TrustedCerts": ca, "ZKQuorum": "127.0.0.1:1"}),
            "ZooKeeperByServer": ("server", {"ConnectionType": "ZooKeeper",
                                             "Server": "127.0.0.1:1", "ZKClusterID": "c",
                                             "AdvancedProperties": "HandshakeTimeout=1"}),
            "TlsBySSL": ("server", {"SSL": "1", "TrustedCerts": ca}),
            "ChecksSelfSigned": ("selfsigned", {"SSL": "1", "TrustedCerts": ca,
                                                "DisableCertificateVerification": "0",
                                                "DisableHostVerification": "0"}),
        }

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        super().tearDownClass()

    def connect(self, certificate, **keys):
        text = connection_string(self.servers[certificate].port, Host="localhost", SSL="1", **keys)
        return api.Connection(self.dm, text)

    def test_each_refusal_says_what_failed(self):
        ca = str(self.certificates / "ca.pem")
        # (server's certificate, keys, words of the message)
        cases = [
            ("expired", {"TrustedCerts": ca}, "has expired"),
            ("expired", {"TrustedCerts": ca, "DisableHostVerification": "1"}, "has expired"),
            ("selfsigned", {"TrustedCerts": ca}, "not signed by a trusted certificate authority"),
            ("other", {"TrustedCerts": ca}, "host name does not match"),
            ("server", {"TrustedCerts": ca, "TLSProtocol": "1.4"}, "names no TLS version"),
            ("server", {"TrustedCerts": str(self.certificates / "missing.pem")},
             "trusted certificates could not be loaded"),
            ("server", {"TrustedCerts": str(self.certificates / "fifo.pem")},
             "trusted certificates could not be loaded"),
        ]
        for certificate, keys, words in cases:
            with self.subTest(certificate=certificate, keys=keys):
                with self.assertRaises(api.OdbcError) as caught:
                    self.connect(certificate, **keys).close()
                self.assertEqual(caught.exception.state, "08001"
                                 if "TLSProtocol" not in keys else "HY000")
                self.assertIn(words, caught.exception.message)

    def test_connections_that_are_made(self):
        ca = str(self.certificates / "ca.pem")
        cases = [
            ("server", {"TrustedCerts": ca}),
            ("server", {"TrustedCerts": ca, "TLSProtocol": "1.3"}),
            ("server", {"TrustedCerts": ca, "TLSProtocol": "TLSv1.2"}),
            # With the chain not checked no file of trusted certificates is needed.
            ("selfsigned", {"DisableCertificateVerification": "1"}),
            ("expired", {"DisableCertificateVerification": "1",
                         "TrustedCerts": str(self.certificates / "missing.pem")}),
        ]
        for certificate, keys in cases:
            with self.subTest(certificate=certificate, keys=keys):
                with self.connect(certificate, **keys) as conn:
                    self.assertEqual(conn.execute("SELECT 1"), [("1",)])

    def test_a_replaced_trust_file_is_read_again(self):
        """TrustedCerts naming a file that is replaced between connects, by a rename and
        rewritten in place: each connect trusts what the file holds then, though connections
        with equal settings share what they trust."""
        ca = (self.certificates / "ca.pem").read_bytes()
        other = (self.certificates / "selfsigned.pem").read_bytes()
        trust = self.certificates / "replaced.pem"

        def renamed(content):
            (self.certificates / "replacement.pem").write_bytes(content)
            os.replace(self.certificates / "replacement.pem", trust)

        def rewritten(content):
            with open(trust, "wb") as out:
                out.write(content)

        for step, (replace, content, trusted) in enumerate([
                (rewritten, ca, True), (renamed, other, False), (renamed, ca, True),
                (rewritten, other, False), (rewritten, ca, True)]):
            with self.subTest(step=step, replace=replace.__name__, trusted=trusted):
                replace(content)
                if trusted:
                    with self.connect("server", TrustedCerts=str(trust)) as conn:
                        self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    self.connect("server", TrustedCerts=str(trust)).close()
                self.assertEqual(caught.exception.state, "08001")
                self.assertIn("not signed by a trusted certificate authority",
                              caught.exception.message)

    def test_connections_with_other_settings_at_once(self):
        """While a verified connection is open, connections with other TLS settings (another CA
        trusted, no verification) or another host to check are each checked by their own, and
        the first one still answers."""
        ca = str(self.certificates / "ca.pem")
        other_ca = str(self.certificates / "selfsigned.pem")
        with self.connect("server", TrustedCerts=ca) as held:
            for certificate, keys, words in [
                    ("server", {"TrustedCerts": other_ca},
                     "not signed by a trusted certificate authority"),
                    ("other", {"TrustedCerts": ca}, "host name does not match")]:
                with self.subTest(certificate=certificate, keys=keys):
                    with self.assertRaises(api.OdbcError) as caught:
                        self.connect(certificate, **keys).close()
                    self.assertEqual(caught.exception.state, "08001")
                    self.assertIn(words, caught.exception.message)
            with self.connect("selfsigned", TrustedCerts=ca,
                              DisableCertificateVerification="1") as unverified:
                self.assertEqual(unverified.execute("SELECT 1"), [("1",)])
                self.assertEqual(held.execute("SELECT 1"), [("1",)])

    def library_completes(self, server, version):
        """Whether the openssl command, under this system's TLS policy, completes a handshake
        with the server at exactly the version ("1.0" to "1.3")."""
        flag = {"1.0": "-tls1", "1.1": "-tls1_1", "1.2": "-tls1_2", "1.3": "-tls1_3"}[version]
        done = subprocess.run(["openssl", "s_client", "-connect",
                               f"localhost:{self.servers[server].port}", flag],
                              input="", capture_output=True, text=True, timeout=60)
        return done.returncode == 0 and "Cipher is (NONE)" not in done.stdout

    def test_tls_versions_mean_what_the_keys_say(self):
        """Front ends that offer one TLS version each against Min_TLS and TLSProtocol: a value
        no one knows and a pair that cannot both hold are refused (HY000) naming the keys and
        values; a refused handshake is 08001 naming the version the server offered and, where
        the TLS library's policy refused it, saying so. Each row: (server, keys, None when the
        connection is made, else (SQLSTATE, words of the message))."""
        ca = str(self.certificates / "ca.pem")
        policy = "refuses by its policy"
        takes_tls10 = self.library_completes("only 1.0", "1.0")
        old = (lambda *words: None if takes_tls10 else ("08001", [*words, "offers TLS 1.0", policy]))
        cases = [
            ("only 1.2", {"Min_TLS": "1.3"},
             ("HY000", ['Min_TLS "1.3"', "1.0, 1.1, 1.2 or unrestricted"])),
            ("only 1.2", {"Min_TLS": "TLSv1.3"}, ("HY000", ['Min_TLS "TLSv1.3"'])),
            ("only 1.2", {"Min_TLS": "bogus"}, ("HY000", ['Min_TLS "bogus"'])),
            ("only 1.2", {"Min_TLS": "1.2"}, None),
            ("only 1.3", {"TLSProtocol": "1.2+"}, None),
            ("only 1.3", {"TLSProtocol": "1.2+", "UseExactTLSProtocolVersion": "1"},
             ("HY000", ['UseExactTLSProtocolVersion "1"', 'TLSProtocol "1.2+"'])),
            ("only 1.2", {"TLSProtocol": "1.3"}, ("08001", ["TLS 1.3", "offers TLS 1.2"])),
            ("only 1.3", {"TLSProtocol": "1.2"}, ("08001", ["TLS 1.2 only", "offers TLS 1.3"])),
            ("only 1.0", {}, ("08001", ["TLS 1.2 or newer", "offers TLS 1.0"])),
            ("only 1.0", {"Min_TLS": "1.0"}, old("TLS 1.0 or newer (Min_TLS)")),
            ("only 1.0", {"Min_TLS": "unrestricted"}, old("TLS 1.0 or newer")),
        ]
        for server, keys, outcome in cases:
            with self.subTest(server=server, keys=keys):
                if outcome is None:
                    with self.connect(server, TrustedCerts=ca, **keys) as conn:
                        self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    self.connect(server, TrustedCerts=ca, **keys).close()
                state, words = outcome
                self.assertEqual(caught.exception.state, state, caught.exception.message)
                for word in words:
                    self.assertIn(word, caught.exception.message)

    def test_tls_and_plain_servers_are_told_apart(self):
        """TLS asked of a server without it, and none asked of a TLS server: 08001, each
        naming the server and what it speaks."""
        ca = str(self.certificates / "ca.pem")
        with self.assertRaises(api.OdbcError) as caught:
            api.Connection(self.dm, connection_string(self.server.port, Host="localhost",
                                                      SSL="1", TrustedCerts=ca)).close()
        self.assertEqual(caught.exception.state, "08001", caught.exception.message)
        self.assertIn(f"the server at localhost:{self.server.port} closed the connection without "
                      "a TLS answer", caught.exception.message)
        port = self.servers["server"].port
        with self.assertRaises(api.OdbcError) as caught:
            api.Connection(self.dm, connection_string(port, Host="localhost", SSL="0")).close()
        self.assertEqual(caught.exception.state, "08001", caught.exception.message)
        self.assertIn(f"the server at localhost:{port} speaks TLS", caught.exception.message)
        self.assertNotIn("The TLS connection failed", caught.exception.message)

    def test_no_entry_or_spelling_loosens_what_the_keys_ask(self):
        """AdvancedProperties entries that would set what a key sets are refused, naming the key;
        a yes/no key takes only its spellings. Each row: (server, keys, words of the refusal, or
        None when the connection is made, or "checked" when the self-signed certificate is
        still turned down)."""
        ca = str(self.certificates / "ca.pem")
        selfsigned = str(self.certificates / "selfsigned.pem")
        refused = "is refused: the driver sets that property from its key"
        cases = [
            ("server", {"AdvancedProperties": "enableTLS=false"}, f"'enableTLS' {refused} SSL"),
            ("selfsigned", {"AdvancedProperties": "disableCertVerification=true"},
             f"'disableCertVerification' {refused} DisableCertificateVerification"),
            ("selfsigned", {"AdvancedProperties": f"certFilePath={selfsigned}"},
             f"'certFilePath' {refused} TrustedCerts"),
            ("other", {"AdvancedProperties": "hostnameOverride=other.example"},
             f"'hostnameOverride' {refused} Host"),
            ("other", {"AdvancedProperties": "disableHostVerification=true"},
             f"'disableHostVerification' {refused} DisableHostVerification"),
            ("server", {"AdvancedProperties": "planner.width=4"}, None),
            ("selfsigned", {"DisableCertificateVerification": "nein"},
             "The value 'nein' of the key DisableCertificateVerification is neither yes nor no"),
            ("selfsigned", {"DisableCertificateVerification": "-1"}, "neither yes nor no"),
            ("selfsigned", {"DisableCertificateVerification": "none"}, "neither yes nor no"),
            ("selfsigned", {"DisableCertificateVerification": "0.0"}, "neither yes nor no"),
            ("selfsigned", {"DisableCertificateVerification": "OFF"}, "checked"),
            ("selfsigned", {"DisableCertificateVerification": "{0 }"}, "checked"),
            ("selfsigned", {"DisableCertificateVerification": "Yes"}, None),
            ("other", {"DisableHostVerification": "on"}, None),
        ]
        for certificate, keys, words in cases:
            with self.subTest(certificate=certificate, keys=keys):
                if words is None:
                    with self.connect(certificate, TrustedCerts=ca, **keys) as conn:
                        self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    self.connect(certificate, TrustedCerts=ca, **keys).close()
                if words == "checked":
                    self.assertEqual(caught.exception.state, "08001")
                    self.assertIn("not signed by a trusted certificate authority",
                                  caught.exception.message)
                else:
                    self.assertEqual(caught.exception.state, "HY000")
                    self.assertIn(words, caught.exception.message)

    def test_one_setting_under_two_names(self):
        """Two names of one setting in one connection string or DSN must agree; across the DSN
        and the connection string, the connection string's word replaces the DSN's whatever
        name either uses. Each row: (server or DSN, keys of the connection string, None when
        the connection is made over TLS, "plain" when it is made in plain text, else words of
        the refusal)."""
        ca = str(self.certificates / "ca.pem")
        selfsigned = str(self.certificates / "selfsigned.pem")
        disagree = "name one setting, but are given different values"
        untrusted = "not signed by a trusted certificate authority"
        cases = [
            ("server", {"SSL": "0", "EnableTLS": "1", "TrustedCerts": ca},
             f"The keys SSL and EnableTLS {disagree} ('0' and '1')"),
            ("server", {"EnableTLS": "1", "SSL": "0", "TrustedCerts": ca}, disagree),
            # An empty value gives no word: the other name's is read.
            ("server", {"SSL": "", "EnableTLS": "1", "TrustedCerts": ca}, None),
            ("server", {"SSL": "no", "EnableTLS": "1", "TrustedCerts": ca}, disagree),
            ("selfsigned", {"SSL": "1", "TrustedCerts": ca, "CertFilePath": selfsigned},
             f"The keys TrustedCerts and CertFilePath {disagree}"),
            ("server", {"SSL": "1", "EnableTLS": "1", "TrustedCerts": ca, "CertFilePath": ca},
             None),
            ("dsn:NoTls", {"EnableTLS": "1"}, None),
            ("dsn:TlsByOtherName", {"SSL": "0"}, "plain"),
            ("dsn:TrustsSelfSigned", {"CertFilePath": ca}, untrusted),
            ("dsn:TrustsSelfSignedByOtherName", {"TrustedCerts": ca}, untrusted),
            ("dsn:Disagrees", {}, disagree),
            ("dsn:Disagrees", {"SSL": "1"}, None),
            ("dsn:WrongServer", {"Host": "localhost"}, None),
            # Values agree by what they mean: yes/no as yes or no, host names in any case and
            # without the blanks around them.
            ("server", {"SSL": "1", "EnableTLS": "yes", "TrustedCerts": ca}, None),
            ("server", {"SSL": "Yes", "EnableTLS": "off", "TrustedCerts": ca},
             f"The keys SSL and EnableTLS {disagree} ('Yes' and 'off')"),
            ("server", {"SSL": "1", "Host": "LOCALHOST", "Server": "localhost",
                        "TrustedCerts": ca}, None),
            ("server", {"SSL": "1", "Host": "localhost ", "TrustedCerts": ca}, None),
            ("server", {"SSL": "1", "Server": "127.0.0.1", "TrustedCerts": ca},
             f"The keys Server and Host {disagree} ('127.0.0.1' and 'localhost')"),
            ("dsn:AgreesInMeaning", {}, None),
            # Server is Host's other name for a direct connection and ZKQuorum's for ZooKeeper,
            # in one connection string, in one DSN and across the two.
            ("server", {"SSL": "1", "Server": "localhost", "ZKQuorum": "127.0.0.1:1",
                        "TrustedCerts": ca}, None),
            ("dsn:ServerForHost", {}, None),
            ("dsn:ServerForHost", {"ZKQuorum": "127.0.0.1:2"}, None),
            ("dsn:ZooKeeperByServer", {"Host": "localhost"}, "'ZKQuorum=127.0.0.1:1;ZKClusterID=c'"),
            ("dsn:ZooKeeperByServer", {"ZKQuorum": "127.0.0.1:2"}, "'ZKQuorum=127.0.0.1:2;ZKClusterID=c'"),
            # An empty or blank value gives no word: the DSN's entry stands under whichever name
            # either side uses, so TLS is attempted where the DSN asks for it (these servers
            # speak nothing else), and the certificate is still checked.
            ("dsn:TlsBySSL", {"SSL": ""}, None),
            ("dsn:TlsBySSL", {"EnableTLS": ""}, None),
            ("dsn:TlsBySSL", {"SSL": " ", "EnableTLS": ""}, None),
            ("dsn:TlsByOtherName", {"EnableTLS": ""}, None),
            ("dsn:TlsByOtherName", {"SSL": ""}, None),
            ("dsn:TlsBySSL", {"Host": "", "Port": "", "ConnectionType": "",
                              "AuthenticationType": "", "TrustedCerts": ""}, None),
            ("dsn:TlsBySSL", {"Server": "", "CertFilePath": " "}, None),
            ("dsn:ChecksSelfSigned", {"SSL": "", "DisableCertificateVerification": "",
                                      "DisableHostVerification": " "}, untrusted),
        ]
        for target, keys, outcome in cases:
            with self.subTest(target=target, keys=keys):
                if target.startswith("dsn:"):
                    text = f"DSN={target[4:]};" + "".join(f"{k}={v};" for k, v in keys.items())
                else:
                    text = connection_string(self.servers[target].port,
                                             **dict({"Host": "localhost"}, **keys))
                if outcome is None:
                    with api.Connection(self.dm, text) as conn:
                        self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    api.Connection(self.dm, text).close()
                if outcome == "plain":
                    # Plain text to a TLS server: the handshake's answer never comes as such.
                    self.assertNotIn(disagree, caught.exception.message)
                else:
                    self.assertIn(outcome, caught.exception.message)
