// The connection with statements and descriptors: freeing them, statement attributes set on
// the connection, a reset, the environment's commit beginning the next transaction, and a
// connection freed while its statements hold cursors.
#include "ConnectionTestSupport.h"

#include "Descriptor/AppDescriptor.h"
#include "Statement/Statement.h"

#include <thread>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class ConnectionStatementsTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        TestQuery rows;
        rows.m_results = {TestResult::Rows({{"n", SQL_INTEGER}}, {{1}, {2}})};
        g_knobs.m_queries["select rows"] = rows;
        TestQuery update;
        update.m_results = {TestResult::RowCount(1)};
        g_knobs.m_queries["update t"] = update;
        TestQuery held;
        held.m_results = {TestResult::RowCount(1)};
        held.m_blockExecute = true;
        g_knobs.m_queries["held"] = held;
        TestQuery fails;
        fails.m_failExecuteKey = "ExecuteFailed";
        g_knobs.m_queries["fails"] = fails;
        ConnectionFixture::SetUp();
    }

    Connection* Connected()
    {
        Connection* connection = NewConnection();
        EXPECT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
        return connection;
    }

    static Statement* NewStatement(Connection* in_connection, SQLHANDLE* out_handle = nullptr)
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, in_connection->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &handle));
        if (nullptr != out_handle)
            *out_handle = handle;
        return Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(handle);
    }

    static SQLRETURN Exec(Connection* in_connection, Statement* in_statement,
                          const char* in_text)
    {
        std::vector<SQLWCHAR> text = W(in_text);
        return in_connection->SQLExecDirectW(in_statement, text.data(), SQL_NTS);
    }

    static SQLULEN StatementAttribute(Statement* in_statement, SQLINTEGER in_attribute)
    {
        SQLULEN value = 0xA5A5;
        EXPECT_TRUE(SQL_SUCCEEDED(in_statement->SQLGetStmtAttrW(in_attribute, &value, 0, nullptr)));
        return value;
    }
};

}

TEST_F(ConnectionStatementsTest, FreeingHandlesLeavesNothingMapped) {
    Connection* connection = Connected();
    SQLHANDLE statementHandle = nullptr;
    Statement* statement = NewStatement(connection, &statementHandle);
    EXPECT_EQ(5, StateOf(connection));

    // An implicit descriptor is the statement's; an explicit one is the connection's.
    // A free is a call on the freed handle: what fails passes on, for the export to report on
    // that handle, and the connection records nothing.
    SQLHANDLE implicitHandle = statement->GetARD()->GetHandle();
    EXPECT_THROW(connection->SQLFreeHandle(SQL_HANDLE_DESC, implicitHandle), ErrorException);
    EXPECT_NE(nullptr, Driver::GetDriver()->GetAppDescriptor(implicitHandle));
    SQLHANDLE explicitHandle = nullptr;
    ASSERT_EQ(SQL_SUCCESS, connection->SQLAllocHandle(SQL_HANDLE_DESC, nullptr, &explicitHandle));
    EXPECT_EQ(SQL_SUCCESS, connection->SQLFreeHandle(SQL_HANDLE_DESC, explicitHandle));
    EXPECT_EQ(nullptr, Driver::GetDriver()->GetAppDescriptor(explicitHandle));
    EXPECT_THROW(connection->SQLFreeHandle(SQL_HANDLE_DESC, explicitHandle), ErrorException);
    EXPECT_TRUE(States(connection->GetDiagManager()).empty());

    EXPECT_EQ(SQL_SUCCESS, connection->SQLFreeHandle(SQL_HANDLE_STMT, statementHandle));
    EXPECT_EQ(nullptr,
              Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(statementHandle));
    EXPECT_EQ(4, StateOf(connection));
}

TEST_F(ConnectionStatementsTest, RefusedDisconnectsRecordOutlivesAStatementsFree) {
    Connection* connection = Connected();
    Statement* running = NewStatement(connection);
    SQLHANDLE otherHandle = nullptr;
    NewStatement(connection, &otherHandle);

    // A call counted in on one statement stands for another thread's call running there.
    ASSERT_TRUE(running->EnterCall());
    EXPECT_EQ(SQL_ERROR, connection->SQLDisconnect());
    ASSERT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));

    // Freeing the other statement is a call on that statement, not on the connection: the
    // application still reads why its disconnect failed.
    EXPECT_EQ(SQL_SUCCESS, connection->SQLFreeHandle(SQL_HANDLE_STMT, otherHandle));
    EXPECT_EQ(nullptr, Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(otherHandle));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));

    // The next call on the connection starts afresh.
    running->LeaveCall();
    EXPECT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    EXPECT_TRUE(States(connection->GetDiagManager()).empty());
}

TEST_F(ConnectionStatementsTest, RefusedDisconnectsRecordOutlivesAnotherThreadsExecute) {
    Connection* connection = Connected();
    Statement* running = NewStatement(connection);
    Statement* other = NewStatement(connection);

    // One thread's query runs, counted in as the export counts it; a second thread's
    // disconnect is refused because of it.
    std::thread executing([&] {
        ASSERT_TRUE(running->EnterCall());
        EXPECT_EQ(SQL_SUCCESS, Exec(connection, running, "held"));
        running->LeaveCall();
    });
    ASSERT_TRUE(WaitUntilExecuteBlocked());
    EXPECT_EQ(SQL_ERROR, connection->SQLDisconnect());
    ASSERT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));
    ReleaseBlockedExecute();
    executing.join();

    // A third thread executes, prepares and catalogues on another statement, successfully
    // and not, before the disconnecting thread reads why it failed.
    std::thread other_calls([&] {
        EXPECT_EQ(SQL_SUCCESS, Exec(connection, other, "select rows"));
        EXPECT_EQ(SQL_SUCCESS, other->SQLCloseCursor());
        EXPECT_EQ(SQL_ERROR, Exec(connection, other, "fails"));
        EXPECT_EQ(std::vector<std::string>{"HY000"}, States(other->GetDiagManager()));
        EXPECT_TRUE(SQL_SUCCEEDED(
            connection->ExecuteCatalogFunction(other, CATALOG_FUNCTION_GET_TYPE_INFO,
                                               {Variant(static_cast<std::int16_t>(0))})));
    });
    other_calls.join();
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));
}

TEST_F(ConnectionStatementsTest, StatementAttributesSetOnTheConnectionReachEveryStatement) {
    Connection* connection = Connected();
    Statement* existing = NewStatement(connection);
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_MAX_ROWS, 5));
    Statement* later = NewStatement(connection);
    EXPECT_EQ(5u, StatementAttribute(existing, SQL_ATTR_MAX_ROWS));
    EXPECT_EQ(5u, StatementAttribute(later, SQL_ATTR_MAX_ROWS));
}

TEST_F(ConnectionStatementsTest, ResetRestoresAutocommitOnlyWithoutStatements) {
    Connection* connection = Connected();
    ASSERT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    SQLHANDLE handle = nullptr;
    NewStatement(connection, &handle);
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_RESET_CONNECTION, SQL_RESET_CONNECTION_YES));
    EXPECT_FALSE(connection->GetTransactionManager().GetAutoCommitEnabled());

    ASSERT_EQ(SQL_SUCCESS, connection->SQLFreeHandle(SQL_HANDLE_STMT, handle));
    EXPECT_EQ(SQL_SUCCESS,
              SetAttr(connection, SQL_ATTR_RESET_CONNECTION, SQL_RESET_CONNECTION_YES));
    SQLUINTEGER autocommit = 0;
    EXPECT_EQ(SQL_SUCCESS, connection->SQLGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &autocommit, 0,
                                                         nullptr));
    EXPECT_EQ(SQLUINTEGER(SQL_AUTOCOMMIT_ON), autocommit);
    // What the attribute says, the transactions do.
    EXPECT_TRUE(connection->GetTransactionManager().GetAutoCommitEnabled());
}

TEST_F(ConnectionStatementsTest, EnvironmentCommitBeginsTheNextTransactionWhenCursorsStay) {
    NextScript().m_preserveCursors = true;
    Connection* connection = Connected();
    ASSERT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement* statement = NewStatement(connection);
    ASSERT_EQ(SQL_SUCCESS, Exec(connection, statement, "update t"));
    EXPECT_EQ(6, StateOf(connection));
    EXPECT_EQ(1, Scripted(connection).m_begins);

    EXPECT_EQ(SQL_SUCCESS, m_env->SQLEndTran(SQL_COMMIT));
    EXPECT_EQ(1, Scripted(connection).m_commits);
    EXPECT_EQ(2, Scripted(connection).m_begins);
    EXPECT_TRUE(connection->IsTransactionInProgress());

    // On the connection handle the next transaction waits for the next statement.
    EXPECT_EQ(SQL_SUCCESS, connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
    EXPECT_EQ(2, Scripted(connection).m_begins);
    EXPECT_FALSE(connection->IsTransactionInProgress());
}

TEST_F(ConnectionStatementsTest, EnvironmentEndOfTransactionsRecordsOnTheEnvironmentAlone) {
    for (const bool isFailing : {false, true})
    {
        SCOPED_TRACE(isFailing ? "failing commit" : "commit");
        NextScript().m_failCommit = isFailing;
        Connection* connection = Connected();
        ASSERT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        ASSERT_EQ(SQL_SUCCESS, Exec(connection, NewStatement(connection), "update t"));
        SQLUINTEGER value = 0;
        ASSERT_EQ(SQL_ERROR, connection->SQLGetInfoW(9999, &value, 4, nullptr));

        EXPECT_EQ(isFailing ? SQL_ERROR : SQL_SUCCESS, m_env->SQLEndTran(SQL_COMMIT));
        EXPECT_EQ(1, Scripted(connection).m_commits);
        EXPECT_EQ(std::vector<std::string>{"HY096"}, States(connection->GetDiagManager()));
        EXPECT_EQ(isFailing ? std::vector<std::string>{"HY000"} : std::vector<std::string>{},
                  States(m_env->GetDiagManager()));
        ASSERT_EQ(SQL_SUCCESS, connection->SQLEndTran(SQL_HANDLE_DBC, SQL_ROLLBACK));
    }
}

TEST_F(ConnectionStatementsTest, FreedWithStatementsHoldingCursors) {
    Connection* connection = Connected();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(connection, NewStatement(connection), "select rows")));
    EXPECT_TRUE(connection->HasOpenCursors());
    EXPECT_EQ(6, StateOf(connection));
    // Freed by the fixture's teardown: the statements go before what they use.
}

TEST_F(ConnectionStatementsTest, DisconnectClosesCursorsThenFreesStatements) {
    Connection* connection = Connected();
    SQLHANDLE handle = nullptr;
    Statement* statement = NewStatement(connection, &handle);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(connection, statement, "select rows")));
    EXPECT_EQ(6, StateOf(connection));
    EXPECT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
    EXPECT_FALSE(connection->HasStatements());
    EXPECT_FALSE(connection->HasOpenCursors());
    EXPECT_EQ(2, StateOf(connection));
    // The freed statement's handle leads nowhere.
    EXPECT_EQ(nullptr, Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(handle));
}

// Statements reach a connection by its allocation or, as other code does, made and registered
// first and then added on their own; deleting every statement at once takes each one's handle
// off the map whichever way it came (one added on its own stayed mapped to a deleted statement).
TEST_F(ConnectionStatementsTest, DeletingAllStatementsLeavesNoHandleMapped) {
    Driver* driver = Driver::GetDriver();
    for (const bool freeConnection : {false, true}) {
        SCOPED_TRACE(freeConnection ? "connection freed" : "disconnected");
        Connection* connection = Connected();
        SQLHANDLE allocated = nullptr;
        NewStatement(connection, &allocated);
        SQLHANDLE added = driver->GenerateStatementHandle();
        Statement* addedStatement = new Statement(added, connection);
        driver->RegisterStatement(added, addedStatement);
        connection->AddStatement(addedStatement);
        EXPECT_EQ(added, addedStatement->GetHandle());

        if (freeConnection) {
            EXPECT_EQ(SQL_SUCCESS, m_env->SQLFreeHandle(SQL_HANDLE_DBC, m_connections.back()));
            m_connections.pop_back();
        } else {
            EXPECT_EQ(SQL_SUCCESS, connection->SQLDisconnect());
            EXPECT_FALSE(connection->HasStatements());
        }
        for (SQLHANDLE handle : {allocated, added})
            EXPECT_EQ(nullptr, driver->GetStatementHandleMap().MapStatementHandle(handle));
    }
}
