"""An application that set the TLS library up itself (the interpreter's digests) and exits while a
thread's first TLS connect is setting the library up: staged_library_exit.cpp, preloaded, holds
that thread inside the library until the exit has begun.

    python3 tls_setup_at_exit.py DM CONNECTION-STRING STATUS

DM is "unixodbc", "iodbc" or the path of the driver itself. main calls exit(STATUS) once the
thread is held."""
import ctypes
import hashlib
import sys
import threading
import time

import odbc_api as api

# Far beyond a connect's way to its first context.
MOST_WAIT_SECONDS = 60


def connect(dm, connection_string):
    try:
        api.Connection(dm, connection_string).close()
    except api.OdbcError:
        pass
    # It stays: a thread that ends runs the library's per-thread clean-up, which the exit's
    # clean-up would meet.
    threading.Event().wait()


def main():
    dm_name, connection_string, status = sys.argv[1:4]
    # The library is set up before the driver is loaded, its clean-up at exit registered first.
    hashlib.sha256(b"abc").hexdigest()
    dm = api.DriverManager(dm_name)
    stage = ctypes.CDLL(None)
    threading.Thread(target=connect, args=(dm, connection_string), daemon=True).start()
    end = time.monotonic() + MOST_WAIT_SECONDS
    while not stage.QuarnStagedIsHeld():
        if time.monotonic() > end:
            print("no thread was held")
            return 2
        time.sleep(0.001)
    stage.QuarnStagedExit(int(status))
    return 2


if __name__ == "__main__":
    sys.exit(main())
