"""An application that exits while the driver makes TLS contexts: a thread connects and
disconnects with TLS in a loop, from the process's first TLS connection on, and the C library's
exit() ends the process PAUSE microseconds after the thread started.

    python3 tls_contexts_at_exit.py DM CONNECTION-STRING PAUSE STATUS
        main calls exit(STATUS).
    python3 tls_contexts_at_exit.py DM CONNECTION-STRING PAUSE STATUS SILENT-CONNECTION-STRING
        main connects with TLS once, then starts the thread and connects with TLS to a server
        that never answers. PAUSE microseconds after main began to wait for it, SIGALRM is sent
        to main, whose handler is exit() itself: the status is SIGALRM's number, STATUS.

DM is "unixodbc", "iodbc" or the path of the driver itself. Nothing else is imported that could
start the TLS library: the driver is the process's only user of it."""
import ctypes
import signal
import sys
import threading
import time

import odbc_api as api


def connect_in_a_loop(dm, connect):
    # The alarm is for main alone, and for nothing the driver starts from here.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    while True:
        try:
            api.Connection(dm, connect).close()
        except api.OdbcError:
            pass


# The system calls in which a thread waits on the network (read, poll, select, recvfrom, pselect6,
# ppoll, epoll_wait, epoll_pwait, epoll_pwait2): the signal never comes while main is inside the
# C library's allocator or holds a lock, where no exit handler could run.
NETWORK_WAITS = {0, 7, 23, 45, 232, 270, 271, 281, 441}


def waits_on_the_network(thread):
    try:
        with open(f"/proc/self/task/{thread.native_id}/syscall") as status:
            return int(status.read().split()[0]) in NETWORK_WAITS
    except (OSError, ValueError, IndexError):
        return False  # "running", or not yet there


def signal_main_once_it_waits(pause):
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    main_thread = threading.main_thread()
    while not waits_on_the_network(main_thread):
        time.sleep(0.0002)
    time.sleep(pause / 1e6)
    signal.pthread_kill(main_thread.ident, signal.SIGALRM)


def main():
    dm_name, connect, pause, status = sys.argv[1:5]
    silent = sys.argv[5] if len(sys.argv) > 5 else None
    dm = api.DriverManager(dm_name)
    libc = ctypes.CDLL(None)
    if silent is not None:
        # The settings' context is made: main's own steps inside the library are short.
        api.Connection(dm, connect).close()
    threading.Thread(target=connect_in_a_loop, args=(dm, connect), daemon=True).start()
    if silent is None:
        time.sleep(int(pause) / 1e6)
        # The C library's exit, as a C application calls it: its handlers run, the
        # interpreter's own finalisation does not.
        libc.exit(int(status))
        return 2
    if int(status) != signal.SIGALRM:
        return 2
    # exit itself is the handler, so the signal's number is the status.
    libc.signal.argtypes = [ctypes.c_int, ctypes.c_void_p]
    libc.signal(signal.SIGALRM, ctypes.cast(libc.exit, ctypes.c_void_p))
    threading.Thread(target=signal_main_once_it_waits, args=(int(pause),), daemon=True).start()
    while True:
        try:
            api.Connection(dm, silent).close()
        except api.OdbcError:
            pass


if __name__ == "__main__":
    sys.exit(main())
