// One real connect through the ODBC layer, the Raziv driver layer and the in-process test
// server: without a data source and by a data source of a private odbc.ini.
#include "TempDirectory.h"

#include "Connection/Connection.h"
#include "Connection/ODBCIniReader.h"
#include "Driver/Driver.h"
#include "Environment/Environment.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Quarn::ODBC;
using Quarn::Support::AutoPtr;

// unixODBC's installer keeps a cache of the ini files it never frees.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libodbcinst.so\n";
}

namespace {

std::vector<SQLWCHAR> W(const std::string& in_text)
{
    std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
    text.push_back(0);
    return text;
}

std::string Narrow(const SQLWCHAR* in_text)
{
    std::string text;
    for (; *in_text; ++in_text)
        text += static_cast<char>(*in_text);
    return text;
}

class ConnectionServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static void* const s_keptLoaded = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)s_keptLoaded;
        m_server.start();
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\nDriverManagerEncoding=UTF-16\n"
            << "ODBCInstLib=libodbcinst.so.2\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        const std::string ini = m_directory / "odbc.ini";
        std::ofstream(ini) << "[Raziv]\n" << Keys("\n");
        std::ofstream(m_directory / "odbcinst.ini") << "";
        ::setenv("ODBCINI", ini.c_str(), 1);
        ::setenv("ODBCSYSINI", m_directory.Path().c_str(), 1);

        Driver* driver = Driver::GetDriver();
        ASSERT_NE(nullptr, driver->GetDSILog());
        ASSERT_EQ(SQL_SUCCESS, driver->CreateEnvironment(&m_envHandle));
        Environment* environment = driver->GetEnvironment(m_envHandle);
        ASSERT_EQ(SQL_SUCCESS, environment->SQLSetEnvAttr(
                                   SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS,
                  environment->SQLAllocHandle(SQL_HANDLE_DBC, m_envHandle, &m_connHandle));
        m_connection = driver->GetConnectionHandleMap().MapConnectionHandle(m_connHandle);
    }

    void TearDown() override
    {
        Driver* driver = Driver::GetDriverUnchecked();
        if (nullptr != m_connHandle)
            EXPECT_EQ(SQL_SUCCESS, driver->GetEnvironment(m_envHandle)
                                       ->SQLFreeHandle(SQL_HANDLE_DBC, m_connHandle));
        AutoPtr<Driver> taken;
        EXPECT_EQ(SQL_SUCCESS, driver->FreeEnvironment(m_envHandle, taken));
        taken = AutoPtr<Driver>();
        ODBCIniReader::UnloadODBCInstLib();
        m_server.stop();
    }

    // The settings that reach the test server, one per line or pair.
    std::string Keys(const char* in_separator)
    {
        return std::string("ConnectionType=Direct") + in_separator + "Host=127.0.0.1" +
               in_separator + "Port=" + std::to_string(m_server.port()) + in_separator +
               "AuthenticationType=No Authentication" + in_separator;
    }

    std::string DataSourceName()
    {
        SQLWCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  m_connection->SQLGetInfoW(SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
        return Narrow(name);
    }

    QuarnTest::TempDirectory m_directory;
    Raziv::TestServer::TestServer m_server;
    SQLHANDLE m_envHandle = nullptr;
    SQLHANDLE m_connHandle = nullptr;
    Connection* m_connection = nullptr;
};

}

TEST_F(ConnectionServerTest, ConnectsWithoutADataSource) {
    std::vector<SQLWCHAR> text = W("DRIVER={Raziv};" + Keys(";"));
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
