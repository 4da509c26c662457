// The set-up the ODBC suites share that run handles from the driver object through the Raziv
// driver layer against the in-process test server: private driver and ODBC ini files in a
// fresh directory, the server started, an ODBC 3 environment and one connection handle.
// Everything is freed, and the server stopped, after each test.
//
// A suite configures the server by overriding ConfigureServer (it runs before the start) and
// its data sources by overriding DataSources (the port is known by then); DriverConnect
// connects m_connHandle.
#ifndef QUARN_TESTS_COMMON_ODBCSERVERFIXTURE_H
#define QUARN_TESTS_COMMON_ODBCSERVERFIXTURE_H

#include "LibraryPath.h"
#include "TempDirectory.h"

#include "CInterface/ConnectTasks.h"
#include "CInterface/ConnectionControlTasks.h"
#include "CInterface/DoTask.h"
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

namespace QuarnTest {

class ODBCServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // unixODBC's installer stays loaded to the end, so that the leak checker can name the
        // cache it never frees (each suite suppresses that leak).
        static void* const s_keptLoaded = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)s_keptLoaded;
        ConfigureServer(m_server);
        m_server.start();
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\nDriverManagerEncoding=UTF-16\n"
            << "ODBCInstLib=" << QuarnTest::LibraryPath("libodbcinst.so.2") << "\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        const std::string ini = m_directory / "odbc.ini";
        std::ofstream(ini) << DataSources();
        std::ofstream(m_directory / "odbcinst.ini") << "";
        ::setenv("ODBCINI", ini.c_str(), 1);
        ::setenv("ODBCSYSINI", m_directory.Path().c_str(), 1);

        Quarn::ODBC::Driver* driver = Quarn::ODBC::Driver::GetDriver();
        ASSERT_EQ(SQL_SUCCESS, driver->CreateEnvironment(&m_envHandle));
        Quarn::ODBC::Environment* environment = driver->GetEnvironment(m_envHandle);
        ASSERT_EQ(SQL_SUCCESS, environment->SQLSetEnvAttr(
                                   SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS,
                  environment->SQLAllocHandle(SQL_HANDLE_DBC, m_envHandle, &m_connHandle));
        m_connection = driver->GetConnectionHandleMap().MapConnectionHandle(m_connHandle);
    }

    void TearDown() override
    {
        Quarn::ODBC::Driver* driver = Quarn::ODBC::Driver::GetDriverUnchecked();
        if (nullptr != m_connHandle)
        {
            // A test may end connected or not.
            if ((nullptr != m_connection) && m_connection->IsConnected())
            {
                Quarn::ODBC::SQLDisconnectTask::TaskParameters none{};
                Quarn::ODBC::DoTask<Quarn::ODBC::SQLDisconnectTask>("SQLDisconnect", m_connHandle,
                                                                     none);
            }
            EXPECT_EQ(SQL_SUCCESS, driver->GetEnvironment(m_envHandle)
                                       ->SQLFreeHandle(SQL_HANDLE_DBC, m_connHandle));
        }
        Quarn::Support::AutoPtr<Quarn::ODBC::Driver> taken;
        EXPECT_EQ(SQL_SUCCESS, driver->FreeEnvironment(m_envHandle, taken));
        taken = Quarn::Support::AutoPtr<Quarn::ODBC::Driver>();
        Quarn::ODBC::ODBCIniReader::UnloadODBCInstLib();
        m_server.stop();
    }

    // Sets the server's data and scripts; it is started after this.
    virtual void ConfigureServer(Raziv::TestServer::TestServer& /*io_server*/) {}

    // What odbc.ini holds.
    virtual std::string DataSources() { return "[ODBC]\nTrace=No\n"; }

    // The settings that reach the test server, each followed by in_separator.
    std::string ServerKeys(const char* in_separator) const
    {
        return std::string("ConnectionType=Direct") + in_separator + "Host=127.0.0.1" +
               in_separator + "Port=" + std::to_string(m_server.port()) + in_separator +
               "AuthenticationType=No Authentication" + in_separator;
    }

    // SQLDriverConnectW through the connect task, without a data source: the server's keys
    // followed by in_moreKeys (each ending in ';').
    SQLRETURN DriverConnect(const std::string& in_moreKeys = "")
    {
        std::vector<SQLWCHAR> in = W("DRIVER={Raziv};" + ServerKeys(";") + in_moreKeys);
        Quarn::ODBC::SQLDriverConnectTask<true>::TaskParameters connect{
            nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT};
        return Quarn::ODBC::DoTask<Quarn::ODBC::SQLDriverConnectTask<true>>(
            "SQLDriverConnectW", m_connHandle, connect);
    }

    // in_text (ASCII) as a null-terminated wide string.
    static std::vector<SQLWCHAR> W(const std::string& in_text)
    {
        std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
        text.push_back(0);
        return text;
    }

    TempDirectory m_directory;
    Raziv::TestServer::TestServer m_server;
    SQLHANDLE m_envHandle = nullptr;
    SQLHANDLE m_connHandle = nullptr;
    Quarn::ODBC::Connection* m_connection = nullptr;
};

}

#endif
