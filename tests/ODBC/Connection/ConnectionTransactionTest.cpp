// Transactions of two connections in one environment, with and without several active
// transactions allowed: what each begin, commit, rollback, failed commit and disconnect leaves
// counted in the environment.
#include "ConnectionTestSupport.h"

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class ConnectionTransactionTest : public ConnectionFixture,
                                  public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        NextScript().m_multipleTransactions = GetParam();
        m_a = ManualCommitConnection();
        m_b = ManualCommitConnection();
    }

    Connection* ManualCommitConnection()
    {
        Connection* connection = NewConnection();
        EXPECT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
        EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        return connection;
    }

    // A begin on behalf of no statement; the connection's area shows why it failed.
    static bool Begin(Connection* in_connection)
    {
        in_connection->GetDiagManager().Clear();
        return in_connection->BeginTransaction(nullptr);
    }

    static SQLRETURN End(Connection* in_connection, SQLSMALLINT in_type)
    {
        return in_connection->SQLEndTran(SQL_HANDLE_DBC, in_type);
    }

    Connection* m_a = nullptr;
    Connection* m_b = nullptr;
};

}

TEST_P(ConnectionTransactionTest, EnvironmentCountFollowsEveryEnd) {
    const bool multiple = GetParam();
    ASSERT_TRUE(Begin(m_a));
    EXPECT_EQ(6, StateOf(m_a));
    EXPECT_EQ(multiple, Begin(m_b));
    if (!multiple)
    {
        EXPECT_EQ(std::vector<std::string>{"HY000"}, States(m_b->GetDiagManager()));
    }

    // A commit lowers the count: the other connection may begin.
    EXPECT_EQ(SQL_SUCCESS, End(m_a, SQL_COMMIT));
    EXPECT_EQ(1, Scripted(m_a).m_commits);
    EXPECT_EQ(4, StateOf(m_a));
    EXPECT_TRUE(Begin(m_b));
    EXPECT_EQ(SQL_SUCCESS, End(m_b, SQL_ROLLBACK));
    EXPECT_EQ(1, Scripted(m_b).m_rollbacks);

    // A failed commit leaves the transaction counted and the connection suspended.
    ASSERT_TRUE(Begin(m_a));
    Scripted(m_a).m_script.m_failCommit = true;
    EXPECT_EQ(SQL_ERROR, End(m_a, SQL_COMMIT));
    EXPECT_EQ(6, StateOf(m_a));
    EXPECT_TRUE(m_a->GetTransactionManager().IsInSuspendedState());
    EXPECT_EQ(multiple, Begin(m_b));
    if (multiple)
    {
        EXPECT_EQ(SQL_SUCCESS, End(m_b, SQL_ROLLBACK));
    }

    // The disconnect drops the suspended transaction, from the environment's count as well.
    EXPECT_EQ(SQL_SUCCESS, m_a->SQLDisconnect());
    EXPECT_EQ(2, StateOf(m_a));
    EXPECT_TRUE(m_a->GetTransactionManager().GetAutoCommitEnabled());
    EXPECT_TRUE(Begin(m_b));

    // The environment ends what its connections have begun.
    EXPECT_EQ(SQL_SUCCESS, m_env->SQLEndTran(SQL_ROLLBACK));
    EXPECT_EQ(multiple ? 3 : 2, Scripted(m_b).m_rollbacks);
    EXPECT_FALSE(m_b->IsTransactionInProgress());
}

TEST_P(ConnectionTransactionTest, FailedBeginIsUndoneWithoutATransactionEnd) {
    Scripted(m_a).m_script.m_failBegin = true;
    EXPECT_FALSE(Begin(m_a));
    EXPECT_EQ(std::vector<std::string>{"HY000"}, States(m_a->GetDiagManager()));
    EXPECT_FALSE(m_a->IsTransactionInProgress());
    EXPECT_EQ(4, StateOf(m_a));

    // Nothing stays counted, and nothing waits to be told to the statements.
    ASSERT_TRUE(Begin(m_b));
    EXPECT_EQ(SQL_SUCCESS, End(m_b, SQL_COMMIT));
    Scripted(m_a).m_script.m_failBegin = false;
    EXPECT_TRUE(Begin(m_a));
    EXPECT_EQ(SQL_SUCCESS, End(m_a, SQL_ROLLBACK));
}

TEST_P(ConnectionTransactionTest, DisconnectRefusedWhileATransactionRuns) {
    ASSERT_TRUE(Begin(m_a));
    EXPECT_EQ(SQL_ERROR, m_a->SQLDisconnect());
    EXPECT_EQ(std::vector<std::string>{"25000"}, States(m_a->GetDiagManager()));
    EXPECT_EQ(6, StateOf(m_a));
    EXPECT_EQ(0, Scripted(m_a).m_disconnects);

    // Switching autocommit on commits first.
    EXPECT_EQ(SQL_SUCCESS, SetAttr(m_a, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(1, Scripted(m_a).m_commits);
    EXPECT_EQ(SQL_SUCCESS, m_a->SQLDisconnect());
}

INSTANTIATE_TEST_SUITE_P(MultipleActiveTransactions, ConnectionTransactionTest,
                         ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& in_info) {
                             return std::string(in_info.param ? "Y" : "N");
                         });
