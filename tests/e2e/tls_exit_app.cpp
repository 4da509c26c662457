// Applications that use the TLS library themselves, or connect with TLS, and have an exit handler
// that the library's own clean-up may run before:
//
//   quarn-tls-exit-app digest LIBRARY CONNECTION-STRING
//     The handler, registered before the driver is loaded, makes the process's first use of the
//     library: a SHA-256 digest. Main connects without TLS and runs a query.
//   quarn-tls-exit-app own-init LIBRARY CONNECTION-STRING CONFIG-FILE [TLS-CONNECTION-STRING]
//     The handler is registered first; main loads the driver and connects, then sets the library
//     up itself with CONFIG-FILE and without its clean-up at exit, then (when given) connects
//     with TLS. The handler takes a digest and asks whether the configured provider is there.
//   quarn-tls-exit-app tls-at-exit LIBRARY CONNECTION-STRING TLS-CONNECTION-STRING
//     The handler is registered once connected without TLS; main then makes the process's first
//     TLS connection. At exit the handler queries on both connections, connects with TLS and
//     without, and frees everything.
//   quarn-tls-exit-app cleanup LIBRARY CONNECTION-STRING TLS-CONNECTION-STRING
//     Main connects with TLS and without, cleans the TLS library up itself (OPENSSL_cleanup),
//     then queries on both connections and connects with TLS and without again.
//   quarn-tls-exit-app connect LIBRARY TLS-CONNECTION-STRING
//     Main connects with TLS twice, running the query on each connection.
//   quarn-tls-exit-app trust-at-exit LIBRARY CONNECTION-STRING TLS-CONNECTION-STRING
//                                     TRUST-FILE PAUSE STATUS
//     Main connects without TLS; a thread then makes the process's first TLS connect, whose
//     TLS-CONNECTION-STRING trusts TRUST-FILE, and main calls exit(STATUS) PAUSE microseconds
//     after the driver has read that file through, while the connect goes on setting its trust
//     up. The thread reports its connect (phase thread) if it returns before the process ends.
//
// LIBRARY is a driver manager's library, or the path of the driver itself. Prints one line per
// outcome, fields separated by tabs:
//   call    PHASE STEP RC
//   record  PHASE STEP STATE NATIVE TEXT
//   data    PHASE STEP TEXT
//   end     PHASE
// Phases: main, exit, thread.
#include "exit_lines.h"
#include "odbc_api.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Quarn::Test::LoadOdbcApi;
using Quarn::Test::OdbcApi;

constexpr const char* QUERY = "SELECT n, label FROM numbers WHERE n <= 2 ORDER BY n";
constexpr int MOST_ROWS = 20;
// Far above the time a thread takes to begin a connect and read its trusted certificates.
constexpr int MOST_WAIT_MS = 60000;
// How long the exit waits for the thread's report of its connect; a connect that waits on the
// network for the silent server answers far later, and goes unreported.
constexpr auto MOST_REPORT_WAIT = std::chrono::seconds(3);

OdbcApi s_api;
bool s_isLoaded = false;
// Set once the thread of trust-at-exit has reported its connect.
std::atomic<bool> s_isReported(false);
std::string s_library;
std::string s_connect;
std::string s_tlsConnect;
std::string s_phase = "main";
SQLHENV s_env = nullptr;
SQLHDBC s_plain = nullptr;
SQLHDBC s_tls = nullptr;

using QuarnExitTest::Field;
using QuarnExitTest::Line;

void Data(const char* in_step, const std::string& in_text)
{
    Line("data\t" + s_phase + "\t" + in_step + "\t" + Field(in_text.c_str()));
}

// A call's outcome and its records under in_phase: a text that no exit destroys, for a thread
// that reports while the process exits.
SQLRETURN ReportIn(const char* in_phase, const char* in_step, SQLRETURN in_rc,
                   SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    const std::string phase = in_phase;
    Line("call\t" + phase + "\t" + in_step + "\t" + std::to_string(in_rc));
    if (SQL_SUCCESS == in_rc || SQL_NO_DATA == in_rc || nullptr == in_handle)
        return in_rc;
    for (SQLSMALLINT number = 1; number <= 5; ++number)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(s_api.m_getDiagRec(in_type, in_handle, number, state, &native, text,
                                              sizeof(text), &length)))
            break;
        Line("record\t" + phase + "\t" + in_step + "\t" + reinterpret_cast<char*>(state) +
             "\t" + std::to_string(native) + "\t" + Field(reinterpret_cast<char*>(text)));
    }
    return in_rc;
}

SQLRETURN Report(const char* in_step, SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    return ReportIn(s_phase.c_str(), in_step, in_rc, in_type, in_handle);
}

bool Load()
{
    if (!LoadOdbcApi(s_library.c_str(), s_api))
    {
        std::fprintf(stderr, "cannot use %s\n", s_library.c_str());
        return false;
    }
    s_isLoaded = true;
    return true;
}

SQLHENV NewEnvironment(const char* in_step)
{
    SQLHENV env = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_ENV, nullptr, &env),
                              SQL_HANDLE_ENV, nullptr)))
        return nullptr;
    s_api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
}

// A connection by in_connect on s_env, or null (the records say why).
SQLHDBC Connect(const char* in_step, const std::string& in_connect)
{
    SQLHDBC dbc = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_DBC, s_env, &dbc),
                              SQL_HANDLE_ENV, s_env)))
        return nullptr;
    std::string text = in_connect;
    if (!SQL_SUCCEEDED(Report(in_step,
                              s_api.m_driverConnect(dbc, nullptr,
                                                    reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS,
                                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                              SQL_HANDLE_DBC, dbc)))
    {
        s_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
        return nullptr;
    }
    return dbc;
}

// Runs QUERY on in_dbc and reports each row as "n label".
void Query(const char* in_step, SQLHDBC in_dbc)
{
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_STMT, in_dbc, &stmt),
                              SQL_HANDLE_DBC, in_dbc)))
        return;
    std::string sql = QUERY;
    if (SQL_SUCCEEDED(Report(in_step,
                             s_api.m_execDirect(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS),
                             SQL_HANDLE_STMT, stmt)))
    {
        for (int row = 0; row < MOST_ROWS && SQL_SUCCEEDED(s_api.m_fetch(stmt)); ++row)
        {
            char n[64] = {};
            char label[256] = {};
            SQLLEN length = 0;
            s_api.m_getData(stmt, 1, SQL_C_CHAR, n, sizeof(n), &length);
            s_api.m_getData(stmt, 2, SQL_C_CHAR, label, sizeof(label), &length);
            Data(in_step, std::string(n) + " " + label);
        }
    }
    s_api.m_freeHandle(SQL_HANDLE_STMT, stmt);
}

void Digest(const char* in_step, const char* in_name)
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, in_name, nullptr);
    if (nullptr == md || 1 != EVP_Digest("abc", 3, digest, &length, md, nullptr))
    {
        Data(in_step, "failed");
        EVP_MD_free(md);
        return;
    }
    EVP_MD_free(md);
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
    {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    Data(in_step, text);
}

void DigestAtExit()
{
    s_phase = "exit";
    Digest("sha256", "SHA256");
    Line("end\texit");
}

void OwnInitAtExit()
{
    s_phase = "exit";
    Digest("sha256", "SHA256");
    Data("legacy", std::to_string(OSSL_PROVIDER_available(nullptr, "legacy")));
    Line("end\texit");
}

// Queries on both connections, connects with TLS and without, and frees everything.
void UseBothConnectionsAndFree()
{
    Query("plain-query", s_plain);
    Query("tls-query", s_tls);
    SQLHDBC tls = Connect("tls-connect", s_tlsConnect);
    if (nullptr != tls)
    {
        Query("tls-connect", tls);
        s_api.m_disconnect(tls);
        s_api.m_freeHandle(SQL_HANDLE_DBC, tls);
    }
    SQLHDBC plain = Connect("plain-connect", s_connect);
    if (nullptr != plain)
    {
        Query("plain-connect", plain);
        s_api.m_disconnect(plain);
        s_api.m_freeHandle(SQL_HANDLE_DBC, plain);
    }
    for (SQLHDBC dbc : {s_plain, s_tls})
    {
        Report("free", s_api.m_disconnect(dbc), SQL_HANDLE_DBC, dbc);
        Report("free", s_api.m_freeHandle(SQL_HANDLE_DBC, dbc), SQL_HANDLE_DBC, nullptr);
    }
    Report("free", s_api.m_freeHandle(SQL_HANDLE_ENV, s_env), SQL_HANDLE_ENV, nullptr);
}

void TlsAtExit()
{
    s_phase = "exit";
    UseBothConnectionsAndFree();
    Line("end\texit");
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: quarn-tls-exit-app digest LIBRARY CONNECTION-STRING\n"
                 "       quarn-tls-exit-app own-init LIBRARY CONNECTION-STRING CONFIG-FILE "
                 "[TLS-CONNECTION-STRING]\n"
                 "       quarn-tls-exit-app tls-at-exit LIBRARY CONNECTION-STRING "
                 "TLS-CONNECTION-STRING\n"
                 "       quarn-tls-exit-app cleanup LIBRARY CONNECTION-STRING "
                 "TLS-CONNECTION-STRING\n"
                 "       quarn-tls-exit-app connect LIBRARY TLS-CONNECTION-STRING\n"
                 "       quarn-tls-exit-app trust-at-exit LIBRARY CONNECTION-STRING "
                 "TLS-CONNECTION-STRING TRUST-FILE PAUSE STATUS\n");
    return 2;
}

// Loads the driver, connects without TLS and queries; false when that failed.
bool ConnectPlain()
{
    if (!s_isLoaded && !Load())
        return false;
    s_env = NewEnvironment("setup");
    if (nullptr == s_env)
        return false;
    s_plain = Connect("setup", s_connect);
    if (nullptr == s_plain)
        return false;
    Query("plain-query", s_plain);
    return true;
}

int EndMain()
{
    Line("end\tmain");
    return 0;
}

// Connects with TLS into s_tls and queries on it.
int ConnectTlsAndEndMain()
{
    s_tls = Connect("tls-connect", s_tlsConnect);
    if (nullptr == s_tls)
        return 2;
    Query("tls-query", s_tls);
    return EndMain();
}

int RunDigest()
{
    if (0 != std::atexit(DigestAtExit) || !ConnectPlain())
        return 2;
    return EndMain();
}

int RunOwnInit(const char* in_config)
{
    if (0 != std::atexit(OwnInitAtExit) || !ConnectPlain())
        return 2;
    OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
    if (nullptr == settings || 1 != OPENSSL_INIT_set_config_filename(settings, in_config))
        return 2;
    const int initialised =
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_CONFIG, settings);
    OPENSSL_INIT_free(settings);
    Data("init", std::to_string(initialised));
    Data("legacy", std::to_string(OSSL_PROVIDER_available(nullptr, "legacy")));
    return s_tlsConnect.empty() ? EndMain() : ConnectTlsAndEndMain();
}

int RunTlsAtExit()
{
    // After the driver's first environment: a handler registered before it runs after the
    // driver's own exit hook, which refuses every later call.
    if (!ConnectPlain() || 0 != std::atexit(TlsAtExit))
        return 2;
    return ConnectTlsAndEndMain();
}

int RunCleanup()
{
    if (!ConnectPlain())
        return 2;
    s_tls = Connect("tls-connect", s_tlsConnect);
    if (nullptr == s_tls)
        return 2;
    Query("tls-query", s_tls);
    OPENSSL_cleanup();
    s_phase = "cleaned";
    UseBothConnectionsAndFree();
    return EndMain();
}

int RunConnect()
{
    if (!Load())
        return 2;
    s_env = NewEnvironment("setup");
    if (nullptr == s_env)
        return 2;
    for (const char* step : {"first", "second"})
    {
        SQLHDBC dbc = Connect(step, s_tlsConnect);
        if (nullptr == dbc)
            continue;
        Query(step, dbc);
        s_api.m_disconnect(dbc);
        s_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
    }
    s_api.m_freeHandle(SQL_HANDLE_ENV, s_env);
    return EndMain();
}

// The connect of trust-at-exit; in_connect is never freed, since the process may end meanwhile.
void ConnectWhileExiting(SQLHDBC in_dbc, char* in_connect)
{
    ReportIn("thread", "connect",
             s_api.m_driverConnect(in_dbc, nullptr, reinterpret_cast<SQLCHAR*>(in_connect),
                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
             SQL_HANDLE_DBC, in_dbc);
    Line("end\tthread");
    s_isReported = true;
    // The thread stays to the process's end: a thread that used the TLS library and ends while
    // the exit cleans the library up runs the library's own clean-up of its state against what
    // the exit is freeing, whatever the driver did, and the test judges the driver's answer.
    for (;;)
        pause();
}

// Registered after the driver's exit hook and before the TLS library sets itself up, so run
// after the library's clean-up and before the driver's own end: the thread's connect, which that
// clean-up answered, has the time to say so while the driver still answers.
void AwaitTheReport()
{
    const auto giveUp = std::chrono::steady_clock::now() + MOST_REPORT_WAIT;
    while (!s_isReported && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int RunTrustAtExit(const char* in_trustFile, const char* in_pause, const char* in_status)
{
    // The connection without TLS stays open: a driver manager loads the driver, which registers
    // its exit hook, at the first connect, and keeps it loaded while a connection is.
    SQLHDBC dbc = nullptr;
    if (!ConnectPlain() || 0 != std::atexit(AwaitTheReport) ||
        !SQL_SUCCEEDED(Report("setup", s_api.m_allocHandle(SQL_HANDLE_DBC, s_env, &dbc),
                              SQL_HANDLE_ENV, s_env)))
        return 2;
    // The driver's closing of the file it read: from then on the connect works on what it read.
    const int events = inotify_init1(IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, in_trustFile, IN_CLOSE_NOWRITE) < 0)
        return 2;
    char* connect = strdup(s_tlsConnect.c_str());
    if (nullptr == connect)
        return 2;
    std::thread(ConnectWhileExiting, dbc, connect).detach();
    pollfd closed = {events, POLLIN, 0};
    if (1 != poll(&closed, 1, MOST_WAIT_MS))
    {
        Line("data\tmain\tread\tnever");
        return 2;
    }
    usleep(static_cast<useconds_t>(std::strtoul(in_pause, nullptr, 10)));
    std::exit(std::atoi(in_status));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const std::string mode = argv[1];
    s_library = argv[2];
    s_connect = argv[3];
    if ("digest" == mode && 4 == argc)
        return RunDigest();
    if ("own-init" == mode && (5 == argc || 6 == argc))
    {
        s_tlsConnect = (6 == argc) ? argv[5] : "";
        return RunOwnInit(argv[4]);
    }
    if ("tls-at-exit" == mode && 5 == argc)
    {
        s_tlsConnect = argv[4];
        return RunTlsAtExit();
    }
    if ("cleanup" == mode && 5 == argc)
    {
        s_tlsConnect = argv[4];
        return RunCleanup();
    }
    if ("connect" == mode && 4 == argc)
    {
        s_tlsConnect = argv[3];
        return RunConnect();
    }
    if ("trust-at-exit" == mode && 8 == argc)
    {
        s_tlsConnect = argv[4];
        return RunTrustAtExit(argv[5], argv[6], argv[7]);
    }
    return Usage();
}
