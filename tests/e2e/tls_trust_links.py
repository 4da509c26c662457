"""One process's TLS connects that trust only the TLS library's default locations, whose folder
(SSL_CERT_DIR, set by the caller) is a link re-pointed while a handshake waits for the server:

    python3 tls_trust_links.py DM DRIVER LINK FIRST SECOND HELD-PORT [STEP PORT]...

The first connect goes to the server at HELD-PORT through a relay that holds the server's first
answer until LINK leads to SECOND instead of FIRST; once that connect has ended, whatever its
outcome, LINK leads to FIRST again and each STEP connects to its PORT in turn. DM is "unixodbc",
"iodbc" or the path of the driver itself; DRIVER is the driver's registered name or its path.
Prints one JSON line per connect ({"step", "outcome", ...}) and the relay's ("held")."""
import json
import os
import pathlib
import socket
import sys
import threading

import odbc_api as api
from e2e_support import connection_string


def point(link, folder):
    """Re-points link at folder in one step: no lookup ever finds it missing."""
    staged = link.with_name(link.name + ".next")
    staged.unlink(missing_ok=True)
    staged.symlink_to(folder, target_is_directory=True)
    os.replace(staged, link)


class HoldingRelay:
    """Forwards each connection to the server at target. On the first connection the server's
    first bytes (its answer to the client's hello, which carries its certificate) wait until
    before_answer() has returned; everything else passes at once."""

    def __init__(self, target, before_answer):
        self.target = target
        self.before_answer = before_answer
        self.held = False
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        hold = True
        while True:
            client = self.listener.accept()[0]
            server = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self._pass, args=(client, server, False), daemon=True).start()
            threading.Thread(target=self._pass, args=(server, client, hold), daemon=True).start()
            hold = False

    def _pass(self, source, sink, hold):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if hold:
                    self.before_answer()
                    self.held, hold = True, False
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def attempt(dm, text):
    try:
        with api.Connection(dm, text) as conn:
            rows = conn.execute("SELECT 1")
        return {"outcome": "connected", "rows": rows}
    except api.OdbcError as refused:
        return {"outcome": "refused", "state": refused.state, "native": refused.native,
                "message": refused.message}


def report(step, outcome):
    print(json.dumps(dict(outcome, step=step)), flush=True)


def main():
    dm_name, driver, link, first, second, held_port = sys.argv[1:7]
    steps = sys.argv[7:]
    link = pathlib.Path(link)
    dm = api.DriverManager(dm_name)

    # A starved machine may take longer than the handshake's default time-out.
    def connect_string(port):
        return connection_string(port, driver=driver, Host="localhost", SSL="1",
                                 UseSystemTrustStore="1",
                                 AdvancedProperties="HandshakeTimeout=60")

    relay = HoldingRelay(int(held_port), lambda: point(link, second))
    try:
        report("held", attempt(dm, connect_string(relay.port)))
    finally:
        point(link, first)
    print(json.dumps({"step": "relay", "held": relay.held}), flush=True)
    for step, port in zip(steps[::2], steps[1::2]):
        report(step, attempt(dm, connect_string(int(port))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
