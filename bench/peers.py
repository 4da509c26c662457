"""What the benchmarks share: the project's test server, the peers' Debian packages and a
PostgreSQL cluster in a temporary folder, against which psqlodbc runs."""
import os
import pathlib
import pwd
import socket
import subprocess
import sys

PEER_PACKAGES = ["unixodbc", "unixodbc-dev", "gcc", "postgresql", "odbc-postgresql",
                 "libsqliteodbc"]
ODBC_DIR = pathlib.Path("/usr/lib/x86_64-linux-gnu/odbc")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def install_peers():
    missing = [p for p in PEER_PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.find("install ok installed") < 0]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print(f"installing {' '.join(missing)}", file=sys.stderr)
    run(sudo + ["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL)
    run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env,
        stdout=subprocess.DEVNULL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Postgres:
    """A PostgreSQL cluster in a temporary folder, listening on a socket in that folder and, with
    tcp, on a port of 127.0.0.1 too; script (SQL) runs once it has started. With tls (certificate
    file, key file) it offers TLS with that certificate; max_connections, when given, raises
    PostgreSQL's limit of 100 clients."""

    def __init__(self, folder, script=None, tcp=False, tls=None, max_connections=None):
        bindir = sorted(pathlib.Path("/usr/lib/postgresql").glob("*/bin"))[-1]
        self.folder = folder / "pg"
        self.folder.mkdir()
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:  # initdb refuses to run as root
            user = pwd.getpwnam("postgres")
            os.chown(folder, user.pw_uid, user.pw_gid)
            os.chown(self.folder, user.pw_uid, user.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        self.pg_ctl = [str(bindir / "pg_ctl"), "-D", str(self.folder / "data")]
        run(self.as_user + [str(bindir / "initdb"), "-D", str(self.folder / "data"), "-A",
                            "trust", "-U", "postgres"], stdout=subprocess.DEVNULL)
        options = (f"-k {self.folder} -p {self.port} "
                   f"-c listen_addresses='{'127.0.0.1' if tcp else ''}' -c fsync=off")
        if max_connections:
            options += f" -c max_connections={max_connections}"
        if tls:
            # PostgreSQL takes a key only its own user can read.
            for source, name in zip(tls, ("server.crt", "server.key")):
                (self.folder / name).write_bytes(pathlib.Path(source).read_bytes())
                os.chmod(self.folder / name, 0o600)
                if self.as_user:
                    os.chown(self.folder / name, user.pw_uid, user.pw_gid)
            options += (f" -c ssl=on -c ssl_cert_file={self.folder / 'server.crt'}"
                        f" -c ssl_key_file={self.folder / 'server.key'}")
        run(self.as_user + self.pg_ctl + ["-w", "-l", str(self.folder / "log"), "-o", options,
                                          "start"], stdout=subprocess.DEVNULL)
        if script:
            run(self.as_user + [str(bindir / "psql"), "-q", "-h", str(self.folder), "-p",
                                str(self.port), "-U", "postgres", "-d", "postgres", "-c", script],
                stdout=subprocess.DEVNULL)

    def conn(self, declare_fetch=False, tcp=False, tls_root=None):
        """psqlodbc's connection string: through the folder's socket, or with tcp through
        127.0.0.1; with tls_root (a file of the certificate authorities trusted, which is then
        all that is trusted), over TLS with the certificate and the host name checked."""
        server = "127.0.0.1" if tcp else self.folder
        text = (f"Driver={ODBC_DIR / 'psqlodbcw.so'};Servername={server};Port={self.port};"
                f"Database=postgres;Username=postgres;UseDeclareFetch={int(declare_fetch)};"
                "Fetch=1000")
        if tls_root:
            text += f";SSLmode=verify-full;pqopt={{sslrootcert={tls_root}}}"
        return text

    def stop(self):
        subprocess.run(self.as_user + self.pg_ctl + ["-m", "immediate", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class RazivServer:
    """The project's test server on a free port of 127.0.0.1, with script (SQL) as its data; with
    tls (certificate file, key file), over TLS with that certificate."""

    def __init__(self, build, folder, script="", batch_rows=None, tls=None):
        data = folder / "raziv.sql"
        data.write_text(script)
        command = [str(build / "testserver" / "raziv-testserver"), "--port", "0", "--data",
                   str(data)]
        if batch_rows is not None:
            command += ["--batch-rows", str(batch_rows)]
        if tls:
            command += ["--tls-cert", str(tls[0]), "--tls-key", str(tls[1])]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            self.process.kill()
            raise RuntimeError("the test server did not start")
        self.port = int(line.rsplit(":", 1)[1])

    def keys(self):
        """The connection keys that reach this server, without the driver."""
        return (f"ConnectionType=Direct;Host=127.0.0.1;Port={self.port};"
                "AuthenticationType=No Authentication")

    def conn(self, driver):
        """This driver's connection string, the driver named by its path."""
        return f"Driver={driver};{self.keys()}"

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
