// The allocation sweep's session: one application's whole session on one environment, with the
// preloaded failing allocator (failing_alloc.cpp) armed at a position, then the same session
// with the failure lifted on that environment and on a new one.
//
//   quarn-alloc-session LIBRARY CONNECTION-STRING POSITION once|on
//
// LIBRARY is a driver manager's library, or the path of the driver itself, called without one
// (then loaded while armed). POSITION 0 only counts the session's allocations. The process
// starts under ja_JP.EUC-JP (found through LOCPATH as the tests compile it): the driver takes
// its narrow set from the locale it starts under.
//
// Prints one line per call, record, value read and note, fields separated by tabs, texts escaped
// so that any text stays on its line (see Escape):
//   call    PHASE STEP FUNCTION RC
//   record  PHASE STEP FUNCTION NUMBER STATE NATIVE TEXT
//   data    PHASE STEP TEXT
//   note    PHASE TEXT
//   allocations COUNTED FAILED     (once the armed phase is over)
//   first-failure LIBRARY          (the library that asked for the first allocation that failed)
//   end
// Phases: armed, retry (after the lift: each handle whose free failed is read and freed again),
// lifted (the armed phase's environment), fresh (a new environment).
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Quarn::Test::LoadInstallerFor;
using Quarn::Test::NamesTheDriver;
using Quarn::Test::OdbcApi;
using Quarn::Test::ResolveOdbcApi;

constexpr const char* START_LOCALE = "ja_JP.EUC-JP";
constexpr const char* SECOND_LOCALE = "C.UTF-8";
// Japanese text and a number, made by the server: the statement itself stays ASCII.
constexpr const char* NARROW_QUERY =
    "SELECT char(26085, 26412, 35486) || n AS t, n FROM numbers WHERE n <= 5 ORDER BY n";
constexpr const char* FAILING_QUERY = "SELECT no_such FROM nowhere";
constexpr const char* GOOD_QUERY = "SELECT n FROM numbers WHERE n = 7";
// Bounds on loops that a faulty answer could make endless.
constexpr int MOST_ROWS = 1000;
constexpr int MOST_PIECES = 200;
constexpr int MOST_RECORDS = 50;

// The allocator's controls; absent (no-ops) when it is not preloaded.
struct Allocator {
    void (*m_arm)(long, int) = nullptr;
    void (*m_lift)() = nullptr;
    long (*m_counted)() = nullptr;
    long (*m_failed)() = nullptr;
    void* (*m_firstFailedCaller)() = nullptr;
    void (*m_aside)(int) = nullptr;

    void Load()
    {
        m_arm = reinterpret_cast<void (*)(long, int)>(dlsym(RTLD_DEFAULT, "quarn_alloc_arm"));
        m_lift = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "quarn_alloc_lift"));
        m_counted = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "quarn_alloc_counted"));
        m_failed = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "quarn_alloc_failed"));
        m_aside = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "quarn_alloc_aside"));
        m_firstFailedCaller = reinterpret_cast<void* (*)()>(
            dlsym(RTLD_DEFAULT, "quarn_alloc_first_failed_caller"));
    }

    // The path of the library that asked for the first failed allocation, or "" when none
    // failed or the place is in no loaded object.
    std::string FirstFailureLibrary() const
    {
        void* caller = m_firstFailedCaller ? m_firstFailedCaller() : nullptr;
        Dl_info info = {};
        if (nullptr == caller || 0 == dladdr(caller, &info) || nullptr == info.dli_fname)
            return std::string();
        return info.dli_fname;
    }

    void Aside(int in_aside) const
    {
        if (m_aside)
            m_aside(in_aside);
    }
};

Allocator s_allocator;

// The program's own work runs aside; only the calls into the library under test are counted.
class Counted {
public:
    Counted() { s_allocator.Aside(0); }
    ~Counted() { s_allocator.Aside(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// Printable ASCII as it is; a backslash, a tab, a line end and every other byte escaped
// (\\, \t, \n, \r, \xHH), so that no text can split or join the report's lines or fields.
std::string Escape(const char* in_text, std::size_t in_length)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < in_length; ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(in_text[i]);
        if ('\\' == byte)
            out += "\\\\";
        else if ('\t' == byte)
            out += "\\t";
        else if ('\n' == byte)
            out += "\\n";
        else if ('\r' == byte)
            out += "\\r";
        else if (byte >= 0x20 && byte < 0x7F)
            out += static_cast<char>(byte);
        else
        {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    return out;
}

std::string Escape(const std::string& in_text)
{
    return Escape(in_text.data(), in_text.size());
}

// Each line leaves at once: a child that dies or hangs keeps what it reported.
void Line(const std::string& in_line)
{
    std::fwrite(in_line.data(), 1, in_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Succeeded(SQLRETURN in_rc)
{
    return SQL_SUCCESS == in_rc || SQL_SUCCESS_WITH_INFO == in_rc;
}

class Session {
public:
    Session(const OdbcApi& in_api, std::string in_connect)
        : m_api(in_api), m_connect(std::move(in_connect))
    {
    }

    // Runs the session on io_env (allocated first when null) and frees its connection; the
    // environment stays for the caller.
    void Run(const char* in_phase, SQLHENV& io_env, bool& io_versionSet)
    {
        m_phase = in_phase;
        m_step = "env";
        if (nullptr == io_env)
        {
            SQLHANDLE env = nullptr;
            if (!Succeeded(Call("SQLAllocHandle(ENV)", SQL_HANDLE_ENV, nullptr, [&] {
                    return m_api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
                })))
                return;
            io_env = env;
            io_versionSet = false;
        }
        if (!io_versionSet)
        {
            if (!Succeeded(Call("SQLSetEnvAttr", SQL_HANDLE_ENV, io_env, [&] {
                    return m_api.m_setEnvAttr(io_env, SQL_ATTR_ODBC_VERSION,
                                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
                })))
                return;
            io_versionSet = true;
        }

        m_step = "connect";
        SQLHANDLE dbc = nullptr;
        if (!Succeeded(Call("SQLAllocHandle(DBC)", SQL_HANDLE_ENV, io_env,
                            [&] { return m_api.m_allocHandle(SQL_HANDLE_DBC, io_env, &dbc); })))
            return;
        std::vector<SQLCHAR> text(m_connect.begin(), m_connect.end());
        text.push_back(0);
        const bool connected = Succeeded(Call("SQLDriverConnect", SQL_HANDLE_DBC, dbc, [&] {
            return m_api.m_driverConnect(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT);
        }));
        if (connected)
            RunConnected(dbc);

        m_step = "free";
        if (connected &&
            !Succeeded(Call("SQLDisconnect", SQL_HANDLE_DBC, dbc,
                            [&] { return m_api.m_disconnect(dbc); })))
            m_unfreed.push_back({SQL_HANDLE_DBC, dbc, true});
        else
            Free(SQL_HANDLE_DBC, dbc, connected);
    }

    // After the lift: each handle whose free (or its connection's disconnect) failed still
    // answers, its record can be read, and it frees.
    void Retry()
    {
        m_phase = "retry";
        m_step = "free";
        std::vector<Handle> unfreed;
        unfreed.swap(m_unfreed);
        for (const Handle& handle : unfreed)
        {
            if (handle.m_connected)
                Call("SQLDisconnect", SQL_HANDLE_DBC, handle.m_handle,
                     [&] { return m_api.m_disconnect(handle.m_handle); });
            Call("SQLFreeHandle", handle.m_type, handle.m_handle,
                 [&] { return m_api.m_freeHandle(handle.m_type, handle.m_handle); });
        }
    }

    // Frees an environment once the caller is done with it.
    void FreeEnvironment(const char* in_phase, SQLHENV in_env)
    {
        m_phase = in_phase;
        m_step = "env";
        if (nullptr != in_env)
            Free(SQL_HANDLE_ENV, in_env, false);
    }

    bool HasUnfreed() const { return !m_unfreed.empty(); }

private:
    struct Handle {
        SQLSMALLINT m_type;
        SQLHANDLE m_handle;
        bool m_connected;
    };

    void RunConnected(SQLHDBC in_dbc)
    {
        m_step = "info";
        for (const SQLUSMALLINT info : {SQL_DBMS_NAME, SQL_DBMS_VER, SQL_IDENTIFIER_QUOTE_CHAR})
        {
            char value[256] = {};
            SQLSMALLINT length = 0;
            if (Succeeded(Call("SQLGetInfo", SQL_HANDLE_DBC, in_dbc, [&] {
                    return m_api.m_getInfo(in_dbc, info, value, sizeof(value), &length);
                })))
                Data(value, std::strlen(value));
        }

        SQLHANDLE stmt = nullptr;
        m_step = "statement";
        if (!Succeeded(Call("SQLAllocHandle(STMT)", SQL_HANDLE_DBC, in_dbc,
                            [&] { return m_api.m_allocHandle(SQL_HANDLE_STMT, in_dbc, &stmt); })))
            return;

        m_step = "tables";
        SQLCHAR table[] = "numbers";
        if (Succeeded(Call("SQLTables", SQL_HANDLE_STMT, stmt, [&] {
                return m_api.m_tables(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
            })))
            ReadRows(stmt, 3, 64);
        Close(stmt);

        m_step = "columns";
        if (Succeeded(Call("SQLColumns", SQL_HANDLE_STMT, stmt, [&] {
                return m_api.m_columns(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
            })))
            ReadRows(stmt, 4, 64);
        Close(stmt);

        // Japanese text in pieces of four bytes, and then in bound arrays of two rows.
        m_step = "eucjp-pieces";
        if (Succeeded(Execute(stmt, NARROW_QUERY)))
            ReadRows(stmt, 1, 5);
        Close(stmt);

        m_step = "eucjp-array";
        if (Succeeded(Execute(stmt, NARROW_QUERY)))
            ReadArrays(stmt);
        Close(stmt);

        // The same text once the application has moved to another locale.
        m_step = "utf8-pieces";
        if (nullptr == std::setlocale(LC_ALL, SECOND_LOCALE))
            Note(std::string("no locale ") + SECOND_LOCALE);
        if (Succeeded(Execute(stmt, NARROW_QUERY)))
            ReadRows(stmt, 1, 5);
        Close(stmt);
        std::setlocale(LC_ALL, START_LOCALE);

        // A query that fails, every record of it read as an application reads them, and then
        // a good query on the same statement.
        m_step = "failing";
        if (SQL_ERROR == Execute(stmt, FAILING_QUERY))
        {
            for (SQLSMALLINT number = 1; number <= MOST_RECORDS; ++number)
            {
                SQLCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLCHAR message[1024] = {};
                SQLSMALLINT length = 0;
                const SQLRETURN rc = Call("SQLGetDiagRec", 0, nullptr, [&] {
                    return m_api.m_getDiagRec(SQL_HANDLE_STMT, stmt, number, state, &native,
                                              message, sizeof(message), &length);
                });
                if (!Succeeded(rc))
                    break;
                const char* stateText = reinterpret_cast<char*>(state);
                const char* text = reinterpret_cast<char*>(message);
                Data(std::to_string(number) + " " + stateText + " " + std::to_string(native) +
                     " " + std::string(text, std::strlen(text)));
            }
        }
        m_step = "good";
        Close(stmt);
        if (Succeeded(Execute(stmt, GOOD_QUERY)))
            ReadRows(stmt, 1, 64);
        Close(stmt);

        m_step = "free";
        Free(SQL_HANDLE_STMT, stmt, false);
    }

    SQLRETURN Execute(SQLHSTMT in_stmt, const char* in_sql)
    {
        std::vector<SQLCHAR> sql(in_sql, in_sql + std::strlen(in_sql) + 1);
        return Call("SQLExecDirect", SQL_HANDLE_STMT, in_stmt,
                    [&] { return m_api.m_execDirect(in_stmt, sql.data(), SQL_NTS); });
    }

    void Close(SQLHSTMT in_stmt)
    {
        Call("SQLFreeStmt(CLOSE)", SQL_HANDLE_STMT, in_stmt,
             [&] { return m_api.m_freeStmt(in_stmt, SQL_CLOSE); });
    }

    // Each row's column in_column as narrow text, read in pieces that hold in_size - 1 bytes.
    void ReadRows(SQLHSTMT in_stmt, SQLUSMALLINT in_column, SQLLEN in_size)
    {
        for (int row = 0; row < MOST_ROWS; ++row)
        {
            const SQLRETURN fetched =
                Call("SQLFetch", SQL_HANDLE_STMT, in_stmt, [&] { return m_api.m_fetch(in_stmt); });
            if (!Succeeded(fetched))
                return;
            std::string value;
            bool whole = false;
            for (int piece = 0; piece < MOST_PIECES && !whole; ++piece)
            {
                char buffer[64] = {};
                SQLLEN indicator = 0;
                const SQLRETURN rc = Call("SQLGetData", SQL_HANDLE_STMT, in_stmt, [&] {
                    return m_api.m_getData(in_stmt, in_column, SQL_C_CHAR, buffer, in_size,
                                           &indicator);
                });
                if (SQL_SUCCESS == rc)
                {
                    value += (SQL_NULL_DATA == indicator) ? std::string("<null>")
                                                           : std::string(buffer);
                    whole = true;
                }
                else if (SQL_SUCCESS_WITH_INFO == rc)
                    value += buffer;
                else
                    return;
            }
            if (!whole)
            {
                Note("a value that never ended");
                return;
            }
            Data(value.data(), value.size());
        }
        Note("rows that never ended");
    }

    // Rows in bound arrays of two: the text and the number, both as narrow text.
    void ReadArrays(SQLHSTMT in_stmt)
    {
        constexpr SQLULEN ROWS = 2;
        constexpr SQLLEN SIZE = 32;
        char texts[ROWS][SIZE] = {};
        char numbers[ROWS][SIZE] = {};
        SQLLEN textLengths[ROWS] = {};
        SQLLEN numberLengths[ROWS] = {};
        SQLULEN fetched = 0;
        if (!Succeeded(Call("SQLSetStmtAttr(ROW_ARRAY_SIZE)", SQL_HANDLE_STMT, in_stmt, [&] {
                return m_api.m_setStmtAttr(in_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                           reinterpret_cast<SQLPOINTER>(ROWS), 0);
            })) ||
            !Succeeded(Call("SQLSetStmtAttr(ROWS_FETCHED_PTR)", SQL_HANDLE_STMT, in_stmt, [&] {
                return m_api.m_setStmtAttr(in_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            })) ||
            !Succeeded(Call("SQLBindCol", SQL_HANDLE_STMT, in_stmt, [&] {
                return m_api.m_bindCol(in_stmt, 1, SQL_C_CHAR, texts, SIZE, textLengths);
            })) ||
            !Succeeded(Call("SQLBindCol", SQL_HANDLE_STMT, in_stmt, [&] {
                return m_api.m_bindCol(in_stmt, 2, SQL_C_CHAR, numbers, SIZE, numberLengths);
            })))
        {
            Unbind(in_stmt);
            return;
        }
        int rowsets = 0;
        for (; rowsets < MOST_ROWS; ++rowsets)
        {
            const SQLRETURN rc =
                Call("SQLFetch", SQL_HANDLE_STMT, in_stmt, [&] { return m_api.m_fetch(in_stmt); });
            if (!Succeeded(rc))
                break;
            for (SQLULEN row = 0; row < fetched && row < ROWS; ++row)
                Data(std::string(texts[row]) + " " + std::string(numbers[row]));
        }
        if (MOST_ROWS == rowsets)
            Note("rowsets that never ended");
        Unbind(in_stmt);
    }

    // Back to single rows with nothing bound: the driver's state, set aside from the count
    // when the arrays were never set.
    void Unbind(SQLHSTMT in_stmt)
    {
        Call("SQLFreeStmt(UNBIND)", SQL_HANDLE_STMT, in_stmt,
             [&] { return m_api.m_freeStmt(in_stmt, SQL_UNBIND); });
        Call("SQLSetStmtAttr(ROW_ARRAY_SIZE)", SQL_HANDLE_STMT, in_stmt, [&] {
            return m_api.m_setStmtAttr(in_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                       reinterpret_cast<SQLPOINTER>(1), 0);
        });
        Call("SQLSetStmtAttr(ROWS_FETCHED_PTR)", SQL_HANDLE_STMT, in_stmt, [&] {
            return m_api.m_setStmtAttr(in_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        });
    }

    // Frees a handle; one whose free failed is kept for Retry.
    void Free(SQLSMALLINT in_type, SQLHANDLE in_handle, bool in_connected)
    {
        if (!Succeeded(Call("SQLFreeHandle", in_type, in_handle,
                            [&] { return m_api.m_freeHandle(in_type, in_handle); })))
            m_unfreed.push_back({in_type, in_handle, in_connected && SQL_HANDLE_DBC == in_type});
    }

    // Runs a call counted and reports its outcome, and then, aside, the records of in_handle
    // (of type in_type; none when in_type is 0) when it did not simply succeed.
    template <typename Function>
    SQLRETURN Call(const char* in_function, SQLSMALLINT in_type, SQLHANDLE in_handle,
                   Function in_call)
    {
        SQLRETURN rc;
        {
            Counted counted;
            rc = in_call();
        }
        Line("call\t" + Prefix() + in_function + "\t" + std::to_string(rc));
        if (SQL_SUCCESS != rc && SQL_NO_DATA != rc && 0 != in_type && nullptr != in_handle)
            Records(in_function, in_type, in_handle);
        return rc;
    }

    void Records(const char* in_function, SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        for (SQLSMALLINT number = 1; number <= MOST_RECORDS; ++number)
        {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLCHAR message[4096] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN rc = m_api.m_getDiagRec(in_type, in_handle, number, state, &native,
                                                    message, sizeof(message), &length);
            if (SQL_NO_DATA == rc)
                return;
            if (!Succeeded(rc))
            {
                // A record that cannot be read is reported as such: the checker decides.
                Line("record\t" + Prefix() + in_function + "\t" + std::to_string(number) +
                     "\t?\t" + std::to_string(rc) + "\t");
                return;
            }
            const char* text = reinterpret_cast<char*>(message);
            Line("record\t" + Prefix() + in_function + "\t" + std::to_string(number) + "\t" +
                 Escape(reinterpret_cast<char*>(state), std::strlen(reinterpret_cast<char*>(state))) +
                 "\t" + std::to_string(native) + "\t" + Escape(text, std::strlen(text)));
        }
    }

    void Data(const char* in_text, std::size_t in_length)
    {
        Line("data\t" + Prefix() + Escape(in_text, in_length));
    }

    void Data(const std::string& in_text) { Data(in_text.data(), in_text.size()); }

    void Note(const std::string& in_text)
    {
        Line("note\t" + m_phase + "\t" + Escape(in_text));
    }

    std::string Prefix() const { return m_phase + "\t" + m_step + "\t"; }

    const OdbcApi& m_api;
    const std::string m_connect;
    std::string m_phase;
    std::string m_step;
    std::vector<Handle> m_unfreed;
};

int Usage()
{
    std::fprintf(stderr, "usage: quarn-alloc-session LIBRARY CONNECTION-STRING POSITION once|on\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (5 != argc)
        return Usage();
    const char* libraryName = argv[1];
    const std::string connect = argv[2];
    const long position = std::strtol(argv[3], nullptr, 10);
    const bool fromThenOn = 0 == std::strcmp(argv[4], "on");
    if (!fromThenOn && 0 != std::strcmp(argv[4], "once"))
        return Usage();

    s_allocator.Load();
    // Everything the program does is aside but the calls it makes into the library.
    s_allocator.Aside(1);
    if (nullptr == std::setlocale(LC_ALL, START_LOCALE))
    {
        std::fprintf(stderr, "no locale %s: set LOCPATH\n", START_LOCALE);
        return 2;
    }
    // The driver itself loads while armed, a driver manager before.
    const bool direct = NamesTheDriver(libraryName);
    LoadInstallerFor(libraryName);
    void* library = direct ? nullptr : dlopen(libraryName, RTLD_NOW);
    if (!direct && nullptr == library)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryName, dlerror());
        return 2;
    }

    if (s_allocator.m_arm)
        s_allocator.m_arm(position, fromThenOn ? 1 : 0);
    OdbcApi api = {};
    if (direct)
    {
        {
            Counted counted;
            library = dlopen(libraryName, RTLD_NOW);
        }
        if (nullptr == library)
        {
            const char* error = dlerror();
            Line(std::string("call\tarmed\tload\tdlopen\t-1"));
            Line("note\tarmed\t" + Escape(error ? std::string(error) : std::string()));
        }
    }
    Session session(api, connect);
    SQLHENV armedEnv = nullptr;
    bool armedVersionSet = false;
    if (nullptr != library && ResolveOdbcApi(library, api))
        session.Run("armed", armedEnv, armedVersionSet);
    if (s_allocator.m_lift)
        s_allocator.m_lift();
    Line("allocations\t" + std::to_string(s_allocator.m_counted ? s_allocator.m_counted() : 0) +
         "\t" + std::to_string(s_allocator.m_failed ? s_allocator.m_failed() : 0));
    Line("first-failure\t" + Escape(s_allocator.FirstFailureLibrary()));

    if (nullptr == library)
    {
        library = dlopen(libraryName, RTLD_NOW);
        Line(std::string("call\tlifted\tload\tdlopen\t") + (library ? "0" : "-1"));
    }
    if (nullptr == library || !ResolveOdbcApi(library, api))
    {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryName, dlerror());
        return 2;
    }
    session.Retry();
    session.Run("lifted", armedEnv, armedVersionSet);
    session.FreeEnvironment("lifted", armedEnv);
    SQLHENV freshEnv = nullptr;
    bool freshVersionSet = false;
    session.Run("fresh", freshEnv, freshVersionSet);
    session.FreeEnvironment("fresh", freshEnv);
    // A free that failed after the lift is reported above; its handle is freed once more.
    if (session.HasUnfreed())
        session.Retry();
    Line("end");
    return 0;
}
