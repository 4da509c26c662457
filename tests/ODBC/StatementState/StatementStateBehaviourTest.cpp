// What the states do beyond their table cells: data at execution from start to end, commit and
// rollback by cursor behaviour, row counts, the special forms of SQLTables, re-execution where
// the DSI connection lets an open cursor be abandoned, and SQLGetData after a fetch.
#include "StatementStateTestSupport.h"

#include "CInterface/DoTask.h"
#include "CInterface/ODBCHandleTraits.h"
#include "DSI/DSIConnPropertyKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Quarn;
using namespace Quarn::ODBCTest;

namespace {

// These strings serve as lookup keys as well as SQL: the fixture's constructor stores a scripted
// answer under each of them in g_knobs.m_queries, so a test has to pass the same text to get that
// answer.
const char* const ONE_ROW_QUERY = "SELECT a FROM one_row";
const char* const HUGE_COUNT_QUERY = "DELETE FROM huge";
const char* const UNKNOWN_COUNT_QUERY = "DELETE FROM unknown";

// Adds three scripted queries and two helpers to StatementFixture. The scripts are registered in
// the constructor because googletest builds a new fixture object for each test, so they are in
// place before a test body runs its first statement.
class StatementStateBehaviourTest : public StatementFixture {
public:
    StatementStateBehaviourTest()
    {
        TestQuery oneRow;
        oneRow.m_results = {TestResult::Rows({{"a", SQL_INTEGER}}, {{42}})};
        g_knobs.m_queries[ONE_ROW_QUERY] = oneRow;
        TestQuery huge;
        // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit value, so it is
        // the smallest count that cannot be handed out as a signed 64-bit SQLLEN.
        huge.m_results = {TestResult::RowCount(std::uint64_t{1} << 63)};
        g_knobs.m_queries[HUGE_COUNT_QUERY] = huge;
        TestQuery unknown;
        // All bits set, which would read as -1 if taken as signed. The row count test expects this
        // value to be reported as -1 without a warning, while the huge count above comes with one.
        unknown.m_results = {TestResult::RowCount(~std::uint64_t{0})};
        g_knobs.m_queries[UNKNOWN_COUNT_QUERY] = unknown;
    }

    // Reads column 1 of the current row as a 32-bit integer; the statement must stand on a fetched
    // row. The check is an EXPECT because googletest's ASSERT macros need a function returning
    // void. If the call fails without writing a value, -1 comes back, so the caller's comparison
    // with 42, 7 or 5 fails as well.
    SQLINTEGER FirstColumn()
    {
        SQLINTEGER value = -1;
        SQLLEN indicator = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  m_statement->SQLGetData(1, SQL_C_SLONG, &value, sizeof(value), &indicator))
            << FirstMessage();
        return value;
    }

    // Stores one of the SQL_CB_ values as a 16-bit connection property. The commit and rollback
    // test calls this after the statement has reached its state, so its expectations hold only if
    // the property is read when the transaction ends, not when the cursor opens.
    void SetCursorBehaviour(DSI::DSIConnPropertyKey in_key, SQLUSMALLINT in_behaviour)
    {
        SetConnectionProperty(in_key, Support::AttributeData::MakeNewUInt16AttributeData(
                                          in_behaviour));
    }
};

// Follows two data-at-execution parameters through the states: S8 before the first SQLParamData,
// S9 once a parameter is named, S10 once a piece of it has arrived, S9 again for the second
// parameter, and S4 after the insert has run.
TEST_F(StatementStateBehaviourTest, DataAtExecutionToTheEndOfAnInsert)
{
    Reach(From::S8Direct);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << FirstMessage();
    // The token is compared by address: SQLParamData hands back the pointer bound for the
    // parameter, which is how an application learns whose data is wanted.
    EXPECT_EQ(&m_tokens[0], token);
    EXPECT_EQ(SQL_SUCCESS, PutData("abc", 3));
    // A second piece for the same parameter continues the first, so the value sent is "abc"
    // followed by "de". The state stays S10 however many pieces arrive.
    EXPECT_EQ(SQL_SUCCESS, PutData("de", 2)) << FirstMessage();
    EXPECT_EQ(10, State());
    // This call ends the first parameter and names the next one. It returns SQL_NEED_DATA as long
    // as a parameter is waiting, and the state falls from S10 to S9 because the newly named
    // parameter has no data yet.
    ASSERT_EQ(SQL_NEED_DATA, ParamData(&token)) << FirstMessage();
    EXPECT_EQ(&m_tokens[1], token);
    EXPECT_EQ(9, State());
    EXPECT_EQ(SQL_SUCCESS, PutData("x", 1));
    // No parameter is left, so this SQLParamData runs the insert and returns the result of the
    // execution itself. An insert yields a row count and no result set, hence S4 and not S5.
    EXPECT_EQ(SQL_SUCCESS, ParamData(&token)) << FirstMessage();
    EXPECT_EQ(4, State());
    SQLLEN count = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
    EXPECT_EQ(1, count);
}

TEST_F(StatementStateBehaviourTest, DataAtExecutionOfAQueryOpensItsCursor)
{
    DescribeParametersFromBindings();
    ASSERT_EQ(SQL_SUCCESS, Prepare(DAE_SELECT_QUERY)) << FirstMessage();
    BindDataAtExecution();
    ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << FirstMessage();
    // A null output pointer still moves the sequence on.
    ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLParamData(nullptr)) << FirstMessage();
    ASSERT_EQ(SQL_SUCCESS, PutData());
    // The last SQLParamData stands in for the return of SQLExecute: it runs the query and leaves
    // its cursor open in S5, ready for SQLNumResultCols and SQLFetch without another execute call.
    ASSERT_EQ(SQL_SUCCESS, ParamData()) << FirstMessage();
    EXPECT_EQ(5, State());
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns));
    EXPECT_EQ(1, columns);
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
    EXPECT_EQ(7, FirstColumn());
}

TEST_F(StatementStateBehaviourTest, AFailedPieceAbandonsTheSequence)
{
    // After SQL_NULL_DATA no further piece may follow: the statement is back where the
    // execution started, S1 after a direct execution, S2 after a prepared one.
    for (const bool isPrepared : {false, true})
    {
        SCOPED_TRACE(isPrepared);
        // The fresh statement keeps the prepared pass from starting in the state and with the
        // bindings the direct pass left behind.
        NewStatement();
        Reach(isPrepared ? From::S8Prepared : From::S8Direct);
        ASSERT_EQ(SQL_NEED_DATA, ParamData()) << FirstMessage();
        ASSERT_EQ(SQL_SUCCESS, PutData(nullptr, SQL_NULL_DATA)) << FirstMessage();
        EXPECT_EQ(SQL_ERROR, PutData("x", 1));
        // HY020 is ODBC's state for an attempt to concatenate a null value: the parameter was
        // already given as NULL, so "x" has nothing to be appended to.
        EXPECT_EQ(std::vector<std::string>{"HY020"}, StatementStates());
        EXPECT_EQ(isPrepared ? 2 : 1, State());
        // The abandoned execution is gone: the statement does not ask for data any more.
        EXPECT_EQ(SQL_ERROR, ParamData());
        EXPECT_EQ(std::vector<std::string>{"HY010"}, StatementStates());
    }
}

TEST_F(StatementStateBehaviourTest, CommitAndRollbackByCursorBehaviour)
{
    // m_flag is the second argument of EndTransaction. It matters in the SQL_CB_CLOSE rows for
    // direct executions: S5Direct goes to S1 when it is false and to S4 when it is true. For
    // prepared statements SQL_CB_CLOSE closes the cursor but keeps the preparation (S4Prepared to
    // S2, S5Prepared to S3), while SQL_CB_DELETE drops the preparation too and ends in S1.
    const struct {
        From m_from;
        SQLUSMALLINT m_behaviour;
        bool m_flag;
        int m_next;
    } cases[] = {
        {From::S1, SQL_CB_DELETE, false, 1},         {From::S2, SQL_CB_DELETE, false, 1},
        {From::S2, SQL_CB_CLOSE, false, 2},          {From::S3, SQL_CB_PRESERVE, false, 3},
        {From::S4Direct, SQL_CB_DELETE, false, 1},   {From::S4Direct, SQL_CB_CLOSE, false, 1},
        {From::S4Direct, SQL_CB_CLOSE, true, 4},     {From::S4Prepared, SQL_CB_CLOSE, false, 2},
        {From::S4Prepared, SQL_CB_PRESERVE, false, 4}, {From::S5Direct, SQL_CB_DELETE, false, 1},
        {From::S5Direct, SQL_CB_CLOSE, false, 1},    {From::S5Direct, SQL_CB_CLOSE, true, 4},
        {From::S5Prepared, SQL_CB_DELETE, false, 1}, {From::S5Prepared, SQL_CB_CLOSE, false, 3},
        {From::S6, SQL_CB_PRESERVE, false, 6},       {From::S7, SQL_CB_PRESERVE, true, 7},
    };
    for (const auto& c : cases)
    {
        for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK})
        {
            SCOPED_TRACE(std::string(Name(c.m_from)) + " behaviour " +
                         std::to_string(c.m_behaviour) + " flag " + std::to_string(c.m_flag) +
                         " completion " + std::to_string(completion));
            NewStatement();
            Reach(c.m_from);
            // Only the behaviour of the completion asked for counts.
            const bool isCommit = (SQL_COMMIT == completion);
            // The property of the other completion is set to SQL_CB_PRESERVE, so reading the wrong
            // one shows up. For example, S5Direct with SQL_CB_DELETE must end in S1, but would
            // stay in S5 if a commit looked at the rollback property.
            SetCursorBehaviour(DSI::DSI_CONN_CURSOR_COMMIT_BEHAVIOR,
                               isCommit ? c.m_behaviour : SQL_CB_PRESERVE);
            SetCursorBehaviour(DSI::DSI_CONN_CURSOR_ROLLBACK_BEHAVIOR,
                               isCommit ? SQL_CB_PRESERVE : c.m_behaviour);
            EXPECT_EQ(SQL_SUCCESS, m_statement->EndTransaction(completion, c.m_flag))
                << FirstMessage();
            EXPECT_EQ(c.m_next, State());
        }
    }
    // Neither commit nor rollback.
    NewStatement();
    Reach(From::S5Direct);
    // 7 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1). The refusal must come before any cursor is
    // touched, which is why the state is still S5 afterwards.
    EXPECT_EQ(SQL_ERROR, m_statement->EndTransaction(7, false));
    EXPECT_EQ(std::vector<std::string>{"HY000"}, StatementStates());
    EXPECT_EQ(5, State());
}

TEST_F(StatementStateBehaviourTest, RowCountsBeyondTheSignedRangeAreUnknown)
{
    const struct {
        const char* m_query;
        SQLRETURN m_rc;
        std::vector<std::string> m_states;
    } cases[] = {
        {UPDATE_QUERY, SQL_SUCCESS, {}},
        {HUGE_COUNT_QUERY, SQL_SUCCESS_WITH_INFO, {"01000"}},
        {UNKNOWN_COUNT_QUERY, SQL_SUCCESS, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_query);
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(c.m_query)) << FirstMessage();
        SQLLEN count = 0;
        EXPECT_EQ(c.m_rc, m_statement->SQLRowCount(&count));
        // The query is compared as a std::string because comparing two char pointers would compare
        // addresses, not text. -1 is ODBC's answer for a row count that is not available, expected
        // here for both the huge and the unknown count.
        EXPECT_EQ((UPDATE_QUERY == std::string(c.m_query)) ? 3 : -1, count);
        EXPECT_EQ(c.m_states, StatementStates());
        // A null pointer is answered without reading anything.
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(nullptr));
        // Brings the shared statement back for the next case. SQLFreeStmt with SQL_CLOSE succeeds
        // when no cursor is open, as after these row counts, where SQLCloseCursor would report
        // 24000.
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    }
}

TEST_F(StatementStateBehaviourTest, TheSpecialFormsOfSQLTables)
{
    // Each metadata table answers with one column named after its number.
    for (int table = 0; table <= 3; ++table)
        g_knobs.m_catalogResults[table] =
            TestResult::Rows({{"T" + std::to_string(table), SQL_VARCHAR}}, {});
    const Support::Variant null;
    const Support::Variant empty(L"");
    const Support::Variant all(L"%");
    // The arguments are in the order of SQLTables: catalog, schema, table, table type. The rows
    // that expect "T0" come close to a special form but must still be answered by the ordinary
    // list.
    const struct {
        std::vector<Support::Variant> m_arguments;
        bool m_isMetadataId;
        const char* m_column;
    } cases[] = {
        {{all, empty, empty, null}, false, "T1"},
        {{empty, all, empty, null}, false, "T2"},
        {{empty, empty, empty, all}, false, "T3"},
        // SQL NULL is not the empty string.
        {{all, null, null, null}, false, "T0"},
        {{null, null, null, all}, false, "T0"},
        // With identifier arguments the special forms never apply.
        {{all, empty, empty, null}, true, "T0"},
    };
    for (const auto& c : cases)
    {
        NewStatement();
        if (c.m_isMetadataId)
        {
            // An integer attribute travels in the pointer argument itself, so SQL_TRUE is cast and
            // no length is given. It has to be set before the catalog call, since that call
            // decides how its arguments are read.
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLSetStmtAttrW(SQL_ATTR_METADATA_ID,
                                                   reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
        }
        ASSERT_EQ(SQL_SUCCESS,
                  m_statement->ExecuteCatalogFunction(ODBC::CATALOG_FUNCTION_TABLES,
                                                      c.m_arguments))
            << FirstMessage();
        EXPECT_EQ(5, State());
        SQLWCHAR name[8] = {};
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLDescribeColW(1, name, 8, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr));
        // The expected names are two ASCII characters long, such as "T1", so copying two wide
        // characters into a narrow string loses nothing.
        EXPECT_EQ(std::string(c.m_column), std::string(name, name + 2)) << c.m_column;
    }
}

// A catalog call replaces what was prepared even when its arguments are refused: S3 becomes S1,
// and the SQLExecute that follows is a function sequence error (HY010), not a run of the earlier
// query.
TEST_F(StatementStateBehaviourTest, RefusedCatalogArgumentsEndThePreparedStatement)
{
    Reach(From::S3);
    // SQLPrimaryKeys needs a table name.
    EXPECT_EQ(SQL_ERROR,
              m_statement->ExecuteCatalogFunction(
                  ODBC::CATALOG_FUNCTION_PRIMARY_KEYS,
                  {Support::Variant(), Support::Variant(), Support::Variant()}));
    EXPECT_EQ(std::vector<std::string>{"HY009"}, StatementStates());
    EXPECT_EQ(1, State());
    EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
    EXPECT_EQ(std::vector<std::string>{"HY010"}, StatementStates());
}

// Starts from a prepared statement without a result set, one with a result set and one already
// executed. In all three the earlier preparation is given up when the new one fails, so SQLExecute
// must not fall back to the old query.
TEST_F(StatementStateBehaviourTest, AFailedRePrepareLeavesNothingToExecute)
{
    for (const From from : {From::S2, From::S3, From::S4Prepared})
    {
        SCOPED_TRACE(Name(from));
        NewStatement();
        Reach(from);
        EXPECT_EQ(SQL_ERROR, Prepare(BAD_PREPARE_QUERY));
        EXPECT_EQ(1, State());
        EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
        EXPECT_EQ(std::vector<std::string>{"HY010"}, StatementStates());
    }
}

TEST_F(StatementStateBehaviourTest, ReExecutionWhereTheCursorMayBeAbandoned)
{
    // With this property at 1, executing over an open cursor is allowed. ODBC's state tables
    // otherwise answer such a call with 24000, invalid cursor state.
    SetConnectionProperty(DSI::DSI_CONN_ALLOW_CURSOR_ABANDONMENT,
                          Support::AttributeData::MakeNewUInt32AttributeData(1));
    ASSERT_EQ(SQL_SUCCESS, Prepare(ONE_ROW_QUERY)) << FirstMessage();
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
    // The open cursor is closed before the new execution opens the next one.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
    EXPECT_EQ(5, State());
    // The query has a single row, already fetched before the second execution. Getting 42 again
    // therefore proves that a new cursor was opened; the old one could only have returned
    // SQL_NO_DATA.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
    EXPECT_EQ(42, FirstColumn());

    EXPECT_EQ(SQL_SUCCESS, Tables()) << FirstMessage();
    EXPECT_EQ(5, State());
    // A statement prepared over an open cursor has no cursor: it is prepared, not open.
    EXPECT_EQ(SQL_SUCCESS, Prepare(UPDATE_QUERY)) << FirstMessage();
    EXPECT_EQ(2, State());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
    EXPECT_EQ(SQL_SUCCESS, ExecDirect(UPDATE_QUERY)) << FirstMessage();
    EXPECT_EQ(4, State());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
    // The cursor of the SELECT is gone although the new execution fails: the statement ends in S1
    // and does not return to the open cursor in S5.
    EXPECT_EQ(SQL_ERROR, ExecDirect(BAD_EXECUTE_QUERY));
    EXPECT_EQ(1, State());
}

TEST_F(StatementStateBehaviourTest, GetDataOnlyAfterASuccessfulFetch)
{
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(ONE_ROW_QUERY)) << FirstMessage();
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
    EXPECT_EQ(42, FirstColumn());
    EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
    SQLINTEGER value = 0;
    // The one row was consumed by the first fetch and the second ran past the end, so no current
    // row is left to read and the answer is 24000.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(1, SQL_C_SLONG, &value, 0, nullptr));
    EXPECT_EQ(std::vector<std::string>{"24000"}, StatementStates());

    // A first fetch past the end still opens S6; the cursor itself refuses SQLGetData there.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
    // A result with a column but no rows makes the very first fetch return SQL_NO_DATA.
    g_knobs.m_catalogResults[0] = TestResult::Rows({{"TABLE_NAME", SQL_VARCHAR}}, {});
    ASSERT_EQ(SQL_SUCCESS, Tables()) << FirstMessage();
    EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
    EXPECT_EQ(6, State());
    EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(1, SQL_C_SLONG, &value, 0, nullptr));
    EXPECT_EQ(std::vector<std::string>{"24000"}, StatementStates());
}

// SQLGetData on a row may skip the state's own entry, but only while nothing would log it.
TEST_F(StatementStateBehaviourTest, SQLGetDataOnARowLogsTheStatesEntryWhenTheLogTraces)
{
    Support::ILogger& log = *m_statement->GetLog();
    // The level is kept so that it can be put back at the end of each pass; otherwise the execute
    // and fetch of the next pass would run at the level under test.
    const Support::LogLevel before = log.GetLogLevel();
    for (const Support::LogLevel level : {Support::LOG_TRACE, Support::LOG_INFO})
    {
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(ONE_ROW_QUERY)) << FirstMessage();
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
        // The level is changed and the recorded lines are cleared after the fetch, so the count
        // below covers the entries of SQLGetData alone: 2 at LOG_TRACE, 0 at LOG_INFO.
        log.SetLogLevel(level);
        g_record.m_logLines.clear();
        EXPECT_EQ(42, FirstColumn());
        // The statement's entry and the state's.
        EXPECT_EQ((Support::LOG_TRACE == level) ? 2 : 0,
                  std::count(g_record.m_logLines.begin(), g_record.m_logLines.end(),
                             std::string("+++++ enter +++++")))
            << level;
        log.SetLogLevel(before);
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
    }
}

// SQLGetData's short road answers every call on a row as SQLGetData does, the earlier
// diagnostics cleared, and takes no other call: it then changes nothing.
TEST_F(StatementStateBehaviourTest, GetDataShortRoadAnswersAsSQLGetDataOrLeavesTheCall)
{
    // Holds what a caller can observe of one read: return code, buffer, indicator and diagnostics.
    // The comparison operator is what lets two whole vectors of reads be compared at once.
    struct Read {
        SQLRETURN m_result;
        std::string m_value;
        SQLLEN m_indicator;
        std::vector<std::string> m_states;

        bool operator==(const Read& in_other) const
        {
            return (m_result == in_other.m_result) && (m_value == in_other.m_value) &&
                   (m_indicator == in_other.m_indicator) && (m_states == in_other.m_states);
        }
    };
    // The cases mix full, truncated and converted reads with refused ones, since the short road
    // has to give the same errors too. No length exceeds the 16 bytes of the buffer they are read
    // into.
    struct {
        const char* m_what;
        SQLUSMALLINT m_column;
        SQLSMALLINT m_type;
        SQLLEN m_length;
    } cases[] = {
        {"text", 2, SQL_C_CHAR, 16},
        {"truncated text", 2, SQL_C_CHAR, 3},
        {"a number as text", 1, SQL_C_CHAR, 16},
        {"text as a date", 2, SQL_C_TYPE_DATE, 16},
        {"a column out of range", 3, SQL_C_CHAR, 16},
        {"a negative length", 2, SQL_C_CHAR, -1},
    };
    // Reads the case's cell twice on the first row, the second time after the first read.
    const auto readTwice = [&](const auto& in_case, bool in_shortRoad) {
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
        std::vector<Read> reads;
        // The second read depends on what the first consumed. With a length of 3, a call returns
        // two characters and a terminator, and the next call continues with the third character,
        // so both roads must keep the same read position.
        for (int i = 0; i < 2; ++i)
        {
            // Plants an old record before each read. If a road did not clear earlier diagnostics,
            // HY010 would appear in the states it reports and the comparison would fail.
            m_statement->GetDiagManager().PostError(Support::DIAG_FUNC_SQNCE_ERR,
                                                    Support::ODBC_ERROR, L"FuncSeqErr", -1, -1);
            char buffer[16] = {};
            // -7 marks an indicator that was not written, so a road that leaves it alone differs
            // from one that sets it.
            Read read = {SQL_ERROR, "", -7, {}};
            if (in_shortRoad)
            {
                EXPECT_TRUE(m_statement->TryGetDataOnRow(
                    {in_case.m_column, in_case.m_type, buffer, in_case.m_length, &read.m_indicator},
                    read.m_result));
            }
            else
            {
                read.m_result = m_statement->SQLGetData(in_case.m_column, in_case.m_type, buffer,
                                                        in_case.m_length, &read.m_indicator);
            }
            // All 16 bytes are kept, not just the text up to its terminator, so a difference in
            // what is written behind the terminator counts as well.
            read.m_value.assign(buffer, sizeof(buffer));
            read.m_states = StatementStates();
            reads.push_back(read);
        }
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
        return reads;
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        const std::vector<Read> frame = readTwice(test, false);
        EXPECT_TRUE(frame == readTwice(test, true));
    }

    // Off a row, or with the log at TRACE, the call is left to SQLGetData as it came.
    Support::ILogger& log = *m_statement->GetLog();
    const Support::LogLevel before = log.GetLogLevel();
    // Three ways for the short road to decline: a cursor not yet fetched from, a cursor past its
    // last row, and a proper row while the log traces. An ASSERT that fails in one of these
    // lambdas ends that lambda, not the test.
    const std::function<void()> situations[] = {
        [&] { ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)); },
        [&] {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY));
            while (SQL_SUCCESS == m_statement->SQLFetch())
            {
            }
        },
        [&] {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            // Raised after the fetch, so that the log level is the sole reason for declining: the
            // statement does stand on a row here.
            log.SetLogLevel(Support::LOG_TRACE);
        },
    };
    for (const auto& reach : situations)
    {
        reach();
        m_statement->GetDiagManager().PostError(Support::DIAG_FUNC_SQNCE_ERR, Support::ODBC_ERROR,
                                                L"FuncSeqErr", -1, -1);
        // Buffer, indicator and result start with recognisable values, and the HY010 record is
        // posted beforehand. All four must survive, because the caller passes the declined call on
        // to SQLGetData, which has to find everything as it was.
        char buffer[16] = "untouched";
        SQLLEN indicator = -7;
        SQLRETURN result = -99;
        EXPECT_FALSE(m_statement->TryGetDataOnRow({2, SQL_C_CHAR, buffer, sizeof(buffer), &indicator},
                                                  result));
        EXPECT_EQ(std::string("untouched"), buffer);
        EXPECT_EQ(-7, indicator);
        EXPECT_EQ(-99, result);
        EXPECT_EQ(std::vector<std::string>{"HY010"}, StatementStates());
        // Put back for the next situation, which would otherwise inherit LOG_TRACE and decline for
        // the wrong reason.
        log.SetLogLevel(before);
        m_statement->SQLCloseCursor();
    }
}

// The scripted query yields a result set, a row count of 4 and another result set, so the state
// goes S5, S4, S5. The call after the last result returns SQL_NO_DATA and ends in S1, as the
// statement was executed directly; a prepared one returns to S3.
TEST_F(StatementStateBehaviourTest, MoreResultsWalksEveryResult)
{
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(MULTI_QUERY)) << FirstMessage();
    EXPECT_EQ(5, State());
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << FirstMessage();
    EXPECT_EQ(4, State());
    SQLLEN count = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << FirstMessage();
    EXPECT_EQ(5, State());
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns));
    EXPECT_EQ(1, columns);
    EXPECT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults());
    EXPECT_EQ(1, State());
}

// Preparing gives S3 because a result set is among the results, but the state after execution
// follows the first result that arrives. That is a row count, so the statement is in S4, and its
// rows can be fetched after SQLMoreResults has moved on to them.
TEST_F(StatementStateBehaviourTest, APreparedQueryThatLeadsWithARowCountOpensNoCursor)
{
    TestQuery countFirst;
    countFirst.m_results = {TestResult::RowCount(2),
                            TestResult::Rows({{"a", SQL_INTEGER}}, {{5}})};
    g_knobs.m_queries["UPDATE t; SELECT a FROM t"] = countFirst;
    ASSERT_EQ(SQL_SUCCESS, Prepare("UPDATE t; SELECT a FROM t")) << FirstMessage();
    EXPECT_EQ(3, State());
    // The statement ran: its success is reported, and its row count comes first.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
    EXPECT_EQ(4, State());
    SQLLEN count = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << FirstMessage();
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
    EXPECT_EQ(5, FirstColumn());
}

TEST_F(StatementStateBehaviourTest, BackInS3TheIrdDescribesThePreparedResult)
{
    // Three calls that leave the open cursor of a prepared query. SQLMoreResults does so by
    // finding no further result, hence its different return code.
    const struct {
        const char* m_leave;
        std::function<SQLRETURN()> m_run;
        SQLRETURN m_rc;
    } ways[] = {
        {"SQLCloseCursor", [this] { return m_statement->SQLCloseCursor(); }, SQL_SUCCESS},
        {"SQLFreeStmt", [this] { return m_statement->SQLFreeStmt(SQL_CLOSE); }, SQL_SUCCESS},
        {"SQLMoreResults", [this] { return m_statement->SQLMoreResults(); }, SQL_NO_DATA},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.m_leave);
        NewStatement();
        Reach(From::S5Prepared);
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
        ASSERT_EQ(way.m_rc, way.m_run()) << FirstMessage();
        EXPECT_EQ(3, State());
        SQLSMALLINT columns = -1;
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns)) << FirstMessage();
        // The descriptor must still answer for the prepared query after its cursor is gone: two
        // columns, the second an SQL_VARCHAR.
        EXPECT_EQ(2, columns);
        SQLSMALLINT type = 0;
        // With a null name buffer and null pointers for the rest, the call is asked for the type
        // alone.
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLDescribeColW(2, nullptr, 0, nullptr, &type,
                                                            nullptr, nullptr, nullptr))
            << FirstMessage();
        EXPECT_EQ(SQL_VARCHAR, type);
    }
}

class Odbc2StatementStateTest : public StatementFixture {
public:
    // Declares an ODBC 2 application. There SQLCancel on a statement with nothing running closes
    // the cursor, which the tests below rely on.
    Odbc2StatementStateTest() : StatementFixture("", SQL_OV_ODBC2) {}
};

TEST_F(Odbc2StatementStateTest, CancelClosesTheCursor)
{
    for (const From from : {From::S5Direct, From::S6, From::S5Prepared})
    {
        SCOPED_TRACE(Name(from));
        NewStatement();
        Reach(from);
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLCancel());
        EXPECT_EQ(std::vector<std::string>{"01S05"}, StatementStates());
        // Closing the cursor keeps a preparation: S5Prepared returns to S3, while the directly
        // executed statements have nothing left and go to S1.
        EXPECT_EQ((From::S5Prepared == from) ? 3 : 1, State());
    }
}


// A call counted in and marked on another thread, stopped right before its frame: the point at
// which a cancel used to find the statement idle. The dispatcher's own hold of a call.
class CallBeforeItsFrame {
public:
    explicit CallBeforeItsFrame(void* in_statementHandle) : m_call(in_statementHandle, false, false)
    {
        EXPECT_NE(nullptr, m_call.Get());
        EXPECT_TRUE(m_call.IsSynchronous());
    }

private:
    // The call counts as running for as long as this member lives. The tests therefore set its end
    // by the scope of the object, and calls made on the statement meanwhile run inside that hold.
    ODBC::DoTaskImpl::TaskCall<ODBC::Statement> m_call;
};

TEST_F(Odbc2StatementStateTest, ACancelLeavesTheCursorOfACallNotYetInItsFrame)
{
    // The rule that a cancel closes the cursor holds for a statement on which no call runs: a
    // call counted in before the cancel is cancelled inside its frame instead, on the cursor it
    // came for.
    char buffer[16] = {};
    SQLLEN indicator = 0;
    const struct {
        const char* m_what;
        std::function<SQLRETURN(ODBC::Statement&)> m_call;
    } calls[] = {
        {"SQLFetch", [](ODBC::Statement& io_statement) { return io_statement.SQLFetch(); }},
        {"SQLGetData",
         [&](ODBC::Statement& io_statement) {
             return io_statement.SQLGetData(2, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
         }},
        {"SQLGetData's short road",
         [&](ODBC::Statement& io_statement) {
             SQLRETURN result = -99;
             // The short road must take this call itself despite the pending cancel; if it
             // declined, result would stay -99 and the check on the return code below would fail
             // too.
             EXPECT_TRUE(io_statement.TryGetDataOnRow({2, SQL_C_CHAR, buffer, sizeof(buffer), &indicator},
                                                      result));
             return result;
         }},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.m_what);
        NewStatement();
        Reach(From::S6);
        {
            // The inner block limits the hold: the cancel inside it meets a running call, the one
            // after it an idle statement.
            CallBeforeItsFrame running(m_statementHandle);
            // Plain SQL_SUCCESS, without the 01S05 that an idle statement gives, together with S6
            // shows that the cancel was noted for the call and the cursor was left open.
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
            EXPECT_EQ(6, State());
            const SQLRETURN result = call.m_call(*m_statement);
            // A fetch is cancelled; a cell of the row already fetched may still be read whole.
            if (SQL_ERROR == result)
                EXPECT_EQ(std::vector<std::string>{"S1008"}, StatementStates());
            else
                EXPECT_EQ(SQL_SUCCESS, result) << FirstMessage();
            // Whichever way the call ended, S1 would mean the cursor was closed under it, as a
            // cancel does to an idle statement in S6.
            EXPECT_NE(1, State());
        }
        // Idle again: the cancel closes the cursor.
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLCancel());
        EXPECT_EQ(std::vector<std::string>{"01S05"}, StatementStates());
        EXPECT_EQ(1, State());
    }
}

TEST_F(StatementStateBehaviourTest, ACancelOfACallOutsideItsCancelablePartKeepsTheCallsRecords)
{
    // The first cancel reaches the call before its frame and cancels it there; the second
    // comes while the call, past its frame, has not returned yet. The call's record stays.
    CallBeforeItsFrame running(m_statementHandle);
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    // The cancel came before the execution began, yet it is not lost: the call finds it inside its
    // frame and fails with HY008, operation canceled.
    EXPECT_EQ(SQL_ERROR, ExecDirect(SELECT_QUERY));
    EXPECT_EQ(std::vector<std::string>{"HY008"}, StatementStates());
    // The hold still exists, so this cancel meets a call that has not returned. It must succeed
    // without clearing the diagnostics, or the application could no longer read why its execution
    // failed.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    EXPECT_EQ(std::vector<std::string>{"HY008"}, StatementStates());
}

}
