// An application with a protobuf log handler of its own, set before it loads anything: it loads
// a driver manager (or the driver by its path), connects by the connection string, runs the
// query and fetches every row, then tells whether its handler is still its own and how many
// lines it received.
//
//   quarn-protobuf-log-app LIBRARY CONNECTION-STRING QUERY
//
// Prints, fields separated by tabs:
//   rows     N                       (the rows fetched)
//   failed   STEP RC STATE TEXT
//   handler  own|replaced N          (protobuf's log handler at the end; the lines it received)
//   end
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <string>

namespace {

using Quarn::Test::LoadOdbcApi;
using Quarn::Test::OdbcApi;

int s_protobufLines = 0;

void ApplicationLog(google::protobuf::LogLevel, const char*, int, const std::string&)
{
    ++s_protobufLines;
}

void Line(const std::string& in_line)
{
    std::fwrite(in_line.data(), 1, in_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The first diagnostic record of a handle, as "STATE<tab>TEXT" on one line.
std::string Diagnostic(const OdbcApi& in_api, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (nullptr == in_handle ||
        !SQL_SUCCEEDED(in_api.m_getDiagRec(in_type, in_handle, 1, state, &native, text,
                                           sizeof(text), &length)))
        return "-\t-";
    std::string line = reinterpret_cast<char*>(text);
    for (char& c : line)
    {
        if ('\n' == c || '\t' == c)
            c = ' ';
    }
    return std::string(reinterpret_cast<char*>(state)) + "\t" + line;
}

void Session(const char* in_library, std::string in_connect, std::string in_query)
{
    OdbcApi api{};
    if (!LoadOdbcApi(in_library, api))
    {
        const char* reason = dlerror();
        Line(std::string("failed\tload\t-\t-\t") + (nullptr != reason ? reason : "?"));
        return;
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    auto failed = [&](const char* in_step, SQLRETURN in_rc, SQLSMALLINT in_type,
                      SQLHANDLE in_handle) {
        Line(std::string("failed\t") + in_step + "\t" + std::to_string(in_rc) + "\t" +
             Diagnostic(api, in_type, in_handle));
    };
    SQLRETURN rc = api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!SQL_SUCCEEDED(rc))
        return failed("env", rc, SQL_HANDLE_ENV, env);
    api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    rc = api.m_allocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(rc))
        return failed("dbc", rc, SQL_HANDLE_ENV, env);
    rc = api.m_driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&in_connect[0]), SQL_NTS,
                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        return failed("connect", rc, SQL_HANDLE_DBC, dbc);
    rc = api.m_allocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(rc))
        return failed("stmt", rc, SQL_HANDLE_DBC, dbc);
    rc = api.m_execDirect(stmt, reinterpret_cast<SQLCHAR*>(&in_query[0]), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        return failed("execute", rc, SQL_HANDLE_STMT, stmt);
    int rows = 0;
    while (SQL_SUCCEEDED(rc = api.m_fetch(stmt)))
        ++rows;
    if (SQL_NO_DATA != rc)
        return failed("fetch", rc, SQL_HANDLE_STMT, stmt);
    Line("rows\t" + std::to_string(rows));
    api.m_freeHandle(SQL_HANDLE_STMT, stmt);
    api.m_disconnect(dbc);
    api.m_freeHandle(SQL_HANDLE_DBC, dbc);
    api.m_freeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

int main(int argc, char** argv)
{
    if (4 != argc)
    {
        std::fprintf(stderr, "usage: %s LIBRARY CONNECTION-STRING QUERY\n", argv[0]);
        return 2;
    }
    google::protobuf::SetLogHandler(&ApplicationLog);
    Session(argv[1], argv[2], argv[3]);
    const bool own = google::protobuf::SetLogHandler(nullptr) == &ApplicationLog;
    Line(std::string("handler\t") + (own ? "own" : "replaced") + "\t" +
         std::to_string(s_protobufLines));
    Line("end");
    return 0;
}
