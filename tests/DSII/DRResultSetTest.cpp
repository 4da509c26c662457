// The result set against the in-process test server: rows arrive whole and in order whatever
// the prefetch depth, every column type reads as SQLite holds it, long values come in pieces,
// intervals and time-zone timestamps are normalised, columns are described from each source,
// and every way a query ends reaches the fetching thread as its error.
#include "RecordingLogger.h"
#include "ResultSetTestSupport.h"

#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIConnPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"
#include "Support/Semaphore.h"
#include "testserver/SampleData.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

using namespace ResultSetTest;
using Quarn::Orvan::DRResultSet;
using Quarn::Support::SqlData;
namespace ts = Raziv::TestServer;

namespace {

// -- Rows and batches ------------------------------------------------------------------------

class ResultSetPrefetch : public ResultSetFixture, public ::testing::WithParamInterface<int> {};

// One counter drives the whole check: it is the value expected of n, the number in the label's
// text and, at the end, the row count. It starts at 1 and is raised after each row, so 250 rows
// leave it at 251, and a lost, repeated or swapped row stops the test at the first row out of
// step.
TEST_P(ResultSetPrefetch, TheWholeTableArrivesInOrderInBatchesOfTen)
{
    // Written before Make, so that nothing the query runs on is set up with another depth.
    m_settings.m_numberOfPrefetchBuffers = GetParam();
    auto resultSet = Make("SELECT n, label FROM numbers ORDER BY n");
    resultSet->Execute();
    // Both holders are made once and refilled for each row. This also checks that nothing is
    // carried over: after the NULL label of row 7, the same holder has to read "number 8".
    AutoPtr<SqlData> n = DataFor(*resultSet, 0);
    AutoPtr<SqlData> label = DataFor(*resultSet, 1);
    int expected = 1;
    while (Next(*resultSet))
    {
        resultSet->RetrieveData(0, n.Get(), 0, -1);
        ASSERT_EQ(expected, *reinterpret_cast<std::int32_t*>(n->GetBuffer()));
        resultSet->RetrieveData(1, label.Get(), 0, -1);
        // The labels of 7, 14 and so on up to 245 are NULL, 35 of the 250 rows.
        if (0 == expected % 7)
            EXPECT_TRUE(label->IsNull());
        else
            EXPECT_EQ("number " + std::to_string(expected), Bytes(*label));
        ++expected;
    }
    EXPECT_EQ(251, expected);
    // A move past the end can be repeated: it answers false again rather than failing or starting
    // over.
    EXPECT_FALSE(Next(*resultSet));
    // 250 rows at ten to a batch make 25 batches. The prefetch depth may change when they are
    // asked for but not how many are sent.
    EXPECT_EQ(25u, m_server.queries().at(0).batchesSent);
}

// The values go into m_numberOfPrefetchBuffers: a single buffer, and several at once.
INSTANTIATE_TEST_SUITE_P(Depths, ResultSetPrefetch, ::testing::Values(1, 5));

// The move from row 2 to row 3 has to pass two empty batches in a single call. If an empty batch
// were taken for the end, the count would stop at 2.
TEST_F(ResultSetFixture, EmptyBatchesAreSkippedAndAnEmptyResultHasNoRows)
{
    m_server.setQueryScript("scripted", ts::QueryScript()
                                            .batches("SELECT n FROM numbers WHERE n <= 2")
                                            .emptyBatch(0)
                                            .emptyBatch(0)
                                            .batches("SELECT n FROM numbers WHERE n = 3")
                                            .completed());
    auto resultSet = Make("scripted");
    resultSet->Execute();
    int rows = 0;
    while (Next(*resultSet))
        ++rows;
    EXPECT_EQ(3, rows);

    auto empty = Make("SELECT n FROM numbers WHERE n > 1000");
    // A result without rows is still described: the column is there after Execute, and the first
    // move already answers false.
    empty->Execute();
    EXPECT_EQ(1, empty->GetSelectColumns()->GetColumnCount());
    EXPECT_FALSE(Next(*empty));
}

// Fifteen moves end on the fifth row of the second batch of ten, well inside a result of 25
// batches, so the close meets a query that still has rows to send.
TEST_F(ResultSetFixture, ClosingMidStreamReleasesTheQueryAndReExecutingStartsAgain)
{
    // The smaller of the two depths tested above, so that few batches are asked for ahead of the
    // rows read and the server is still short of its 25th when the cursor closes.
    m_settings.m_numberOfPrefetchBuffers = 1;
    auto resultSet = Make("SELECT n FROM numbers ORDER BY n");
    resultSet->Execute();
    AutoPtr<SqlData> n = DataFor(*resultSet, 0);
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(Next(*resultSet));
    resultSet->CloseCursor();
    // The server ends the query in its own time after the close. Its batch count is read only once
    // that has happened, since until then it could still grow.
    ASSERT_TRUE(m_server.waitForQueryEnd(0, std::chrono::seconds(10)).has_value());
    EXPECT_LT(m_server.queries().at(0).batchesSent, 25u);

    // The same object runs its query again. The row read is 1 and not 16, so no position is left
    // from the closed cursor, and the holder made during the first execution still serves.
    resultSet->Execute();
    ASSERT_TRUE(Next(*resultSet));
    resultSet->RetrieveData(0, n.Get(), 0, -1);
    EXPECT_EQ(1, *reinterpret_cast<std::int32_t*>(n->GetBuffer()));
    resultSet->CloseCursor();
}

// -- Values ----------------------------------------------------------------------------------

// SQLite's own reading of the sample data, the oracle of the typed values.
class SampleDatabase {
public:
    // Runs the sample script in a private in-memory database, so the expected values pass through
    // neither the driver nor the test server.
    SampleDatabase()
    {
        sqlite3_open(":memory:", &m_database);
        sqlite3_exec(m_database, ts::sampleDataScript().c_str(), nullptr, nullptr, nullptr);
    }
    // Rows finalizes its statement before it returns, so no open statement is left here. With one
    // still open, sqlite3_close would refuse and keep the database.
    ~SampleDatabase() { sqlite3_close(m_database); }

    // Every row of the query, each column as SQLite's value (type and text).
    struct Cell {
        // The type only tells NULL from a value. The text holds the raw bytes, for a blob too, and
        // the number is SQLite's conversion to double, which is exact for integers only up to
        // 2^53.
        int m_type;
        std::string m_text;
        double m_number;
    };
    // Copies each value into a Cell, because the pointers SQLite hands out last only until the
    // next step or the finalize. The loop ends on anything but a row, so a failing statement gives
    // the rows it had reached, or none.
    std::vector<std::vector<Cell>> Rows(const std::string& in_sql)
    {
        std::vector<std::vector<Cell>> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_database, in_sql.c_str(), -1, &statement, nullptr);
        while (SQLITE_ROW == sqlite3_step(statement))
        {
            std::vector<Cell> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
            {
                Cell cell;
                // Asked before the value is read: the calls below may convert the value in place,
                // and after a conversion SQLite no longer defines what the type call answers.
                cell.m_type = sqlite3_column_type(statement, i);
                cell.m_number = sqlite3_column_double(statement, i);
                // The blob call comes before the byte count, so that the count is that of the form
                // just fetched; a number is turned into text here. The pointer is null for a NULL
                // and for an empty blob, and the empty string then stands in with a count of 0.
                const void* bytes = sqlite3_column_blob(statement, i);
                cell.m_text.assign(static_cast<const char*>(bytes ? bytes : ""),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                row.push_back(cell);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* m_database = nullptr;
};

// The fields of a date or time text "YYYY-MM-DD", "HH:MM:SS.fff" or both.
std::vector<int> Fields(const std::string& in_text)
{
    // Each run of digits becomes a number and whatever lies between runs is dropped:
    // "12:30:05.250" gives 12, 30, 5, 250. The fraction is read as a plain integer, so it means
    // milliseconds only when it is written with three digits.
    std::vector<int> fields;
    int value = 0;
    // Tells a field whose value is 0 from no field at all: "00" is stored as 0, while two
    // separators in a row add nothing.
    bool any = false;
    for (char c : in_text)
    {
        if ((c >= '0') && (c <= '9'))
        {
            value = value * 10 + (c - '0');
            any = true;
        }
        else if (any)
        {
            fields.push_back(value);
            value = 0;
            any = false;
        }
    }
    // The last field has no separator behind it to store it, so it is added here. A text that ends
    // in a separator adds nothing more.
    if (any)
        fields.push_back(value);
    return fields;
}

// The parameter is the name of the table to read.
class ResultSetTypes : public ResultSetFixture, public ::testing::WithParamInterface<const char*> {};

// The same text goes to SQLite and to the driver, and ORDER BY id lets the two results be compared
// by position. How a value is compared follows from the type the driver reports for its column, so
// a column reported with a type outside the switch fails in the default case.
TEST_P(ResultSetTypes, ValuesMatchWhatSQLiteHolds)
{
    const std::string columns =
        "tiny, small, int_col, big, f4, f8, dec9, dec18, dec38, name, bin, flag, d, t, ts";
    const std::string sql = std::string("SELECT ") + columns + " FROM " + GetParam() + " ORDER BY id";
    SampleDatabase oracle;
    const auto expected = oracle.Rows(sql);
    auto resultSet = Make(sql);
    resultSet->Execute();
    const std::uint16_t count = resultSet->GetSelectColumns()->GetColumnCount();
    ASSERT_EQ(15, count);
    std::vector<AutoPtr<SqlData>> data;
    for (std::uint16_t c = 0; c < count; ++c)
        data.push_back(DataFor(*resultSet, c));
    std::size_t row = 0;
    for (; Next(*resultSet); ++row)
    {
        // Stops the test when the driver returns more rows than SQLite, before the expected rows
        // are indexed past their end. Fewer rows are caught by the count after the loop.
        ASSERT_LT(row, expected.size());
        for (std::uint16_t c = 0; c < count; ++c)
        {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(c));
            SqlData& value = *data[c];
            // The answer tells whether the value was cut. A maximum of -1 asks for the whole
            // value, so nothing may be cut here.
            EXPECT_FALSE(resultSet->RetrieveData(c, &value, 0, -1));
            const SampleDatabase::Cell& cell = expected[row][c];
            // An ASSERT, since reading the buffer makes no sense when the two sides disagree on
            // whether there is a value.
            ASSERT_EQ(SQLITE_NULL == cell.m_type, value.IsNull());
            if (value.IsNull())
                continue;
            const unsigned char* buffer = value.GetBuffer();
            // The integers of up to 32 bits and the bit are compared with the double SQLite gives,
            // which holds them exactly.
            switch (value.GetMetadata()->GetSqlType())
            {
            case SQL_TINYINT:
                EXPECT_EQ(cell.m_number, *reinterpret_cast<const std::int8_t*>(buffer));
                break;
            case SQL_SMALLINT:
                EXPECT_EQ(cell.m_number, *reinterpret_cast<const std::int16_t*>(buffer));
                break;
            case SQL_INTEGER:
                EXPECT_EQ(cell.m_number, *reinterpret_cast<const std::int32_t*>(buffer));
                break;
            case SQL_BIGINT:
                // Compared through the text: a double cannot tell apart neighbouring 64-bit
                // integers beyond 2^53.
                EXPECT_EQ(std::stoll(cell.m_text), *reinterpret_cast<const std::int64_t*>(buffer));
                break;
            case SQL_REAL:
                // SQLite keeps a real number as a double, so it is narrowed to a float first.
                // Without that, a value such as 0.1 would differ from the driver's float in its
                // last digits.
                EXPECT_EQ(static_cast<float>(cell.m_number), *reinterpret_cast<const float*>(buffer));
                break;
            case SQL_DOUBLE:
                EXPECT_EQ(cell.m_number, *reinterpret_cast<const double*>(buffer));
                break;
            case SQL_DECIMAL:
            {
                bool overflow = false;
                const double decimal =
                    reinterpret_cast<const Quarn::Support::TDWExactNumericType*>(buffer)
                        ->GetDouble(overflow);
                // Both sides round the decimal to a double in their own way, so a relative margin
                // is allowed: for 1234.5 about 1.2e-9. The fixed 1e-15 keeps the margin above zero
                // when the value itself is 0.
                EXPECT_NEAR(cell.m_number, decimal, std::fabs(cell.m_number) * 1e-12 + 1e-15);
                break;
            }
            case SQL_VARCHAR:
            case SQL_VARBINARY:
                EXPECT_EQ(cell.m_text, Bytes(value));
                break;
            case SQL_BIT:
                EXPECT_EQ(cell.m_number, *buffer);
                break;
            case SQL_TYPE_DATE:
            {
                const auto* date = reinterpret_cast<const Quarn::Support::TDWDate*>(buffer);
                EXPECT_EQ(Fields(cell.m_text),
                          (std::vector<int>{date->m_year, date->m_month, date->m_day}));
                break;
            }
            case SQL_TYPE_TIME:
            {
                const auto* time = reinterpret_cast<const Quarn::Support::TDWTime*>(buffer);
                std::vector<int> fields = Fields(cell.m_text);
                // A text without a fraction gives three fields, and the missing milliseconds are
                // filled in as 0.
                fields.resize(4, 0);
                // The holder counts the fraction in nanoseconds: 250000000 divided by 1000000 is
                // the 250 read from ".250".
                EXPECT_EQ(fields, (std::vector<int>{time->m_hour, time->m_minute, time->m_second,
                                                    static_cast<int>(time->m_fraction / 1000000)}));
                // No part of the fraction is finer than a millisecond; the division above would
                // hide such a rest.
                EXPECT_EQ(0u, time->m_fraction % 1000000);
                break;
            }
            case SQL_TYPE_TIMESTAMP:
            {
                const auto* stamp = reinterpret_cast<const Quarn::Support::TDWTimestamp*>(buffer);
                std::vector<int> fields = Fields(cell.m_text);
                // A full timestamp has seven fields; whichever the text leaves out at its end
                // count as 0.
                fields.resize(7, 0);
                EXPECT_EQ(fields, (std::vector<int>{stamp->m_year, stamp->m_month, stamp->m_day,
                                                    stamp->m_hour, stamp->m_minute, stamp->m_second,
                                                    static_cast<int>(stamp->m_fraction / 1000000)}));
                break;
            }
            default:
                ADD_FAILURE() << "unexpected SQL type " << value.GetMetadata()->GetSqlType();
            }
        }
    }
    // The loop alone would also pass if the driver ended early, so the row count is compared as
    // well.
    EXPECT_EQ(expected.size(), row);
}

INSTANTIATE_TEST_SUITE_P(Tables, ResultSetTypes, ::testing::Values("all_types", "required_types"));

// A declared column type, the value written into it and the fields expected back. The sign stands
// apart, so the fields of a negative interval are still positive numbers.
struct IntervalCase {
    const char* m_declared;
    const char* m_value;
    bool m_isNegative;
    std::uint32_t m_first;  // years or days
    std::uint32_t m_second; // months or hours
    std::uint32_t m_minute;
    std::uint32_t m_secondOfMinute;
    // In milliseconds, unlike the nanoseconds of times and timestamps: "PT0.007S" gives 7.
    std::uint32_t m_fraction;
};

TEST_F(ResultSetFixture, IntervalsComeFromTheirFieldsWithMillisecondFractions)
{
    // A plain INTERVAL reads as days to seconds, which has no field for months: of the 429 days of
    // "P1Y2M3DT4H", 3 are its own days and 426 stand for the year and two months. "-P14M" shows
    // months being carried into years, giving 1 year and 2 months with the sign set.
    const IntervalCase cases[] = {
        {"\"INTERVAL DAY TO SECOND\"", "PT0.007S", false, 0, 0, 0, 0, 7},
        {"\"INTERVAL DAY TO SECOND\"", "P2DT3H4M5.250S", false, 2, 3, 4, 5, 250},
        {"\"INTERVAL DAY TO SECOND\"", "-P1DT0.5S", true, 1, 0, 0, 0, 500},
        {"INTERVAL", "P1Y2M3DT4H", false, 429, 4, 0, 0, 0},
        {"INTERVAL", "-P1Y2M3DT4H", true, 429, 4, 0, 0, 0},
        {"INTERVAL", "PT0.007S", false, 0, 0, 0, 0, 7},
        {"\"INTERVAL YEAR TO MONTH\"", "P1Y2M", false, 1, 2, 0, 0, 0},
        {"\"INTERVAL YEAR TO MONTH\"", "-P14M", true, 1, 2, 0, 0, 0},
    };
    std::string script;
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // Each case gets a table of its own, i0 to i7, because the column types differ. The quotes
        // in the longer type names belong to the SQL, where they make several words one type name.
        script += "CREATE TABLE i" + std::to_string(i) + "(v " + cases[i].m_declared + ");" +
                  "INSERT INTO i" + std::to_string(i) + " VALUES ('" + cases[i].m_value + "');";
    }
    m_server.setDataScript(script);
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const IntervalCase& expected = cases[i];
        SCOPED_TRACE(expected.m_value);
        auto resultSet = Make("SELECT v FROM i" + std::to_string(i));
        resultSet->Execute();
        ASSERT_TRUE(Next(*resultSet));
        AutoPtr<SqlData> value = DataFor(*resultSet, 0);
        resultSet->RetrieveData(0, value.Get(), 0, -1);
        // The type the driver reports decides which structure the buffer is read as. For years and
        // months only the first two numbers of the case apply, and the rest are skipped.
        if (SQL_INTERVAL_YEAR_TO_MONTH == value->GetMetadata()->GetSqlType())
        {
            const auto* interval =
                reinterpret_cast<const Quarn::Support::TDWYearMonthInterval*>(value->GetBuffer());
            EXPECT_EQ(expected.m_isNegative, interval->m_isNegative);
            EXPECT_EQ(expected.m_first, interval->m_year);
            EXPECT_EQ(expected.m_second, interval->m_month);
            continue;
        }
        ASSERT_EQ(SQL_INTERVAL_DAY_TO_SECOND, value->GetMetadata()->GetSqlType());
        // Three digits of seconds precision are what makes a fraction of 7 mean 0.007 seconds.
        EXPECT_EQ(3, value->GetMetadata()->GetPrecision());
        const auto* interval =
            reinterpret_cast<const Quarn::Support::TDWDaySecondInterval*>(value->GetBuffer());
        EXPECT_EQ(expected.m_isNegative, interval->m_isNegative);
        EXPECT_EQ(expected.m_first, interval->m_day);
        EXPECT_EQ(expected.m_second, interval->m_hour);
        EXPECT_EQ(expected.m_minute, interval->m_minute);
        EXPECT_EQ(expected.m_secondOfMinute, interval->m_second);
        EXPECT_EQ(expected.m_fraction, interval->m_fraction);
    }
}

// Each instant is read once under either display setting and compared with the C library's own
// split into fields. The three instants cover a time after 1970, one before it with a fraction,
// and one in summer time. For the last, 12:30 is expected in UTC and 08:30 in the zone set here.
TEST_F(ResultSetFixture, TimeZoneTimestampsShowInUtcOrTheProcessLocalTime)
{
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    m_server.setDataScript(
        "CREATE TABLE z(v TIMESTAMPTZ);"
        "INSERT INTO z VALUES ('1970-01-01 00:00:01.250 UTC'), ('1969-12-31 23:59:59.250 UTC'),"
        " ('2021-07-04 12:30:00 Europe/Paris');");
    // The instants the server stores: the text's time is UTC.
    const std::int64_t millis[] = {1250, -750, 1625401800000LL};
    for (bool utc : {true, false})
    {
        SCOPED_TRACE(utc ? "utc" : "local");
        // The client of the round before was made under the other setting; once it is dropped,
        // Make has to come by a new one.
        m_client.reset();
        m_settings.m_displayTimestampTZInUtc = utc;
        auto resultSet = Make("SELECT v FROM z");
        resultSet->Execute();
        AutoPtr<SqlData> value = DataFor(*resultSet, 0);
        for (std::int64_t instant : millis)
        {
            ASSERT_TRUE(Next(*resultSet));
            resultSet->RetrieveData(0, value.Get(), 0, -1);
            const auto* stamp = reinterpret_cast<const Quarn::Support::TDWTimestamp*>(value->GetBuffer());
            // Rounds down to the whole second, also before 1970. For -750 the inner remainder is
            // 250, so -1000 is divided and gives -1, which is 23:59:59. Dividing -750 directly
            // would give 0, one second too late.
            const std::time_t seconds =
                static_cast<std::time_t>((instant - ((instant % 1000 + 1000) % 1000)) / 1000);
            struct tm expected = {};
            if (utc)
                ::gmtime_r(&seconds, &expected);
            else
                ::localtime_r(&seconds, &expected);
            // The C library counts years from 1900 and months from 0, hence the two additions.
            EXPECT_EQ((std::vector<int>{expected.tm_year + 1900, expected.tm_mon + 1,
                                        expected.tm_mday, expected.tm_hour, expected.tm_min,
                                        expected.tm_sec}),
                      (std::vector<int>{stamp->m_year, stamp->m_month, stamp->m_day, stamp->m_hour,
                                        stamp->m_minute, stamp->m_second}));
            // The same remainder as above, never negative, turned from milliseconds into
            // nanoseconds: -750 gives 250 and so 250000000.
            EXPECT_EQ(static_cast<std::uint32_t>((instant % 1000 + 1000) % 1000) * 1000000u,
                      stamp->m_fraction);
        }
    }
}

// Reads one value at several offsets without moving the cursor. The offset comes from the caller
// each time, so the same value can be asked for again from its start.
TEST_F(ResultSetFixture, LongValuesComeInPiecesFromOneCopy)
{
    const std::string hundred(100, 'x');
    // Two hundred hexadecimal digits make 100 bytes, so both columns are equally long and share
    // one table of pieces.
    m_server.setDataScript("CREATE TABLE l(v VARCHAR(200), b VARBINARY(200));"
                           "INSERT INTO l VALUES ('" + hundred + "', X'" + std::string(200, 'A') +
                           "');");
    auto resultSet = Make("SELECT v, b FROM l");
    resultSet->Execute();
    ASSERT_TRUE(Next(*resultSet));
    for (std::uint16_t column : {0, 1})
    {
        AutoPtr<SqlData> value = DataFor(*resultSet, column);
        // With a limit of 40 the value of 100 comes as 40, 40 and 20, and only the first two are
        // marked as cut. An offset at the end or past it gives an empty piece that is not cut,
        // rather than an error.
        const struct { std::int64_t m_offset; std::uint32_t m_length; bool m_isCut; } pieces[] = {
            {0, 40, true}, {40, 40, true}, {80, 20, false}, {100, 0, false}, {150, 0, false}};
        for (const auto& piece : pieces)
        {
            EXPECT_EQ(piece.m_isCut, resultSet->RetrieveData(column, value.Get(), piece.m_offset, 40));
            EXPECT_EQ(piece.m_length, value->GetLength());
        }
        // A whole read after the pieces still gives 100 bytes: reading in pieces uses nothing up.
        EXPECT_FALSE(resultSet->RetrieveData(column, value.Get(), 0, -1));
        EXPECT_EQ(100u, value->GetLength());
        if (0 == column)
        {
            EXPECT_EQ(hundred, Bytes(*value));
        }
    }
}

TEST_F(ResultSetFixture, LegacyRetrievalDeliversTheWholeValueAtOnceAndThenThePiecesAfterIt)
{
    m_settings.m_stringColumnLength = 5;
    // The cast keeps the bytes of the text, so the character and the binary column are expected to
    // give the same pieces. At ten bytes the value is longer than the column length of 5 set
    // above.
    m_server.setDataScript("CREATE TABLE l(v VARCHAR(200), b VARBINARY(200));"
                           "INSERT INTO l VALUES ('number 123', CAST('number 123' AS BLOB));");
    // The setting, and a result read for a catalog function, which always retrieves so.
    for (const bool isMetadataQuery : {false, true})
    {
        SCOPED_TRACE(isMetadataQuery ? "metadata query" : "setting");
        m_client.reset();
        // The opposite of the flag handed to Make, so each round has exactly one reason to
        // retrieve in the legacy way.
        m_settings.m_useLegacyBinaryAndCharacterRetrievalBehavior = !isMetadataQuery;
        auto resultSet = Make("SELECT v, b FROM l", true, Quarn::Orvan::DR_STMT_QUERY, nullptr,
                              isMetadataQuery);
        resultSet->Execute();
        ASSERT_TRUE(Next(*resultSet));
        for (std::uint16_t column : {0, 1})
        {
            AutoPtr<SqlData> value = DataFor(*resultSet, column);
            // At offset 0 the limit of 3 is ignored and all ten bytes come, not marked as cut.
            // From any later offset the limit holds: 3 gives "ber" with more to follow, and 9
            // gives the last "3". A limit of -1 gives the rest, and offsets 10 and 20 give
            // nothing.
            const struct {
                std::int64_t m_offset;
                std::int64_t m_maxSize;
                const char* m_bytes;
                bool m_isCut;
            } pieces[] = {{0, 3, "number 123", false}, {3, 3, "ber", true},
                          {6, 3, " 12", true},         {9, 3, "3", false},
                          {3, -1, "ber 123", false},   {10, 3, "", false},
                          {20, 3, "", false},          {0, -1, "number 123", false}};
            for (const auto& piece : pieces)
            {
                SCOPED_TRACE("column " + std::to_string(column) + " offset " +
                             std::to_string(piece.m_offset));
                EXPECT_EQ(piece.m_isCut, resultSet->RetrieveData(column, value.Get(),
                                                                 piece.m_offset, piece.m_maxSize));
                EXPECT_EQ(piece.m_bytes, Bytes(*value));
            }
        }
    }
}

TEST_F(ResultSetFixture, ValuesPastTheColumnLengthComeWholeInOneReadAndInPieces)
{
    // Around the default length of 65,536 characters and far past it, with characters of two
    // to four bytes at the ends; then a short value, which must not show the long one's rest.
    const std::string values[] = {
        std::string(65535, 'x') + "\xF0\x9F\x98\x80",
        std::string(65534, 'y') + "\xC3\xA9\xE2\x82\xAC" + std::string(4, 'z'),
        [] {
            // Each of the 40,000 turns adds eleven bytes, in characters of one, three, four and
            // two bytes. That makes 440,000 bytes, so reading them at 65,536 a time takes at least
            // seven pieces.
            std::string text;
            for (int i = 0; i < 40000; ++i)
                text += "ab\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9";
            return text;
        }(),
        "ab",
    };
    // The binary column starts as NULL and is filled from the text by the UPDATE at the end of the
    // script, so both columns hold the same bytes and are read against the same expected value.
    std::string script = "CREATE TABLE l(n INT, v VARCHAR, b VARBINARY); INSERT INTO l VALUES ";
    for (std::size_t i = 0; i < std::size(values); ++i)
        script += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", '" + values[i] + "', NULL)";
    script += "; UPDATE l SET b = CAST(v AS BLOB);";
    m_server.setDataScript(script);
    // A column length of 5 is shorter than three of the four values, and -1 leaves the default in
    // force. In neither case may the length described for the column shorten what is read.
    for (const int setting : {5, -1})
    {
        SCOPED_TRACE("StringColumnLength " + std::to_string(setting));
        m_client.reset();
        m_settings.m_stringColumnLength = setting;
        auto resultSet = Make("SELECT v, b FROM l ORDER BY n");
        resultSet->Execute();
        // Made once for all the rows, so the holder that has just held 440,000 bytes is the one
        // that must read "ab" with nothing left behind it.
        AutoPtr<SqlData> data[] = {DataFor(*resultSet, 0), DataFor(*resultSet, 1)};
        for (const std::string& expected : values)
        {
            ASSERT_TRUE(Next(*resultSet));
            for (std::uint16_t column : {0, 1})
            {
                SqlData& value = *data[column];
                std::string joined;
                bool isCut = true;
                // The next offset follows from the length received and not from the limit, so a
                // piece shorter than the limit leaves no gap. The flag starts as true to let the
                // first read happen.
                for (std::int64_t offset = 0; isCut; offset += value.GetLength())
                {
                    isCut = resultSet->RetrieveData(column, &value, offset, 65536);
                    ASSERT_LE(value.GetLength(), 65536u);
                    // The flag has to say exactly whether bytes are left. A first piece of 65,536
                    // from the value of 65,539 bytes is cut, and the next one, with the last 3
                    // bytes, is not.
                    ASSERT_EQ(isCut,
                              static_cast<std::size_t>(offset) + value.GetLength() < expected.size());
                    joined += Bytes(value);
                }
                // Compared as a condition so that a failure prints the two sizes and not hundreds
                // of thousands of bytes.
                EXPECT_TRUE(expected == joined) << "column " << column << ": "
                                                << joined.size() << " of " << expected.size();
                EXPECT_FALSE(resultSet->RetrieveData(column, &value, 0, -1));
                EXPECT_TRUE(expected == Bytes(value)) << "column " << column;
            }
        }
        EXPECT_FALSE(Next(*resultSet));
    }
}

// -- Columns ---------------------------------------------------------------------------------

std::string Name(DRResultSet& in_resultSet, std::uint16_t in_column)
{
    return in_resultSet.GetSelectColumns()->GetColumn(in_column)->GetColumnMetadata()->m_name.GetAsUTF8();
}

// Nothing is executed: the columns have to be there as soon as the result set is made, and the
// server may not have seen a single query by the end.
TEST_F(ResultSetFixture, SessionCommandsHaveFixedColumnsWithoutAskingTheServer)
{
    // The names are compared as lists, so their order counts as much as their spelling.
    const struct { Quarn::Orvan::DRQueryStmtType m_type; std::vector<std::string> m_names; } cases[] = {
        {Quarn::Orvan::DR_STMT_USE, {"ok", "summary"}},
        {Quarn::Orvan::DR_STMT_DESCRIBE, {"COLUMN_NAME", "DATA_TYPE", "IS_NULLABLE"}},
        {Quarn::Orvan::DR_STMT_SHOW_FILES,
         {"name", "isDirectory", "isFile", "length", "owner", "group", "permissions",
          "accessTime", "modificationTime"}},
        {Quarn::Orvan::DR_STMT_SHOW_SCHEMAS, {"SCHEMA_NAME"}},
    };
    for (const auto& expected : cases)
    {
        // The text is no statement at all, which shows that the type alone decides the columns.
        auto resultSet = Make("any text", false, expected.m_type);
        std::vector<std::string> names;
        for (std::uint16_t c = 0; c < resultSet->GetSelectColumns()->GetColumnCount(); ++c)
            names.push_back(Name(*resultSet, c));
        EXPECT_EQ(expected.m_names, names);
    }
    EXPECT_TRUE(m_server.queries().empty());
}

// Making the result set already sends one query to the server: the statement wrapped as a subquery
// with LIMIT 0, which yields the columns but no rows. The spaces in front of the statement are
// gone from the wrapped text.
TEST_F(ResultSetFixture, APreparedQueryIsDescribedByAProbeThatReturnsNoRows)
{
    auto resultSet = Make("  SELECT n, label FROM numbers", false);
    ASSERT_EQ(1u, m_server.queries().size());
    EXPECT_EQ("SELECT * FROM (SELECT n, label FROM numbers) T LIMIT 0", m_server.queries()[0].sql);
    ASSERT_EQ(2, resultSet->GetSelectColumns()->GetColumnCount());
    EXPECT_EQ("label", Name(*resultSet, 1));

    // A statement of no known class is not run to be described: it has no columns yet.
    auto other = Make("\t UPDATE numbers SET label = label", false, Quarn::Orvan::DR_STMT_OTHER);
    // Still the single query of the first probe, so the UPDATE has not reached the server.
    EXPECT_EQ(1u, m_server.queries().size());
    EXPECT_EQ(0, other->GetSelectColumns()->GetColumnCount());

    // A failing probe fails the prepare.
    const auto error = Failure([&] { Make("SELECT nothing FROM nowhere", false); });
    EXPECT_EQ("DRQueryExecFailure", Key(error));
}

// Waits for the server's prepared statement.
class PrepareWaiter : public Quarn::Orvan::IPrepareReceiver {
public:
    void UpdatePrepareStatement(Raziv::PreparedStatement* in_statement,
                                Raziv::RazivClientError*) override
    {
        // Stored before the semaphore is raised, because the waiting test reads it as soon as Down
        // returns.
        m_statement = in_statement;
        m_answered.Up();
    }
    // Stays null until the answer comes, so the test checks it after the wait and before use. The
    // waiter does not free it; the test ends the statement through its handle.
    Raziv::PreparedStatement* m_statement = nullptr;
    // Raised once for the answer. A semaphore remembers this, so the wait also succeeds when the
    // answer arrived before it began.
    Quarn::Support::Semaphore m_answered;
};

// The order matters: the statement is prepared, the answer awaited, the result set made from it,
// executed and released, and only then is the statement closed.
TEST_F(ResultSetFixture, AServerPreparedQueryIsDescribedWithoutRunningIt)
{
    PrepareWaiter waiter;
    void* prepareHandle = nullptr;
    ASSERT_EQ(Raziv::QRY_SUCCESS,
              Client().PrepareQuery(quarn_wstring("SELECT n, label, half FROM numbers"), &waiter,
                                    prepareHandle));
    waiter.m_answered.Down();
    ASSERT_NE(nullptr, waiter.m_statement);
    {
        // The inner block ends the result set's life before CloseStatement takes away the
        // statement it was made from.
        auto resultSet = Make("SELECT n, label, half FROM numbers", false,
                              Quarn::Orvan::DR_STMT_QUERY, waiter.m_statement);
        EXPECT_TRUE(m_server.queries().empty());
        ASSERT_EQ(3, resultSet->GetSelectColumns()->GetColumnCount());
        EXPECT_EQ("label", Name(*resultSet, 1));
        const std::int16_t types[] = {SQL_INTEGER, SQL_VARCHAR, SQL_DOUBLE};
        for (std::uint16_t c = 0; c < 3; ++c)
        {
            EXPECT_EQ(types[c], resultSet->GetSelectColumns()->GetColumn(c)->GetMetadata()->GetSqlType());
            // The prepared description gives the SQL types but no type of the data source, so -1
            // stands there until the query has run; after Execute the same column reports a real
            // one.
            EXPECT_EQ(-1, resultSet->GetSelectColumns()->GetColumn(c)->GetMetadata()->GetDataSourceType());
        }

        resultSet->Execute();
        ASSERT_EQ(1u, m_server.queries().size());
        // The server was asked to run the statement it had prepared, not to take the text as a new
        // query.
        EXPECT_TRUE(m_server.queries()[0].prepared);
        EXPECT_EQ(24, resultSet->GetSelectColumns()->GetColumn(1)->GetMetadata()->GetDataSourceType());
        AutoPtr<SqlData> label = DataFor(*resultSet, 1);
        ASSERT_TRUE(Next(*resultSet));
        resultSet->RetrieveData(1, label.Get(), 0, -1);
        EXPECT_EQ("number 1", Bytes(*label));
    }
    Client().CloseStatement(prepareHandle);
}

TEST_F(ResultSetFixture, StringColumnLengthSizesCharacterAndBinaryColumns)
{
    // A setting of -1 stands for the default of 65,536. A binary column is displayed twice as wide
    // as it is long, because a byte is shown as two hexadecimal digits: 100 bytes take 200.
    const struct { int m_setting; std::uint64_t m_length; std::uint32_t m_binaryDisplay; } cases[] = {
        {100, 100, 200}, {-1, 65536, 131072}};
    // Neither column declares a length, which leaves it to the setting.
    m_server.setDataScript("CREATE TABLE s(v VARCHAR, b VARBINARY); INSERT INTO s VALUES ('a', X'01');");
    for (const auto& expected : cases)
    {
        m_client.reset();
        m_settings.m_stringColumnLength = expected.m_setting;
        auto resultSet = Make("SELECT v, b FROM s");
        resultSet->Execute();
        for (std::uint16_t c : {0, 1})
        {
            const Quarn::DSI::IColumn* column = resultSet->GetSelectColumns()->GetColumn(c);
            // The length is kept in two places, the type's metadata and the column's, and both
            // have to follow the setting.
            EXPECT_EQ(expected.m_length, column->GetMetadata()->GetLengthOrIntervalPrecision());
            EXPECT_EQ(expected.m_length, column->GetColumnMetadata()->m_columnLength);
        }
        const Quarn::DSI::IColumn* binary = resultSet->GetSelectColumns()->GetColumn(1);
        EXPECT_EQ(expected.m_binaryDisplay,
                  binary->GetMetadata()->GetDisplaySize(binary->GetColumnMetadata()->m_columnLength));
    }
}

// Three batches of one row each, the middle one without any field. The column must survive the
// gap: 1, then NULL, then 4.
TEST_F(ResultSetFixture, ABatchWithoutAColumnWarnsAndReadsItAsNullForItsRowsOnly)
{
    m_server.setQueryScript("changing", ts::QueryScript()
                                            .batches("SELECT n FROM numbers WHERE n = 1")
                                            .emptyBatch(1)
                                            .batches("SELECT n FROM numbers WHERE n = 4")
                                            .completed());
    auto resultSet = Make("changing");
    resultSet->Execute();
    AutoPtr<SqlData> n = DataFor(*resultSet, 0);
    ASSERT_TRUE(Next(*resultSet));
    resultSet->RetrieveData(0, n.Get(), 0, -1);
    EXPECT_EQ(1, *reinterpret_cast<std::int32_t*>(n->GetBuffer()));
    EXPECT_TRUE(m_warnings.m_posts.empty());
    ASSERT_TRUE(Next(*resultSet));
    // The warning is already there after the move and before the value is read, so it belongs to
    // reaching the batch and not to retrieving the column.
    ASSERT_EQ(1u, m_warnings.m_posts.size());
    EXPECT_EQ("DRColumnsMissing", m_warnings.m_posts[0].m_keyOrText);
    EXPECT_FALSE(m_warnings.m_posts[0].m_isError);
    EXPECT_EQ("n", m_warnings.m_posts[0].m_params.at(0));
    resultSet->RetrieveData(0, n.Get(), 0, -1);
    EXPECT_TRUE(n->IsNull());
    // What a batch decides for a column lasts only while that batch is current.
    ASSERT_TRUE(Next(*resultSet));
    resultSet->RetrieveData(0, n.Get(), 0, -1);
    ASSERT_FALSE(n->IsNull());
    EXPECT_EQ(4, *reinterpret_cast<std::int32_t*>(n->GetBuffer()));
    EXPECT_FALSE(Next(*resultSet));
    // The batch that has the column again adds no warning.
    EXPECT_EQ(1u, m_warnings.m_posts.size());
}

// Batches that share their descriptions with the batch before, after one whose columns differ:
// each batch reads its own values, warns for a column it lacks, and converts a column whose
// type changed, whichever batch comes before it.
TEST_F(ResultSetFixture, EachBatchReadsItsOwnValuesWhateverTheBatchBeforeDescribed)
{
    // The three shapes a batch can have here: both columns, without square, and with square as a
    // narrower integer. The first batch has the first shape, and its types are those by which
    // later batches are read.
    const char* const same = "SELECT n, square FROM numbers WHERE n = ";
    const char* const dropped = "SELECT n FROM numbers WHERE n = ";
    const char* const changed = "SELECT n, CAST(square AS INT) AS square FROM numbers WHERE n = ";
    struct Step {
        const char* m_sql;
        int m_n;
        bool m_hasSquare;
    };
    // The order brings the shapes together in different ways: a shape after itself, where a
    // description could be reused, a column lost and found again, and a type changed and kept. A
    // description carried over wrongly would show as a wrong value, a missing NULL or a missing
    // warning.
    const Step steps[] = {{same, 1, true},     {same, 2, true},     {dropped, 3, false},
                          {dropped, 4, false}, {same, 5, true},     {changed, 6, true},
                          {changed, 7, true},  {dropped, 8, false}, {same, 9, true}};
    ts::QueryScript script;
    for (const Step& step : steps)
    {
        script.batches(step.m_sql + std::to_string(step.m_n));
        // A batch with rows and no fields between some of them: every column reads NULL.
        if (7 == step.m_n)
            script.emptyBatch(1);
    }
    m_server.setQueryScript("reused", script.completed());
    auto resultSet = Make("reused");
    resultSet->Execute();
    AutoPtr<SqlData> n = DataFor(*resultSet, 0);
    AutoPtr<SqlData> square = DataFor(*resultSet, 1);
    // The number of warnings expected so far. It goes up for each batch without square, also for
    // the second in a row: step 3 makes it 1 and step 4 makes it 2.
    std::size_t warnings = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_sql + std::to_string(step.m_n));
        ASSERT_TRUE(Next(*resultSet));
        resultSet->RetrieveData(0, n.Get(), 0, -1);
        resultSet->RetrieveData(1, square.Get(), 0, -1);
        ASSERT_FALSE(n->IsNull());
        EXPECT_EQ(step.m_n, *reinterpret_cast<std::int32_t*>(n->GetBuffer()));
        if (step.m_hasSquare)
        {
            ASSERT_FALSE(square->IsNull());
            // Read as 64 bits in each shape. In steps 6 and 7 the server sends a 32-bit integer,
            // and the 36 and 49 still have to arrive widened to the column's type.
            EXPECT_EQ(step.m_n * step.m_n, *reinterpret_cast<std::int64_t*>(square->GetBuffer()));
        }
        else
        {
            EXPECT_TRUE(square->IsNull());
            ++warnings;
            ASSERT_EQ(warnings, m_warnings.m_posts.size());
            EXPECT_EQ("DRColumnsMissing", m_warnings.m_posts.back().m_keyOrText);
            EXPECT_EQ("square", m_warnings.m_posts.back().m_params.at(0));
        }
        // Holds for the batches with square too: they may not add a warning.
        EXPECT_EQ(warnings, m_warnings.m_posts.size());
        if (7 == step.m_n)
        {
            // The row without fields that was scripted after step 7 is taken here, so that the
            // next step meets its own batch again.
            ASSERT_TRUE(Next(*resultSet));
            resultSet->RetrieveData(0, n.Get(), 0, -1);
            resultSet->RetrieveData(1, square.Get(), 0, -1);
            EXPECT_TRUE(n->IsNull());
            EXPECT_TRUE(square->IsNull());
            // How many warnings the batch without fields posts is not checked. The count is simply
            // taken over, so that step 8 is measured from there.
            warnings = m_warnings.m_posts.size();
        }
    }
    EXPECT_FALSE(Next(*resultSet));
}

// -- How a query ends ------------------------------------------------------------------------

TEST_F(ResultSetFixture, EveryEndOfAQueryReachesTheFetchAsItsError)
{
    // A null key means that the message is not checked, only the diagnostic state. The cases share
    // one connection, so those that leave it alive come first: once it is lost, the dead flag
    // could no longer be expected to be unset.
    const struct {
        const char* m_name;
        ts::QueryScript m_script;
        const char* m_key;
        Quarn::Support::DiagState m_state;
        bool m_isDead;
    } cases[] = {
        {"failed", ts::QueryScript().result(4, {"it broke"}), "DRQueryExecFailure",
         Quarn::Support::DIAG_GENERAL_ERROR, false},
        // A statement that looks like a lost connection's message is not one.
        {"SELECT '[30001]'", ts::QueryScript().result(4, {"it broke"}), "DRQueryExecFailure",
         Quarn::Support::DIAG_GENERAL_ERROR, false},
        // The client drops its connection on an answer of a type it does not expect: a lost
        // connection, whichever message says so.
        {"refused", ts::QueryScript().failRequest("no such table"), "DRQueryMiscFailure",
         Quarn::Support::DIAG_COMM_LINK_FAILURE, true},
        {"dropped", ts::QueryScript().dropConnection(), nullptr,
         Quarn::Support::DIAG_COMM_LINK_FAILURE, true},
    };
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(expected.m_name);
        m_server.setQueryScript(expected.m_name, expected.m_script);
        auto resultSet = Make(expected.m_name);
        // The error already comes out of Execute, before a first move is made.
        const auto error = Failure([&] { resultSet->Execute(); });
        if (nullptr != expected.m_key)
        {
            EXPECT_EQ(expected.m_key, Key(error));
        }
        EXPECT_EQ(expected.m_state, error.GetStateKey());
        const Quarn::Support::AttributeData* dead =
            m_connection->GetProperty(Quarn::DSI::DSI_CONN_CONNECTION_DEAD);
        // A property that was never set counts as a live connection.
        EXPECT_EQ(expected.m_isDead, (nullptr != dead) && (1u == dead->GetUInt32Value()));
    }
    // On the lost connection no request can be sent: the submission's own failure ends the
    // query at once.
    auto afterwards = Make("SELECT n FROM numbers");
    const auto error = Failure([&] { afterwards->Execute(); });
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, error.GetStateKey());
}

// The flag is looked at before anything is sent, so the server has seen no query. Once it is
// cleared, the same result set runs normally: the cancelled attempt leaves nothing behind that
// would block it.
TEST_F(ResultSetFixture, ACancelledFlagStopsTheQueryBeforeItIsSent)
{
    SetCanceled(true);
    auto resultSet = Make("SELECT n FROM numbers");
    EXPECT_EQ("DRQueryCancel", Key(Failure([&] { resultSet->Execute(); })));
    EXPECT_TRUE(m_server.queries().empty());
    SetCanceled(false);
    resultSet->Execute();
    EXPECT_TRUE(Next(*resultSet));
}

// Counts the trace calls made to it, whether its level admits them or not.
class TraceCountingLogger : public QuarnTest::RecordingLogger {
public:
    using RecordingLogger::RecordingLogger;

    // Notes the call first and looks at the level afterwards. A call the level would suppress is
    // therefore still counted, which is how the test tells a skipped call from a suppressed line.
    void LogTrace(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override
    {
        {
            // The client's listener thread can log while the test's thread reads rows, so the list
            // is changed under the lock. The inner block gives the lock back before LogLine is
            // called.
            std::lock_guard<std::mutex> guard(m_lock);
            m_traceCalls.push_back(in_function);
        }
        if (GetLogLevel() < Quarn::Support::LOG_TRACE)
            return;
        va_list args;
        va_start(args, in_format);
        LogLine(Quarn::Support::LOG_TRACE, in_namespace, in_class, in_function, in_format, args);
        va_end(args);
    }

    // The functions of the trace calls so far.
    std::vector<std::string> TraceCalls() const
    {
        // Returns a copy made under the lock, which the caller can search while other threads go
        // on logging.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_traceCalls;
    }

private:
    std::vector<std::string> m_traceCalls;
};

// A statement that hands out a logger chosen by the test, so that the result set made on it logs
// there. It only keeps the pointer, so the logger has to outlive it.
class LoggedStatement : public TestStatement {
public:
    LoggedStatement(Quarn::DSI::IConnection* in_connection, Quarn::Support::ILogger* in_log)
        : TestStatement(in_connection), m_log(in_log)
    {
    }
    Quarn::Support::ILogger* GetLog() override { return m_log; }

private:
    Quarn::Support::ILogger* m_log;
};

// The move to every row is traced with the batch's position when the log traces, and no trace
// call is made for it at all below that level.
TEST_F(ResultSetFixture, MovesToRowsAreTracedOnlyWhenTheLogTraces)
{
    for (const Quarn::Support::LogLevel level :
         {Quarn::Support::LOG_DEBUG, Quarn::Support::LOG_TRACE})
    {
        SCOPED_TRACE(level);
        // The logger, the statement and the result set are declared in this order because they are
        // destroyed in reverse: the result set goes first and the logger, which the others write
        // to, last.
        TraceCountingLogger log(level);
        LoggedStatement statement(m_connection.Get(), &log);
        statement.RegisterWarningListener(&m_warnings);
        // Built directly and not through Make, so that it stands on the statement with the
        // counting logger.
        DRResultSet resultSet(&statement, &Client(), &m_settings,
                              quarn_wstring("SELECT n FROM numbers WHERE n <= 3"), true,
                              m_isCanceled, nullptr, false, Quarn::Orvan::DR_STMT_QUERY);
        resultSet.Execute();
        int rows = 0;
        while (Next(resultSet))
            ++rows;
        EXPECT_EQ(3, rows);
        // The client's listener thread logs each batch's arrival to the same log while the
        // rows are read: the lines are read under the logger's lock.
        std::vector<std::string> moves;
        for (const std::string& line : log.Lines())
        {
            if (0 == line.find("TRACE MoveToNextRow: "))
                moves.push_back(line);
        }
        if (Quarn::Support::LOG_TRACE != level)
        {
            // Looks at the calls and not only at the lines: below the trace level a move may not
            // even make the call, whose arguments would otherwise be prepared for each row.
            const std::vector<std::string> traceCalls = log.TraceCalls();
            EXPECT_EQ(0, std::count(traceCalls.begin(), traceCalls.end(),
                                    std::string("MoveToNextRow")));
            EXPECT_TRUE(moves.empty());
            continue;
        }
        // Four moves, the last one past the end.
        ASSERT_EQ(5u, moves.size());
        // Each line shows the position before its move. The first has not started. The second
        // starts from record 0, the fourth from record 2 of 3 and so runs past the end, where the
        // fifth line, "No more data.", follows.
        const char* const positions[] = {
            "m_hasStartedFetch = 0, m_currentRecord=0, m_recordCount=3, m_recordBatch = 0x",
            "m_hasStartedFetch = 1, m_currentRecord=0, m_recordCount=3, m_recordBatch = 0x",
            "m_hasStartedFetch = 1, m_currentRecord=1, m_recordCount=3, m_recordBatch = 0x",
            "m_hasStartedFetch = 1, m_currentRecord=2, m_recordCount=3, m_recordBatch = 0x"};
        // Each line is compared only up to and including "0x", since the address of the batch
        // behind it differs from run to run.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::string("TRACE MoveToNextRow: \nRecordBatch: { ") + positions[i],
                      moves[i].substr(0, moves[i].find("0x") + 2));
        EXPECT_EQ("TRACE MoveToNextRow: No more data.", moves[4]);
    }
}

TEST(ResultSetMessages, TheRetrievalTextsAreKeysOfTheDriverCatalogue)
{
    // The directory and the file name are joined as adjacent literals, so the macro has to be a
    // string literal that ends in a separator.
    std::ifstream file(QUARN_MESSAGES_DIR "en-US/DRMessages.xml");
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration. A file that cannot be opened gives an empty text, and the search below then
    // fails for both keys.
    const std::string catalogue((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    // The keys are whole sentences and are sought with the attribute's closing quote, so a longer
    // key that merely begins the same way does not count.
    for (const char* key : {"DRResultSet RetrieveData: Unknown type for SQL_DECIMAL.",
                            "DRResultSet RetrieveData: Unknown type for SQL_TYPE_TIMESTAMP."})
        EXPECT_NE(std::string::npos, catalogue.find(std::string("Key=\"") + key + "\"")) << key;
}

}
