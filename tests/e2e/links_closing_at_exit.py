"""An application that ends while its idle links close: it holds COUNT connections, each of which
has answered a query, then stops the server (SIGTERM), which closes them, and calls the C
library's exit() with STATUS PAUSE microseconds after the first of the driver's threads ended. The driver's listeners, woken by the closing links, end
their connections while the exit handlers run.

    python3 links_closing_at_exit.py DM CONNECTION-STRING COUNT SERVER-PID PAUSE STATUS

DM is "unixodbc", "iodbc" or the path of the driver itself. Prints "connected" once every
connection answered. Nothing else is imported that could start the TLS library: the driver is the
process's only user of it."""
import ctypes
import os
import signal
import sys
import time

import odbc_api as api


def main():
    dm_name, connect, count, server_pid, pause, status = sys.argv[1:]
    dm = api.DriverManager(dm_name)
    # Kept to the end: the connections are never closed by the application.
    connections = [api.Connection(dm, connect) for _ in range(int(count))]
    for connection in connections:
        if connection.execute("SELECT 1") != [("1",)]:
            os.write(2, b"a connection answered the wrong rows\n")
            return 2
    os.write(1, b"connected\n")
    threads = len(os.listdir("/proc/self/task"))
    # The server closes every link as it stops; the exit begins as the first listener ends.
    os.kill(int(server_pid), signal.SIGTERM)
    limit = time.monotonic() + 10
    while len(os.listdir("/proc/self/task")) >= threads and time.monotonic() < limit:
        pass
    time.sleep(int(pause) / 1e6)
    # The C library's exit, as a C application calls it: its handlers run, the interpreter's
    # own finalisation does not.
    ctypes.CDLL(None).exit(int(status))
    return 2


if __name__ == "__main__":
    sys.exit(main())
