// Every batch is read by its own description: a prepared statement whose table changed
// describes and returns what the execution sends, a later batch is matched to the columns by
// name and converted or refused, and a type or mode the driver cannot read is refused by name,
// never read as NULL or as another value.
#include "ExportsTestSupport.h"

#include "HostileResults.h"
#include "SchemaPool.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Quarn {
namespace BatchDescription {

using DriverTest::ExportsTest;
using DriverTest::StateOf;

// Adds the reads the tests share: a column's described type, one value through SQLGetData, and a
// whole result through bound columns. They all work on m_stmt, so a result must be open there
// before TypeOf or Text is called, while ExpectBoundRows runs its own query.
class BatchDescriptionTest : public ExportsTest {
protected:
    SQLSMALLINT TypeOf(SQLUSMALLINT in_column)
    {
        SQLCHAR name[64] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // EXPECT, not ASSERT, because ASSERT can only return from a void function. After a failed
        // call the type is still 0, which matches none of the types the tests expect.
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDescribeCol)(m_stmt, in_column, name, sizeof(name),
                                                    &nameLength, &type, &size, &digits,
                                                    &nullable))
            << Message();
        return type;
    }

    // The value as text, "NULL" for a null; nullopt when SQLGetData fails.
    std::optional<std::string> Text(SQLUSMALLINT in_column)
    {
        char text[128] = {};
        SQLLEN indicator = 0;
        // The indicator has to be read, since a null leaves no text of its own in the buffer. A
        // truncated value still counts as success and comes back cut to 127 characters, so
        // expected texts must be shorter than that. On failure the diagnostics stay on the
        // statement, and callers read them with Message() before the next call on it.
        const SQLRETURN rc =
            ODBC(SQLGetData)(m_stmt, in_column, SQL_C_CHAR, text, sizeof(text), &indicator);
        if (!SQL_SUCCEEDED(rc))
            return std::nullopt;
        return (SQL_NULL_DATA == indicator) ? std::string("NULL") : std::string(text);
    }

    // The two rows of in_sql in one rowset of bound columns, which crosses from the first
    // batch into the later one: the later row holds in_texts.
    void ExpectBoundRows(const std::string& in_sql, const std::vector<std::string>& in_texts)
    {
        ASSERT_EQ(SQL_SUCCESS, Run(in_sql)) << Message();
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                    reinterpret_cast<SQLPOINTER>(2), 0));
        SQLULEN fetched = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
        // Each column gets one block for both rows, bound with a length of 64, which is also the
        // distance between rows: row 0 starts at offset 0 and row 1 at offset 64. The indicators
        // likewise take one slot per row.
        std::vector<std::vector<char>> texts(in_texts.size(), std::vector<char>(2 * 64));
        std::vector<std::vector<SQLLEN>> indicators(in_texts.size(), std::vector<SQLLEN>(2));
        for (SQLUSMALLINT i = 0; i < in_texts.size(); ++i)
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, i + 1, SQL_C_CHAR, texts[i].data(),
                                                    64, indicators[i].data()));
        // Filled row by row, with the columns in order inside each row. For in_texts
        // {"2147483647", "12"} it ends with four entries, and the later row's are those at 2 and
        // 3.
        std::vector<std::string> later;
        SQLRETURN rc;
        // Only a plain SQL_SUCCESS continues the loop, so a warning or an error ends it and is
        // reported by the check for SQL_NO_DATA below. Counting by fetched makes the result the
        // same whether the two rows arrive in one rowset or in two.
        while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(m_stmt)))
        {
            for (SQLULEN row = 0; row < fetched; ++row)
            {
                for (std::size_t i = 0; i < in_texts.size(); ++i)
                    later.push_back((SQL_NULL_DATA == indicators[i][row])
                                        ? std::string("NULL")
                                        : std::string(texts[i].data() + 64 * row));
            }
        }
        EXPECT_EQ(SQL_NO_DATA, rc) << Message();
        // The first row's values, then the later row's.
        ASSERT_EQ(2 * in_texts.size(), later.size());
        EXPECT_EQ(in_texts, std::vector<std::string>(later.begin() + in_texts.size(), later.end()));
        // The bound buffers and fetched are locals, so the statement must let go of them before
        // this function returns, or a later fetch would write to dead memory. The rowset size goes
        // back to 1 because the tests fetch single rows with SQLGetData.
        ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
};

// The table is made again with another type between the prepare and the execute: the
// execution describes and returns the new column, on both roads of a prepare.
TEST_F(BatchDescriptionTest, APreparedStatementReturnsAndDescribesTheTypesItsTableNowHas)
{
    // One way to make the table again: m_declared follows the column name in CREATE TABLE,
    // m_values follows VALUES in the INSERT, and m_type and m_texts are what the execution must
    // then describe and return, in insertion order.
    struct Change {
        const char* m_declared;
        const char* m_values;
        SQLSMALLINT m_type;
        std::vector<std::string> m_texts;
    };
    // 70000000000 does not fit in 32 bits, so reading it by the INT description from the prepare
    // could not give the right text. The last entry keeps the type and changes only the rows, so
    // it shows that the values too come from the execution and not from the row 1 seen at prepare
    // time.
    const Change changes[] = {
        {"BIGINT NOT NULL", "(70000000000), (8)", SQL_BIGINT, {"70000000000", "8"}},
        {"VARCHAR(10) NOT NULL", "('seven'), ('eight')", SQL_VARCHAR, {"seven", "eight"}},
        {"INT NOT NULL", "(7), (-8)", SQL_INTEGER, {"7", "-8"}},
    };
    // Each setting gets its own connection, released by FreeHandles at the end of the round, and
    // goes through all the changes.
    for (const char* keys : {"", ";AdvancedProperties={GetMetadataWithQueries=1}"})
    {
        SCOPED_TRACE(keys);
        Connect(keys);
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.m_declared);
            MustRun("DROP TABLE IF EXISTS t");
            MustRun("CREATE TABLE t (v INT NOT NULL)");
            MustRun("INSERT INTO t VALUES (1)");
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLPrepare)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                                   "SELECT v FROM t ORDER BY rowid")),
                                       SQL_NTS))
                << Message();
            // Pins the description before the table changes; without it, the check after the
            // execute would not show that the type has moved from INT to the new one.
            EXPECT_EQ(SQL_INTEGER, TypeOf(1));
            // A second statement on the same connection makes the change, since SQLExecDirect on
            // m_stmt would replace the statement prepared there.
            SQLHSTMT other = nullptr;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &other));
            for (const std::string& sql :
                 {std::string("DROP TABLE t"), "CREATE TABLE t (v " + std::string(change.m_declared) + ")",
                  "INSERT INTO t VALUES " + std::string(change.m_values)})
            {
                // EXPECT lets the loop go on after a failure, so that the handle is still freed
                // below. The close after each statement ends its result, so that the handle can
                // execute the next one.
                EXPECT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
                    other, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
                    << sql;
                ODBC(SQLFreeStmt)(other, SQL_CLOSE);
            }
            ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, other);
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecute)(m_stmt)) << Message();
            EXPECT_EQ(change.m_type, TypeOf(1));
            // The type is asked for a second time through SQLColAttribute, so that both ways of
            // describing a column have to agree with the execution.
            SQLLEN described = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLColAttribute)(m_stmt, 1, SQL_DESC_CONCISE_TYPE,
                                                         nullptr, 0, nullptr, &described));
            EXPECT_EQ(change.m_type, described);
            std::vector<std::string> texts;
            SQLRETURN rc;
            // A value that cannot be read is entered as its error message, so the comparison below
            // prints the reason and not just a missing row.
            while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(m_stmt)))
                texts.push_back(Text(1).value_or("failed: " + Message()));
            EXPECT_EQ(SQL_NO_DATA, rc) << Message();
            EXPECT_EQ(change.m_texts, texts);
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        }
        FreeHandles();
    }
}

// Batches whose columns differ from the first one's, each through the rows it holds: a row
// of the later batch reads its value, or the fetch fails with the error that names the column.
TEST_F(BatchDescriptionTest, ALaterBatchIsMatchedByNameAndConvertedOrRefused)
{
    // A fixed display time zone makes the expected TIMESTAMPTZ texts independent of the machine's
    // own zone.
    Connect(";AdvancedProperties={TimestampTZDisplayTimezone=utc}");
    MustRun("CREATE TABLE k (id INT NOT NULL, i INT, b BIGINT, s VARCHAR(10), d DATE, "
            "ts TIMESTAMP, tz TIMESTAMPTZ, iday INTERVALDAY, ival INTERVAL, r FLOAT4, f FLOAT8, "
            "dc DECIMAL(5,2), big DECIMAL(30,0), tm TIME, txt VARCHAR(20))");
    // Row 1 mostly holds values that convert easily; row 2 holds the ones that strain a
    // conversion: the largest INT, a BIGINT past INT and a FLOAT8 past FLOAT4. The text columns
    // mix words and numbers on purpose: 'six' is no number, '12' is one, '70000000000' is too
    // large for INT, and ' 0.125e1 ' has blanks and an exponent around the value 1.25. The cases
    // below depend on these exact values.
    MustRun("INSERT INTO k VALUES (1, 7, 8, 'six', '2021-03-07', '1969-12-31 23:59:59', "
            "'1969-12-31 23:59:59 UTC', 'P427DT1H2M3.004S', 'P427DT1H2M3.004S', 2.5, 0.125, "
            "-123.45, 123456789012345678901234567890, '01:02:03.004', ' 0.125e1 '), "
            "(2, 2147483647, 70000000000, '12', '2000-02-29', '2000-02-29 12:00:00', "
            "'2000-02-29 12:00:00 UTC', 'P1D', 'P1D', -1.5, 1e300, 0.5, -7, '23:59:59', '70000000000')");
    struct Case {
        const char* m_name;
        const char* m_first;
        const char* m_later;
        // The later row's value of each column, or the SQLSTATE and the words of its error:
        // a value that does not fit fails its SQLGetData, a batch that cannot be read the
        // fetch of its first row.
        std::vector<std::string> m_texts;
        // Null when the later batch can be read, even if one of its values then fails. Otherwise
        // m_texts is empty and the fetch that reaches the later batch must fail with this. Both
        // kinds of error are written as a five-character SQLSTATE, then " * ", then words the
        // message must contain, which therefore start at index 8.
        const char* m_error;
    };
    // The first batch fixes the column's description and the later one is converted to it. So INT
    // 7 after DECIMAL(5,2) reads "7.00", and a DATE after a TIMESTAMP gains midnight. A value out
    // of range gives 22003, as 2147483647 does where DECIMAL(5,2) leaves three digits before the
    // point, and text that is no number gives 22018. Some pairs are refused as a whole whatever
    // the value, such as DOUBLE after DECIMAL or TIMESTAMP after DATE.
    const Case cases[] = {
        {"INT then BIGINT", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT b AS v FROM k WHERE id = 1", {"8"}, nullptr},
        {"INT then a BIGINT past it", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT b AS v FROM k WHERE id = 2", {"22003 * column 1 (v): the value 70000000000"},
         nullptr},
        {"BIGINT then INT", "SELECT b AS v FROM k WHERE id = 1",
         "SELECT i AS v FROM k WHERE id = 2", {"2147483647"}, nullptr},
        {"REAL then DOUBLE", "SELECT r AS v FROM k WHERE id = 1",
         "SELECT f AS v FROM k WHERE id = 1", {"0.125"}, nullptr},
        {"REAL then a DOUBLE past it", "SELECT r AS v FROM k WHERE id = 1",
         "SELECT f AS v FROM k WHERE id = 2", {"22003 * column 1 (v): the value 1.0000000000000001e+300"},
         nullptr},
        {"DOUBLE then BIGINT", "SELECT f AS v FROM k WHERE id = 1",
         "SELECT b AS v FROM k WHERE id = 2", {"70000000000"}, nullptr},
        {"REAL then INT", "SELECT r AS v FROM k WHERE id = 1",
         "SELECT i AS v FROM k WHERE id = 1", {"7"}, nullptr},
        {"DOUBLE then DECIMAL", "SELECT f AS v FROM k WHERE id = 1",
         "SELECT dc AS v FROM k WHERE id = 2", {"0.5"}, nullptr},
        {"REAL then DECIMAL", "SELECT r AS v FROM k WHERE id = 1",
         "SELECT dc AS v FROM k WHERE id = 1", {"-123.45"}, nullptr},
        {"DOUBLE then a DECIMAL of 30 digits", "SELECT f AS v FROM k WHERE id = 1",
         "SELECT big AS v FROM k WHERE id = 1", {"1.23456789012346e+029"}, nullptr},
        {"DECIMAL then INT", "SELECT dc AS v FROM k WHERE id = 1",
         "SELECT i AS v FROM k WHERE id = 1", {"7.00"}, nullptr},
        {"DECIMAL then an INT past its precision", "SELECT dc AS v FROM k WHERE id = 1",
         "SELECT i AS v FROM k WHERE id = 2", {"22003 * column 1 (v): the value 2147483647"},
         nullptr},
        {"DECIMAL then DOUBLE", "SELECT dc AS v FROM k WHERE id = 1",
         "SELECT f AS v FROM k WHERE id = 1", {}, "HY000 * column 1 (v) is described as DECIMAL"},
        {"DOUBLE then REAL", "SELECT f AS v FROM k WHERE id = 1",
         "SELECT r AS v FROM k WHERE id = 2", {"-1.5"}, nullptr},
        {"INT then VARCHAR", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT s AS v FROM k WHERE id = 2", {"12"}, nullptr},
        {"INT then a VARCHAR that is no number", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT s AS v FROM k WHERE id = 1", {"22018 * column 1 (v): the text 'six'"}, nullptr},
        {"INT then a VARCHAR past it", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 2", {"22003 * the value 70000000000"}, nullptr},
        {"INT then a VARCHAR with a fraction", "SELECT i AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 1", {"22003 * the value 1.25"}, nullptr},
        {"BIGINT then VARCHAR", "SELECT b AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 2", {"70000000000"}, nullptr},
        {"DOUBLE then VARCHAR", "SELECT f AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 1", {"1.25"}, nullptr},
        {"DECIMAL then VARCHAR", "SELECT dc AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 1", {"1.25"}, nullptr},
        {"DECIMAL then a VARCHAR past it", "SELECT dc AS v FROM k WHERE id = 1",
         "SELECT txt AS v FROM k WHERE id = 2", {"22003 * the value 70000000000"}, nullptr},
        {"VARCHAR then INT", "SELECT s AS v FROM k WHERE id = 1",
         "SELECT i AS v FROM k WHERE id = 2", {"2147483647"}, nullptr},
        {"VARCHAR then an interval", "SELECT s AS v FROM k WHERE id = 1",
         "SELECT iday AS v FROM k WHERE id = 2", {},
         "HY000 * column 1 (v) is described as VARCHAR"},
        {"DATE then TIMESTAMP", "SELECT d AS v FROM k WHERE id = 1",
         "SELECT ts AS v FROM k WHERE id = 2", {}, "HY000 * column 1 (v) is described as DATE"},
        {"TIMESTAMP then DATE", "SELECT ts AS v FROM k WHERE id = 1",
         "SELECT d AS v FROM k WHERE id = 1", {"2021-03-07 00:00:00"}, nullptr},
        {"TIMESTAMP then TIMESTAMPTZ", "SELECT ts AS v FROM k WHERE id = 2",
         "SELECT tz AS v FROM k WHERE id = 1", {"1969-12-31 23:59:59"}, nullptr},
        {"INTERVALDAY then INTERVAL", "SELECT iday AS v FROM k WHERE id = 2",
         "SELECT ival AS v FROM k WHERE id = 1", {"427 01:02:03.004"}, nullptr},
        {"two columns in another order", "SELECT i AS a, s AS c FROM k WHERE id = 1",
         "SELECT s AS c, i AS a FROM k WHERE id = 2", {"2147483647", "12"}, nullptr},
        {"a column added", "SELECT i AS a FROM k WHERE id = 1",
         "SELECT i AS a, s AS c FROM k WHERE id = 2", {}, "HY000 * column c (its field 2)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // The case's name doubles as the query text: the server answers it with one batch from
        // each query. The script stays in place, so ExpectBoundRows and the decimal check further
        // down can run the same name again.
        m_server.setQueryScript(
            c.m_name,
            Raziv::TestServer::QueryScript().batches(c.m_first).batches(c.m_later).completed());
        ASSERT_EQ(SQL_SUCCESS, Run(c.m_name)) << Message();
        // Each batch holds one row, so this fetch uses up the first batch and the next one has to
        // cross into the later batch. That second return code tells a refused batch from a
        // readable one.
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
        const SQLRETURN rc = ODBC(SQLFetch)(m_stmt);
        if (nullptr == c.m_error)
        {
            ASSERT_EQ(SQL_SUCCESS, rc) << Message();
            std::vector<std::string> texts;
            // A failed SQLGetData puts its message in the value's place, where the comparison
            // below can match it against the expected SQLSTATE and words.
            for (SQLUSMALLINT i = 1; i <= c.m_texts.size(); ++i)
                texts.push_back(Text(i).value_or(Message()));
            ASSERT_EQ(c.m_texts.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i)
            {
                const std::string& expected = c.m_texts[i];
                // The length test comes first because substr(5, 3) throws on a text shorter than
                // five characters. "8" is therefore compared exactly, and so is "70000000000",
                // whose characters 5 to 7 are "000". In "22003 * column 1 (v): ..." they are " *
                // ", so the message must begin with 22003 and contain the words from index 8.
                if ((expected.size() < 8) || (expected.substr(5, 3) != " * "))
                    EXPECT_EQ(expected, texts[i]);
                else
                    EXPECT_TRUE((0 == texts[i].find(expected.substr(0, 5))) &&
                                (std::string::npos != texts[i].find(expected.substr(8))))
                        << texts[i];
            }
            EXPECT_EQ(SQL_NO_DATA, ODBC(SQLFetch)(m_stmt));
            // Only cases whose values all convert are repeated with bound columns, since there a
            // failing value would spoil the fetch itself. Looking at the first text is enough: the
            // one case with two columns expects plain values in both.
            if (std::string::npos == c.m_texts[0].find(" * "))
                ExpectBoundRows(c.m_name, c.m_texts);
            continue;
        }
        EXPECT_EQ(SQL_ERROR, rc);
        // Taken before the next fetch, because a new call on the statement discards the
        // diagnostics of the previous one.
        const std::string message = Message();
        const std::string expected = c.m_error;
        EXPECT_EQ(expected.substr(0, 5), message.substr(0, 5)) << message;
        EXPECT_NE(std::string::npos, message.find(expected.substr(8))) << message;
        // Failing again, never a value, until the cursor is closed.
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt));
    }
    // A number, date, time or timestamp into a character column: the text its own column
    // gives, on both roads.
    for (const char* value :
         {"b FROM k WHERE id = 2", "i FROM k WHERE id = 2", "r FROM k WHERE id = 2",
          "f FROM k WHERE id = 2", "f FROM k WHERE id = 1", "dc FROM k WHERE id = 1",
          "big FROM k WHERE id = 1", "d FROM k WHERE id = 1", "tm FROM k WHERE id = 1",
          "tm FROM k WHERE id = 2", "ts FROM k WHERE id = 1", "tz FROM k WHERE id = 2"})
    {
        SCOPED_TRACE(value);
        const std::string later = std::string("SELECT ") + value;
        // "SELECT " is seven characters long, so the name runs from index 7 to the next blank:
        // "SELECT big FROM k WHERE id = 1" gives "big". The first batch needs this name as its
        // alias, because the later batch is matched by name and would otherwise lack the column.
        const std::string name = later.substr(7, later.find(' ', 7) - 7);
        // The plain query runs first and supplies the expected text, so nothing is written out
        // here: the converted value must equal what the driver gives for the same value in a
        // column of its own type.
        ASSERT_EQ(SQL_SUCCESS, Run(later)) << Message();
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        const std::string text = Text(1).value_or("failed");
        // The shortened query text, such as "b FROM k WHERE id = 2", serves as the script's name,
        // which keeps it distinct from the full query just run. Its first batch is VARCHAR, so the
        // later value must be turned into text.
        m_server.setQueryScript(value, Raziv::TestServer::QueryScript()
                                           .batches("SELECT s AS " + name + " FROM k WHERE id = 1")
                                           .batches(later)
                                           .completed());
        ASSERT_EQ(SQL_SUCCESS, Run(value)) << Message();
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
        EXPECT_EQ(text, Text(1).value_or(Message()));
        ExpectBoundRows(value, {text});
    }
    // A converted decimal is the nearest double or float to its exact value, as glibc reads
    // the text of the same value from a column of its own type.
    for (const char* name : {"DOUBLE then a DECIMAL of 30 digits", "REAL then DECIMAL"})
    {
        SCOPED_TRACE(name);
        // The first letter of the case's name tells the two apart: D for the DOUBLE column with
        // the 30-digit decimal, R for the REAL column with -123.45. Renaming those cases above
        // would break both this choice and the scripts run here.
        const bool isDouble = ('D' == name[0]);
        ASSERT_EQ(SQL_SUCCESS, Run(isDouble ? "SELECT big FROM k WHERE id = 1"
                                            : "SELECT dc FROM k WHERE id = 1"));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        const std::string text = Text(1).value_or("failed");
        ASSERT_EQ(SQL_SUCCESS, Run(name)) << Message();
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
        double value = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetData)(m_stmt, 1, SQL_C_DOUBLE, &value, sizeof(value), nullptr));
        // A REAL column can hold only a float, so its expected value is rounded to float first and
        // then widened. The float nearest to -123.45 is not the nearest double, so parsing the
        // text with strtod would give a different number. The DOUBLE case is parsed as a double
        // directly.
        EXPECT_EQ(isDouble ? std::strtod(text.c_str(), nullptr)
                           : static_cast<double>(std::strtof(text.c_str(), nullptr)),
                  value)
            << text;
    }
    // A later batch without the column: NULL, told by a warning the application sees.
    m_server.setQueryScript("missing", Raziv::TestServer::QueryScript()
                                           .batches("SELECT i AS a, s AS c FROM k WHERE id = 1")
                                           .batches("SELECT s AS c FROM k WHERE id = 2")
                                           .completed());
    ASSERT_EQ(SQL_SUCCESS, Run("missing")) << Message();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
    // The row itself is good, so the fetch succeeds with information and does not fail.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ODBC(SQLFetch)(m_stmt));
    EXPECT_NE(std::string::npos, Message().find("01000 ")) << Message();
    EXPECT_NE(std::string::npos, Message().find("lacks the column(s) a;")) << Message();
    // The columns keep the positions of the first batch: a stays column 1 and reads as null, while
    // c is still column 2 although it is the only field of the later batch. Reading by position
    // would put "12" in column 1.
    EXPECT_EQ("NULL", Text(1).value_or("failed"));
    EXPECT_EQ("12", Text(2).value_or("failed"));
}

// Every minor type of the protocol in every mode: the unsigned integers are read as their
// values in columns described unsigned; every other type without a reader, and every type
// in the repeated mode, fails the execute naming the column and the type.
TEST_F(BatchDescriptionTest, EveryTypeAndModeIsReadOrRefusedByName)
{
    HostileResults::serve(m_server);
    Connect();
    // The types the driver has a reader for. The loop below expects every other type of the enum
    // to be refused, so a new reader needs its type added here, and a type newly added to the
    // protocol is expected to fail until then.
    const std::vector<int> readable = {
        common::TINYINT,         common::SMALLINT,        common::INT,
        common::BIGINT,          common::DECIMAL9,        common::DECIMAL18,
        common::DECIMAL28SPARSE, common::DECIMAL38SPARSE, common::DATE,
        common::TIME,            common::TIMESTAMPTZ,     common::TIMESTAMP,
        common::INTERVAL,        common::FLOAT4,          common::FLOAT8,
        common::BIT,             common::VARCHAR,         common::VARBINARY,
        common::DECIMAL28DENSE,  common::DECIMAL38DENSE,  common::INTERVALYEAR,
        common::INTERVALDAY,     common::VARDECIMAL,      common::UINT1,
        common::UINT2,           common::UINT4,           common::UINT8};
    // The types are walked through the enum's descriptor and not a list of their own, so none can
    // be forgotten. The lookup by name returns null if the pool does not know the enum, hence the
    // check before its first use.
    const google::protobuf::EnumDescriptor* types =
        Raziv::schemaPool()->FindEnumTypeByName("common.MinorType");
    ASSERT_NE(nullptr, types);
    for (int t = 0; t < types->value_count(); ++t)
    {
        const google::protobuf::EnumValueDescriptor* type = types->value(t);
        SCOPED_TRACE(type->name());
        const bool isReadable =
            std::find(readable.begin(), readable.end(), type->number()) != readable.end();
        for (common::DataMode mode : {common::DM_REQUIRED, common::DM_OPTIONAL, common::DM_REPEATED})
        {
            SCOPED_TRACE(common::DataMode_Name(mode));
            // The query carries the type and the mode as numbers. It uses type->number() and not
            // the index t, because an enum's numbers may have gaps and need not match the
            // positions of its values.
            const SQLRETURN rc = Run("SELECT typed " + std::to_string(type->number()) + " " +
                                     std::to_string(mode));
            // A readable type is still refused in the repeated mode, so REPEATED falls through to
            // the error checks for all types.
            if (isReadable && (common::DM_REPEATED != mode))
            {
                // The values themselves: for the unsigned integers here, the others elsewhere.
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Message();
                continue;
            }
            EXPECT_EQ(SQL_ERROR, rc);
            const std::string message = Message();
            EXPECT_EQ("HY000", message.substr(0, 5)) << message;
            // The message is expected to name the mode without the DM_ prefix of the protocol's
            // enum.
            const std::string mode_name = (common::DM_REPEATED == mode) ? "REPEATED"
                                          : (common::DM_REQUIRED == mode) ? "REQUIRED"
                                                                          : "OPTIONAL";
            // The message must name both the type and the mode. UNION and DICT are the two
            // exceptions, expected by number and not by name.
            EXPECT_NE(std::string::npos,
                      message.find("column 1 (v) holds values of type " +
                                   (type->name() == "UNION" || type->name() == "DICT"
                                        ? std::to_string(type->number())
                                        : type->name()) +
                                   " in mode " + mode_name))
                << message;
        }
    }
    struct Unsigned {
        common::MinorType m_type;
        SQLSMALLINT m_sqlType;
        std::vector<std::string> m_texts;
    };
    // The first value of each type lies above the signed maximum of its width and the last is the
    // unsigned maximum, so a signed read would show: 200 in eight bits would come out as -56, and
    // 9223372036854775808 is one more than the largest signed 64-bit value. The SQL types are the
    // ones the signed integers of the same width use.
    const Unsigned unsignedTypes[] = {
        {common::UINT1, SQL_TINYINT, {"200", "0", "255"}},
        {common::UINT2, SQL_SMALLINT, {"60000", "0", "65535"}},
        {common::UINT4, SQL_INTEGER, {"3000000000", "0", "4294967295"}},
        {common::UINT8, SQL_BIGINT, {"9223372036854775808", "0", "18446744073709551615"}},
    };
    for (const Unsigned& u : unsignedTypes)
    {
        for (common::DataMode mode : {common::DM_REQUIRED, common::DM_OPTIONAL})
        {
            SCOPED_TRACE(common::MinorType_Name(u.m_type) + " " + common::DataMode_Name(mode));
            ASSERT_EQ(SQL_SUCCESS, Run("SELECT typed " + std::to_string(u.m_type) + " " +
                                       std::to_string(mode)))
                << Message();
            EXPECT_EQ(u.m_sqlType, TypeOf(1));
            // The SQL type alone does not tell UINT4 from INT, as both are SQL_INTEGER; this
            // attribute is how an application learns that values up to 4294967295 can occur.
            SQLLEN isUnsigned = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLColAttribute)(m_stmt, 1, SQL_DESC_UNSIGNED, nullptr, 0,
                                                         nullptr, &isUnsigned));
            EXPECT_EQ(SQL_TRUE, isUnsigned);
            std::vector<std::string> texts;
            // The loop stops at anything but plain success without checking why; an early end
            // still fails the test, since the comparison below needs all three texts.
            while (SQL_SUCCESS == ODBC(SQLFetch)(m_stmt))
                texts.push_back(Text(1).value_or("failed: " + Message()));
            std::vector<std::string> expected = u.m_texts;
            // The optional column's second value is null.
            if (common::DM_OPTIONAL == mode)
                expected[1] = "NULL";
            EXPECT_EQ(expected, texts);
        }
    }
}

}
}
