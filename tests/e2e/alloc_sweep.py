"""The allocation sweep: the session program (alloc_session.cpp) with the failing allocator
(failing_alloc.cpp) preloaded, the Nth allocation of its session failed once or from then on,
directly and through unixODBC and iODBC; and the checks every child's run must pass.

A run with position 0 only counts the session's allocations; it is also the reference that every
other run's lifted and fresh phases must read the same as, and it is checked itself against
Python's codecs and the SQLite oracle. The session runs over plain TCP, or over TLS (tls_setting).
"""
import concurrent.futures
import dataclasses
import os
import pathlib
import re
import signal
import subprocess
import tempfile

from e2e_support import DRIVER, E2ETestCase, TestServer, connection_string, driver_manager_own_death
from test_tls import make_certificates

SESSION = os.environ.get("RAZIV_E2E_ALLOC_SESSION")
LOAD = os.environ.get("RAZIV_E2E_ALLOC_LOAD")
FAILING_ALLOC = os.environ.get("RAZIV_E2E_FAILING_ALLOC")
CRASH_FRAMES = os.environ.get("RAZIV_E2E_CRASH_FRAMES")
NARROW_LOCPATH = os.environ.get("RAZIV_E2E_NARROW_LOCPATH")

# way: the library the session program loads
WAYS = {"direct": str(DRIVER), "unixodbc": "libodbc.so.2", "iodbc": "libiodbc.so.2"}
MODES = ("once", "on")
# A child's bound: every wait of a session ends within the connection's time-outs (5 s each, set
# by connection_text), and a session under a shortage meets a few of them at most.
CHILD_SECONDS = int(os.environ.get("RAZIV_E2E_ALLOC_SWEEP_CHILD_SECONDS", "60"))
# The connection's own bounds, so that a wait that an answer lost keeps can be told from a slow
# machine: the query and the handshake time-outs.
TIMEOUT_KEYS = "QueryTimeout=5;HandshakeTimeout=5"

# What a process whose heap or runtime broke leaves on its standard error.
FATAL_TEXTS = ("terminate called", "AddressSanitizer", "UndefinedBehaviorSanitizer",
               "runtime error:", "malloc(): ", "free(): ", "realloc(): ", "double free",
               "corrupted ", "malloc_consolidate", "quarn_abort", "Assertion `")

NARROW_ROWS = [f"日本語{n}" for n in range(1, 6)]


def tls_setting(folder):
    """A TLS session's pieces, its certificates made in folder: the server's (certificate, key),
    the connection's keys, and the children's environment. The CA is trusted through TrustedCerts,
    and OpenSSL's default locations, which the driver reads too, hold that CA alone: a session
    then reads one certificate, not the system's whole store."""
    folder = pathlib.Path(folder)
    make_certificates(folder)
    empty = folder / "no-certificates"
    empty.mkdir()
    ca = str(folder / "ca.pem")
    return ((folder / "server.pem", folder / "server.key"), {"SSL": "1", "TrustedCerts": ca},
            {"SSL_CERT_FILE": ca, "SSL_CERT_DIR": str(empty)})


def escape(data):
    """The session program's escape of a text's bytes (see Escape there)."""
    out = []
    for byte in data:
        if byte == 0x5C:
            out.append("\\\\")
        elif byte == 0x09:
            out.append("\\t")
        elif byte == 0x0A:
            out.append("\\n")
        elif byte == 0x0D:
            out.append("\\r")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append(f"\\x{byte:02x}")
    return "".join(out)


@dataclasses.dataclass
class Run:
    way: str
    position: int
    mode: str
    returncode: int = None
    stdout: str = ""
    stderr: str = ""
    hung: bool = False
    stacks: str = ""
    # The frames of the armed phase's first failed allocation, as the allocator wrote them when it
    # failed it (backtrace_symbols_fd's lines, innermost first), or "".
    alloc_frames: str = ""

    def lines(self):
        return [line.split("\t") for line in self.stdout.split("\n") if line]

    def label(self):
        return f"{self.way} position {self.position} {self.mode}"

    def counted(self):
        for fields in self.lines():
            if fields[0] == "allocations":
                return int(fields[1])
        return None

    def first_failure(self):
        """The library that asked for the armed phase's first failed allocation, or ""."""
        for fields in self.lines():
            if fields[0] == "first-failure":
                return fields[1] if len(fields) > 1 else ""
        return ""


def thread_stacks(pid):
    """Every thread's frames of a process that hangs, when gdb is at hand."""
    try:
        out = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex",
                              "thread apply all bt 30"],
                             capture_output=True, text=True, timeout=60)
        return out.stdout[-20000:]
    except (OSError, subprocess.TimeoutExpired):
        return ""


def run_child(way, position, mode, connect, env):
    run = Run(way, position, mode)
    with tempfile.TemporaryDirectory(prefix="alloc-sweep-") as folder:
        frames_file = os.path.join(folder, "frames")
        child_env = dict(env, LD_PRELOAD=":".join(p for p in (CRASH_FRAMES, FAILING_ALLOC) if p),
                         LOCPATH=NARROW_LOCPATH or "", QUARN_ALLOC_FRAMES_FILE=frames_file)
        # The locale the session starts under decides the narrow set, as for an application.
        for name in ("LC_ALL", "QUARN_APP_ANSI_ENCODING"):
            child_env.pop(name, None)
        process = subprocess.Popen([SESSION, WAYS[way], connect, str(position), mode],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   errors="replace", env=child_env)
        try:
            run.stdout, run.stderr = process.communicate(timeout=CHILD_SECONDS)
        except subprocess.TimeoutExpired:
            run.hung = True
            run.stacks = thread_stacks(process.pid)
            process.kill()
            run.stdout, run.stderr = process.communicate()
        run.returncode = process.returncode
        if os.path.exists(frames_file):
            with open(frames_file, encoding="utf-8", errors="replace") as frames_text:
                run.alloc_frames = frames_text.read()
    return run


def load_count(env):
    """How many allocations the driver's loading makes in a session that loads it directly
    (alloc_load.cpp)."""
    child_env = dict(env, LD_PRELOAD=FAILING_ALLOC, LOCPATH=NARROW_LOCPATH or "")
    child_env.pop("LC_ALL", None)
    out = subprocess.run([LOAD, WAYS["direct"]], capture_output=True, text=True, env=child_env,
                         timeout=CHILD_SECONDS, check=True)
    fields = out.stdout.split()
    return int(fields[1]) if len(fields) > 2 and fields[0] == "load" and \
        fields[2] == "loaded" else 0


def run_children(cases, connect, env, workers, progress=lambda: None):
    """Runs (way, position, mode) cases a few at a time; their Runs in the given order.
    progress is called, on the calling thread, as each child ends."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = [pool.submit(run_child, *case, connect, env) for case in cases]
        for _ in concurrent.futures.as_completed(futures):
            progress()
        return [future.result() for future in futures]


def sample_positions(count, per_mode):
    """per_mode positions spread evenly over 1..count."""
    if count <= 0:
        return []
    step = count / per_mode
    return sorted({min(count, max(1, int(step * i + step / 2))) for i in range(per_mode)})


def steps(lines, phase):
    """{step: [fields of its lines]} of one phase, in order."""
    grouped = {}
    for fields in lines:
        if fields[0] in ("call", "record", "data") and fields[1] == phase:
            grouped.setdefault(fields[2], []).append(fields)
    return grouped


def data_of(step_lines):
    return [fields[3] for fields in step_lines if fields[0] == "data"]


def is_subsequence(part, whole):
    items = iter(whole)
    return all(any(p == w for w in items) for p in part)


def check_reference(run, oracle):
    """Problems of the counting run itself: every call succeeds and reads what the data hold."""
    problems = check_ending(run)
    lines = run.lines()
    euc = [escape(t.encode("euc_jp")) for t in NARROW_ROWS]
    numbers = [name for name, _ in oracle.declared_types("numbers")]
    expected = {
        "tables": ["numbers"],
        "columns": numbers,
        "eucjp-pieces": euc,
        "eucjp-array": [f"{t} {n}" for n, t in enumerate(euc, 1)],
        # The driver's narrow set is the locale's at its start: moving to another locale later
        # leaves it.
        "utf8-pieces": euc,
        "good": ["7"],
    }
    for phase in ("armed", "lifted", "fresh"):
        grouped = steps(lines, phase)
        for step, want in expected.items():
            got = data_of(grouped.get(step, []))
            if got != want:
                problems.append(f"reference {phase} {step}: read {got}, expected {want}")
        failing = data_of(grouped.get("failing", []))
        if not failing or "nowhere" not in failing[0]:
            problems.append(f"reference {phase}: the failing query's records are {failing}")
        for fields in lines:
            if fields[0] == "call" and fields[1] == phase and fields[4] not in ("0", "1", "100"):
                if not (fields[2] == "failing" and fields[3] == "SQLExecDirect"):
                    problems.append(f"reference: {' '.join(fields)}")
    return problems


UNIXODBC_LOAD_FAILED = "[unixODBC][Driver Manager]Can't open lib"
# unixODBC's loading library, libltdl, keeps its failed start (lt_dlinit) for the process.
LIBLTDL = re.compile(r"/libltdl\.so(\.\d+)*$")


def unixodbc_kept_load_failure(run, lines):
    """Whether unixODBC refused every load of the driver after its own loader failed: the
    armed phase's record said so, or, when it had no memory left for the record, libltdl's own
    allocation failed first; and every later connect failed as that failure does, with that
    record (a driver that loaded after the lift ran, and its phases are checked as any other)."""
    if run.way != "unixodbc":
        return False
    records = [f for f in lines if f[0] == "record" and len(f) > 7]
    said = any(f[1] == "armed" and UNIXODBC_LOAD_FAILED in f[7] for f in records)
    if not said and LIBLTDL.search(run.first_failure()) is None:
        return False
    refused_in = set()
    for index, fields in enumerate(lines):
        if fields[0] != "call" or fields[1] not in ("lifted", "fresh") or \
                fields[3] != "SQLDriverConnect":
            continue
        record = lines[index + 1] if index + 1 < len(lines) else []
        if fields[4] != "-1" or record[:2] != ["record", fields[1]] or len(record) < 8 or \
                UNIXODBC_LOAD_FAILED not in record[7]:
            return False
        refused_in.add(fields[1])
    # A phase without its connect shows nothing kept.
    return refused_in == {"lifted", "fresh"} and not any(
        f[0] == "data" and len(f) > 1 and f[1] in ("lifted", "fresh") for f in lines)


# The C library's loader ends the process itself when it cannot make a new thread's or a loaded
# library's thread-local data, or its table of unique symbols (dl-lookup.c's do_lookup_unique,
# which says no more than this while it relocates a library that defines one: libprotobuf and
# the C++ library's inline statics).
GLIBC_THREAD_DATA = "cannot allocate memory for thread-local data: ABORT"
GLIBC_UNIQUE_SYMBOLS = "out of memory\n"
RUNTIME_LIBRARIES = ("libQuarnCrashFrames", "libQuarnFailingAlloc", "/libc.so", "/libstdc++.so",
                     "/libgcc_s.so")


# libprotobuf 3.21 registers every generated file's descriptors from a static initialiser: the
# driver's generated files (tail calls through AddDescriptorsRunner into AddDescriptorsImpl, so
# no frame of the driver's stays) and libprotobuf's own. The registration throws std::bad_alloc
# out of it and cannot be made to do otherwise: a registration that failed part way leaves the
# file's table marked as added and its descriptors half in the generated pool, so neither
# catching nor deferring it leaves a library that serves the next use. libprotobuf's own
# initialisers also make its default instances (InitProtobufDefaultsSlow), which throw the same
# way out of its list of what to delete at shutdown.
PROTOBUF_FRAME = re.compile(r"/libprotobuf\.so[.\d]*\((\w*)\+0x[0-9a-f]+\)")
PROTOBUF_REGISTRATION = ("InternalAddGeneratedFile", "InternalRegisterGeneratedFile",
                         "InitProtobufDefaultsSlow")
# Boost.Asio (a header library, so its code is the driver's) makes its OpenSSL singleton from a
# static object of its own at load: openssl_init's constructor, in openssl_init_base::instance.
BOOST_OPENSSL_INIT = "boost::asio::ssl::detail::openssl_init_base::instance()"


def library_initialiser_death(run):
    """Whether a child died of std::bad_alloc thrown by a library's own static initialiser while
    the driver was loaded, in one of the two places no driver code can reach: libprotobuf's
    registration of generated descriptors (every frame under the runtime's is libprotobuf's,
    directly under the loader's, one of them a PROTOBUF_REGISTRATION step) or Boost.Asio's
    OpenSSL singleton (BOOST_OPENSSL_INIT: the driver's innermost frame past the standard
    library's is that function, under a static initialiser)."""
    heading = "\ncrash frames:\n"
    if run.returncode != -signal.SIGABRT or heading not in run.stderr or \
            "std::bad_alloc" not in run.stderr:
        return False
    frames = run.stderr.split(heading, 1)[1].splitlines()
    inner = [f for f in frames if not any(name in f for name in RUNTIME_LIBRARIES)]
    loader = next((i for i, f in enumerate(inner) if "/ld-linux" in f), None)
    if loader is None or loader == 0:
        return False
    if "librazivodbc" not in run.stderr:
        # Every frame is libprotobuf's: the registration's own (under InternalAddGeneratedFile or
        # InternalRegisterGeneratedFile), or libprotobuf's initialisers, whose names are local.
        found = [PROTOBUF_FRAME.search(f) for f in inner[:loader]]
        names = [m.group(1) for m in found if m]
        return len(names) == loader and (not any(names) or any(
            any(step in name for step in PROTOBUF_REGISTRATION) for name in names))
    # The singleton's own function, with only the standard library's (its shared_ptr's
    # allocation) inside it, under a static initialiser.
    named = frames_of(run)
    inside = next((i for i, f in enumerate(named) if f.startswith(BOOST_OPENSSL_INIT)), None)
    return inside is not None and all(f.startswith("std::") for f in named[:inside]) and \
        any(f.startswith(("_GLOBAL__sub_I", "__static_initialization"))
            for f in named[inside + 1:])


# Faults of the system's own libraries after one of their allocations failed, which the driver
# cannot mend: (the library the faulting instruction is in, what the frames above it show, how
# many frames past the signal's own to look at).
SYSTEM_LIBRARY_FAULTS = (
    # glibc 2.36: the first lookup of the process, whose NSS state could not be allocated, reads
    # through the null it got (nss_database_check_reload_and_get); unixODBC's installer makes one
    # (getpwuid_r) at each read of the settings.
    ("/libc.so", re.compile(r"\(__nss_\w+_lookup2\+"), 2),
    # ... or asserts while it reads nsswitch.conf short (nss_database_reload_1).
    ("/libc.so", re.compile(r"\(abort\+[^\n]*(\n[^\n]*/libc\.so[^\n]*){1,3}\n[^\n]*"
                            r"\(__nss_\w+_lookup2\+"), 8),
    # glibc: gettext's conversion of a translated message (strerror_r) after a failed allocation,
    # in __gconv_open, or in the free of its half-made conversion names (_nl_find_msg).
    ("/libc.so", re.compile(r"\(__gconv_open\+"), 1),
    ("/libc.so", re.compile(r"\(__libc_free\+[^\n]*\n[^\n]*\(__gconv_destroy_spec\+"), 10),
    # ICU 72: the default locale after its first set-up ran short (Locale::getDefault).
    ("/libicuuc.so", re.compile(r"\(locale_get_default_\d+\+"), 1),
    # ICU 72: RegexPattern::compile's own deletion of a pattern whose construction ran short.
    ("/libicui18n.so", re.compile(r"RegexPattern3zapEv[\s\S]*RegexPattern7compile"), 4),
)


def system_library_death(run):
    """Whether a child died of one of SYSTEM_LIBRARY_FAULTS."""
    heading = "\ncrash frames:\n"
    if run.returncode not in (-signal.SIGSEGV, -signal.SIGABRT) or heading not in run.stderr:
        return False
    faulting = re.search(r"^crash at 0x[0-9a-f]+ in (\S+)", run.stderr, re.M)
    if faulting is None:
        return False
    frames = [f for f in run.stderr.split(heading, 1)[1].splitlines()
              if "libQuarnCrashFrames" not in f]
    # The first frame is the signal's own, in the C library.
    for library, shown, depth in SYSTEM_LIBRARY_FAULTS:
        if library in faulting.group(1) and shown.search("\n".join(frames[1:1 + depth])):
            return True
    return gettext_half_made_names_death(run, faulting.group(1), frames)


# glibc 2.36: gettext's conversion of a translated message goes on after the allocation of its
# conversion's names failed (__gconv_create_spec) and frees the half-made names; the last free is
# a tail call, so the frame above free's is gettext's own, unnamed. Accepted only where the
# failed allocation was those names', asked for by the C library alone.
GETTEXT_NAMES_ALLOCATION = re.compile(r"\(__gconv_create_spec\+")
GETTEXT_NAMES_FREE = re.compile(r"\(__libc_free\+[^\n]*\n[^\n]*/libc\.so[^\n(]*\(\+0x[0-9a-f]+\)")


def gettext_half_made_names_death(run, faulting_library, crash_frames):
    """Whether a child died in the C library's free of gettext's half-made conversion names (see
    GETTEXT_NAMES_FREE) after the failed allocation was those names'."""
    if "/libc.so" not in faulting_library or \
            not GETTEXT_NAMES_FREE.search("\n".join(crash_frames[1:10])):
        return False
    inner = []
    for frame in run.alloc_frames.splitlines():
        if not frame or "libQuarnFailingAlloc" in frame:
            continue
        if "/libc.so" not in frame:
            break
        inner.append(frame)
    return any(GETTEXT_NAMES_ALLOCATION.search(frame) for frame in inner)


# unixODBC 2.3's installer (libodbcinst) parses the settings file afresh at each
# SQLGetPrivateProfileString and writes through what malloc gave it without a check: iniOpen's
# INI, iniObjectInsert's section (a function of its own, unnamed in the frames, that iniOpen
# calls) and iniPropertyInsert's entry. A run that died there wrote through null: the fault is
# near address 0, in the installer or in the C library's string copy it called, under iniOpen.
INSTALLER_NULL_WRITE = re.compile(
    r"^[^\n]*/(libc\.so[^\n]*\n[^\n]*/libodbcinst\.so[^(]*\((iniOpen|iniPropertyInsert)\+"
    r"|libodbcinst\.so[^(]*\(\+0x[0-9a-f]+\)[^\n]*\n[^\n]*/libodbcinst\.so[^(]*\(iniOpen\+)")


def installer_null_death(run):
    """Whether a child died of unixODBC's installer writing through a failed malloc's null."""
    heading = "\ncrash frames:\n"
    if run.returncode != -signal.SIGSEGV or heading not in run.stderr:
        return False
    crash = re.search(r"^crash at 0x[0-9a-f]+ in (\S+),.* address (0x[0-9a-f]+)$", run.stderr,
                      re.M)
    if crash is None or int(crash.group(2), 16) >= 4096 or \
            not any(name in crash.group(1) for name in ("/libc.so", "/libodbcinst.so")):
        return False
    frames = [f for f in run.stderr.split(heading, 1)[1].splitlines()
              if "libQuarnCrashFrames" not in f]
    # The first frame is the signal's own, in the C library.
    return INSTALLER_NULL_WRITE.search("\n".join(frames[1:3])) is not None


# glibc 2.36: a dlopen that failed making the loader's address lookup data (_dl_find_object's)
# leaves the next load of the same library without it, so the unwinder finds no handler for any
# exception thrown inside that library: the first one ends the process, whatever catches it.
GLIBC_LOOKUP_DATA = "cannot allocate address lookup data"
# The dynamic loader, which asks for its allocations itself.
DYNAMIC_LOADER = re.compile(r"/ld-linux[^/]*\.so(\.\d+)*$")


# A crash frame of a library: its path, and the function's name and offset or the library's.
LIBRARY_FRAME = re.compile(r"^(/\S+?)\((\w*)\+(0x[0-9a-f]+)\)")
_dynamic_symbols = {}


def function_of(frame):
    """The exported function a library's crash frame lies in, or ""."""
    match = LIBRARY_FRAME.match(frame)
    if match is None:
        return ""
    path, name, offset = match.group(1), match.group(2), int(match.group(3), 16)
    if name:
        return name
    if path not in _dynamic_symbols:
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True,
                             text=True)
        found = []
        for line in out.stdout.splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] in "Tt":
                found.append((int(fields[0], 16), fields[2].split("@", 1)[0]))
        _dynamic_symbols[path] = sorted(found)
    below = [symbol for address, symbol in _dynamic_symbols[path] if address <= offset]
    return below[-1] if below else ""


def unhandled_driver_throw(run):
    """Whether a child's crash frames show the C++ runtime ending the process because it found
    no handler for an exception the driver threw: under the C library's abort, only the C++
    runtime's terminate frames, the outermost of them in __cxa_throw (or __cxa_rethrow), called
    by the driver. A terminate for any other cause (a noexcept function, a destructor during
    unwinding) passes through the runtime's personality routine and is not this."""
    heading = "\ncrash frames:\n"
    if heading not in run.stderr:
        return False
    frames = [f for f in run.stderr.split(heading, 1)[1].splitlines()
              if "libQuarnCrashFrames" not in f and "libQuarnFailingAlloc" not in f]
    index = 0
    while index < len(frames) and "/libc.so" in frames[index]:
        index += 1
    runtime = []
    while index < len(frames) and "/libstdc++.so" in frames[index]:
        runtime.append(function_of(frames[index]))
        index += 1
    return bool(runtime) and runtime[-1] in ("__cxa_throw", "__cxa_rethrow") and \
        not any(name in ("__gxx_personality_v0", "__cxa_call_terminate") for name in runtime) \
        and index < len(frames) and "/librazivodbc.so" in frames[index]


def lost_lookup_data_death(run):
    """Whether a child whose armed load of the driver failed for want of the loader's lookup data
    died of the first exception the driver threw once it was loaded again: its frames show that
    exception unhandled (unhandled_driver_throw), and the loader's own error says why, or,
    where it is lost (a driver manager's record names no cause, unixODBC's says "file not
    found"; the loader's own text may not be made), the first failed allocation was the
    loader's own."""
    lines = run.lines()
    if run.returncode != -signal.SIGABRT or "terminate called after throwing" not in run.stderr \
            or not unhandled_driver_throw(run):
        return False
    if run.way == "direct":
        load_failed = any(f[:4] == ["call", "armed", "load", "dlopen"] for f in lines)
        # The loader's error itself may be lost to the shortage: it then says "out of memory".
        said = any(f[0] == "note" and f[1] == "armed" and len(f) > 2 and
                   GLIBC_LOOKUP_DATA in f[2] for f in lines)
    else:
        load_failed = any(f[:4] == ["call", "armed", "connect", "SQLDriverConnect"] and
                          f[4] == "-1" for f in lines)
        said = False
    return load_failed and (said or DYNAMIC_LOADER.search(run.first_failure()) is not None)


# ICU 72 keeps a failed one-time set-up for the rest of the process (the regular-expression
# engine's shared sets, the Unicode property data) and u_cleanup is unsafe in a library: a driver
# whose first start met the shortage there fails every later start too, and says that ICU could
# not start, with ICU's error name (formatted, or as the key and its parameters while the
# driver's messages are not loaded yet). A driver manager then answers the connect with its own
# IM004 for the driver's failed environment.
ICU_START_FAILED = re.compile(
    r"Driver initialization error: [^\n]*(ICU could not start: \S+ failed with U_[A-Z_]+|"
    r"MessageKey=\\?\"ICUStartupError\\?\" [^\n]*Params=\[[^\],\n]+, U_[A-Z_]+\])")
# unixODBC's and iODBC's words for a driver whose SQLAllocHandle(ENV) failed.
DRIVER_ENV_FAILED = ("Driver's SQLAllocHandle on SQL_HANDLE_HENV failed",
                     "Driver's SQLAllocEnv() failed")


def failed_starts(run, later):
    """The later phases' calls that failed because the driver could not start, or None when a
    later call failed otherwise or a start succeeded: directly each is a failed
    SQLAllocHandle(ENV); through a driver manager, a connect answered with the manager's IM004
    for the driver's environment."""
    starts = []
    for index, fields in enumerate(later):
        if fields[0] != "call":
            continue
        if run.way == "direct":
            is_start = fields[2] == "env" and fields[3] == "SQLAllocHandle(ENV)"
        else:
            is_start = fields[3] == "SQLDriverConnect"
        if fields[4] != "-1":
            if is_start:
                return None
            continue
        if not is_start:
            return None
        if run.way != "direct":
            record = later[index + 1] if index + 1 < len(later) else []
            if record[:2] != ["record", fields[1]] or len(record) < 8 or \
                    record[5] != "IM004" or not any(t in record[7] for t in DRIVER_ENV_FAILED):
                return None
        starts.append(fields)
    return starts


def icu_kept_failure(run, reference):
    """Whether a run's later environments failed only because ICU keeps its failed start: every
    call after the lift that failed was a start of the driver (see failed_starts), the driver
    said as often that ICU could not start, and the armed phase read what the reference read up
    to its first failed call."""
    lines = [f for f in run.lines() if f[0] in ("call", "record", "data") and len(f) > 2]
    later = [f for f in lines if f[1] in ("lifted", "fresh")]
    starts = failed_starts(run, later)
    if not starts or any(f[0] == "data" for f in later):
        return False
    if len(ICU_START_FAILED.findall(run.stderr)) < len(starts):
        return False
    armed = [f for f in lines if f[1] == "armed"]
    ref_armed = [f for f in reference.lines() if f[0] in ("call", "record", "data") and
                 len(f) > 2 and f[1] == "armed"]
    first_failed = next((i for i, f in enumerate(armed) if f[0] == "call" and f[4] == "-1"),
                        None)
    return first_failed is not None and armed[:first_failed] == ref_armed[:first_failed]


# OpenSSL 3 runs each of its process-wide set-ups once (CRYPTO_THREAD_run_once) and keeps one that
# failed for the rest of the process: its default library context, its error strings, its
# configuration. What it makes lazily for the process (its providers, their algorithms, a fetch
# of an algorithm or a key decoder) is made once too, even from one failed allocation outside
# those set-ups: made without what could not be had, and kept so. A TLS connect after that
# fails, memory back or not.
OPENSSL_LIBRARY = re.compile(r"^/\S*/lib(crypto|ssl)\.so[.\d]*\(")
# The driver's words for a connect that the TLS library itself failed: a program of OpenSSL
# alone that fails one allocation of its first context or connect shows the same lasting states
# (contexts made with fewer ciphers, or none; a random generator, a digest, a cipher or a key
# decoder it no longer fetches), and under a lasting shortage the driver says so in the same
# words. Never a refusal by the library's policy, a certificate's fault or a bare Boost.Asio word.
OPENSSL_FAILED_WORDS = "this system's TLS library failed"
OPENSSL_MISTOLD = ("by its policy", "asio.ssl error", "certificate", "(101016)", "(101017)",
                   "(101018)")


def openssl_failure_told(record):
    """Whether a refused connect's record tells the TLS library's own failure as such."""
    text = record[7] if len(record) > 7 else ""
    return OPENSSL_FAILED_WORDS in text and not any(word in text for word in OPENSSL_MISTOLD)


def openssl_kept_failure(run, reference):
    """Whether a run's later phases failed only because OpenSSL keeps a failure for the process:
    the armed phase's first failed allocation was asked for by OpenSSL (the allocator's frames
    show it); every call after the lift that failed was a connect that answered 08001 or HY001
    with a record that tells the library's own failure (openssl_failure_told); nothing was read
    after the lift; and the armed phase read what the reference read up to its first failed
    call."""
    # The C library's own frames may come first (a copy or a file OpenSSL asked it for).
    frames = [f for f in run.alloc_frames.splitlines()
              if f and "libQuarnFailingAlloc" not in f and "/libc.so" not in f]
    if not frames or OPENSSL_LIBRARY.match(frames[0]) is None:
        return False
    lines = [f for f in run.lines() if f[0] in ("call", "record", "data") and len(f) > 2]
    later = [f for f in lines if f[1] in ("lifted", "fresh")]
    refused = 0
    for index, fields in enumerate(later):
        if fields[0] == "data":
            return False
        if fields[0] != "call" or fields[4] != "-1":
            continue
        record = later[index + 1] if index + 1 < len(later) else []
        if fields[3] != "SQLDriverConnect" or record[:2] != ["record", fields[1]] or \
                len(record) < 8 or record[5] not in ("08001", "HY001"):
            return False
        # Its words are checked whatever the failure: the library's own, never another cause's
        # (memory is back: a shortage now is the library's word for what it keeps).
        if not openssl_failure_told(record):
            return False
        refused += 1
    armed = [f for f in lines if f[1] == "armed"]
    ref_armed = [f for f in reference.lines() if f[0] in ("call", "record", "data") and
                 len(f) > 2 and f[1] == "armed"]
    first_failed = next((i for i, f in enumerate(armed) if f[0] == "call" and f[4] == "-1"),
                        len(armed))
    return refused > 0 and armed[:first_failed] == ref_armed[:first_failed]


# iODBC 3.52 converts a catalog call's names for a Unicode driver without looking at what the
# conversion gave: a copy it could not make reaches the driver as a null name, which the ODBC
# rules read as every table. The driver then answers, rightly, for every table.
LIBIODBC = re.compile(r"/libiodbc\.so(\.\d+)*$")


def iodbc_lost_catalog_name(run, step, got, want):
    """Whether an armed catalog call through iODBC read more rows than its own because iODBC's
    own allocation failed first and the driver got no name: the rows it should have read are
    all there, in order, among them."""
    return run.way == "iodbc" and step in ("tables", "columns") and \
        LIBIODBC.search(run.first_failure()) is not None and len(got) > len(want) and \
        is_subsequence(want, got)


# A thread's blocks of a loaded library's thread-local data are made by the C library at the
# thread's first use of them (__tls_get_addr), which ends the process when its allocation
# fails. The driver makes a thread's blocks first thing, before any of its own work on that
# thread (ThreadData.cpp's makeBlocks: the listener thread as it starts, and the application's
# thread at its first call), with the room reserved beforehand and given back just before the C
# library asks for it, so a real shortage finds it there; the sweep's allocator fails the chosen
# allocation whatever is free, and nothing the driver does after the C library's failed call can
# run. Initial-exec thread-local data, made with the thread, would need room in the static block
# that a library loaded by dlopen cannot count on. The C library exits with no signal, so no
# crash frames are written, and the session dies before it writes its first failure: the end is
# accepted only where the failing allocator's frames of that allocation (Run.alloc_frames) show
# it, and in the phase those frames belong to (see thread_data_place).
UNIXODBC_LIBRARY = re.compile(r"/libodbc\.so(\.\d+)*$")
SESSION_PROGRAM = re.compile(r"/quarn-alloc-session$")
THREAD_START_LIBRARIES = ("/libstdc++.so", "/libc.so")


_functions_at = {}


def driver_functions(frames):
    """For each of the driver's frames (backtrace_symbols_fd's lines, innermost first), the
    names of the functions its place lies in, inlined ones first, named by addr2line."""
    offsets = []
    for frame in frames:
        match = FRAME.search(frame)
        if match is None:
            return [[] for _ in frames]
        symbol, offset = match.group(1), int(match.group(2), 16)
        base = driver_exports().get(symbol, 0) if symbol else 0
        # Each is a return address: the call is the byte before.
        offsets.append(hex(base + offset - 1))
    # addr2line reads the driver's whole debugging data each time: once for the places not
    # named yet.
    unnamed = sorted({offset for offset in offsets if offset not in _functions_at})
    if unnamed:
        out = subprocess.run(["addr2line", "-a", "-f", "-C", "-i", "-e", str(DRIVER)] + unnamed,
                             capture_output=True, text=True)
        # Each address's line, then a function's name and its place for each function there.
        answers = []
        for line in out.stdout.splitlines():
            if re.fullmatch(r"0x[0-9a-f]+", line):
                answers.append([])
            elif answers:
                answers[-1].append(line)
        if len(answers) != len(unnamed):
            return [[] for _ in frames]
        for offset, answer in zip(unnamed, answers):
            _functions_at[offset] = answer[0::2]
    return [_functions_at[offset] for offset in offsets]


def thread_data_place(run):
    """Where the C library's thread-local data code asked for the armed phase's first failed
    allocation, as the allocator's frames show it: "listener" (the driver's listener thread making
    its blocks as it starts), "first call" (the application's thread making its blocks in the
    driver's SQLAllocHandle, called by the session program directly or by the way's driver
    manager in its SQLDriverConnect), or None. Under the allocator's own frames: the loader's
    frames, the outermost of them __tls_get_addr, called by the driver's makeBlocks."""
    frames = [f for f in run.alloc_frames.splitlines()
              if f and "libQuarnFailingAlloc" not in f]
    places = [LIBRARY_FRAME.match(f) for f in frames]
    if not frames or any(place is None for place in places):
        return None
    paths = [place.group(1) for place in places]
    index = 0
    while index < len(frames) and DYNAMIC_LOADER.search(paths[index]):
        index += 1
    if index == 0 or places[index - 1].group(2) != "__tls_get_addr":
        return None
    inner = index
    while index < len(frames) and paths[index].endswith("/librazivodbc.so"):
        index += 1
    driver, outer = frames[inner:index], list(zip(paths[index:], places[index:]))
    named = driver_functions(driver)
    if not named or not any("makeBlocks" in name for name in named[0]):
        return None
    if outer and all(any(lib in path for lib in THREAD_START_LIBRARIES) for path, _ in outer) \
            and any("startMessageListener" in name for names in named for name in names):
        return "listener"
    if not outer or places[index - 1].group(2) != "SQLAllocHandle":
        return None
    if run.way == "direct":
        return "first call" if SESSION_PROGRAM.search(outer[0][0]) else None
    manager = LIBIODBC if run.way == "iodbc" else UNIXODBC_LIBRARY
    callers = 0
    while callers < len(outer) and manager.search(outer[callers][0]):
        callers += 1
    return "first call" if callers and \
        outer[callers - 1][1].group(2) == "SQLDriverConnect" else None


def thread_data_death(run):
    """Whether a child ended with the C library's thread-local data failure, and nothing else
    said, where the allocator's frames put it (thread_data_place), in that place's phase: the
    listener thread starts in the armed connect; the application's thread makes its blocks in
    the driver's first call, directly the session's first (nothing written yet), through a
    driver manager in the armed connect, which makes the driver's environment."""
    if GLIBC_THREAD_DATA not in run.stderr or \
            run.stderr.replace(GLIBC_THREAD_DATA, "").count("\n") > 1:
        return False
    place = thread_data_place(run)
    if place is None:
        return False
    lines = run.lines()
    if run.way == "direct" and place == "first call":
        return not lines
    calls = [f for f in lines if f[0] == "call"]
    in_connect = bool(calls) and calls[-1][:4] == ["call", "armed", "connect",
                                                     "SQLAllocHandle(DBC)"]
    return in_connect and not any(f[0] == "first-failure" for f in lines)


def check_ending(run):
    """Problems with how the child ended."""
    if run.hung:
        return [f"hung past {CHILD_SECONDS} s"]
    problems = []
    if run.returncode < 0:
        if run.way != "direct" and driver_manager_own_death(run, run.way):
            return []
        if library_initialiser_death(run) or system_library_death(run) or \
                installer_null_death(run) or lost_lookup_data_death(run):
            return []
        problems.append(f"died of {signal.Signals(-run.returncode).name}")
    elif run.returncode == 127 and (run.stderr == GLIBC_UNIQUE_SYMBOLS or
                                    thread_data_death(run)):
        return []
    elif run.returncode != 0:
        problems.append(f"exit status {run.returncode}")
    for text in FATAL_TEXTS:
        if text in run.stderr:
            problems.append(f"standard error holds {text.strip()!r}")
    if not run.returncode and "end" not in run.stdout.split("\n"):
        problems.append("ended before its session did")
    return problems


def check_run(run, reference):
    """Every problem of one child's run, beside the counting run of its way."""
    problems = check_ending(run)
    if problems or run.returncode:
        return problems
    lines = run.lines()
    ref_lines = reference.lines()
    direct = run.way == "direct"

    # Every failed call answers SQL_ERROR, with its record when the driver answers directly; a
    # handle that answered is still one: its records can be read.
    for index, fields in enumerate(lines):
        if fields[0] != "call":
            continue
        rc = fields[4]
        if rc not in ("0", "1", "100", "-1"):
            problems.append(f"{fields[1]} {fields[2]} {fields[3]} answered {rc}")
        records = []
        for later in lines[index + 1:]:
            if later[0] != "record":
                break
            records.append(later)
        # A failed first allocation leaves no handle whose records could be read.
        if rc == "-1" and direct and \
                fields[3] not in ("SQLGetDiagRec", "dlopen", "SQLAllocHandle(ENV)"):
            if not records:
                problems.append(f"{fields[1]} {fields[2]} {fields[3]} failed without a record")
        for record in records:
            # A driver manager may read past its own record into a driver handle that the
            # failure never made, or have no room left for its own record (iODBC after a failed
            # connect).
            if record[5] == "?" and (direct or (record[4] == "1" and
                                                fields[3] != "SQLDriverConnect")):
                problems.append(f"{fields[1]} {fields[2]} {fields[3]} failed and its record "
                                f"could not be read (SQLGetDiagRec answered {record[6]})")

    # What the armed phase read is what the data hold; a step whose every call succeeded read
    # all of it; the query after the failing one answers its own query with its own cause.
    armed, ref_armed = steps(lines, "armed"), steps(ref_lines, "armed")
    for step, step_lines in armed.items():
        if step == "failing":
            calls = [f for f in step_lines if f[0] == "call" and f[3] == "SQLExecDirect"]
            if calls and calls[0][4] != "-1":
                problems.append(f"armed failing: SQLExecDirect answered {calls[0][4]}")
            continue
        got, want = data_of(step_lines), data_of(ref_armed.get(step, []))
        succeeded = all(f[4] in ("0", "1", "100") for f in step_lines if f[0] == "call")
        if iodbc_lost_catalog_name(run, step, got, want):
            continue
        if succeeded and got != want:
            problems.append(f"armed {step}: every call succeeded but read {got[:6]}, "
                            f"expected {want[:6]}")
        elif not is_subsequence(got, want):
            problems.append(f"armed {step}: read {got[:6]}, expected part of {want[:6]}")
        if step == "good":
            for record in (f for f in step_lines if f[0] == "record"):
                text = record[7] if len(record) > 7 else ""
                if "nowhere" in text or "no_such" in text:
                    problems.append(f"armed good: {record[3]} answered the failing query's "
                                    f"error: {text}")
                elif text.rstrip().endswith(":"):
                    problems.append(f"armed good: {record[3]} answered no cause: {text}")

    # After the lift every call reads right, on the armed phase's environment and on a new one;
    # each handle whose free failed frees now. unixODBC's loader keeps a load that failed as
    # failed: its own refusal then lasts.
    if unixodbc_kept_load_failure(run, lines):
        return problems
    if icu_kept_failure(run, reference) or openssl_kept_failure(run, reference):
        return problems
    for phase in ("lifted", "fresh"):
        # The environment's calls and the driver's loading depend on what the armed phase left.
        got = [f for f in lines if f[0] != "note" and len(f) > 2 and f[1] == phase and
               f[2] not in ("env", "load")]
        want = [f for f in ref_lines if f[0] != "note" and len(f) > 2 and f[1] == phase and
                f[2] not in ("env", "load")]
        if got != want:
            first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                         min(len(got), len(want)))
            problems.append(f"{phase} differs from the reference at line {first}: read "
                            f"{got[first:first + 2]}, expected {want[first:first + 2]}")
        env_calls = [f for f in lines if f[0] == "call" and f[1] == phase and f[2] == "env"]
        for fields in env_calls:
            if fields[4] != "0":
                problems.append(f"{phase} {fields[3]} answered {fields[4]}")
    for fields in lines:
        if fields[0] == "call" and fields[1] == "retry" and fields[3] == "SQLFreeHandle" and \
                fields[4] != "0":
            problems.append(f"retry: a second SQLFreeHandle answered {fields[4]}")
    return problems


FRAME = re.compile(r"librazivodbc\.so\((\w*)\+(0x[0-9a-f]+)\)")
_exports = {}


def driver_exports():
    """The driver's exported functions' offsets, to place a frame named after one."""
    if not _exports:
        out = subprocess.run(["nm", "-D", "--defined-only", str(DRIVER)], capture_output=True,
                             text=True)
        for line in out.stdout.splitlines():
            fields = line.split()
            if len(fields) == 3:
                _exports[fields[2]] = int(fields[0], 16)
    return _exports


def frames(run):
    """The driver's functions a child died in, innermost first, named by addr2line; for a
    child that hung, gdb's frames of every thread in the driver."""
    if run.hung:
        return [line.strip()[:200] for line in run.stacks.split("\n")
                if "Quarn" in line or "Raziv" in line or "Thread " in line][:40]
    offsets = []
    for symbol, offset in FRAME.findall(run.stderr):
        base = driver_exports().get(symbol, 0) if symbol else 0
        # Past the innermost frame each is a return address: the call is the byte before.
        offsets.append(hex(base + int(offset, 16) - (1 if offsets else 0)))
    if not offsets:
        return []
    out = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", str(DRIVER)] + offsets[:16],
                         capture_output=True, text=True)
    lines = out.stdout.splitlines()
    named = []
    for function, place in zip(lines[0::2], lines[1::2]):
        place = place.split("/../", 1)[-1]
        named.append(f"{function[:140]} ({place})")
    return named[:24]


def frames_of(run):
    """The names of the driver's functions a child died in, innermost first."""
    return [f.split(" (", 1)[0] for f in frames(run)]


def signature(run, problems):
    """What tells one fault from another in a report: the first problem, numbers taken out."""
    first = re.sub(r"\d+", "N", problems[0])
    return f"{run.way}: {first[:160]}"


class TlsSessionCase(E2ETestCase):
    """A test of the session program over TLS, with the failing allocator: the test server of the
    sweep's TLS setting, its connection string (self.connect) and the children's environment
    (self.tls_env)."""
    # Each child restarts the bound as it ends (each is bounded by its own CHILD_SECONDS).
    WATCHDOG_SECONDS = 2 * CHILD_SECONDS + 60

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        server_files, keys, cls.tls_env = tls_setting(tempfile.mkdtemp(dir=cls.folder))
        cls.tls_server = TestServer(tempfile.mkdtemp(dir=cls.folder), cls.script,
                                    tls=server_files)
        cls.connect = connection_string(cls.tls_server.port, AdvancedProperties=TIMEOUT_KEYS,
                                        **keys)

    @classmethod
    def tearDownClass(cls):
        cls.tls_server.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        if not SESSION or not FAILING_ALLOC:
            self.skipTest("RAZIV_E2E_ALLOC_SESSION or RAZIV_E2E_FAILING_ALLOC is not set")
