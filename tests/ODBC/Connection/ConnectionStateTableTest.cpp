// The connection states C2 to C6 against every state operation, on Connection directly (a
// driver manager would intercept most of these calls). Reference: the ODBC 3.x connection
// transition table; the cells marked DIFFERS answer otherwise on purpose.
#include "ConnectionTestSupport.h"

#include "Statement/Statement.h"

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

enum Op {
    ALLOC_DESC, BROWSE, BROWSE_FAILS, CANCEL, CONNECT, DISCONNECT, DRIVER_CONNECT, END_TRAN,
    EXECUTE, EXEC_DIRECT, FREE_STMT, GET_FUNCTIONS, GET_INFO, NATIVE_SQL, GET_ATTR, SET_ATTR,
    CATALOG
};

const char* const s_opNames[] = {
    "AllocDesc", "Browse", "BrowseFails", "Cancel", "Connect", "Disconnect", "DriverConnect",
    "EndTran", "Execute", "ExecDirect", "FreeStmt", "GetFunctions", "GetInfo", "NativeSql",
    "GetAttr", "SetAttr", "Catalog"};

struct Outcome {
    SQLRETURN m_rc;
    const char* m_state;  // the first SQLSTATE, "" for none
    int m_after;          // the state afterwards
    bool m_differs = false;
};

Outcome Ok(int in_after) { return {SQL_SUCCESS, "", in_after}; }
Outcome Err(const char* in_state, int in_after) { return {SQL_ERROR, in_state, in_after}; }
Outcome Differs(Outcome in_outcome)
{
    in_outcome.m_differs = true;
    return in_outcome;
}

struct Row {
    Op m_op;
    Outcome m_cells[5];  // C2 to C6
};

const Row s_table[] = {
    {ALLOC_DESC, {Err("08003", 2), Err("08003", 3), Ok(4), Ok(5), Ok(6)}},
    {BROWSE,
     {{SQL_NEED_DATA, "", 3}, Ok(4), Err("08002", 4), Err("08002", 5), Err("08002", 6)}},
    // A browse call whose connect fails keeps the sequence for another try.
    {BROWSE_FAILS,
     {{SQL_NEED_DATA, "", 3}, Differs(Err("08001", 3)), Err("08002", 4), Err("08002", 5),
      Err("08002", 6)}},
    {CANCEL, {Ok(2), Ok(3), Ok(4), Ok(5), Ok(6)}},
    {CONNECT, {Ok(4), Err("08002", 3), Err("08002", 4), Err("08002", 5), Err("08002", 6)}},
    {DISCONNECT, {Err("08003", 2), Ok(2), Ok(2), Ok(2), Err("25000", 6)}},
    {DRIVER_CONNECT,
     {Ok(4), Err("08002", 3), Err("08002", 4), Err("08002", 5), Err("08002", 6)}},
    // Without a transaction nothing is checked: no 08003 before a connect.
    {END_TRAN, {Differs(Ok(2)), Differs(Ok(3)), Ok(4), Ok(5), Ok(5)}},
    // In C5 and C6 the statement answers; its records are its own.
    {EXECUTE,
     {{SQL_INVALID_HANDLE, "", 2}, {SQL_INVALID_HANDLE, "", 3}, {SQL_INVALID_HANDLE, "", 4},
      {SQL_ERROR, "", 5}, {SQL_ERROR, "", 6}}},
    {EXEC_DIRECT,
     {{SQL_INVALID_HANDLE, "", 2}, {SQL_INVALID_HANDLE, "", 3}, {SQL_INVALID_HANDLE, "", 4},
      Ok(5), Ok(6)}},
    // A free is a call on the freed handle: what fails passes on to it.
    {FREE_STMT, {Err("HY000", 2), Err("HY000", 3), Err("HY000", 4), Err("HY000", 5),
                 Err("HY000", 6)}},
    {GET_FUNCTIONS, {Err("HY010", 2), Err("HY010", 3), Ok(4), Ok(5), Ok(6)}},
    // The ODBC layer answers its own information types before a connect.
    {GET_INFO, {Differs(Ok(2)), Differs(Ok(3)), Ok(4), Ok(5), Ok(6)}},
    {NATIVE_SQL, {Err("08003", 2), Err("08003", 3), Ok(4), Ok(5), Ok(6)}},
    {GET_ATTR, {Ok(2), Err("HY010", 3), Ok(4), Ok(5), Ok(6)}},
    {SET_ATTR, {Ok(2), Err("HY010", 3), Err("HY011", 4), Err("HY011", 5), Err("HY011", 6)}},
    // A catalog call passes what fails on to the statement's handle. A catalog result is an
    // open cursor: an autocommit connection is C6 while it lasts.
    {CATALOG, {Err("HY010", 2), Err("HY010", 3), Err("HY010", 4), Ok(6), Ok(6)}},
};

void PrintTo(const Row& in_row, std::ostream* out_stream)
{
    *out_stream << s_opNames[in_row.m_op];
}

class ConnectionStateTableTest : public ConnectionFixture,
                                 public ::testing::WithParamInterface<std::tuple<int, Row>> {
protected:
    void SetUp() override
    {
        TestQuery update;
        update.m_results = {TestResult::RowCount(1)};
        g_knobs.m_queries["update t"] = update;
        ConnectionFixture::SetUp();
        WriteOdbcIni("[Sales]\nHost=sales.example.org\nRole=analyst\n");
        NextScript().m_required = {"Role"};
    }

    // A connection in state in_state.
    Connection* Reach(int in_state)
    {
        Connection* connection = NewConnection();
        if (3 == in_state)
        {
            EXPECT_EQ(SQL_NEED_DATA, Browse(connection, "DRIVER={Raziv};Host=h"));
        }
        if (4 <= in_state)
        {
            EXPECT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv};Host=h;Role=r"));
        }
        if (5 <= in_state)
        {
            SQLHANDLE handle = nullptr;
            EXPECT_EQ(SQL_SUCCESS, connection->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &handle));
            m_statement = Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(handle);
        }
        if (6 == in_state)
        {
            // The DSI connection begins a transaction on its own.
            EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
            Scripted(connection).m_listener->NotifyBegin();
        }
        EXPECT_EQ(in_state, StateOf(connection));
        return connection;
    }

    // A call on another handle (a statement's) passes what fails on, for its export to post
    // on that handle: it is SQL_ERROR with the exception's SQLSTATE, kept in m_thrownState.
    SQLRETURN Run(Connection* in_connection, Op in_op)
    {
        try
        {
            return RunUnguarded(in_connection, in_op);
        }
        catch (const ErrorException& e)
        {
            m_thrownState = e.HasCustomState() ? e.GetCustomState().c_str()
                                               : SQLState(e.GetStateKey()).c_str();
            return SQL_ERROR;
        }
    }

    SQLRETURN RunUnguarded(Connection* in_connection, Op in_op)
    {
        std::vector<SQLWCHAR> buffer(256, 0);
        SQLSMALLINT length16 = 0;
        SQLINTEGER length32 = 0;
        SQLHANDLE handle = nullptr;
        switch (in_op)
        {
            case ALLOC_DESC:
                return in_connection->SQLAllocHandle(SQL_HANDLE_DESC, nullptr, &handle);
            case BROWSE:
                return Browse(in_connection, (3 == StateOf(in_connection))
                                                 ? "Role=r"
                                                 : "DRIVER={Raziv};Host=h");
            case BROWSE_FAILS:
                Scripted(in_connection).m_script.m_connect = ConnectionScript::CONNECT_POSTS_ERROR;
                return Browse(in_connection, (3 == StateOf(in_connection))
                                                 ? "Role=r"
                                                 : "DRIVER={Raziv};Host=h");
            case CANCEL:
                return in_connection->GetStateManager().GetCurrentState()->SQLCancelHandle(
                    in_connection);
            case CONNECT:
            {
                std::vector<SQLWCHAR> dsn = W("Sales");
                return in_connection->SQLConnectW(dsn.data(), SQL_NTS, nullptr, 0, nullptr, 0);
            }
            case DISCONNECT:
                return in_connection->SQLDisconnect();
            case DRIVER_CONNECT:
                return DriverConnect(in_connection, "DSN=Sales");
            case END_TRAN:
                return in_connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT);
            case EXECUTE:
                return in_connection->SQLExecute(m_statement);
            case EXEC_DIRECT:
            {
                std::vector<SQLWCHAR> text = W("update t");
                return in_connection->SQLExecDirectW(m_statement, text.data(), SQL_NTS);
            }
            case FREE_STMT:
                return in_connection->SQLFreeHandle(SQL_HANDLE_STMT,
                                                    reinterpret_cast<SQLHANDLE>(999));
            case GET_FUNCTIONS:
            {
                SQLUSMALLINT supported = 0;
                return in_connection->SQLGetFunctions(SQL_API_SQLCONNECT, &supported);
            }
            case GET_INFO:
                return in_connection->SQLGetInfoW(SQL_NEED_LONG_DATA_LEN, buffer.data(), 512,
                                                  &length16);
            case NATIVE_SQL:
            {
                std::vector<SQLWCHAR> text = W("update t");
                return in_connection->SQLNativeSqlW(text.data(), SQL_NTS, buffer.data(), 256,
                                                    &length32);
            }
            case GET_ATTR:
            {
                SQLUINTEGER value = 0;
                return in_connection->SQLGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 0,
                                                        &length32);
            }
            case SET_ATTR:
                return SetAttr(in_connection, SQL_ATTR_PACKET_SIZE, 4096);
            case CATALOG:
                return in_connection->ExecuteCatalogFunction(
                    m_statement, CATALOG_FUNCTION_TABLES,
                    {Variant(), Variant(), Variant(), Variant()});
        }
        return SQL_ERROR;
    }

    // The statement of a connection in C5 or C6; null before.
    Statement* m_statement = nullptr;
    // The SQLSTATE of what the last call passed on; empty when it passed nothing on.
    std::string m_thrownState;
};

}

TEST_P(ConnectionStateTableTest, AnswersAndNextState) {
    const int state = std::get<0>(GetParam());
    const Row& row = std::get<1>(GetParam());
    const Outcome& expected = row.m_cells[state - 2];
    Connection* connection = Reach(state);
    SCOPED_TRACE(std::string("C") + std::to_string(state) + " " + s_opNames[row.m_op] +
                 (expected.m_differs ? " (differs from the standard on purpose)" : ""));
    EXPECT_EQ(expected.m_rc, Run(connection, row.m_op));
    const std::vector<std::string> states = States(connection->GetDiagManager());
    if (m_thrownState.empty())
    {
        EXPECT_EQ(expected.m_state, states.empty() ? std::string() : states.front());
    }
    else
    {
        // Passed on for the statement's handle: the connection records nothing of it.
        EXPECT_EQ(expected.m_state, m_thrownState);
        EXPECT_TRUE(states.empty());
    }
    EXPECT_EQ(expected.m_after, StateOf(connection));
}

INSTANTIATE_TEST_SUITE_P(
    AllCells, ConnectionStateTableTest,
    ::testing::Combine(::testing::Range(2, 7), ::testing::ValuesIn(s_table)),
    [](const ::testing::TestParamInfo<std::tuple<int, Row>>& in_info) {
        return std::string("C") + std::to_string(std::get<0>(in_info.param)) + "_" +
               s_opNames[std::get<1>(in_info.param).m_op];
    });
