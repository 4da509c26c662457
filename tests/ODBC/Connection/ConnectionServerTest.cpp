// One real connect through the ODBC layer, the Raziv driver layer and the in-process test
// server: without a data source and by a data source of a private odbc.ini.
#include "ODBCServerFixture.h"

#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "User.pb.h"
#include "testserver/Fault.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

using namespace Quarn::ODBC;

// unixODBC's installer keeps a cache of the ini files it never frees.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libodbcinst.so\n";
}

namespace {

std::string Narrow(const SQLWCHAR* in_text)
{
    std::string text;
    for (; *in_text; ++in_text)
        text += static_cast<char>(*in_text);
    return text;
}

class ConnectionServerTest : public QuarnTest::ODBCServerFixture {
protected:
    void SetUp() override
    {
        ODBCServerFixture::SetUp();
        ASSERT_NE(nullptr, Driver::GetDriverUnchecked()->GetDSILog());
    }

    std::string DataSources() override
    {
        return "[Raziv]\n" + ServerKeys("\n") + "[Bob]\nConnectionType=Direct\nHost=127.0.0.1\n" +
               "Port=" + std::to_string(m_server.port()) +
               "\nAuthenticationType=Username\nUID=bob\n";
    }

    // The properties and "<user>" of the last handshake the server received; empty without one.
    std::map<std::string, std::string> LastHandshake()
    {
        std::map<std::string, std::string> sent;
        for (const auto& frame : m_server.frames())
        {
            if (const auto* handshake = frame.bodyAs<exec::user::UserToBitHandshake>())
            {
                sent.clear();
                for (const auto& property : handshake->properties().properties())
                    sent[property.key()] = property.value();
                sent["<user>"] = handshake->credentials().user_name();
            }
        }
        return sent;
    }

    // The first record's SQLSTATE and text on the connection; empty without one.
    std::pair<std::string, std::string> FirstRecord()
    {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(m_connection->GetDiagManager().SQLGetDiagRecW(1, state, &native, message,
                                                                         1024, &length)))
            return {};
        return {Narrow(state), Narrow(message)};
    }

    std::string CurrentCatalog()
    {
        SQLWCHAR name[128] = {};
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLGetConnectAttr(SQL_ATTR_CURRENT_CATALOG, name,
                                                               sizeof(name), &length));
        return Narrow(name);
    }

    SQLRETURN SetCurrentCatalog(const std::string& in_name)
    {
        std::vector<SQLWCHAR> name = W(in_name);
        return m_connection->SQLSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, name.data(), SQL_NTS);
    }

    std::string DataSourceName()
    {
        SQLWCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  m_connection->SQLGetInfoW(SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
        return Narrow(name);
    }
};

}

TEST_F(ConnectionServerTest, ConnectsWithoutADataSource) {
    std::vector<SQLWCHAR> text = W("DRIVER={Raziv};" + ServerKeys(";"));
    SQLWCHAR out[512] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, m_connection->SQLDriverConnectW(nullptr, text.data(), SQL_NTS, out, 512,
                                                           &length, SQL_DRIVER_NOPROMPT));
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_NE(std::string::npos, Narrow(out).find("Port=" + std::to_string(m_server.port())));
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
    EXPECT_FALSE(m_connection->IsConnected());
}

TEST_F(ConnectionServerTest, ConnectsByDataSource) {
    std::vector<SQLWCHAR> dsn = W("Raziv");
    ASSERT_EQ(SQL_SUCCESS,
              m_connection->SQLConnectW(dsn.data(), SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_EQ("Raziv", DataSourceName());
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
}

// One handle connected with a delegation target and a schema, disconnected, and connected again
// without them by each way to connect: the server sees a session of the user alone, as from a
// new handle, never one that impersonates the earlier target.
TEST_F(ConnectionServerTest, EachWayToConnectAgainStartsFromItsOwnKeys) {
    std::vector<SQLWCHAR> dsn = W("Bob");
    std::vector<SQLWCHAR> keys = W("DSN=Bob");
    SQLWCHAR out[512] = {};
    SQLSMALLINT length = 0;
    const std::pair<const char*, std::function<SQLRETURN()>> ways[] = {
        {"SQLConnect",
         [&] { return m_connection->SQLConnectW(dsn.data(), SQL_NTS, nullptr, 0, nullptr, 0); }},
        {"SQLDriverConnect",
         [&] {
             return m_connection->SQLDriverConnectW(nullptr, keys.data(), SQL_NTS, out, 512,
                                                    &length, SQL_DRIVER_NOPROMPT);
         }},
        {"SQLBrowseConnect",
         [&] { return m_connection->SQLBrowseConnectW(keys.data(), SQL_NTS, out, 512, &length); }},
    };
    std::vector<SQLWCHAR> earlier = W("DSN=Bob;DelegationUID=alice;Schema=first_schema");
    for (const auto& way : ways)
    {
        ASSERT_EQ(SQL_SUCCESS, m_connection->SQLDriverConnectW(nullptr, earlier.data(), SQL_NTS,
                                                               out, 512, &length,
                                                               SQL_DRIVER_NOPROMPT));
        std::map<std::string, std::string> sent = LastHandshake();
        EXPECT_EQ("alice", sent["impersonation_target"]) << way.first;
        EXPECT_EQ("first_schema", sent["schema"]) << way.first;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());

        ASSERT_EQ(SQL_SUCCESS, way.second()) << way.first;
        sent = LastHandshake();
        EXPECT_EQ("bob", sent["<user>"]) << way.first;
        EXPECT_EQ(0u, sent.count("impersonation_target")) << way.first;
        EXPECT_EQ("", sent["schema"]) << way.first;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
    }

    // A browse starts from the defaults once: what its first step gave reaches its connect.
    std::vector<SQLWCHAR> first = W("DRIVER={Raziv};ConnectionType=Direct;Host=127.0.0.1;"
                                    "AuthenticationType=Username;DelegationUID=carol");
    std::vector<SQLWCHAR> second = W("Port=" + std::to_string(m_server.port()) + ";UID=bob");
    ASSERT_EQ(SQL_NEED_DATA,
              m_connection->SQLBrowseConnectW(first.data(), SQL_NTS, out, 512, &length));
    ASSERT_EQ(SQL_SUCCESS,
              m_connection->SQLBrowseConnectW(second.data(), SQL_NTS, out, 512, &length));
    std::map<std::string, std::string> sent = LastHandshake();
    EXPECT_EQ("bob", sent["<user>"]);
    EXPECT_EQ("carol", sent["impersonation_target"]);
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
}

// A link lost at either of the connect's own requests fails the connect as a lost link, saying
// why, and leaves the handle unconnected, ready for the next connect; a refusal on a live link
// does not.
TEST_F(ConnectionServerTest, LinkLostDuringTheConnectsRequestsFailsTheConnect) {
    using Raziv::TestServer::FaultKind;
    const std::pair<exec::user::RpcType, const char*> requests[] = {
        {exec::user::GET_SERVER_META, "the server's metadata"},
        {exec::user::GET_CATALOGS, "the list of catalogs"}};
    const std::pair<FaultKind, std::string> losses[] = {
        {FaultKind::CLOSE, "The server closed the connection."},
        {FaultKind::RESET, std::error_code(ECONNRESET, std::generic_category()).message()}};
    for (const auto& request : requests)
    {
        for (const auto& loss : losses)
        {
            m_server.pushFault(
                Raziv::TestServer::Fault::of(loss.first).forRpcType(request.first));
            EXPECT_EQ(SQL_ERROR, DriverConnect()) << request.second;
            const auto record = FirstRecord();
            EXPECT_EQ("08S01", record.first) << request.second;
            EXPECT_NE(std::string::npos, record.second.find(request.second)) << record.second;
            // The cause ends the message.
            const std::string cause = "no session was opened: [30032]Communication error. " +
                                      loss.second;
            EXPECT_EQ(cause, record.second.substr(record.second.size() -
                                                  std::min(cause.size(), record.second.size())))
                << record.second;
            EXPECT_FALSE(m_connection->IsConnected()) << request.second;

            ASSERT_EQ(SQL_SUCCESS, DriverConnect()) << request.second;
            EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
        }
    }
}

// The four steps of a browse that gives one key at a time: each answer asks only for what is
// still missing, and the last step connects with every step's key.
TEST_F(ConnectionServerTest, BrowseKeepsTheKeysOfItsEarlierSteps) {
    const std::string port = std::to_string(m_server.port());
    const std::pair<std::string, std::vector<const char*>> steps[] = {
        {"DRIVER={Raziv};ConnectionType=Direct", {"Host", "Port", "AuthenticationType"}},
        {"Host=127.0.0.1", {"Port", "AuthenticationType"}},
        {"Port=" + port, {"AuthenticationType"}},
    };
    SQLWCHAR out[1024] = {};
    SQLSMALLINT length = 0;
    for (const auto& step : steps)
    {
        std::vector<SQLWCHAR> text = W(step.first);
        ASSERT_EQ(SQL_NEED_DATA,
                  m_connection->SQLBrowseConnectW(text.data(), SQL_NTS, out, 1024, &length))
            << step.first;
        const std::string answer = Narrow(out);
        for (const char* key : {"Host", "Port", "AuthenticationType"})
        {
            const bool isAsked = step.second.end() !=
                                 std::find_if(step.second.begin(), step.second.end(),
                                              [key](const char* in_asked) {
                                                  return std::string(in_asked) == key;
                                              });
            EXPECT_EQ(isAsked, std::string::npos != answer.find(std::string(key) + ":"))
                << step.first << " -> " << answer;
        }
    }
    std::vector<SQLWCHAR> last = W("AuthenticationType=No Authentication");
    ASSERT_EQ(SQL_SUCCESS, m_connection->SQLBrowseConnectW(last.data(), SQL_NTS, out, 1024,
                                                           &length));
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_NE(std::string::npos, Narrow(out).find("Port=" + port)) << Narrow(out);
    EXPECT_EQ("anonymous", LastHandshake()["<user>"]);
}

// SQL_ATTR_CURRENT_CATALOG set before the connect acts as the Catalog key, over that key; it
// stays the handle's for the connects after.
TEST_F(ConnectionServerTest, CurrentCatalogSetBeforeTheConnectActsAtIt) {
    ASSERT_EQ(SQL_SUCCESS, DriverConnect());
    EXPECT_EQ("RAZIV", CurrentCatalog());
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());

    ASSERT_EQ(SQL_SUCCESS, SetCurrentCatalog("Sales"));
    ASSERT_EQ(SQL_SUCCESS, DriverConnect());
    EXPECT_EQ("Sales", CurrentCatalog());
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());

    ASSERT_EQ(SQL_SUCCESS, DriverConnect("Catalog=Other;"));
    EXPECT_EQ("Sales", CurrentCatalog());
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());

    // Empty says nothing, before the connect and after it: the catalog the handle holds stays.
    ASSERT_EQ(SQL_SUCCESS, SetCurrentCatalog(""));
    ASSERT_EQ(SQL_SUCCESS, DriverConnect("Catalog=Other;"));
    EXPECT_EQ("Sales", CurrentCatalog());
    ASSERT_EQ(SQL_SUCCESS, SetCurrentCatalog(""));
    EXPECT_EQ("Sales", CurrentCatalog());
    EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
}

// Every other attribute set before the connect either holds in the session or is replaced, with
// a warning, by the value the driver keeps: none reads back as set while doing nothing.
TEST_F(ConnectionServerTest, AttributesSetBeforeTheConnectHoldOrAreReplacedWithAWarning) {
    struct Case {
        const char* m_name;
        SQLINTEGER m_attribute;
        SQLULEN m_value;
        SQLRETURN m_rc;
        SQLUINTEGER m_connected;  // what the session reads
    };
    const Case cases[] = {
        {"read-only access", SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS,
         SQL_MODE_READ_ONLY},
        {"no connection time-out", SQL_ATTR_CONNECTION_TIMEOUT, 0, SQL_SUCCESS, 0},
        {"a connection time-out", SQL_ATTR_CONNECTION_TIMEOUT, 30, SQL_SUCCESS_WITH_INFO, 0},
        {"a packet size", SQL_ATTR_PACKET_SIZE, 8192, SQL_SUCCESS_WITH_INFO, 4096},
        {"the isolation offered", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED, SQL_SUCCESS,
         SQL_TXN_READ_UNCOMMITTED},
        {"an isolation not offered", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE,
         SQL_SUCCESS_WITH_INFO, SQL_TXN_READ_UNCOMMITTED},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(test.m_rc, m_connection->SQLSetConnectAttr(
                                 test.m_attribute, reinterpret_cast<SQLPOINTER>(test.m_value), 0))
            << test.m_name;
        if (SQL_SUCCESS_WITH_INFO == test.m_rc)
        {
            EXPECT_EQ("01S02", FirstRecord().first) << test.m_name;
        }
        ASSERT_EQ(SQL_SUCCESS, DriverConnect()) << test.m_name;
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  m_connection->SQLGetConnectAttr(test.m_attribute, &value, 0, nullptr))
            << test.m_name;
        EXPECT_EQ(test.m_connected, value) << test.m_name;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLDisconnect());
    }
}
