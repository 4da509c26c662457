// The driver library in a process that runs short of memory: the allocation at each position of
// a step fails, once or from then on, in a child of its own. Whatever fails, the child lives:
// a failed first environment leaves the driver usable once memory is back, and a handle whose
// free failed is still there to read and free again. The
// program replaces the process's C allocator (tests/common/FailingAllocator.h).
#include "FailingAllocator.h"
#include "TestServerProcess.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unicode/ucnv.h>
#include <unicode/uregex.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Alloc = QuarnTest::FailingAllocator;
using Quarn::DriverTest::TestServerProcess;

// Children that run longer than this are stuck.
const unsigned int CHILD_SECONDS = 30;
// Children of one sweep in CTest's sample.
const long SAMPLED_POSITIONS = 120;

struct Api
{
    decltype(&SQLAllocHandle) m_allocHandle;
    decltype(&SQLSetEnvAttr) m_setEnvAttr;
    decltype(&SQLDriverConnect) m_driverConnect;
    decltype(&SQLExecDirect) m_execDirect;
    decltype(&SQLFetch) m_fetch;
    decltype(&SQLGetData) m_getData;
    decltype(&SQLGetDiagRec) m_getDiagRec;
    decltype(&SQLDisconnect) m_disconnect;
    decltype(&SQLFreeHandle) m_freeHandle;
};

template <typename T>
void Resolve(void* in_library, const char* in_name, T& out_function)
{
    out_function = reinterpret_cast<T>(dlsym(in_library, in_name));
    if (nullptr == out_function)
    {
        std::fprintf(stderr, "%s is not exported\n", in_name);
        _exit(90);
    }
}

Api ResolveApi(void* in_library)
{
    Api api;
    Resolve(in_library, "SQLAllocHandle", api.m_allocHandle);
    Resolve(in_library, "SQLSetEnvAttr", api.m_setEnvAttr);
    Resolve(in_library, "SQLDriverConnect", api.m_driverConnect);
    Resolve(in_library, "SQLExecDirect", api.m_execDirect);
    Resolve(in_library, "SQLFetch", api.m_fetch);
    Resolve(in_library, "SQLGetData", api.m_getData);
    Resolve(in_library, "SQLGetDiagRec", api.m_getDiagRec);
    Resolve(in_library, "SQLDisconnect", api.m_disconnect);
    Resolve(in_library, "SQLFreeHandle", api.m_freeHandle);
    return api;
}

// What a sweep's child ended with. The driver cannot mend faults of the system's libraries
// under a shortage, which the child tells apart and the sweep counts: ICU 72 crashes or waits
// on itself at a few allocations (RegexPattern's clean-up after a failed start, the default
// locale's first set-up), keeps a failure of its one-time data for the life of the process,
// and the C library ends the process when it cannot make a loaded library's thread-local data.
enum SweepOutcome
{
    OUTCOME_RIGHT,
    OUTCOME_ICU_FAULT,
    OUTCOME_ICU_SPOILED,
    OUTCOME_LIBC_TLS,
    OUTCOME_FAULT,
    OUTCOME_COUNT
};

const int ICU_FAULT_EXIT = 97;
const int ICU_SPOILED_EXIT = 96;

bool IsInIcu(const void* in_address)
{
    Dl_info info;
    return (0 != dladdr(in_address, &info)) && (nullptr != info.dli_fname) &&
           (nullptr != std::strstr(info.dli_fname, "libicu"));
}

// A crash whose instruction is ICU's, or a child stuck with ICU on its stack, ends with
// ICU_FAULT_EXIT; anything else ends as it would have.
void OnFatalSignal(int in_signal, siginfo_t*, void* in_context)
{
    bool isIcu = false;
#if defined(__x86_64__)
    if (SIGSEGV == in_signal)
    {
        const ucontext_t* context = static_cast<const ucontext_t*>(in_context);
        isIcu = IsInIcu(reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]));
    }
#else
    (void)in_context;
#endif
    if (SIGALRM == in_signal)
    {
        void* frames[16];
        const int count = backtrace(frames, 16);
        for (int i = 0; (i < count) && !isIcu; ++i)
            isIcu = IsInIcu(frames[i]);
    }
    if (isIcu)
        _exit(ICU_FAULT_EXIT);
    signal(in_signal, SIG_DFL);
    raise(in_signal);
}

void WatchForLibraryFaults()
{
    // Loaded now: the handler must not load the unwinder under the shortage.
    void* frames[1];
    backtrace(frames, 1);
    struct sigaction action = {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGALRM, &action, nullptr);
}

// Whether ICU itself still compiles a pattern with its sets and opens a converter by name: a
// process whose ICU lost its one-time data to the shortage cannot serve any of its users.
bool IcuStillServes()
{
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex =
        uregex_openC("(\\s|\\w)+\\b[[:alpha:]]", UREGEX_CASE_INSENSITIVE, nullptr, &status);
    uregex_close(regex);
    if (U_FAILURE(status))
        return false;
    UConverter* converter = ucnv_open("windows-1252", &status);
    ucnv_close(converter);
    return U_SUCCESS(status);
}

std::string ReadAll(int in_fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(in_fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(in_fd);
    return text;
}

SweepOutcome OutcomeOf(int in_status, const std::string& in_errors)
{
    if (WIFSIGNALED(in_status))
        return OUTCOME_FAULT;
    switch (WEXITSTATUS(in_status))
    {
    case 0:
        return OUTCOME_RIGHT;
    case ICU_FAULT_EXIT:
        return OUTCOME_ICU_FAULT;
    case ICU_SPOILED_EXIT:
        return OUTCOME_ICU_SPOILED;
    case 127:
        return (std::string::npos !=
                in_errors.find("cannot allocate memory for thread-local data"))
                   ? OUTCOME_LIBC_TLS
                   : OUTCOME_FAULT;
    default:
        return OUTCOME_FAULT;
    }
}

// A child's way out: its code tells the parent what went wrong. Once memory is back, a driver
// that fails because ICU itself no longer serves says nothing about the driver.
[[noreturn]] void Fail(int in_code, const char* in_what)
{
    std::fprintf(stderr, "%s\n", in_what);
    std::fflush(stderr);
    _exit(IcuStillServes() ? in_code : ICU_SPOILED_EXIT);
}

std::string FirstState(const Api& in_api, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = in_api.m_getDiagRec(in_type, in_handle, 1, state, &native, text,
                                             sizeof(text), &length);
    if (SQL_INVALID_HANDLE == rc)
        return "invalid handle";
    if (!SQL_SUCCEEDED(rc))
        return "no record";
    return std::string(reinterpret_cast<const char*>(state)) + " " +
           reinterpret_cast<const char*>(text);
}

class LibraryShortageTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_settings = testing::TempDir() + "library-shortage-" + std::to_string(getpid()) + ".ini";
        FILE* file = std::fopen(m_settings.c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fprintf(file, "[Driver]\n");
        std::fclose(file);
        setenv("QUARNRAZIVINI", m_settings.c_str(), 1);
        setenv("QUARN_APP_ANSI_ENCODING", "UTF-8", 1);
        // A driver manager would have loaded its installer library before the driver.
        ASSERT_NE(nullptr, dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL)) << dlerror();
        LoadDependencies();
        m_server.start();
        m_keys = "DRIVER=" QUARN_DRIVER_LIBRARY
                 ";ConnectionType=Direct;Host=127.0.0.1;Port=" +
                 std::to_string(m_server.port()) + ";AuthenticationType=No Authentication";
    }

    void TearDown() override
    {
        m_server.stop();
        std::remove(m_settings.c_str());
    }

    // The libraries the driver needs are loaded before any sweep, so that the sweep fails
    // the driver's own allocations, not those of the system's libraries starting up. A child
    // loads the driver and names what came with it.
    void LoadDependencies()
    {
        const std::vector<std::string> names = RunForOutput([] {
            if (nullptr == dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL))
                Fail(91, dlerror());
            dl_iterate_phdr(
                [](dl_phdr_info* in_info, size_t, void*) {
                    if ((nullptr != in_info->dlpi_name) && ('/' == in_info->dlpi_name[0]) &&
                        (nullptr == std::strstr(in_info->dlpi_name, "librazivodbc")))
                        std::printf("%s\n", in_info->dlpi_name);
                    return 0;
                },
                nullptr);
        });
        for (const std::string& name : names)
            dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }

    // Runs in_body in a child; its lines of standard output.
    static std::vector<std::string> RunForOutput(const std::function<void()>& in_body)
    {
        int pipeEnds[2];
        EXPECT_EQ(0, pipe(pipeEnds));
        const pid_t child = fork();
        if (0 == child)
        {
            dup2(pipeEnds[1], STDOUT_FILENO);
            in_body();
            std::fflush(stdout);
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string output;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(got));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status))) << output;
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (std::string::size_type end; std::string::npos != (end = output.find('\n', start));
             start = end + 1)
            lines.push_back(output.substr(start, end - start));
        return lines;
    }

    // The count of allocations in_step makes, counted in a child after in_before.
    static long CountAllocations(const std::function<void()>& in_before,
                                 const std::function<void()>& in_step)
    {
        const std::vector<std::string> lines = RunForOutput([&] {
            in_before();
            Alloc::StartCounting();
            in_step();
            const long count = Alloc::StopCounting();
            std::printf("%ld\n", count);
        });
        return lines.empty() ? 0 : std::atol(lines.back().c_str());
    }

    // Runs in_child in a child for each position from 0 to in_positions, each failing from
    // there (in_isLasting) or once; every child must exit with 0, or with one of the faults
    // that belong to the system's libraries (see SweepOutcome), which are counted.
    static void Sweep(long in_positions, bool in_isLasting,
                      const std::function<void(long)>& in_child)
    {
        int counts[OUTCOME_COUNT] = {};
        // A sample of about SAMPLED_POSITIONS evenly spread, unless every position is asked for
        // (QUARN_SHORTAGE_EVERY_POSITION=1, before stopping work).
        const bool isEvery = (nullptr != std::getenv("QUARN_SHORTAGE_EVERY_POSITION"));
        const long step = isEvery ? 1 : std::max(1L, in_positions / SAMPLED_POSITIONS);
        long children = 0;
        for (long position = 0; position < in_positions; position += step)
        {
            ++children;
            int pipeEnds[2];
            ASSERT_EQ(0, pipe(pipeEnds));
            const pid_t child = fork();
            if (0 == child)
            {
                close(pipeEnds[0]);
                dup2(pipeEnds[1], STDERR_FILENO);
                alarm(CHILD_SECONDS);
                WatchForLibraryFaults();
                try
                {
                    in_child(position);
                }
                catch (...)
                {
                    Fail(80, "an exception left an ODBC call");
                }
                _exit(0);
            }
            close(pipeEnds[1]);
            const std::string errors = ReadAll(pipeEnds[0]);
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            const SweepOutcome outcome = OutcomeOf(status, errors);
            ++counts[outcome];
            if (OUTCOME_FAULT == outcome)
            {
                ADD_FAILURE() << (in_isLasting ? "lasting" : "one") << " failure at allocation "
                              << position << ": "
                              << (WIFSIGNALED(status)
                                      ? "signal " + std::to_string(WTERMSIG(status))
                                      : "exit " + std::to_string(WEXITSTATUS(status)))
                              << "\n"
                              << errors.substr(0, 2000);
                return;
            }
        }
        std::printf("%ld of %ld positions: %d right, %d in ICU's own faults, %d with ICU's "
                    "one-time data spoiled, %d refused by the C library's thread-local data\n",
                    children, in_positions, counts[OUTCOME_RIGHT], counts[OUTCOME_ICU_FAULT],
                    counts[OUTCOME_ICU_SPOILED], counts[OUTCOME_LIBC_TLS]);
        // The system's faults are rare positions; most must read right.
        if (0 < children)
        {
            EXPECT_LT(children / 2, counts[OUTCOME_RIGHT]);
        }
    }

    // An environment, a connection to the test server and one row read; else the child fails.
    void MustConnectAndRead(const Api& in_api) const
    {
        SQLHENV env = nullptr;
        if (SQL_SUCCESS != in_api.m_allocHandle(SQL_HANDLE_ENV, nullptr, &env))
            Fail(10, "no environment once memory is back");
        in_api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                            0);
        SQLHDBC dbc = nullptr;
        if (SQL_SUCCESS != in_api.m_allocHandle(SQL_HANDLE_DBC, env, &dbc))
            Fail(11, "no connection handle once memory is back");
        if (!SQL_SUCCEEDED(in_api.m_driverConnect(
                dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_keys.c_str())),
                SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            Fail(12, ("no connect once memory is back: " +
                      FirstState(in_api, SQL_HANDLE_DBC, dbc))
                         .c_str());
        SQLHSTMT stmt = nullptr;
        if (SQL_SUCCESS != in_api.m_allocHandle(SQL_HANDLE_STMT, dbc, &stmt))
            Fail(13, "no statement once memory is back");
        char value[16] = {};
        SQLLEN length = 0;
        if (!SQL_SUCCEEDED(in_api.m_execDirect(
                stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)), SQL_NTS)) ||
            (SQL_SUCCESS != in_api.m_fetch(stmt)) ||
            (SQL_SUCCESS !=
             in_api.m_getData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &length)) ||
            (0 != std::strcmp("7", value)))
            Fail(14, ("the probe did not read right: " +
                      FirstState(in_api, SQL_HANDLE_STMT, stmt))
                         .c_str());
        in_api.m_freeHandle(SQL_HANDLE_STMT, stmt);
        in_api.m_disconnect(dbc);
        in_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
        in_api.m_freeHandle(SQL_HANDLE_ENV, env);
    }

    // An ODBC 3 environment and a connection open on the test server; else the child fails
    // with in_failCode.
    void Connect(const Api& in_api, int in_failCode, SQLHENV& out_env, SQLHDBC& out_dbc) const
    {
        in_api.m_allocHandle(SQL_HANDLE_ENV, nullptr, &out_env);
        in_api.m_setEnvAttr(out_env, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        in_api.m_allocHandle(SQL_HANDLE_DBC, out_env, &out_dbc);
        if (!SQL_SUCCEEDED(in_api.m_driverConnect(
                out_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_keys.c_str())),
                SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            Fail(in_failCode, "no connect");
    }

    // The C library makes a loaded library's thread-local data on the thread's first use, and
    // ends the process when it cannot: a call that fails at once uses it before the sweep.
    static void TouchThreadData(const Api& in_api)
    {
        in_api.m_freeHandle(SQL_HANDLE_ENV, nullptr);
    }

    static constexpr const char* PROBE = "SELECT n FROM numbers WHERE n = 7";

    std::string m_settings;
    std::string m_keys;
    TestServerProcess m_server;
};

// The first environment fails under a lasting shortage; once memory is back, nothing of it is
// left: a new environment connects and reads right.
TEST_F(LibraryShortageTest, FailedFirstEnvironmentLeavesNothingBehind)
{
    const auto load = [] { return dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL); };
    const long positions = CountAllocations([&] { load(); }, [&] {
        SQLHENV env = nullptr;
        ResolveApi(load()).m_allocHandle(SQL_HANDLE_ENV, nullptr, &env);
    });
    Sweep(positions, true, [&](long in_position) {
        const Api api = ResolveApi(load());
        TouchThreadData(api);
        SQLHENV env = nullptr;
        Alloc::Arm(in_position, true);
        const SQLRETURN rc = api.m_allocHandle(SQL_HANDLE_ENV, nullptr, &env);
        Alloc::Lift();
        if (SQL_SUCCEEDED(rc))
            api.m_freeHandle(SQL_HANDLE_ENV, env);
        MustConnectAndRead(api);
    });
}

// A free that answers SQL_ERROR leaves the handle: its record reads, and a second free
// succeeds. Each kind of handle, each allocation of its free failing once.
TEST_F(LibraryShortageTest, HandleWhoseFreeFailedStaysValid)
{
    const auto load = [] { return dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL); };
    struct Handles
    {
        SQLHENV m_env = nullptr;
        SQLHDBC m_dbc = nullptr;
        SQLHSTMT m_stmt = nullptr;
        SQLHDESC m_desc = nullptr;
    };
    // Every handle allocated, the connection opened and closed again.
    const auto allocate = [this](const Api& in_api) {
        Handles handles;
        Connect(in_api, 30, handles.m_env, handles.m_dbc);
        in_api.m_allocHandle(SQL_HANDLE_STMT, handles.m_dbc, &handles.m_stmt);
        in_api.m_allocHandle(SQL_HANDLE_DESC, handles.m_dbc, &handles.m_desc);
        return handles;
    };
    const SQLSMALLINT kinds[] = {SQL_HANDLE_DESC, SQL_HANDLE_STMT, SQL_HANDLE_DBC, SQL_HANDLE_ENV};
    for (const SQLSMALLINT kind : kinds)
    {
        SCOPED_TRACE("handle type " + std::to_string(kind));
        // Frees what comes before the handle of in_kind, then (counted or failing) that one.
        const auto freeUpTo = [kind](const Api& in_api, const Handles& in_handles,
                                     const std::function<void()>& in_before) {
            in_api.m_freeHandle(SQL_HANDLE_DESC, in_handles.m_desc);
            if (SQL_HANDLE_DESC != kind)
                in_api.m_freeHandle(SQL_HANDLE_STMT, in_handles.m_stmt);
            if ((SQL_HANDLE_DBC == kind) || (SQL_HANDLE_ENV == kind))
                in_api.m_disconnect(in_handles.m_dbc);
            if (SQL_HANDLE_ENV == kind)
                in_api.m_freeHandle(SQL_HANDLE_DBC, in_handles.m_dbc);
            in_before();
        };
        const auto handleOf = [kind](const Handles& in_handles) -> SQLHANDLE {
            switch (kind)
            {
            case SQL_HANDLE_DESC:
                return in_handles.m_desc;
            case SQL_HANDLE_STMT:
                return in_handles.m_stmt;
            case SQL_HANDLE_DBC:
                return in_handles.m_dbc;
            default:
                return in_handles.m_env;
            }
        };
        const long positions = CountAllocations([] {}, [&] {
            const Api api = ResolveApi(load());
            const Handles handles = allocate(api);
            // Only the handle's own free counts.
            Alloc::StopCounting();
            freeUpTo(api, handles, [] { Alloc::StartCounting(); });
            api.m_freeHandle(kind, handleOf(handles));
        });
        Sweep(positions, false, [&](long in_position) {
            const Api api = ResolveApi(load());
            const Handles handles = allocate(api);
            freeUpTo(api, handles, [] {});
            const SQLHANDLE handle = handleOf(handles);
            Alloc::Arm(in_position, false);
            const SQLRETURN rc = api.m_freeHandle(kind, handle);
            Alloc::Lift();
            if (SQL_SUCCESS == rc)
                return;
            if (SQL_ERROR != rc)
                Fail(31, ("the free answered " + std::to_string(rc)).c_str());
            const std::string record = FirstState(api, kind, handle);
            if (("invalid handle" == record) || ("no record" == record))
                Fail(32, ("after a failed free: " + record).c_str());
            if (SQL_SUCCESS != api.m_freeHandle(kind, handle))
                Fail(33, "the second free failed");
        });
        if (HasFailure())
            return;
    }
}

// A statement's free, a disconnect and a connection's free under a shortage, once or from then
// on: a statement's free and a disconnected connection's never fail; a disconnect or a
// connected connection's free that answers SQL_ERROR leaves nothing half-released: once memory
// is back the handle reads its record and the call succeeds when made again, and everything
// after it (the disconnect, the connection's and the environment's frees) succeeds. The
// connection holds a statement with an open cursor, which a disconnect and a connected
// connection's free delete.
TEST_F(LibraryShortageTest, FailedFreeOrDisconnectLeavesNothingHalfReleased)
{
    const auto load = [] { return dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL); };
    enum Step
    {
        FREE_STATEMENT,
        DISCONNECT,
        FREE_CONNECTED,
        FREE_DISCONNECTED
    };
    // m_neverFails: iODBC drops its own handle whatever the driver's free answers, so that a
    // free that could fail would leave the application a handle already gone.
    struct Case
    {
        const char* m_name;
        Step m_step;
        bool m_neverFails;
    };
    const Case cases[] = {{"statement's free", FREE_STATEMENT, true},
                          {"disconnect", DISCONNECT, false},
                          {"connected connection's free", FREE_CONNECTED, false},
                          {"disconnected connection's free", FREE_DISCONNECTED, true}};
    struct Handles
    {
        SQLHENV m_env = nullptr;
        SQLHDBC m_dbc = nullptr;
        SQLHSTMT m_stmt = nullptr;
    };
    const auto open = [this](const Api& in_api) {
        Handles handles;
        Connect(in_api, 40, handles.m_env, handles.m_dbc);
        in_api.m_allocHandle(SQL_HANDLE_STMT, handles.m_dbc, &handles.m_stmt);
        if (!SQL_SUCCEEDED(in_api.m_execDirect(
                handles.m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)), SQL_NTS)))
            Fail(41, "no cursor");
        return handles;
    };
    // What comes before the step, and the step itself.
    const auto prepare = [](const Api& in_api, const Handles& in_handles, Step in_step) {
        if (FREE_DISCONNECTED == in_step)
            in_api.m_disconnect(in_handles.m_dbc);
    };
    const auto run = [](const Api& in_api, const Handles& in_handles, Step in_step) {
        switch (in_step)
        {
        case FREE_STATEMENT:
            return in_api.m_freeHandle(SQL_HANDLE_STMT, in_handles.m_stmt);
        case DISCONNECT:
            return in_api.m_disconnect(in_handles.m_dbc);
        default:
            return in_api.m_freeHandle(SQL_HANDLE_DBC, in_handles.m_dbc);
        }
    };
    for (const Case& each : cases)
    {
        for (const bool isLasting : {true, false})
        {
            SCOPED_TRACE(std::string(each.m_name) + (isLasting ? ", lasting" : ", once"));
            const long positions = CountAllocations([] {}, [&] {
                const Api api = ResolveApi(load());
                const Handles handles = open(api);
                prepare(api, handles, each.m_step);
                // Only the step counts.
                Alloc::StartCounting();
                run(api, handles, each.m_step);
            });
            Sweep(positions, isLasting, [&](long in_position) {
                const Api api = ResolveApi(load());
                const Handles handles = open(api);
                prepare(api, handles, each.m_step);
                Alloc::Arm(in_position, isLasting);
                const SQLRETURN rc = run(api, handles, each.m_step);
                Alloc::Lift();
                const bool isStatement = (FREE_STATEMENT == each.m_step);
                const SQLSMALLINT type = isStatement ? SQL_HANDLE_STMT : SQL_HANDLE_DBC;
                const SQLHANDLE handle = isStatement ? handles.m_stmt : handles.m_dbc;
                if ((SQL_SUCCESS != rc) && each.m_neverFails)
                    Fail(49, ("the free answered " + std::to_string(rc) + ": " +
                              FirstState(api, type, handle))
                                 .c_str());
                if (SQL_SUCCESS != rc)
                {
                    if (SQL_ERROR != rc)
                        Fail(42, ("the step answered " + std::to_string(rc)).c_str());
                    const std::string record = FirstState(api, type, handle);
                    if (("invalid handle" == record) || ("no record" == record))
                        Fail(43, ("after the failed step: " + record).c_str());
                    // The statements of a failed disconnect stay.
                    if ((DISCONNECT == each.m_step) &&
                        (SQL_SUCCESS != api.m_freeHandle(SQL_HANDLE_STMT, handles.m_stmt)))
                        Fail(48, ("after a failed disconnect, the statement's free: " +
                                  FirstState(api, SQL_HANDLE_STMT, handles.m_stmt))
                                     .c_str());
                    const SQLRETURN again = run(api, handles, each.m_step);
                    if (SQL_SUCCESS != again)
                        Fail(44, ("made again, the step answered " + std::to_string(again) +
                                  ": " + FirstState(api, type, handle))
                                     .c_str());
                }
                // Nothing of the step is left behind: the rest of the session closes.
                if (FREE_STATEMENT == each.m_step)
                {
                    const SQLRETURN disconnected = api.m_disconnect(handles.m_dbc);
                    if (SQL_SUCCESS != disconnected)
                        Fail(45, ("the disconnect after answered " +
                                  std::to_string(disconnected) + ": " +
                                  FirstState(api, SQL_HANDLE_DBC, handles.m_dbc))
                                     .c_str());
                }
                if (((FREE_STATEMENT == each.m_step) || (DISCONNECT == each.m_step)) &&
                    (SQL_SUCCESS != api.m_freeHandle(SQL_HANDLE_DBC, handles.m_dbc)))
                    Fail(46, ("the connection's free after failed: " +
                              FirstState(api, SQL_HANDLE_DBC, handles.m_dbc))
                                 .c_str());
                if (SQL_SUCCESS != api.m_freeHandle(SQL_HANDLE_ENV, handles.m_env))
                    Fail(47, ("the environment's free after failed: " +
                              FirstState(api, SQL_HANDLE_ENV, handles.m_env))
                                 .c_str());
            });
            if (HasFailure())
                return;
        }
    }
}

// An allocation of a descriptor or a statement that fails gives back the handle values it took
// (a statement takes four more for its descriptors): failing it again and again takes no
// more of them. The values are small integers, freed ones reused first, so a value that was
// never given back shows as a new one beyond those the loop reuses.
TEST_F(LibraryShortageTest, FailedAllocationGivesItsHandleValuesBack)
{
    const auto load = [] { return dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL); };
    // A statement takes at most five values; without a value kept, BATCH new descriptors after
    // the loop reach no further than ATTEMPTS past the first value.
    const std::intptr_t ATTEMPTS = 16;
    const std::intptr_t BATCH = 8;
    const auto connect = [this](const Api& in_api, SQLHDBC& out_dbc) {
        SQLHENV env = nullptr;
        Connect(in_api, 40, env, out_dbc);
    };
    for (const SQLSMALLINT kind : {SQL_HANDLE_DESC, SQL_HANDLE_STMT})
    {
        SCOPED_TRACE("handle type " + std::to_string(kind));
        const long positions = CountAllocations([] {}, [&] {
            const Api api = ResolveApi(load());
            SQLHDBC dbc = nullptr;
            Alloc::StopCounting();
            connect(api, dbc);
            SQLHANDLE handle = nullptr;
            Alloc::StartCounting();
            api.m_allocHandle(kind, dbc, &handle);
        });
        Sweep(positions, false, [&](long in_position) {
            const Api api = ResolveApi(load());
            SQLHDBC dbc = nullptr;
            connect(api, dbc);
            // The first value the loop reuses.
            SQLHDESC first = nullptr;
            if (SQL_SUCCESS != api.m_allocHandle(SQL_HANDLE_DESC, dbc, &first))
                Fail(41, "no descriptor");
            api.m_freeHandle(SQL_HANDLE_DESC, first);
            for (std::intptr_t attempt = 0; attempt < ATTEMPTS; ++attempt)
            {
                SQLHANDLE handle = nullptr;
                Alloc::Arm(in_position, false);
                const SQLRETURN rc = api.m_allocHandle(kind, dbc, &handle);
                Alloc::Lift();
                if (SQL_SUCCEEDED(rc) && (SQL_SUCCESS != api.m_freeHandle(kind, handle)))
                    Fail(42, "a free failed");
            }
            // Past the values freed in the loop, which are reused first, to new ones.
            std::intptr_t highest = 0;
            for (std::intptr_t made = 0; made < BATCH; ++made)
            {
                SQLHDESC desc = nullptr;
                if (SQL_SUCCESS != api.m_allocHandle(SQL_HANDLE_DESC, dbc, &desc))
                    Fail(43, "no descriptor once memory is back");
                highest = std::max(highest, reinterpret_cast<std::intptr_t>(desc));
            }
            const std::intptr_t taken = highest - reinterpret_cast<std::intptr_t>(first);
            if (ATTEMPTS <= taken)
                Fail(44, ("failed allocations kept handle values: " + std::to_string(taken) +
                          " past the first")
                             .c_str());
        });
        if (HasFailure())
            return;
    }
}

}  // namespace
