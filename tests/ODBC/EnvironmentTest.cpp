/*
 * Checks how an environment handle treats its attributes, its connections and transactions that
 * span them. Each test gets a freshly started driver with one environment, and the calls go
 * directly to that environment object. The results are read from three places: the return code,
 * the SQLSTATEs in the environment's diagnostic area, and what the fake connections recorded. The
 * tests are sequences, in which a step often relies on the version, connections or records left by
 * the one before.
 */
#include "DriverFixture.h"

#include "Attributes/EnvironmentAttributes.h"

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

// The header only declares these statics. They need exactly one definition in the test program,
// which the driver tests use as well.
std::vector<FakeConnection*> FakeConnectionFactory::s_made;
int FakeConnectionFactory::s_deleted = 0;
int FakeConnectionFactory::s_deletedWhileMapped = 0;
bool FakeConnectionFactory::s_multiple = false;

namespace {

class EnvironmentTest : public DriverFixture {
protected:
    void SetUp() override
    {
        // Must come before the allocation, because the encoding is taken when the driver starts.
        Settings("DriverManagerEncoding=UTF-16");
        m_handle = AllocEnvOrFail();
        m_env = Env(m_handle);
    }

    // Expects the free to succeed and to bring the driver back. A test therefore has to free its
    // connections first, since an environment that still has some is refused, and must not leave a
    // second environment open.
    void TearDown() override { EXPECT_TRUE(FreeEnv(m_handle)); }

    SQLRETURN Set(std::int32_t in_attribute, std::intptr_t in_value)
    {
        // Integer attributes travel in the pointer argument itself, not in memory it points to.
        return m_env->SQLSetEnvAttr(in_attribute, reinterpret_cast<SQLPOINTER>(in_value), 0);
    }

    // The value and the return code of one read.
    std::pair<SQLRETURN, std::uint32_t> Get(std::int32_t in_attribute)
    {
        // A marker that shows whether the call wrote anything: the unknown attribute 12345 must
        // leave 0xDEAD in place.
        std::uint32_t value = 0xDEAD;
        std::int32_t length = 0;
        const SQLRETURN rc = m_env->SQLGetEnvAttr(in_attribute, &value, 0, &length);
        return {rc, value};
    }

    SQLHANDLE m_handle = nullptr;
    // Borrowed from the driver, and valid only until TearDown frees m_handle.
    Environment* m_env = nullptr;
};

}

TEST_F(EnvironmentTest, AttributeRules) {
    // The version first: it reads 3 before it is set, anything else is out of sequence.
    EXPECT_EQ(std::make_pair(SQLRETURN(SQL_SUCCESS), 3u), Get(SQL_ATTR_ODBC_VERSION));
    // Reading the default 3 does not count as declaring a version, so other attributes are still
    // refused for reading and setting alike.
    EXPECT_EQ(SQL_ERROR, Get(SQL_ATTR_CONNECTION_POOLING).first);
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(m_env->GetDiagManager()));
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_CP_MATCH, 1));

    // A refused version changes nothing anywhere.
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_ODBC_VERSION, 5));
    EXPECT_EQ(std::vector<std::string>{"HY024"}, States(m_env->GetDiagManager()));
    EXPECT_EQ(3u, Get(SQL_ATTR_ODBC_VERSION).second);
    // Still out of sequence, which shows that the refused 5 was not taken as a declaration.
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_CONNECTION_POOLING, 1));

    // The rows share one environment and run in order, so a read may depend on an earlier row:
    // CP_MATCH reads 1 after the refused 77 because the row before set it. The first row has to
    // declare the version, or the others would be out of sequence.
    const struct {
        std::int32_t m_attribute;
        // With a 64-bit intptr_t, 0xFFFFFFFF is 4294967295 and not -1, so that row does perform
        // its set.
        std::intptr_t m_set;       // -1: not set
        SQLRETURN m_setResult;
        const char* m_setState;    // "" for none
        // Setting and reading are judged apart: 1065 cannot be set but reads 1, while 12345 fails
        // both ways.
        SQLRETURN m_getResult;
        std::uint32_t m_read;
    } cases[] = {
        {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3_80, SQL_SUCCESS, "", SQL_SUCCESS, 380},
        {SQL_ATTR_CP_MATCH, -1, SQL_SUCCESS, "", SQL_SUCCESS, 0},
        {SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH, SQL_SUCCESS, "", SQL_SUCCESS, 1},
        {SQL_ATTR_CP_MATCH, 77, SQL_ERROR, "HY024", SQL_SUCCESS, 1},
        {SQL_ATTR_CONNECTION_POOLING, 3, SQL_SUCCESS, "", SQL_SUCCESS, 3},
        {SQL_ATTR_CONNECTION_POOLING, 0xFFFFFFFF, SQL_ERROR, "HY024", SQL_SUCCESS, 3},
        {SQL_ATTR_OUTPUT_NTS, -1, SQL_SUCCESS, "", SQL_SUCCESS, 1},
        {SQL_ATTR_OUTPUT_NTS, SQL_TRUE, SQL_SUCCESS, "", SQL_SUCCESS, 1},
        {SQL_ATTR_OUTPUT_NTS, SQL_FALSE, SQL_ERROR, "HYC00", SQL_SUCCESS, 1},
        {1065, 3, SQL_ERROR, "HY092", SQL_SUCCESS, 1},
        {12345, 1, SQL_ERROR, "HY092", SQL_ERROR, 0xDEAD},
        {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC2, SQL_SUCCESS, "", SQL_SUCCESS, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_attribute);
        if (-1 != c.m_set)
        {
            EXPECT_EQ(c.m_setResult, Set(c.m_attribute, c.m_set));
            // Exactly one state or none is expected, so a record from an earlier refusal must not
            // linger after a successful set.
            const std::vector<std::string> states = States(m_env->GetDiagManager());
            EXPECT_EQ(*c.m_setState ? std::vector<std::string>{c.m_setState}
                                    : std::vector<std::string>{},
                      states);
        }
        EXPECT_EQ(std::make_pair(c.m_getResult, c.m_read), Get(c.m_attribute));
    }
    // The area follows the declared version: an ODBC 2 application sees 2.x states.
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_ODBC_VERSION, 4));
    // Relies on the last row having declared version 2. Under the default version the refused 5
    // gave HY024.
    EXPECT_EQ(std::vector<std::string>{"S1000"}, States(m_env->GetDiagManager()));
}

// E1 and E2 below are the environment's states without and with connections. The test goes from E1
// to E2 and back, checking what each one permits.
TEST_F(EnvironmentTest, ConnectionsMoveTheStateAndBlockAttributes) {
    SQLHANDLE dbc = nullptr;
    IConnectionFactory::SetInstance(new FakeConnectionFactory());
    ASSERT_EQ(SQL_SUCCESS, Set(SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3));
    // With no connection there is nothing to end: the call fails, yet adds no record.
    EXPECT_EQ(SQL_ERROR, m_env->SQLEndTran(SQL_COMMIT));
    EXPECT_TRUE(States(m_env->GetDiagManager()).empty());
    // A free is a call on the connection's handle: the caller reports what fails there.
    EXPECT_ANY_THROW(m_env->SQLFreeHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(5)));

    ASSERT_EQ(SQL_SUCCESS, m_env->SQLAllocHandle(SQL_HANDLE_DBC, m_handle, &dbc));
    // Environments and connections draw their handles from one count, and the environment already
    // took 1.
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(2), dbc);
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_CP_MATCH, 1));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(m_env->GetDiagManager()));
    SQLHANDLE stmt = nullptr;
    EXPECT_EQ(SQL_ERROR, m_env->SQLAllocHandle(SQL_HANDLE_STMT, m_handle, &stmt));
    EXPECT_EQ(std::vector<std::string>{"HY000"}, States(m_env->GetDiagManager()));

    // A second connection, warned about by the DSI environment.
    g_knobs.m_warnOnConnection = true;
    SQLHANDLE second = nullptr;
    // A warning does not undo the allocation: this connection counts and has to be freed like the
    // first.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_env->SQLAllocHandle(SQL_HANDLE_DBC, m_handle, &second));
    g_knobs.m_warnOnConnection = false;

    // A failed allocation in E2 leaves no connection behind.
    g_knobs.m_failConnection = true;
    SQLHANDLE failed = nullptr;
    EXPECT_EQ(SQL_ERROR, m_env->SQLAllocHandle(SQL_HANDLE_DBC, m_handle, &failed));
    g_knobs.m_failConnection = false;
    EXPECT_EQ(2u, m_env->NumAssociatedConnections());

    // Unknown handles in E2; then back to E1 once both are freed.
    EXPECT_ANY_THROW(m_env->SQLFreeHandle(SQL_HANDLE_DBC, m_handle));
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_CP_MATCH, 1));
    // The environment's records stay through a connection's free.
    EXPECT_EQ(SQL_SUCCESS, m_env->SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(m_env->GetDiagManager()));
    // One connection is left, and that is enough to keep attributes blocked.
    EXPECT_EQ(SQL_ERROR, Set(SQL_ATTR_CP_MATCH, 1));
    EXPECT_EQ(SQL_SUCCESS, m_env->SQLFreeHandle(SQL_HANDLE_DBC, second));
    EXPECT_EQ(SQL_SUCCESS, Set(SQL_ATTR_CP_MATCH, 1));
    // Only dbc and second went through the factory's delete; the failed allocation added nothing
    // to the count.
    EXPECT_EQ(2, FakeConnectionFactory::s_deleted);
    EXPECT_EQ(0, FakeConnectionFactory::s_deletedWhileMapped);
}

TEST_F(EnvironmentTest, EndTransactionWalksConnectionsInOrder) {
    IConnectionFactory::SetInstance(new FakeConnectionFactory());
    SQLHANDLE dbc[4];
    for (SQLHANDLE& handle : dbc)
        ASSERT_EQ(SQL_SUCCESS, m_env->SQLAllocHandle(SQL_HANDLE_DBC, m_handle, &handle));
    std::vector<FakeConnection*>& made = FakeConnectionFactory::s_made;
    made[0]->m_inTransaction = true;
    made[1]->m_inTransaction = false;
    made[2]->m_inTransaction = true;
    made[2]->m_endResult = SQL_SUCCESS_WITH_INFO;
    made[3]->m_inTransaction = true;

    // 2 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1). The single entries checked below show that
    // this call reached no connection.
    EXPECT_EQ(SQL_ERROR, m_env->SQLEndTran(2));
    EXPECT_EQ(std::vector<std::string>{"HY012"}, States(m_env->GetDiagManager()));
    // The walk stops at the first result other than SQL_SUCCESS. Connection 0 commits, 1 is passed
    // over for having no transaction, 2 answers with info and ends the walk, so 3 is never asked.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_env->SQLEndTran(SQL_COMMIT));
    EXPECT_EQ(std::vector<SQLSMALLINT>{SQL_COMMIT}, made[0]->m_ended);
    EXPECT_TRUE(made[1]->m_ended.empty());
    EXPECT_EQ(std::vector<SQLSMALLINT>{SQL_COMMIT}, made[2]->m_ended);
    EXPECT_TRUE(made[3]->m_ended.empty());
    EXPECT_TRUE(States(m_env->GetDiagManager()).empty());

    made[2]->m_endResult = SQL_SUCCESS;
    EXPECT_EQ(SQL_SUCCESS, m_env->SQLEndTran(SQL_ROLLBACK));
    // With connection 2 now succeeding, the walk gets as far as 3. Its list holds the rollback
    // alone, as the commit never reached it.
    EXPECT_EQ(std::vector<SQLSMALLINT>{SQL_ROLLBACK}, made[3]->m_ended);

    // Counting transactions: a second one only where the data source allows several.
    Connection* first = reinterpret_cast<Connection*>(made[0]);
    EXPECT_TRUE(m_env->BeginTransaction(first));
    EXPECT_THROW(m_env->BeginTransaction(first), ErrorException);
    FakeConnectionFactory::s_multiple = true;
    EXPECT_TRUE(m_env->BeginTransaction(first));
    m_env->FinishTransaction();
    m_env->FinishTransaction();
    m_env->FinishTransaction();
    FakeConnectionFactory::s_multiple = false;
    // Accepted with several transactions disallowed again, so after the three finishes none may
    // still be counted as open.
    EXPECT_TRUE(m_env->BeginTransaction(first));

    // After this loop the pointers in made lead to deleted objects.
    for (SQLHANDLE handle : dbc)
        EXPECT_EQ(SQL_SUCCESS, m_env->SQLFreeHandle(SQL_HANDLE_DBC, handle));
}
