// One real connect through the ODBC layer, the Raziv driver layer and the in-process test
// server: without a data source and by a data source of a private odbc.ini.
#include "ODBCServerFixture.h"

#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "User.pb.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <map>
#include <string>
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
