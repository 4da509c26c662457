// An application with protobuf schema files of its own, named as two of the driver's are
// ("Types.proto", "User.proto"), registered in the protobuf library's process-wide pool before
// the driver is loaded. It loads each library it is given in turn (a driver manager's, or a copy
// of the driver itself by its path), connects on each by the connection string after it and
// reads one value, then uses its own messages' descriptions again.
// It also seeds rand() and sets protobuf's log handler before it loads anything, and checks at
// the end that both are still its own: the driver draws from neither and sets neither.
// Built without schemas of its own (QUARN_WITHOUT_OWN_SCHEMAS), it is an application that loads
// two copies of the driver and nothing else of protobuf's (and checks only its rand()).
//
//   quarn-foreign-schemas LIBRARY CONNECTION-STRING [LIBRARY CONNECTION-STRING]...
//
// Prints, fields separated by tabs:
//   schema  FULL-NAME-OF-THE-APPLICATION'S-MESSAGE (or "none")
//   value   N TEXT          (the value read on the N-th connection, from 1)
//   failed  N STEP RC STATE TEXT
//   text    TEXT-FORM-OF-THE-APPLICATION'S-MESSAGE (line ends as blanks)
//   rand    kept|reseeded       (whether rand() went on with the sequence of the seed)
//   handler own|replaced N      (protobuf's log handler at the end; the lines it received)
//   end
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QUARN_WITHOUT_OWN_SCHEMAS
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include "User.pb.h"
#endif

namespace {

using Quarn::Test::LoadOdbcApi;
using Quarn::Test::OdbcApi;

constexpr const char* QUERY = "SELECT label FROM numbers WHERE n = 2";
constexpr unsigned SEED = 20261217;
constexpr int DRAWS = 8;

#ifndef QUARN_WITHOUT_OWN_SCHEMAS
int s_protobufLines = 0;

void ApplicationLog(google::protobuf::LogLevel, const char*, int, const std::string&)
{
    ++s_protobufLines;
}
#endif

void Line(const std::string& in_line)
{
    std::fwrite(in_line.data(), 1, in_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string OneLine(std::string in_text)
{
    for (char& c : in_text)
    {
        if ('\n' == c || '\t' == c)
            c = ' ';
    }
    return in_text;
}

// The first diagnostic record of a handle, as "STATE<tab>TEXT".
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
    return std::string(reinterpret_cast<char*>(state)) + "\t" +
           OneLine(reinterpret_cast<char*>(text));
}

// Connects through in_library and reads one value; the handles stay open until the end, so that
// every library is in use at once.
void Session(int in_number, const char* in_library, const std::string& in_connect)
{
    const std::string number = std::to_string(in_number);
    OdbcApi api{};
    if (!LoadOdbcApi(in_library, api))
    {
        Line("failed\t" + number + "\tload\t-\t-\t" + OneLine(dlerror() ? dlerror() : "?"));
        return;
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    auto failed = [&](const char* in_step, SQLRETURN in_rc, SQLSMALLINT in_type,
                      SQLHANDLE in_handle) {
        Line("failed\t" + number + "\t" + in_step + "\t" + std::to_string(in_rc) + "\t" +
             Diagnostic(api, in_type, in_handle));
    };
    SQLRETURN rc = api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!SQL_SUCCEEDED(rc))
        return failed("env", rc, SQL_HANDLE_ENV, env);
    api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    rc = api.m_allocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(rc))
        return failed("dbc", rc, SQL_HANDLE_ENV, env);
    std::string connect = in_connect;
    rc = api.m_driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&connect[0]), SQL_NTS,
                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        return failed("connect", rc, SQL_HANDLE_DBC, dbc);
    rc = api.m_allocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(rc))
        return failed("stmt", rc, SQL_HANDLE_DBC, dbc);
    std::string query = QUERY;
    rc = api.m_execDirect(stmt, reinterpret_cast<SQLCHAR*>(&query[0]), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        return failed("execute", rc, SQL_HANDLE_STMT, stmt);
    rc = api.m_fetch(stmt);
    if (!SQL_SUCCEEDED(rc))
        return failed("fetch", rc, SQL_HANDLE_STMT, stmt);
    char value[256] = {};
    SQLLEN length = 0;
    rc = api.m_getData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &length);
    if (!SQL_SUCCEEDED(rc))
        return failed("get-data", rc, SQL_HANDLE_STMT, stmt);
    Line("value\t" + number + "\t" + OneLine(value));
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef QUARN_WITHOUT_OWN_SCHEMAS
    // The application's schemas are in the process-wide pool before any driver is loaded.
    Line("schema\t" + myapp::User::descriptor()->full_name());
#else
    Line("schema\tnone");
#endif
    std::vector<int> expected;
    std::srand(SEED);
    for (int i = 0; i < DRAWS; ++i)
        expected.push_back(std::rand());
    std::srand(SEED);
    std::vector<int> drawn;
    drawn.push_back(std::rand());
#ifndef QUARN_WITHOUT_OWN_SCHEMAS
    google::protobuf::SetLogHandler(&ApplicationLog);
#endif
    for (int i = 1; i + 1 < argc; i += 2)
    {
        Session((i + 1) / 2, argv[i], argv[i + 1]);
        drawn.push_back(std::rand());
    }
    while (drawn.size() < DRAWS)
        drawn.push_back(std::rand());
    Line(std::string("rand\t") + (drawn == expected ? "kept" : "reseeded"));
#ifndef QUARN_WITHOUT_OWN_SCHEMAS
    const bool own = google::protobuf::SetLogHandler(nullptr) == &ApplicationLog;
    Line(std::string("handler\t") + (own ? "own" : "replaced") + "\t" +
         std::to_string(s_protobufLines));
#endif
#ifndef QUARN_WITHOUT_OWN_SCHEMAS
    myapp::User user;
    user.set_name("ada");
    user.add_readings()->set_sensor("t1");
    Line("text\t" + OneLine(user.ShortDebugString()));
#endif
    Line("end");
    return 0;
}
