// One real connect through the ODBC layer, the Raziv driver layer and the in-process test
// server: without a data source and by a data source of a private odbc.ini.
#include "ODBCServerFixture.h"

#include "Connection/Connection.h"
#include "Driver/Driver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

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

    std::string DataSources() override { return "[Raziv]\n" + ServerKeys("\n"); }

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
