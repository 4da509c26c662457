// Connection attributes through the connection's functions: where a value lands and what a
// refusal says, autocommit requests before transaction support is known, and the information
// values the connection answers itself.
#include "ConnectionTestSupport.h"

#include "Support/DMCharacteristics.h"
#include "Support/SingletonWrapperT.h"

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class ConnectionAttributesRoutingTest : public ConnectionFixture {
protected:
    static SQLUINTEGER GetUInt(Connection* in_connection, SQLINTEGER in_attribute)
    {
        SQLUINTEGER value = 0xDEAD;
        SQLINTEGER length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(in_connection->SQLGetConnectAttr(in_attribute, &value, 0,
                                                                   &length)));
        return value;
    }

    static SQLRETURN Reconnect(Connection* in_connection)
    {
        EXPECT_EQ(SQL_SUCCESS, in_connection->SQLDisconnect());
        return DriverConnect(in_connection, "DRIVER={Raziv}");
    }
};

}

TEST_F(ConnectionAttributesRoutingTest, AutocommitOffBeforeTransactionsAreKnown) {
    NextScript().m_supportsTransactions = false;
    NextScript().m_transactionsAfterConnect = true;
    Connection* connection = NewConnection();

    // Refused now, applied once the data source says it has transactions.
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(std::vector<std::string>{"HYC00"}, States(connection->GetDiagManager()));
    EXPECT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    EXPECT_EQ(SQLUINTEGER(SQL_AUTOCOMMIT_OFF), GetUInt(connection, SQL_ATTR_AUTOCOMMIT));
    EXPECT_FALSE(connection->GetTransactionManager().GetAutoCommitEnabled());

    // The application's later word replaces the waiting request, also across reconnects.
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(SQL_SUCCESS, Reconnect(connection));
    EXPECT_EQ(SQLUINTEGER(SQL_AUTOCOMMIT_ON), GetUInt(connection, SQL_ATTR_AUTOCOMMIT));
    EXPECT_TRUE(connection->GetTransactionManager().GetAutoCommitEnabled());
}

TEST_F(ConnectionAttributesRoutingTest, AutocommitOffRequestForgottenWhenSetAgainBeforeConnect) {
    NextScript().m_supportsTransactions = false;
    NextScript().m_transactionsAfterConnect = true;
    Connection* connection = NewConnection();
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    EXPECT_EQ(SQLUINTEGER(SQL_AUTOCOMMIT_ON), GetUInt(connection, SQL_ATTR_AUTOCOMMIT));
}

TEST_F(ConnectionAttributesRoutingTest, AutocommitOffOnAReadOnlySourceWithoutTransactions) {
    NextScript().m_supportsTransactions = false;
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(std::vector<std::string>{"HYC00"}, States(connection->GetDiagManager()));

    Quarn::DSI::DSIPropertyUtilities::SetReadOnly(connection->GetDSIConnection(), true);
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(SQLUINTEGER(SQL_AUTOCOMMIT_ON), GetUInt(connection, SQL_ATTR_AUTOCOMMIT));
}

TEST_F(ConnectionAttributesRoutingTest, RefusalsByStateAndVersion) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));

    // Asynchronous connection functions exist from ODBC 3.80 on.
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                 SQL_ASYNC_DBC_ENABLE_ON));
    EXPECT_EQ(std::vector<std::string>{"HY092"}, States(connection->GetDiagManager()));
    connection->GetDiagManager().SetODBCVersion(SQL_OV_ODBC3_80);
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                   SQL_ASYNC_DBC_ENABLE_ON));
    EXPECT_TRUE(connection->IsAsyncEnabled());

    // The catalog stays while a cursor is open.
    connection->GetStateManager().NotifyStatementAllocated();
    connection->GetStateManager().NotifyCursorOpened();
    std::vector<SQLWCHAR> catalog = W("sales");
    EXPECT_EQ(SQL_ERROR, connection->SQLSetConnectAttr(SQL_ATTR_CURRENT_CATALOG, catalog.data(),
                                                       SQL_NTS));
    EXPECT_EQ(std::vector<std::string>{"24000"}, States(connection->GetDiagManager()));
    connection->GetStateManager().NotifyCursorClosed(1);
    connection->GetStateManager().NotifyStatementFreed(1);

    // Nothing is set while a statement of the connection runs a task or waits for data.
    connection->OnChildStatementStartAsync();
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, 7));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));
    connection->OnChildStatementFinishAsync();
    connection->OnChildStatementEnteringNeedData();
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, 7));
    connection->OnChildStatementExitingNeedData();
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, 7));
    EXPECT_EQ(7u, GetUInt(connection, SQL_ATTR_LOGIN_TIMEOUT));
}

TEST_F(ConnectionAttributesRoutingTest, DataDirectAttributesAcceptedOnlyUnderItsManager) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    const SQLRETURN elsewhere = SetAttr(connection, 1041, 1);
    EXPECT_EQ(SQL_ERROR, elsewhere);

    const bool had = SingletonWrapperT<DMCharacteristics>::HasInstance();
    if (!had)
        SingletonWrapperT<DMCharacteristics>::SetInstance(new DMCharacteristics());
    DMCharacteristics* dm = SingletonWrapperT<DMCharacteristics>::GetInstance();
    const std::string name = dm->m_dmName;
    dm->m_dmName = DDDM_NAME;
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, 1041, 1));
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, 1042, 1));
    dm->m_dmName = name;
    if (!had)
        SingletonWrapperT<DMCharacteristics>::DestroyInstance();
}

TEST_F(ConnectionAttributesRoutingTest, InformationTheConnectionAnswers) {
    Connection* connection = NewConnection();
    SQLUINTEGER value = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, connection->SQLGetInfoW(SQL_GETDATA_EXTENSIONS, &value, 4, &length));
    EXPECT_EQ(SQLUINTEGER(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND), value);
    EXPECT_EQ(SQL_SUCCESS, connection->SQLGetInfoW(SQL_ASYNC_NOTIFICATION, &value, 4, &length));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(4, length);
    EXPECT_EQ(SQL_ERROR, connection->SQLGetInfoW(9999, &value, 4, &length));
    EXPECT_EQ(std::vector<std::string>{"HY096"}, States(connection->GetDiagManager()));

    // The data source name follows each successful connect and no failed one.
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Sales"));
    ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DSN=Other;DRIVER={Raziv}"));
    ASSERT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    Scripted(connection).m_script.m_connect = ConnectionScript::CONNECT_THROWS;
    EXPECT_EQ(SQL_ERROR, DriverConnect(connection, "DSN=Broken;DRIVER={Raziv}"));
    SQLWCHAR name[32] = {};
    EXPECT_EQ(SQL_SUCCESS,
              connection->SQLGetInfoW(SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
    EXPECT_EQ("Other", Narrow(name));
}

TEST_F(ConnectionAttributesRoutingTest, InformationLengthSaturatesAtTheLargest16BitValue) {
    Connection* connection = NewConnection();
    const std::string longName(20000, 'd');
    std::vector<SQLWCHAR> dsn = W(longName);
    ASSERT_EQ(SQL_SUCCESS, connection->SQLConnectW(dsn.data(), SQL_NTS, nullptr, 0, nullptr, 0));
    SQLWCHAR name[8] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              connection->SQLGetInfoW(SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
    EXPECT_EQ(32767, length);
    EXPECT_EQ("ddddddd", Narrow(name));
}

TEST_F(ConnectionAttributesRoutingTest, GetDataExtensionsFollowTheDriverProperty) {
    TearDown();
    m_connections.clear();
    g_knobs = TestDSIDriverKnobs();
    g_knobs.m_uint32Properties[Quarn::DSI::DSI_DRIVER_RETRIEVE_DATA_ANY_ORDER] = 0;
    SetUp();
    Connection* connection = NewConnection();
    SQLUINTEGER value = 0;
    EXPECT_EQ(SQL_SUCCESS, connection->SQLGetInfoW(SQL_GETDATA_EXTENSIONS, &value, 4, nullptr));
    EXPECT_EQ(SQLUINTEGER(0), value);
}

TEST_F(ConnectionAttributesRoutingTest, CatalogCallIsLoggedWithItsArguments) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    const std::vector<Variant> arguments = {Variant(), Variant(quarn_wstring(L"a\0b", 3)),
                                            Variant(std::uint16_t(5))};
    // Refused in C4, for the statement's caller to report; the line is written first.
    EXPECT_THROW(connection->ExecuteCatalogFunction(nullptr, CATALOG_FUNCTION_TABLES, arguments),
                 ErrorException);
    bool found = false;
    for (const std::string& line : g_record.m_logLines)
        found = found || (std::string::npos != line.find("SQLTables(NULL, \"a\\0b\", 5)"));
    EXPECT_TRUE(found);
}
