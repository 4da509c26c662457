// The statement road end to end: handles from the driver object, the Raziv driver layer as DSI
// driver and the in-process test server, with every row checked against SQLite reading the same
// data script. A watchdog fails a hang.
#include "CatalogOracle.h"
#include "ODBCServerFixture.h"
#include "Watchdog.h"

#include "CInterface/CatalogTasks.h"
#include "CInterface/ConnectTasks.h"
#include "CInterface/ConnectionControlTasks.h"
#include "CInterface/DoTask.h"
#include "CInterface/ExecutionTasks.h"
#include "CInterface/ResultSetTasks.h"
#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "Statement/Statement.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::ODBC;
using CatalogTest::Table;
namespace ts = Raziv::TestServer;

// LeakSanitizer looks this hook up by its plain C name and takes the returned text as the
// suppression list built into the test program, so it needs C linkage.
extern "C" const char* __lsan_default_suppressions()
{
    // One pattern to a line: a leak whose allocation stack passes through a module matching this
    // name is not reported, while leaks from other code still are.
    return "leak:libodbcinst.so\n";
}

namespace {

// Run by the test server and by each SQLite database the tests open, so both sides hold the same
// rows. Tests rely on its details: a NULL name, a NULL team, a 21-character name that overflows
// the bound buffers, and seven people, so that rowsets of three end with a short one. Changing a
// row can change what a test covers.
const char DATA_SCRIPT[] =
    "CREATE TABLE people(id INTEGER NOT NULL, name VARCHAR(30), team INTEGER);"
    "INSERT INTO people VALUES (1, 'Ada', 10), (2, NULL, 20), (3, 'Grace Brewster Hopper', 10),"
    " (4, 'Edsger', NULL), (5, 'Barbara', 20), (6, 'Ken', 30), (7, 'Dennis', 30);"
    "CREATE TABLE teams(team INTEGER, title VARCHAR(30));"
    "INSERT INTO teams VALUES (10, 'compilers'), (20, 'systems'), (30, 'languages');"
    "CREATE VIEW leads AS SELECT name FROM people WHERE id < 3;";

// Stands for SQL NULL in a Table, so that a NULL cell and an empty string compare as different.
const char NULL_CELL[] = "<NULL>";

// Every row of in_sql as SQLite reads the data script, cells as text.
Table SqliteRows(const std::string& in_sql)
{
    // Each call builds its own in-memory database from the script, so no query sees anything an
    // earlier one left behind.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, DATA_SCRIPT, nullptr, nullptr, nullptr));
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, in_sql.c_str(), -1, &query, nullptr))
        << sqlite3_errmsg(db);
    Table rows;
    while (SQLITE_ROW == sqlite3_step(query))
    {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(query); ++i)
        {
            // SQLite converts a number to text here, so id 1 becomes "1", the form SQL_C_CHAR
            // gives on the driver's side. A null pointer means SQL NULL. The text lives only until
            // the next step, so it is copied into the row.
            const unsigned char* text = sqlite3_column_text(query, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : NULL_CELL);
        }
        rows.push_back(row);
    }
    // The query has to be finalized first, because sqlite3_close refuses to close a database that
    // still has an open statement.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

using Quarn::Test::Watchdog;

// Connects before each test and provides one statement. The static helpers turn an open cursor
// into a Table of text cells, so a test can compare everything the driver returned with SqliteRows
// in a single equality.
class StatementServerTest : public QuarnTest::ODBCServerFixture {
protected:
    void SetUp() override
    {
        ODBCServerFixture::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so without this
        // check the connect below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect()));
        m_statement = NewStatement();
    }

    // With two rows a batch the seven people need four batches, so a rowset of three has to be put
    // together across a batch border.
    void ConfigureServer(ts::TestServer& io_server) override
    {
        io_server.setDataScript(DATA_SCRIPT);
        io_server.setBatchRows(2);
        // The rows of this answer come from the scripted batch and not from the text of
        // SLOW_QUERY, so a run that is not canceled waits two seconds and then reads one row
        // holding 1.
        io_server.setQueryScript(SLOW_QUERY, ts::QueryScript()
                                                 .delay(std::chrono::milliseconds(2000))
                                                 .batches("SELECT 1 AS x")
                                                 .completed());
    }

    // Allocates a statement on the connection and returns the object its handle maps to. It also
    // overwrites m_statementHandle but not m_statement, so after a further call the two refer to
    // different statements, and Tables, which uses the handle, follows the newer one.
    Statement* NewStatement()
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLAllocHandle(SQL_HANDLE_STMT, m_connHandle, &handle));
        m_statementHandle = handle;
        return Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(handle);
    }

    // Calls the statement object directly, without DoTask. The text is kept in a local vector
    // because the call takes a mutable SQLWCHAR pointer, and with SQL_NTS its end is found by the
    // terminator.
    static SQLRETURN ExecDirect(Statement* in_statement, const std::string& in_text)
    {
        std::vector<SQLWCHAR> text = W(in_text);
        return in_statement->SQLExecDirectW(text.data(), SQL_NTS);
    }

    // Every row of the open cursor through SQLGetData, each cell as text read in pieces of
    // in_piece bytes (with its terminating null).
    static Table GetDataRows(Statement* in_statement, SQLLEN in_piece = 256)
    {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQL_SUCCESS, in_statement->SQLNumResultCols(&columns));
        Table rows;
        SQLRETURN fetched;
        while (SQL_SUCCEEDED(fetched = in_statement->SQLFetch()))
        {
            std::vector<std::string> row;
            for (SQLUSMALLINT column = 1; column <= columns; ++column)
                row.push_back(GetCell(in_statement, column, in_piece));
            rows.push_back(row);
        }
        // An error ends the loop just as the end of the data does; this check tells the two apart.
        EXPECT_EQ(SQL_NO_DATA, fetched);
        return rows;
    }

    // Calls SQLGetData on one column until the value is complete, each call continuing where the
    // one before stopped. With in_piece 5 a cut piece carries four characters and a terminator, so
    // the 21-character name takes six calls: five cut pieces and a last one with a single
    // character. in_piece must be at least 2, since a size of 1 has room for the terminator alone
    // and would never advance.
    static std::string GetCell(Statement* in_statement, SQLUSMALLINT in_column, SQLLEN in_piece)
    {
        std::string cell;
        std::vector<char> buffer(in_piece);
        SQLLEN indicator = 0;
        SQLRETURN result;
        while (SQL_SUCCEEDED(result = in_statement->SQLGetData(in_column, SQL_C_CHAR, buffer.data(),
                                                                in_piece, &indicator)))
        {
            // NULL has no pieces, so it returns at once and skips the check for exhausted data at
            // the end.
            if (SQL_NULL_DATA == indicator)
                return NULL_CELL;
            // Appending as a C string leaves out each piece's terminator, so the pieces join
            // without a gap.
            cell += buffer.data();
            // SQL_SUCCESS marks the last piece. SQL_SUCCESS_WITH_INFO means more is left, and then
            // 01004, data truncated, has to be the only diagnostic.
            if (SQL_SUCCESS == result)
                break;
            EXPECT_EQ(std::vector<std::string>{"01004"}, States(in_statement));
        }
        EXPECT_TRUE(SQL_SUCCEEDED(result)) << in_column;
        // The value read to its end has nothing more to give.
        EXPECT_EQ(SQL_NO_DATA, in_statement->SQLGetData(in_column, SQL_C_CHAR, buffer.data(),
                                                        in_piece, &indicator));
        return cell;
    }

    // Collects the SQLSTATE of each diagnostic record in order. Records count from 1 and
    // SQL_NO_DATA ends the list, so comparing the whole vector with one state also shows that
    // nothing else was posted.
    static std::vector<std::string> States(Statement* in_statement)
    {
        std::vector<std::string> states;
        for (SQLSMALLINT i = 1;; ++i)
        {
            // Five characters and a terminator. SQLSTATEs are plain ASCII, so narrowing each unit
            // by a cast loses nothing.
            SQLWCHAR state[6] = {};
            if (SQL_NO_DATA == in_statement->GetDiagManager().SQLGetDiagRecW(
                                   i, state, nullptr, nullptr, 0, nullptr))
                break;
            std::string text;
            for (SQLWCHAR c : state)
                if (c)
                    text += static_cast<char>(c);
            states.push_back(text);
        }
        return states;
    }

    // Runs SQLTablesW through DoTask on the handle. The task parameters hold pointers into the
    // four vectors, so those have to live until DoTask returns. An empty argument is passed as an
    // empty string and not as a null pointer, which the list requests of SQLTables depend on.
    SQLRETURN Tables(const char* in_catalog, const char* in_schema, const char* in_table,
                     const char* in_types)
    {
        std::vector<SQLWCHAR> catalog = W(in_catalog), schema = W(in_schema),
                              table = W(in_table), types = W(in_types);
        SQLTablesTask<true>::TaskParameters parameters{catalog.data(), SQL_NTS, schema.data(),
                                                       SQL_NTS,        table.data(), SQL_NTS,
                                                       types.data(),   SQL_NTS};
        return DoTask<SQLTablesTask<true>>("SQLTablesW", m_statementHandle, parameters);
    }

    // ConfigureServer registers its script under this text, and the cancel test sends the same
    // constant, so the two cannot drift apart.
    static constexpr const char* SLOW_QUERY = "SELECT 'slow'";

    SQLHANDLE m_statementHandle = nullptr;
    Statement* m_statement = nullptr;
};

// The ORDER BY is needed: rows are compared by position, and SQL promises no order without it.
const char PEOPLE[] = "SELECT id, name, team FROM people ORDER BY id";

}

// Reads one query twice on the same statement, first into bound arrays and then cell by cell,
// which also shows that closing and unbinding leave the statement ready to run again.
TEST_F(StatementServerTest, DirectExecutionFetchesRowsetsAndGetDataAsSqliteReadsThem)
{
    Watchdog watchdog(std::chrono::seconds(60));
    const Table expected = SqliteRows(PEOPLE);
    ASSERT_EQ(7u, expected.size());

    // Bound columns, three rows a fetch, over server batches of two rows.
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, PEOPLE)) << States(m_statement)[0];
    SQLLEN rowCount = 0;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rowCount));
    // ODBC uses -1 for a row count that is not known, which is the answer expected for a SELECT.
    EXPECT_EQ(-1, rowCount);
    constexpr SQLULEN ROWSET = 3;
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[ROWSET] = {};
    SQLINTEGER ids[ROWSET] = {}, teams[ROWSET] = {};
    // Eight bytes hold seven characters and the terminator: "Barbara" just fits, while the
    // 21-character name is cut to "Grace B".
    char names[ROWSET][8] = {};
    SQLLEN idInd[ROWSET] = {}, nameInd[ROWSET] = {}, teamInd[ROWSET] = {};
    // This attribute carries its integer in the pointer argument itself, whereas the next two take
    // real addresses. SQLFetch writes through those addresses and into the bound arrays, so the
    // variables have to outlive the fetches.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE,
                                                        reinterpret_cast<SQLPOINTER>(ROWSET), 0));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
    // Binding is by column, with one array each for values and indicators. The buffer length does
    // not matter for the fixed-size integers, hence 0, but for the names it is also the distance
    // from one row's buffer to the next.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, 0, idInd));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, SQL_C_CHAR, names, sizeof(names[0]), nameInd));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(3, SQL_C_SLONG, teams, 0, teamInd));
    Table bound;
    SQLRETURN result;
    // The seven rows come as rowsets of 3, 3 and 1. The first already needs the third row from the
    // second batch, and it holds the cut name, so the loop has to accept SQL_SUCCESS_WITH_INFO
    // too.
    while (SQL_SUCCEEDED(result = m_statement->SQLFetch()))
    {
        ASSERT_LE(fetched, ROWSET);
        for (SQLULEN i = 0; i < fetched; ++i)
        {
            // The indicator is tested first because, for a NULL, the value array may still hold
            // the number of an earlier rowset.
            auto number = [&](SQLINTEGER in_value, SQLLEN in_ind) {
                return (SQL_NULL_DATA == in_ind) ? std::string(NULL_CELL) : std::to_string(in_value);
            };
            // A name longer than its buffer arrives cut, with its whole length.
            std::string name = (SQL_NULL_DATA == nameInd[i]) ? NULL_CELL : names[i];
            // The indicator gives the full length without the terminator, so 8 or more cannot fit
            // in 8 bytes: 21 becomes "cut:21:Grace B", while 7 is whole.
            if ((SQL_NULL_DATA != nameInd[i]) && (nameInd[i] >= SQLLEN(sizeof(names[0]))))
            {
                // One cut row raises the result of the whole fetch; the row status shows which row
                // it was.
                EXPECT_EQ(SQL_SUCCESS_WITH_INFO, result);
                EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, statuses[i]);
                name = "cut:" + std::to_string(nameInd[i]) + ":" + name;
            }
            else
            {
                EXPECT_EQ(SQL_ROW_SUCCESS, statuses[i]) << ids[i];
            }
            bound.push_back({number(ids[i], idInd[i]), name, number(teams[i], teamInd[i])});
        }
        // The rows a short last rowset lacks are marked as absent.
        for (SQLULEN i = fetched; i < ROWSET; ++i)
            EXPECT_EQ(SQL_ROW_NOROW, statuses[i]) << i;
    }
    EXPECT_EQ(SQL_NO_DATA, result);
    // The same cut is applied to SQLite's rows, so the truncated text and reported length are
    // compared as well. NULL_CELL has six characters and therefore is not mistaken for a name that
    // was cut.
    Table expectedBound = expected;
    for (auto& row : expectedBound)
        if (row[1].size() >= sizeof(names[0]))
            row[1] = "cut:" + std::to_string(row[1].size()) + ":" +
                     row[1].substr(0, sizeof(names[0]) - 1);
    EXPECT_EQ(expectedBound, bound);
    EXPECT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults());
    // SQL_CLOSE succeeds whether or not a cursor is open, unlike SQLCloseCursor, whose refusal is
    // checked at the end of this test.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));

    // SQLGetData on one row a fetch, long cells in pieces; the same statement again.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_UNBIND));
    // One row a fetch lets SQLGetData read the row just fetched. SQL_UNBIND does not clear the
    // rows-fetched and row-status pointers, so those variables are still written by the fetches
    // that follow.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE,
                                                        reinterpret_cast<SQLPOINTER>(1), 0));
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, PEOPLE));
    EXPECT_EQ(expected, GetDataRows(m_statement, 5));
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
    // A closed cursor has nothing left to close.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLCloseCursor());
    EXPECT_EQ(std::vector<std::string>{"24000"}, States(m_statement));
}

TEST_F(StatementServerTest, PreparedStatementExecutesTwiceWithTheCursorClosedBetween)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // The join drops Edsger, whose team is NULL, so the expected rows are those of ids 3, 5, 6 and
    // 7.
    const std::string sql =
        "SELECT p.name, t.title FROM people p JOIN teams t ON p.team = t.team "
        "WHERE p.id > 2 ORDER BY p.id";
    const Table expected = SqliteRows(sql);
    std::vector<SQLWCHAR> text = W(sql);
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLPrepareW(text.data(), SQL_NTS));
    SQLSMALLINT columns = 0;
    // The column count has to be known from the prepare alone, before anything is executed.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&columns));
    EXPECT_EQ(2, columns);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
        SQLLEN rowCount = 0;
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLRowCount(&rowCount));
        EXPECT_EQ(-1, rowCount);
        EXPECT_EQ(expected, GetDataRows(m_statement));
        EXPECT_EQ(SQL_NO_DATA, m_statement->SQLMoreResults());
        // Discards the cursor but keeps the prepared statement, so the next round can execute
        // without preparing again.
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    }
    // Executing again while the cursor is open is refused and leaves it readable.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute());
    EXPECT_EQ(SQL_ERROR, m_statement->SQLExecute());
    EXPECT_EQ(std::vector<std::string>{"24000"}, States(m_statement));
    EXPECT_EQ(expected, GetDataRows(m_statement));
}

TEST_F(StatementServerTest, CatalogFunctionsListWhatSqliteHolds)
{
    Watchdog watchdog(std::chrono::seconds(60));
    CatalogTest::SqliteCatalog sqlite(DATA_SCRIPT);
    struct Case {
        const char* m_catalog;
        const char* m_schema;
        const char* m_table;
        const char* m_types;
        Table m_expected;
    };
    // The oracle's rows lack REMARKS, so a NULL is appended to bring them to the five columns that
    // are compared.
    Table allTables = sqlite.Tables("%", {});
    for (auto& row : allTables)
        row.push_back(NULL_CELL);
    Table views = sqlite.Tables("%", {"VIEW"});
    for (auto& row : views)
        row.push_back(NULL_CELL);
    // In the first two cases one argument is "%" and the others are empty, which asks SQLTables
    // for the list of catalogs or schemas instead of tables. In the third the names are patterns
    // and the empty type list allows every type; the fourth narrows the result to views.
    const std::vector<Case> cases = {
        {SQL_ALL_CATALOGS, "", "", "", {{"RAZIV", NULL_CELL, NULL_CELL, NULL_CELL, NULL_CELL}}},
        {"", SQL_ALL_SCHEMAS, "", "", {{NULL_CELL, "main", NULL_CELL, NULL_CELL, NULL_CELL}}},
        {"%", "%", "%", "", allTables},
        {"RAZIV", "main", "%", "'VIEW'", views},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_catalog) + "." + c.m_schema + "." + c.m_table + " / " +
                     c.m_types);
        ASSERT_EQ(SQL_SUCCESS, Tables(c.m_catalog, c.m_schema, c.m_table, c.m_types));
        // TABLE_CAT to REMARKS; the result's own columns after them are not compared.
        Table rows = GetDataRows(m_statement);
        for (auto& row : rows)
            row.resize(5);
        EXPECT_EQ(c.m_expected, rows);
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    }

    // The table types: one row each, every other cell NULL, TABLE and VIEW among them.
    ASSERT_EQ(SQL_SUCCESS, Tables("", "", "", SQL_ALL_TABLE_TYPES));
    std::vector<std::string> types;
    for (const auto& row : GetDataRows(m_statement))
    {
        EXPECT_EQ(NULL_CELL, row[0]);
        EXPECT_EQ(NULL_CELL, row[2]);
        types.push_back(row[3]);
    }
    // Membership is tested rather than equality, so the list may hold other types too.
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), "TABLE"));
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), "VIEW"));
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));

    // SQLColumns: table, column, ordinal and IS_NULLABLE of each column, by table and position.
    std::vector<SQLWCHAR> table = W("%e%");
    // A null pointer with length 0 leaves the catalog, schema and column name unrestricted.
    SQLColumnsTask<true>::TaskParameters columns{nullptr, 0,        nullptr, 0,
                                                 table.data(), SQL_NTS, nullptr, 0};
    ASSERT_EQ(SQL_SUCCESS, DoTask<SQLColumnsTask<true>>("SQLColumnsW", m_statementHandle, columns));
    Table listed;
    for (const auto& row : GetDataRows(m_statement))
    {
        EXPECT_EQ("RAZIV", row[0]);
        EXPECT_EQ("main", row[1]);
        // The cells count from 0, so 16 and 17 are ORDINAL_POSITION and IS_NULLABLE, which ODBC
        // numbers 17 and 18.
        listed.push_back({row[2], row[3], row[16], row[17]});
    }
    Table expectedColumns;
    for (const auto& row : sqlite.Columns("%e%"))
        expectedColumns.push_back({row[0], row[1], row[2], row[5]});
    EXPECT_EQ(expectedColumns, listed);
}

TEST_F(StatementServerTest, SqlErrorGivesItsStateAndTheConnectionStaysUsable)
{
    Watchdog watchdog(std::chrono::seconds(60));
    EXPECT_EQ(SQL_ERROR, ExecDirect(m_statement, "SELECT nope FROM people"));
    const std::vector<std::string> states = States(m_statement);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(1u, states.size());
    EXPECT_EQ("HY000", states[0]);
    // The statement is back where it was: nothing is open, and it runs the next query.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch());
    // HY010 is the function sequence error: with no result open there is nothing to fetch, so the
    // failed execution left no cursor behind.
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(m_statement));
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, "SELECT title FROM teams ORDER BY team"));
    EXPECT_EQ(SqliteRows("SELECT title FROM teams ORDER BY team"), GetDataRows(m_statement));
    // So does another statement of the connection.
    Statement* second = NewStatement();
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(second, "SELECT count(*) FROM people"));
    EXPECT_EQ(SqliteRows("SELECT count(*) FROM people"), GetDataRows(second));
}

// Several statements of one connection, each read from its own thread through the
// dispatcher, one row a fetch and one SQLGetData a cell, over batches of two rows: every cell
// and NULL as SQLite reads it, with the handles' locks taken once per call.
TEST_F(StatementServerTest, StatementsOfOneConnectionReadFromSeveralThreadsAsSqliteReadsThem)
{
    Watchdog watchdog(std::chrono::seconds(60));
    const Table expected = SqliteRows(PEOPLE);
    constexpr int STATEMENTS = 4;
    std::vector<SQLHANDLE> handles;
    for (int i = 0; i < STATEMENTS; ++i)
    {
        NewStatement();
        // Each handle is saved at once, because the next NewStatement call overwrites the member.
        handles.push_back(m_statementHandle);
    }
    // Sized before the threads start. Each thread writes its own element only, so no lock is
    // needed as long as the vector does not grow while they run.
    std::vector<Table> read(STATEMENTS);
    std::vector<std::thread> threads;
    for (int i = 0; i < STATEMENTS; ++i)
    {
        // The index is captured by value because the loop moves on while the thread runs. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            std::vector<SQLWCHAR> text = W(PEOPLE);
            for (int round = 0; round < 3; ++round)
            {
                SQLExecDirectTask<true>::TaskParameters execute{text.data(), SQL_NTS};
                if (SQL_SUCCESS !=
                    DoTask<SQLExecDirectTask<true>>("SQLExecDirectW", handles[i], execute))
                    return;
                Table rows;
                SQLFetchTask::TaskParameters fetch{};
                SQLRETURN fetched;
                while (SQL_SUCCEEDED(fetched = DoTask<SQLFetchTask>("SQLFetch", handles[i], fetch)))
                {
                    std::vector<std::string> row;
                    for (SQLUSMALLINT column = 1; column <= 3; ++column)
                    {
                        char cell[64] = {};
                        SQLLEN indicator = 0;
                        SQLGetDataTask::TaskParameters get{column, SQL_C_CHAR, cell, sizeof(cell),
                                                           &indicator};
                        // A failure becomes a marker cell, so it shows up in the main thread's
                        // comparison for that statement. The 64 bytes hold the longest name whole,
                        // so one call per cell has to return SQL_SUCCESS.
                        if (SQL_SUCCESS != DoTask<SQLGetDataTask>("SQLGetData", handles[i], get))
                            row.push_back("<failed>");
                        else
                            row.push_back((SQL_NULL_DATA == indicator) ? NULL_CELL : cell);
                    }
                    rows.push_back(row);
                }
                if (SQL_NO_DATA != fetched)
                    rows.push_back({"<fetch failed>"});
                read[i] = rows;
                // The next round executes on the same handle, and executing over an open cursor is
                // refused.
                Driver::GetDriverUnchecked()
                    ->GetStatementHandleMap()
                    .MapStatementHandle(handles[i])
                    ->SQLCloseCursor();
            }
        });
    }
    // The tables are compared only after the joins, which guarantee that the threads' writes are
    // finished and visible.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < STATEMENTS; ++i)
        EXPECT_EQ(expected, read[i]) << "statement " << i;
}

TEST_F(StatementServerTest, CancelFromASecondThreadEndsASlowQuery)
{
    Watchdog watchdog(std::chrono::seconds(120));
    // The fixed seed repeats the same pauses in each run, although the timing of the threads still
    // varies.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pause(0, 200);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        // Round 0 cancels after 100 ms, well inside the server's 2000 ms delay. Later rounds draw
        // from 0 to 200 ms, and near 0 the cancel can come before the execution has started.
        const int millis = (0 == round) ? 100 : pause(random);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(millis));
            EXPECT_TRUE(SQL_SUCCEEDED(m_statement->SQLCancel()));
        });
        const SQLRETURN result = ExecDirect(m_statement, SLOW_QUERY);
        // Joining first ends the use of this round's locals and makes sure that the cancel is over
        // before the statement is read or executed again.
        canceller.join();
        if (SQL_ERROR == result)
        {
            EXPECT_EQ(std::vector<std::string>{"HY008"}, States(m_statement));
        }
        else
        {
            // Finished before the cancel arrived: the result is whole.
            EXPECT_EQ(SQL_SUCCESS, result);
            EXPECT_EQ(Table({{"1"}}), GetDataRows(m_statement));
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
        }
        // Either way the statement runs the next query.
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, "SELECT team FROM teams ORDER BY team"));
        EXPECT_EQ(SqliteRows("SELECT team FROM teams ORDER BY team"), GetDataRows(m_statement));
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    }
}

// Cancels from a second thread while the owner reads cell by cell through the dispatcher, as
// applications do: a call either does its whole work with the right value or fails with HY008,
// and no cancel outlives the calls it came during, so once the canceller stops the statement
// runs and fetches whole.
TEST_F(StatementServerTest, CancelsDuringFetchingEndCallsOrNothing)
{
    Watchdog watchdog(std::chrono::seconds(120));
    const std::string query = "SELECT id, name, team FROM people ORDER BY id";
    const Table expected = SqliteRows(query);
    // Written by the test thread while the canceller reads it, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        std::mt19937 random(20261213);
        std::uniform_int_distribution<int> pause(0, 40);
        while (!stop)
        {
            // Pauses of at most 40 microseconds let cancels fall at many points: in the execution,
            // in a fetch, in a cell read or between calls.
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            EXPECT_TRUE(SQL_SUCCEEDED(m_statement->SQLCancel()));
        }
    });
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        if (SQL_SUCCESS != ExecDirect(m_statement, query))
        {
            m_statement->SQLFreeStmt(SQL_CLOSE);
            continue;
        }
        for (std::size_t row = 0;; ++row)
        {
            SQLFetchTask::TaskParameters fetch;
            const SQLRETURN fetched = DoTask<SQLFetchTask>("SQLFetch", m_statementHandle, fetch);
            if (SQL_SUCCESS != fetched)
            {
                // SQL_NO_DATA is accepted only once all rows were read, so a cancel that made the
                // cursor look finished early would fail here.
                EXPECT_TRUE((SQL_ERROR == fetched) ||
                            ((SQL_NO_DATA == fetched) && (expected.size() == row)))
                    << fetched << " at row " << row;
                break;
            }
            ASSERT_LT(row, expected.size());
            bool canceled = false;
            for (SQLUSMALLINT column = 1; (column <= 3) && !canceled; ++column)
            {
                char cell[64] = {};
                SQLLEN indicator = 0;
                SQLGetDataTask::TaskParameters get{column, SQL_C_CHAR, cell, sizeof cell,
                                                   &indicator};
                const SQLRETURN got =
                    DoTask<SQLGetDataTask>("SQLGetData", m_statementHandle, get);
                if (SQL_ERROR == got)
                {
                    canceled = true;
                    break;
                }
                ASSERT_EQ(SQL_SUCCESS, got) << "column " << column;
                // Rows count from 0 and columns from 1: row 2, column 2 is compared with
                // expected[2][1], the 21-character name.
                EXPECT_EQ(expected[row][column - 1],
                          (SQL_NULL_DATA == indicator) ? std::string(NULL_CELL) : cell);
            }
            if (canceled)
                break;
        }
        // Both ways out of the row loop, the end of the data and a canceled call, come here, so
        // the next round starts with no open cursor.
        EXPECT_TRUE(SQL_SUCCEEDED(m_statement->SQLFreeStmt(SQL_CLOSE)));
    }
    // The canceller has to be gone before the last run, since a cancel still on its way could end
    // it and a whole result could not be demanded.
    stop = true;
    canceller.join();
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, query));
    EXPECT_EQ(expected, GetDataRows(m_statement));
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
}
