// An application that closes its database at process exit: once connected it registers an exit
// handler, or makes a static object whose destructor closes the database, runs a table of calls
// in main, and then the same calls again at exit, where it then frees everything and runs a
// whole session on a new environment.
//
//   quarn-exit-calls LIBRARY CONNECTION-STRING WHEN [NEW-CONNECTION-STRING]
//
// WHEN is atexit or destructor: main makes its statements, then the handler, then runs the table.
// With early-atexit or early-destructor the handler comes right after the connect, as most
// applications register their clean-up: the process's first statement comes after it.
//
// LIBRARY is a driver manager's library, or the path of the driver itself, called without one.
// The new connections of the table and of the new environment connect by NEW-CONNECTION-STRING
// when it is given (say one with TLS, where the held connection has none).
// Prints one line per outcome, fields separated by tabs (texts have no tabs or line ends):
//   call    PHASE STEP RC
//   record  PHASE STEP STATE NATIVE TEXT
//   data    PHASE STEP TEXT
//   end     PHASE
// Phases: main, exit. The exit phase ends with the steps "free" and "fresh-environment".
#include "exit_lines.h"
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Quarn::Test::FindOdbcFunction;
using Quarn::Test::LoadInstallerFor;
using Quarn::Test::OdbcApi;
using Quarn::Test::ResolveOdbcApi;

// Column 2 does not fit SQL_C_LONG (22003).
constexpr const char* HELD_QUERY = "SELECT n, 1.5e300 AS big FROM numbers WHERE n = 7";
constexpr const char* SESSION_QUERY = "SELECT n, label FROM numbers WHERE n <= 3 ORDER BY n";
constexpr const char* TABLE = "numbers";
// Infinite doubles, read as text of both widths.
constexpr const char* INFINITY_QUERY = "SELECT 1e999 AS pos, -1e999 AS neg";
// Bounds on loops that a faulty answer could make endless.
constexpr int MOST_ROWS = 200;
constexpr int MOST_RECORDS = 20;

// The functions beyond OdbcApi's.
struct MoreApi {
    SQLRETURN (*m_getTypeInfo)(SQLHSTMT, SQLSMALLINT) = nullptr;
    SQLRETURN (*m_colAttribute)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                SQLSMALLINT*, SQLLEN*) = nullptr;
};

OdbcApi s_api;
MoreApi s_more;
std::string s_connect;
std::string s_newConnect;
std::string s_phase;

// What main keeps for the exit phase: the environment, the connection and two statements made
// before the exit handler, one of them on a fetched row.
SQLHENV s_env = nullptr;
SQLHDBC s_dbc = nullptr;
SQLHSTMT s_held = nullptr;
SQLHSTMT s_catalog = nullptr;

using QuarnExitTest::Field;
using QuarnExitTest::Line;

void Records(const char* in_step, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    for (SQLSMALLINT number = 1; number <= MOST_RECORDS; ++number)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = s_api.m_getDiagRec(in_type, in_handle, number, state, &native, text,
                                                sizeof(text), &length);
        if (!SQL_SUCCEEDED(rc))
            return;
        Line("record\t" + s_phase + "\t" + in_step + "\t" + reinterpret_cast<char*>(state) + "\t" +
             std::to_string(native) + "\t" + Field(reinterpret_cast<char*>(text)));
    }
}

// Reports a call's return code and, unless it simply succeeded, the records of in_handle.
SQLRETURN Report(const char* in_step, SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    Line("call\t" + s_phase + "\t" + in_step + "\t" + std::to_string(in_rc));
    if (SQL_SUCCESS != in_rc && SQL_NO_DATA != in_rc && nullptr != in_handle)
        Records(in_step, in_type, in_handle);
    return in_rc;
}

void Data(const char* in_step, const std::string& in_text)
{
    Line("data\t" + s_phase + "\t" + in_step + "\t" + Field(in_text.c_str()));
}

// Column in_column of the fetched row as wide text, turned to ASCII ('?' for any other unit): a
// wide character has two bytes under unixODBC and four under iODBC, and the texts read here are
// ASCII, so a zero second unit of two bytes means four-byte units.
std::string WideText(const char* in_step, SQLHSTMT in_stmt, SQLUSMALLINT in_column)
{
    unsigned char value[512] = {};
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        s_api.m_getData(in_stmt, in_column, SQL_C_WCHAR, value, sizeof(value) - 8, &indicator);
    if (!SQL_SUCCEEDED(rc))
    {
        Report(in_step, rc, SQL_HANDLE_STMT, in_stmt);
        return "<failed>";
    }
    if (SQL_NULL_DATA == indicator)
        return "<null>";
    const std::size_t width = (0 == value[2] && 0 == value[3]) ? 4 : 2;
    std::string out;
    for (std::size_t at = 0; at + width <= static_cast<std::size_t>(indicator); at += width)
    {
        unsigned long unit = 0;
        for (std::size_t byte = 0; byte < width; ++byte)
            unit |= static_cast<unsigned long>(value[at + byte]) << (8 * byte);
        out += (0 < unit && unit < 128) ? static_cast<char>(unit) : '?';
    }
    return out;
}

SQLRETURN Execute(const char* in_step, SQLHSTMT in_stmt, const char* in_sql)
{
    std::string sql(in_sql);
    return Report(in_step,
                  s_api.m_execDirect(in_stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS),
                  SQL_HANDLE_STMT, in_stmt);
}

// Column in_column of one fetched row as text, or "<null>".
std::string Text(const char* in_step, SQLHSTMT in_stmt, SQLUSMALLINT in_column)
{
    char value[256] = {};
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        s_api.m_getData(in_stmt, in_column, SQL_C_CHAR, value, sizeof(value), &indicator);
    if (!SQL_SUCCEEDED(rc))
    {
        Report(in_step, rc, SQL_HANDLE_STMT, in_stmt);
        return "<failed>";
    }
    return SQL_NULL_DATA == indicator ? "<null>" : value;
}

// Every row of a result, the given columns of each as one line, then the cursor closed.
void Rows(const char* in_step, SQLHSTMT in_stmt, std::initializer_list<SQLUSMALLINT> in_columns)
{
    int rows = 0;
    for (; rows < MOST_ROWS; ++rows)
    {
        const SQLRETURN rc = s_api.m_fetch(in_stmt);
        if (SQL_NO_DATA == rc)
            break;
        if (!SQL_SUCCEEDED(rc))
        {
            Report(in_step, rc, SQL_HANDLE_STMT, in_stmt);
            break;
        }
        std::string row;
        for (const SQLUSMALLINT column : in_columns)
            row += (row.empty() ? "" : " ") + Text(in_step, in_stmt, column);
        Data(in_step, row);
    }
    Data(in_step, std::to_string(rows) + " rows");
    s_api.m_freeStmt(in_stmt, SQL_CLOSE);
}

// A statement on in_dbc that runs the session's query; freed after.
void NewStatement(const char* in_step, SQLHDBC in_dbc)
{
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_STMT, in_dbc, &stmt),
                              SQL_HANDLE_DBC, in_dbc)))
        return;
    if (SQL_SUCCEEDED(Execute(in_step, stmt, SESSION_QUERY)))
        Rows(in_step, stmt, {1, 2});
    Report(in_step, s_api.m_freeHandle(SQL_HANDLE_STMT, stmt), SQL_HANDLE_STMT, nullptr);
}

// A new connection on in_env: connect, a statement, disconnect, free.
void NewConnection(const char* in_step, SQLHENV in_env)
{
    SQLHDBC dbc = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_DBC, in_env, &dbc),
                              SQL_HANDLE_ENV, in_env)))
        return;
    std::string text = s_newConnect;
    const SQLRETURN connected =
        s_api.m_driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS,
                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(Report(in_step, connected, SQL_HANDLE_DBC, dbc)))
    {
        NewStatement(in_step, dbc);
        Report(in_step, s_api.m_disconnect(dbc), SQL_HANDLE_DBC, dbc);
    }
    Report(in_step, s_api.m_freeHandle(SQL_HANDLE_DBC, dbc), SQL_HANDLE_DBC, nullptr);
}

SQLHENV NewEnvironment(const char* in_step)
{
    SQLHENV env = nullptr;
    if (!SQL_SUCCEEDED(Report(in_step, s_api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env),
                              SQL_HANDLE_ENV, nullptr)))
        return nullptr;
    Report(in_step,
           s_api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
           SQL_HANDLE_ENV, env);
    return env;
}

// The held statement on its fetched row, for the next phase.
bool PrepareHeld()
{
    s_api.m_freeStmt(s_held, SQL_CLOSE);
    return SQL_SUCCEEDED(Execute("held", s_held, HELD_QUERY)) &&
           SQL_SUCCEEDED(Report("held", s_api.m_fetch(s_held), SQL_HANDLE_STMT, s_held));
}

// Infinite values as narrow and as wide text, on a statement of their own.
void Infinities()
{
    const char* step = "infinity";
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(Report(step, s_api.m_allocHandle(SQL_HANDLE_STMT, s_dbc, &stmt),
                              SQL_HANDLE_DBC, s_dbc)))
        return;
    if (SQL_SUCCEEDED(Execute(step, stmt, INFINITY_QUERY)) &&
        SQL_SUCCEEDED(Report(step, s_api.m_fetch(stmt), SQL_HANDLE_STMT, stmt)))
    {
        // Wide first: in the order that failed, the first conversion of the process.
        Data(step, "wide " + WideText(step, stmt, 1) + " " + WideText(step, stmt, 2));
        Data(step, "narrow " + Text(step, stmt, 1) + " " + Text(step, stmt, 2));
    }
    Report(step, s_api.m_freeHandle(SQL_HANDLE_STMT, stmt), SQL_HANDLE_STMT, nullptr);
}

// The table of calls, the same in both phases.
void Calls()
{
    Infinities();

    // A value out of range, whose message comes from the catalogue, then one that converts.
    SQLINTEGER number = 0;
    SQLLEN indicator = 0;
    Report("message",
           s_api.m_getData(s_held, 2, SQL_C_LONG, &number, sizeof(number), &indicator),
           SQL_HANDLE_STMT, s_held);
    Data("message", Text("message", s_held, 1));

    for (const SQLUSMALLINT column : {1, 2})
    {
        char name[128] = {};
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(Report("type-name",
                                 s_more.m_colAttribute(s_held, column, SQL_DESC_TYPE_NAME, name,
                                                       sizeof(name), &length, nullptr),
                                 SQL_HANDLE_STMT, s_held)))
            Data("type-name", name);
    }

    if (SQL_SUCCEEDED(Report("type-info", s_more.m_getTypeInfo(s_catalog, SQL_ALL_TYPES),
                             SQL_HANDLE_STMT, s_catalog)))
        Rows("type-info", s_catalog, {1, 2});

    std::string table(TABLE);
    SQLCHAR* tableName = reinterpret_cast<SQLCHAR*>(&table[0]);
    if (SQL_SUCCEEDED(Report(
            "tables", s_api.m_tables(s_catalog, nullptr, 0, nullptr, 0, tableName, SQL_NTS, nullptr, 0),
            SQL_HANDLE_STMT, s_catalog)))
        Rows("tables", s_catalog, {3, 4});
    if (SQL_SUCCEEDED(Report(
            "columns",
            s_api.m_columns(s_catalog, nullptr, 0, nullptr, 0, tableName, SQL_NTS, nullptr, 0),
            SQL_HANDLE_STMT, s_catalog)))
        Rows("columns", s_catalog, {4, 5, 6});

    NewStatement("new-statement", s_dbc);
    NewConnection("new-connection", s_env);
}

bool MakeStatements()
{
    return SQL_SUCCEEDED(Report("setup", s_api.m_allocHandle(SQL_HANDLE_STMT, s_dbc, &s_held),
                                SQL_HANDLE_DBC, s_dbc)) &&
           SQL_SUCCEEDED(Report("setup", s_api.m_allocHandle(SQL_HANDLE_STMT, s_dbc, &s_catalog),
                                SQL_HANDLE_DBC, s_dbc)) &&
           PrepareHeld();
}

// The exit phase: the table, then every handle freed, then a whole session on a new
// environment (the driver's last environment was freed, under a driver manager or not).
void AtExit()
{
    s_phase = "exit";
    Calls();
    Report("free", s_api.m_freeHandle(SQL_HANDLE_STMT, s_held), SQL_HANDLE_STMT, nullptr);
    Report("free", s_api.m_freeHandle(SQL_HANDLE_STMT, s_catalog), SQL_HANDLE_STMT, nullptr);
    Report("free", s_api.m_disconnect(s_dbc), SQL_HANDLE_DBC, s_dbc);
    Report("free", s_api.m_freeHandle(SQL_HANDLE_DBC, s_dbc), SQL_HANDLE_DBC, nullptr);
    Report("free", s_api.m_freeHandle(SQL_HANDLE_ENV, s_env), SQL_HANDLE_ENV, nullptr);
    if (SQLHENV env = NewEnvironment("fresh-environment"))
    {
        NewConnection("fresh-environment", env);
        Report("fresh-environment", s_api.m_freeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV,
               nullptr);
    }
    Line("end\texit");
}

// The application's static object whose destructor closes the database.
class Closer {
public:
    Closer() = default;
    ~Closer() { AtExit(); }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
};

// The exit handler, or the static object, by in_when.
bool RegisterHandler(const std::string& in_when)
{
    if ("atexit" == in_when)
        return 0 == std::atexit(AtExit);
    static Closer s_closer;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: quarn-exit-calls LIBRARY CONNECTION-STRING "
                         "atexit|destructor|early-atexit|early-destructor "
                         "[NEW-CONNECTION-STRING]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (4 != argc && 5 != argc)
        return Usage();
    std::string when = argv[3];
    const bool isHandlerEarly = (0 == when.rfind("early-", 0));
    if (isHandlerEarly)
        when.erase(0, std::strlen("early-"));
    if ("atexit" != when && "destructor" != when)
        return Usage();
    s_connect = argv[2];
    s_newConnect = (5 == argc) ? argv[4] : argv[2];
    LoadInstallerFor(argv[1]);
    void* library = dlopen(argv[1], RTLD_NOW);
    if (nullptr == library || !ResolveOdbcApi(library, s_api) ||
        !FindOdbcFunction(library, "SQLGetTypeInfo", s_more.m_getTypeInfo) ||
        !FindOdbcFunction(library, "SQLColAttribute", s_more.m_colAttribute))
    {
        std::fprintf(stderr, "cannot use %s: %s\n", argv[1], dlerror());
        return 2;
    }

    s_phase = "main";
    s_env = NewEnvironment("setup");
    if (nullptr == s_env)
        return 2;
    std::string text = s_connect;
    if (!SQL_SUCCEEDED(Report("setup", s_api.m_allocHandle(SQL_HANDLE_DBC, s_env, &s_dbc),
                              SQL_HANDLE_ENV, s_env)) ||
        !SQL_SUCCEEDED(Report("setup",
                              s_api.m_driverConnect(s_dbc, nullptr,
                                                    reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS,
                                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                              SQL_HANDLE_DBC, s_dbc)))
        return 2;

    // The handler comes after the connect and before the calls in main, which make the
    // driver's tables on first use: whatever the driver makes then must outlive it. Early, it
    // comes before the first statement too.
    if ((isHandlerEarly && !RegisterHandler(when)) || !MakeStatements() ||
        (!isHandlerEarly && !RegisterHandler(when)))
        return 2;
    Calls();
    if (!PrepareHeld())
        return 2;
    Line("end\tmain");
    return 0;
}
