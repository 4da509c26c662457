// Connection settings through a private odbc.ini read by unixODBC's installer: what the DSI
// connection receives, what the application gets back, and what the log shows of secrets.
#include "ConnectionTestSupport.h"

#include <sys/stat.h>
#include <sys/time.h>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class ConnectionSettingsTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        g_knobs.m_logLevel = LOG_DEBUG;
        ConnectionFixture::SetUp();
        WriteOdbcIni("[Sales]\nHost=sales.example.org\nUID=ini-user\nPWD=ini-secret\n"
                     "[Plain]\nHost=plain.example.org\n");
    }

    // What the DSI connection was given at its last connect, as key=value in key order.
    static std::string Seen(Connection* in_connection)
    {
        std::string text;
        for (const auto& entry : Scripted(in_connection).m_connected.back())
            text += entry.first.GetAsUTF8() + "=" + entry.second.GetWStringValue().GetAsUTF8() +
                    ";";
        return text;
    }

    static SQLRETURN Connect(Connection* in_connection, const char* in_dsn, const char* in_user,
                             const char* in_password)
    {
        std::vector<SQLWCHAR> dsn = W(in_dsn);
        std::vector<SQLWCHAR> user = W(in_user ? in_user : "");
        std::vector<SQLWCHAR> password = W(in_password ? in_password : "");
        return in_connection->SQLConnectW(dsn.data(), SQL_NTS, in_user ? user.data() : nullptr,
                                          SQL_NTS, in_password ? password.data() : nullptr,
                                          SQL_NTS);
    }
};

}

TEST_F(ConnectionSettingsTest, StringBeatsTheDataSourceAndOnlyItsPairsComeBack) {
    Connection* connection = NewConnection();
    std::vector<SQLWCHAR> out;
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales;UID=x", SQL_DRIVER_NOPROMPT, &out));
    EXPECT_EQ("DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=x;", Seen(connection));
    EXPECT_EQ("DSN=Sales;UID=x;", Narrow(out.data()));
}

TEST_F(ConnectionSettingsTest, DriverFirstReadsNoDataSource) {
    const struct {
        const char* m_text;
        const char* m_seen;
    } cases[] = {
        {"DRIVER={Raziv};DSN=Sales", "DRIVER=Raziv;DSN=Sales;"},
        {"DSN=Sales;DRIVER={Raziv}",
         "DRIVER=Raziv;DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=ini-user;"},
    };
    for (const auto& c : cases)
    {
        Connection* connection = NewConnection();
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, c.m_text)) << c.m_text;
        EXPECT_EQ(c.m_seen, Seen(connection)) << c.m_text;
    }

    // Neither names a data source or a driver.
    Connection* connection = NewConnection();
    EXPECT_EQ(SQL_ERROR, DriverConnect(connection, "UID=u"));
    EXPECT_EQ(std::vector<std::string>{"HY000"}, States(connection->GetDiagManager()));
    EXPECT_EQ(2, StateOf(connection));
}

TEST_F(ConnectionSettingsTest, ConnectTakesAnEmptyPasswordButNotANullOne) {
    const struct {
        const char* m_password;
        const char* m_seen;
    } cases[] = {
        {nullptr, "DSN=Plain;Host=plain.example.org;UID=u;"},
        {"", "DSN=Plain;Host=plain.example.org;PWD=;UID=u;"},
    };
    for (const auto& c : cases)
    {
        Connection* connection = NewConnection();
        ASSERT_EQ(SQL_SUCCESS, Connect(connection, "Plain", "u", c.m_password));
        EXPECT_EQ(c.m_seen, Seen(connection));
    }

    Connection* connection = NewConnection();
    EXPECT_EQ(SQL_ERROR, Connect(connection, "", "u", "p"));
    EXPECT_EQ(std::vector<std::string>{"IM002"}, States(connection->GetDiagManager()));
    EXPECT_TRUE(Scripted(connection).m_connected.empty());
}

TEST_F(ConnectionSettingsTest, SecretsAreMaskedInTheLog) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales;PWD=string-secret"));
    ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    ASSERT_EQ(SQL_SUCCESS, Connect(connection, "Sales", "u", "connect-secret"));
    bool hasMasked = false;
    for (const std::string& line : g_record.m_logLines)
    {
        EXPECT_EQ(std::string::npos, line.find("secret")) << line;
        hasMasked = hasMasked || (std::string::npos != line.find("\"PWD\" = \"***\""));
    }
    EXPECT_TRUE(hasMasked);
}

namespace {

// Through an installer that counts the listings of a section's entries, the listing that leaks
// inside unixODBC's installer.
class ConnectionSettingsByNameTest : public ConnectionSettingsTest {
protected:
    void SetUp() override
    {
        m_installer = QUARN_RECORDING_INSTALLER;
        ConnectionSettingsTest::SetUp();
        WriteOdbcIni("[Sales]\nHost=sales.example.org\nUID=ini-user\nPWD=ini-secret\n"
                     "[ODBC]\nTrace=No\n");
    }

    // Replaces odbc.ini with a later modification time, so that no installer takes it as unchanged.
    void RewriteOdbcIni(const std::string& in_text)
    {
        WriteOdbcIni(in_text);
        struct stat status = {};
        const std::string ini = m_directory / "odbc.ini";
        ASSERT_EQ(0, ::stat(ini.c_str(), &status));
        const struct timeval times[2] = {{status.st_mtime + 2, 0}, {status.st_mtime + 2, 0}};
        ASSERT_EQ(0, ::utimes(ini.c_str(), times));
    }

    static int Listings()
    {
        void* library = ::dlopen(QUARN_RECORDING_INSTALLER, RTLD_NOW | RTLD_NOLOAD);
        if (nullptr == library)
            return 0;
        auto* count = reinterpret_cast<int (*)()>(::dlsym(library, "QuarnTestInstallerListings"));
        const int listings = (nullptr == count) ? -1 : count();
        ::dlclose(library);
        return listings;
    }

    bool Logged(const std::string& in_text) const
    {
        for (const std::string& line : g_record.m_logLines)
            if (std::string::npos != line.find(in_text))
                return true;
        return false;
    }
};

}

// Each section is listed at its first read in the process only, however the application
// connects and however often; the entries still come by name at every connect.
TEST_F(ConnectionSettingsByNameTest, EachSectionIsListedOncePerProcess) {
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        Connection* connection = NewConnection();
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales;UID=x"));
        EXPECT_EQ("DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=x;", Seen(connection));
        ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
        ASSERT_EQ(SQL_SUCCESS, Connect(connection, "Sales", nullptr, nullptr));
        EXPECT_EQ("DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=ini-user;",
                  Seen(connection));
        ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv};Host=h"));
        EXPECT_EQ("DRIVER=Raziv;Host=h;", Seen(connection));
        ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
        // [Sales] and [ODBC].
        EXPECT_EQ(2, Listings());
    }
    EXPECT_TRUE(Logged("ODBC setting: \"Trace\" = \"No\""));
}

// After the first connect the file changes: values, removals and keys this layer or the DSI
// connection reads are seen at the next connect; a key nobody reads that was not there at the
// first read is not (it would be ignored anyway).
TEST_F(ConnectionSettingsByNameTest, LaterConnectsFollowTheFile) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales"));
    ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    RewriteOdbcIni("[Sales]\nHost=moved.example.org\nPWD=ini-secret\nLOCALE=de-DE\nExtra=1\n"
                   "[ODBC]\nTrace=Yes\nTraceFile=/tmp/odbc.trace\n");
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales"));
    EXPECT_EQ("DSN=Sales;Host=moved.example.org;LOCALE=de-DE;PWD=ini-secret;", Seen(connection));
    EXPECT_TRUE(Logged("ODBC setting: \"Trace\" = \"Yes\""));
    EXPECT_TRUE(Logged("ODBC setting: \"TraceFile\" = \"/tmp/odbc.trace\""));
    EXPECT_EQ(2, Listings());
}

// An empty or blank value gives no word: the data source's entry under the same name stands,
// through SQLDriverConnect and SQLConnect alike; without a data source the value stays empty.
TEST_F(ConnectionSettingsTest, AnEmptyValueLeavesTheDataSourcesEntry) {
    const struct {
        const char* m_text;
        const char* m_seen;
    } cases[] = {
        {"DSN=Sales;Host=;UID= ",
         "DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=ini-user;"},
        {"DSN=Sales;Host={ \t};PWD=;UID=x",
         "DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=x;"},
        {"DRIVER={Raziv};Host=", "DRIVER=Raziv;Host=;"},
    };
    for (const auto& c : cases)
    {
        Connection* connection = NewConnection();
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, c.m_text)) << c.m_text;
        EXPECT_EQ(c.m_seen, Seen(connection)) << c.m_text;
    }
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, Connect(connection, "Sales", "", ""));
    EXPECT_EQ("DSN=Sales;Host=sales.example.org;PWD=ini-secret;UID=ini-user;", Seen(connection));
}
