// Rowsets of bound columns that meet what they cannot return, through the ODBC functions: a
// value that cannot be returned is its row's error (SQL_ROW_ERROR, one diagnostic naming the
// row) and the other rows carry their values, whatever the rowset, the binding and the fetch
// function; a failure of the whole result delivers the rows before it, then answers every
// later fetch; SQL_C_DEFAULT puts each row's value in its own element.
#include "CivilDays.h"
#include "ExportsTestSupport.h"

#include "HostileResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Quarn {
namespace RowsetError {

using DriverTest::ExportsTest;
using DriverTest::MillisOf;
using DriverTest::StateOf;
using HostileResults::SentBatch;
using HostileResults::SentColumn;
namespace ts = Raziv::TestServer;

// One row as the application should see it: its value's text, or the SQLSTATE of its error.
struct Row {
    // Compared only when m_state is null; a row built by Error leaves it empty.
    std::string m_text;
    // Null marks a row that is expected to succeed, and this null test is what ExpectRowsets
    // branches on. The pointer is stored without a copy of the characters, so it has to outlive
    // the row; the callers here pass string literals.
    const char* m_state;
};

Row Value(std::string in_text)
{
    return Row{std::move(in_text), nullptr};
}

Row Error(const char* in_state)
{
    return Row{"", in_state};
}

// Takes the lowest byte first by shifting 8 bits further on each pass: 258 in a width of 4 gives
// the bytes 02 01 00 00. The width may be at most 8, because a shift by 64 bits or more is
// undefined for a uint64_t. Bytes of the value above the width are dropped.
std::string LittleEndian(uint64_t in_value, size_t in_width)
{
    std::string bytes;
    for (size_t i = 0; i < in_width; ++i)
        bytes.push_back(static_cast<char>((in_value >> (8 * i)) & 0xFF));
    return bytes;
}

// One batch of one column v of a fixed-width type, one value of in_width bytes a row.
SentBatch FixedBatch(common::MinorType in_type, size_t in_width, const std::vector<int64_t>& in_values)
{
    SentBatch batch;
    batch.rows = static_cast<int32_t>(in_values.size());
    std::string bytes;
    // The cast to unsigned keeps the two's complement bits, so negative values come out right at
    // either width. With a width of 4 the upper half is cut off, so the caller has to pass values
    // that fit in 32 bits.
    for (int64_t value : in_values)
        bytes += LittleEndian(static_cast<uint64_t>(value), in_width);
    // Both the batch and its column carry the same count, and the bytes hold that many values with
    // nothing between them. DM_REQUIRED declares a column without nulls.
    batch.columns.push_back({in_type, common::DM_REQUIRED, "v", batch.rows, bytes, {}});
    return batch;
}

// Builds the variable-width layout: one more 4-byte offset than there are values, then the
// characters of all values run together. Value i lies between offset i and offset i + 1. For
// {"ab", "c"} the offsets are 0, 2 and 3, followed by "abc": 15 bytes in all.
SentBatch TextBatch(const std::vector<std::string>& in_values)
{
    SentBatch batch;
    batch.rows = static_cast<int32_t>(in_values.size());
    // The leading 0 is the start of the first value. It is written even when there are no values,
    // so the offsets number one more than the values.
    std::string offsets = LittleEndian(0, 4);
    std::string data;
    for (const std::string& value : in_values)
    {
        data += value;
        // The size is taken after the value has been appended, so this offset is the value's end
        // and also the start of the next one.
        offsets += LittleEndian(data.size(), 4);
    }
    batch.columns.push_back({common::VARCHAR, common::DM_REQUIRED, "v", batch.rows, offsets + data, {}});
    return batch;
}

// Month and day are padded to two digits, but the year is printed as it is, with its sign: -32768,
// 1, 1 gives "-32768-01-01". Where dates are bound as structures, both the expected and the
// returned value go through this function, so the format of odd years cancels out. Where they are
// bound as text, the result is compared with what the driver wrote.
std::string DateText(int64_t in_year, unsigned in_month, unsigned in_day)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld-%02u-%02u", static_cast<long long>(in_year), in_month,
                  in_day);
    return text;
}

// The text of one bound element of in_cType.
std::string ElementText(SQLSMALLINT in_cType, const char* in_element)
{
    // The numeric and date cases copy the bytes out with memcpy, since the element sits in a plain
    // char buffer at an offset the caller computed, which need not be a valid object of that type
    // or suitably aligned.
    switch (in_cType)
    {
    case SQL_C_SBIGINT:
    {
        int64_t value = 0;
        std::memcpy(&value, in_element, sizeof(value));
        return std::to_string(value);
    }
    case SQL_C_SLONG:
    {
        int32_t value = 0;
        std::memcpy(&value, in_element, sizeof(value));
        return std::to_string(value);
    }
    case SQL_C_DOUBLE:
    {
        double value = 0;
        std::memcpy(&value, in_element, sizeof(value));
        // std::to_string prints six decimals, so 0.5 becomes "0.500000". A double can therefore be
        // compared only with another text made here, as the SQL_C_DEFAULT test does.
        return std::to_string(value);
    }
    case SQL_C_TYPE_DATE:
    {
        SQL_DATE_STRUCT value = {};
        std::memcpy(&value, in_element, sizeof(value));
        return DateText(value.year, value.month, value.day);
    }
    default:
        // Reads up to the terminating null, so a character element must have been terminated by
        // the driver before it is passed in.
        return std::string(in_element);
    }
}

// How a rowset is fetched.
enum class FetchCall
{
    FETCH,
    FETCH_SCROLL,
    // Differs from the other two in more than its name: it takes its rowset size from
    // SQL_ROWSET_SIZE instead of SQL_ATTR_ROW_ARRAY_SIZE, and receives the row count and the
    // status array as arguments instead of through statement attributes. ExpectRowsets sets up the
    // statement accordingly.
    EXTENDED_FETCH
};

const char* Name(FetchCall in_call)
{
    switch (in_call)
    {
    case FetchCall::FETCH:
        return "SQLFetch";
    case FetchCall::FETCH_SCROLL:
        return "SQLFetchScroll";
    default:
        return "SQLExtendedFetch";
    }
}

// Holds what the tests share for checking a rowset: Records turns the statement's diagnostics into
// comparable strings, and ExpectRowsets drives a whole result through one combination of binding,
// rowset size and fetch function, calling Records after each fetch that returns rows.
class RowsetErrorTest : public ExportsTest {
protected:
    // The statement's diagnostic records: each one's SQLSTATE, row and column.
    std::vector<std::string> Records()
    {
        // Each record becomes a string such as "22003 row 2 column 1", so one comparison of
        // vectors checks the number of records, their states and their places together. It has to
        // run before the next call that clears the statement's diagnostics; reading records and
        // fields does not clear them.
        std::vector<std::string> records;
        const SQLINTEGER count = DriverTest::RecordCount(SQL_HANDLE_STMT, m_stmt);
        // ODBC numbers diagnostic records from 1.
        for (SQLSMALLINT number = 1; number <= count; ++number)
        {
            // Five characters of SQLSTATE and the terminating null.
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, number, state, &native, nullptr, 0,
                                &length);
            // The two fields have different widths in ODBC: the row number is an SQLLEN, the
            // column number an SQLINTEGER. A variable of the wrong size would be overrun or only
            // partly filled.
            SQLLEN row = 0;
            SQLINTEGER column = 0;
            ODBC(SQLGetDiagField)(SQL_HANDLE_STMT, m_stmt, number, SQL_DIAG_ROW_NUMBER, &row, 0,
                                  nullptr);
            ODBC(SQLGetDiagField)(SQL_HANDLE_STMT, m_stmt, number, SQL_DIAG_COLUMN_NUMBER,
                                  &column, 0, nullptr);
            records.push_back(std::string(reinterpret_cast<const char*>(state)) + " row " +
                              std::to_string(row) + " column " + std::to_string(column));
        }
        return records;
    }

    // Rowsets of in_rowset rows of column 1 bound as in_cType (elements of in_length bytes when
    // column-wise, slots of a 64-byte row when row-wise), fetched with in_call until the end:
    // every rowset holds the next rows of in_rows, each error row alone in error with its one
    // record, and the call returns what ODBC says for errors in rows.
    void ExpectRowsets(const std::vector<Row>& in_rows, SQLSMALLINT in_cType, SQLLEN in_length,
                       SQLULEN in_rowset, bool in_rowWise, FetchCall in_call)
    {
        // Row-wise, the value starts at byte 0 of the slot and its indicator fills bytes 56 to 63,
        // so in_length may be at most 56. Column-wise, the same buffer holds elements of in_length
        // bytes back to back and has room to spare.
        const SQLULEN rowSize = 64;
        std::vector<char> data(in_rowset * rowSize, '\0');
        std::vector<SQLLEN> indicators(in_rowset);
        std::vector<SQLUSMALLINT> statuses(in_rowset);
        SQLULEN fetched = 0;
        // Set for both kinds of binding, because a statement attribute keeps its value until it is
        // changed and an earlier call may have left the other kind. Row-wise binding is selected
        // by passing the size of the row, which is also the distance the driver moves from one row
        // to the next.
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_BIND_TYPE,
                                                    reinterpret_cast<SQLPOINTER>(
                                                        in_rowWise ? rowSize : SQL_BIND_BY_COLUMN),
                                                    0));
        if (FetchCall::EXTENDED_FETCH == in_call)
        {
            ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLSetStmtAttr)(
                m_stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(in_rowset), 0)));
        }
        else
        {
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                        reinterpret_cast<SQLPOINTER>(in_rowset), 0));
            // SQLFetch and SQLFetchScroll report the row count and the statuses only through these
            // two attributes. Both point at locals, which is why they are cleared at the end.
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0));
        }
        // For column-wise binding of a fixed-size C type the driver spaces the elements by the
        // size of the type, not by the buffer length. in_length must therefore equal that size, as
        // 4 does for SQL_C_SLONG, or the values would be read from the wrong places.
        const SQLLEN stride = in_rowWise ? static_cast<SQLLEN>(rowSize) : in_length;
        SQLLEN* indicator =
            in_rowWise ? reinterpret_cast<SQLLEN*>(data.data() + 56) : indicators.data();
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLBindCol)(m_stmt, 1, in_cType, data.data(), in_length, indicator));
        // Index of the first row of in_rows that has not yet been delivered. It grows by the
        // number of rows expected, not by what the driver reported, so one wrong count does not
        // shift the later comparisons.
        size_t next = 0;
        // The bound ends the test if the driver never answers SQL_NO_DATA. The longest run here
        // needs 27 calls: 26 rows one at a time, and the end.
        for (int call = 0; call < 100; ++call)
        {
            SCOPED_TRACE("rowset from row " + std::to_string(next + 1));
            // Values the checks below cannot accept, written before each fetch: a status or a
            // count the driver fails to set then shows up, instead of passing with what the
            // previous rowset left.
            std::fill(statuses.begin(), statuses.end(), 0xFFFF);
            fetched = 999;
            SQLRETURN rc;
            if (FetchCall::FETCH == in_call)
                rc = ODBC(SQLFetch)(m_stmt);
            else if (FetchCall::FETCH_SCROLL == in_call)
                rc = ODBC(SQLFetchScroll)(m_stmt, SQL_FETCH_NEXT, 0);
            else
                rc = ODBC(SQLExtendedFetch)(m_stmt, SQL_FETCH_NEXT, 0, &fetched, statuses.data());
            // The last rowset may be short. With 26 rows and a rowset of 8 the counts are 8, 8, 8
            // and 2, then 0, which stands for the call that must find no more data. next never
            // passes the size, so the subtraction cannot wrap.
            const size_t count = std::min<size_t>(in_rowset, in_rows.size() - next);
            if (0 == count)
            {
                EXPECT_EQ(SQL_NO_DATA, rc) << Message();
                break;
            }
            // Row numbers in the records count from the start of the rowset, not of the result:
            // row 11 in rowsets of 8 is row 3 of the second one, so its record reads "row 3". The
            // order is compared too, so the records must come in row order.
            std::vector<std::string> expected;
            for (size_t i = 0; i < count; ++i)
            {
                const Row& row = in_rows[next + i];
                if (nullptr != row.m_state)
                    expected.push_back(std::string(row.m_state) + " row " + std::to_string(i + 1) +
                                       " column 1");
            }
            // Each error row adds exactly one entry to expected, so its size is the number of
            // failed rows. When all rows delivered have failed the call is an error, as for rows 5
            // and 6 in a rowset of 2; when some have, it succeeds with information. The comparison
            // is with count, not in_rowset, so a short last rowset follows the same rule.
            const SQLRETURN expectedRc = expected.empty()           ? SQL_SUCCESS
                                         : (expected.size() == count) ? SQL_ERROR
                                                                      : SQL_SUCCESS_WITH_INFO;
            EXPECT_EQ(expectedRc, rc) << Message();
            // Rows in error count as fetched: the driver has moved past them even though they
            // carry no value.
            EXPECT_EQ(count, fetched);
            EXPECT_EQ(expected, Records());
            for (size_t i = 0; i < in_rowset; ++i)
            {
                if (i >= count)
                {
                    // Elements past the end of the data must be marked as holding no row, which
                    // also proves that the driver went through the whole status array.
                    EXPECT_EQ(SQL_ROW_NOROW, statuses[i]) << "row " << i + 1;
                    continue;
                }
                const Row& row = in_rows[next + i];
                if (nullptr != row.m_state)
                {
                    EXPECT_EQ(SQL_ROW_ERROR, statuses[i]) << "row " << i + 1;
                    // The contents of a failed row are not looked at here; the test with two
                    // columns checks its indicators.
                    continue;
                }
                EXPECT_EQ(SQL_ROW_SUCCESS, statuses[i]) << "row " << i + 1;
                EXPECT_EQ(row.m_text, ElementText(in_cType, data.data() + i * stride))
                    << "row " << i + 1;
            }
            next += count;
        }
        // The bound buffer, the indicators, the count and the statuses are locals of this method,
        // while the statement lives on for the next query. Without these calls a later fetch would
        // write through dangling pointers.
        ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    }
};

// A peer in place of the server: every query is answered by m_batches, then the query's end.
class SentRowsetErrorTest : public RowsetErrorTest {
protected:
    // The handler takes every query whatever its text, so a test chooses its result by filling
    // m_batches before it calls Run.
    void SetUp() override
    {
        m_server.setHandler(exec::user::RUN_QUERY,
                            [this](ts::RequestContext& io_context) { Answer(io_context); });
    }

    void Answer(ts::RequestContext& io_context)
    {
        // Plays the server's side of one query in order: the handle that names it, the batches,
        // then the final state. All of them carry the same id, which is what ties them to the
        // query.
        exec::shared::QueryId id;
        id.set_part1(0x524F5753);
        // Incremented before use, so the ids start at 1 and no two queries of one test share an
        // id.
        id.set_part2(++m_queries);
        io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
        // One number for each message sent after the handle. Three batches take 1, 2 and 3, and
        // the query's result then goes out with 4.
        int32_t coordination = 1;
        for (const SentBatch& batch : m_batches)
            HostileResults::sendBatch(io_context, batch, id, coordination++);
        exec::shared::QueryResult result;
        result.set_query_state(exec::shared::QueryResult::COMPLETED);
        *result.mutable_query_id() = id;
        io_context.send(
            ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, coordination, result));
    }

    // Read when a query arrives, not when the handler is installed, so assigning it between two
    // queries changes the next answer.
    std::vector<SentBatch> m_batches;
    int64_t m_queries = 0;
};

// Each kind of row error at the first, a middle and the last row of rowsets and across batch
// ends: rowsets of 1, 2, 3, 8 and 50 rows, bound column-wise and row-wise, fetched by each
// function.
TEST_F(SentRowsetErrorTest, AValueThatCannotBeReturnedIsItsRowsErrorAndTheOthersArriveOnce)
{
    // Rows 1 to 26 in batches of 10, 10 and 6: errors at rows 1, 5, 6, 11, 13, 20 and 26.
    const std::vector<size_t> bad = {1, 5, 6, 11, 13, 20, 26};
    // Rows are numbered from 1 here and in the loops below, while the vectors count from 0: row r
    // stands at index r - 1.
    auto isBad = [&](size_t in_row) { return std::find(bad.begin(), bad.end(), in_row) != bad.end(); };
    // in_make turns one slice into a batch. The values must number at least 20; the 26 used here
    // become batches of 10, 10 and 6. This places row 11 first and row 20 last in the second
    // batch, and row 26 at the very end.
    auto split = [](auto in_make, const auto& in_values) {
        using Values = std::decay_t<decltype(in_values)>;
        return std::vector<SentBatch>{
            in_make(Values(in_values.begin(), in_values.begin() + 10)),
            in_make(Values(in_values.begin() + 10, in_values.begin() + 20)),
            in_make(Values(in_values.begin() + 20, in_values.end()))};
    };
    auto dates = [](const std::vector<int64_t>& in_values) {
        return FixedBatch(common::DATE, 8, in_values);
    };
    auto bigints = [](const std::vector<int64_t>& in_values) {
        return FixedBatch(common::BIGINT, 8, in_values);
    };
    auto ints = [](const std::vector<int64_t>& in_values) {
        return FixedBatch(common::INT, 4, in_values);
    };

    // Dates beyond the structures (22008) between ordinary ones and the first and last days
    // they hold.
    const int64_t beyond[] = {MillisOf(-32769, 12, 31), MillisOf(32768, 1, 1), INT64_MAX,
                              INT64_MIN};
    std::vector<int64_t> dateMillis;
    std::vector<Row> dateRows;
    for (size_t row = 1; row <= 26; ++row)
    {
        if (isBad(row))
        {
            // The remainder spreads the four values over the bad rows: 1, 5 and 13 get the first
            // day of 32768, 6 and 26 get INT64_MAX, 11 gets INT64_MIN, and 20 gets the last day of
            // -32769.
            dateMillis.push_back(beyond[row % 4]);
            dateRows.push_back(Error("22008"));
            continue;
        }
        // The year of SQL_DATE_STRUCT is a signed 16-bit number, so row 2 holds its first day,
        // -32768-01-01, and row 12 its last, 32767-12-31. The other rows take the first of January
        // of 1990 plus the row: 1993 for row 3.
        const int64_t year = (2 == row) ? -32768 : (12 == row) ? 32767 : 1990 + row;
        const unsigned month = (12 == row) ? 12 : 1;
        const unsigned day = (12 == row) ? 31 : 1;
        dateMillis.push_back(MillisOf(year, month, day));
        dateRows.push_back(Value(DateText(year, month, day)));
    }

    // An INT column whose later batches are BIGINT: values past INT are 22003, the edges of
    // INT and SMALLINT read.
    std::vector<int64_t> numbers;
    std::vector<Row> numberRows;
    const int64_t fits[] = {-32768, -32769, 2147483647, -2147483648LL};
    const int64_t past[] = {2147483648LL, -2147483649LL, INT64_MAX, 3000000000LL};
    for (size_t row = 1; row <= 26; ++row)
    {
        // Good rows up to 10 hold their own number. Later ones take an edge value: row 12 gets
        // -32768, row 17 gets -32769, row 14 the largest INT and row 15 the smallest. Among the
        // bad rows, 20 and 1 are one step past the INT range on either side.
        const int64_t value = isBad(row) ? past[row % 4] : (row > 10) ? fits[row % 4] : row;
        numbers.push_back(value);
        numberRows.push_back(isBad(row) ? Error("22003") : Value(std::to_string(value)));
    }
    // The first batch must be INT: its bad rows come from the later ones.
    std::vector<SentBatch> intThenBigint = split(bigints, numbers);
    std::vector<int64_t> firstInts(numbers.begin(), numbers.begin() + 10);
    std::vector<Row> intRows = numberRows;
    for (size_t row = 1; row <= 10; ++row)
    {
        if (isBad(row))
        {
            // A 4-byte column cannot carry the values of rows 1, 5 and 6, so they become ordinary
            // numbers and are expected to succeed. This leaves the errors at rows 11, 13, 20 and
            // 26.
            firstInts[row - 1] = static_cast<int64_t>(row);
            intRows[row - 1] = Value(std::to_string(row));
        }
    }
    // The batch that comes first gives the column its INT type. The case binds SQL_C_SBIGINT,
    // which could hold every value sent, so a 22003 here comes from the column's type and not from
    // the application's buffer.
    intThenBigint[0] = ints(firstInts);

    // An INT column whose later batches are text: a text that is no number is 22018, one past
    // INT 22003.
    std::vector<std::string> texts;
    std::vector<Row> textRows;
    for (size_t row = 1; row <= 26; ++row)
    {
        const bool isText = (row > 10);
        if (isText && isBad(row))
        {
            // Rows 20 and 26 are even and become "x20" and "x26", which are no numbers; rows 11
            // and 13 become digits whose value lies past INT. Each state is thus expected twice.
            const bool isWord = (0 == row % 2);
            texts.push_back(isWord ? "x" + std::to_string(row) : "99999999999");
            textRows.push_back(Error(isWord ? "22018" : "22003"));
            continue;
        }
        texts.push_back(std::to_string(row));
        textRows.push_back(Value(std::to_string(row)));
    }
    // The first batch is written out as integers, so the first ten entries of texts go unsent;
    // they keep the index of each row at its number less one.
    std::vector<SentBatch> intThenText = {
        ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        TextBatch(std::vector<std::string>(texts.begin() + 10, texts.begin() + 20)),
        TextBatch(std::vector<std::string>(texts.begin() + 20, texts.end()))};

    // A character column whose later batches are dates: as text, a date beyond the structures
    // is 22008 (the years of five digits are no part of it).
    std::vector<Row> textDateRows = dateRows;
    // The first ten rows arrive as text, so the date errors at rows 1, 5 and 6 give way to plain
    // values, and so does the year -32768 of row 2.
    for (size_t row = 1; row <= 10; ++row)
        textDateRows[row - 1] = Value("t" + std::to_string(row));
    std::vector<int64_t> textDateMillis = dateMillis;
    // Index 11 is row 12, which held 32767-12-31. That year has five digits, so the row gets an
    // ordinary date in both the data sent and the rows expected.
    textDateMillis[11] = MillisOf(2002, 1, 1);
    textDateRows[11] = Value("2002-01-01");
    std::vector<SentBatch> textThenDates = split(dates, textDateMillis);
    std::vector<std::string> firstTexts;
    for (size_t row = 1; row <= 10; ++row)
        firstTexts.push_back("t" + std::to_string(row));
    // Replaces the dates that split put in the first batch, so that the column is a character
    // column from the start.
    textThenDates[0] = TextBatch(firstTexts);

    // BIGINT as SQL_C_SLONG: the application's type cannot hold the value (22003).
    std::vector<Row> slongRows = numberRows;
    for (size_t row = 1; row <= 10; ++row)
        slongRows[row - 1] = isBad(row) ? Error("22003") : Value(std::to_string(numbers[row - 1]));

    struct Case {
        const char* m_name;
        std::vector<SentBatch> m_batches;
        // The C type and the element length go together: for a fixed-size type the length has to
        // be the size of the type, since ExpectRowsets uses it to find each row's element.
        SQLSMALLINT m_cType;
        SQLLEN m_length;
        std::vector<Row> m_rows;
    };
    const Case cases[] = {
        {"22008: dates beyond the structures", split(dates, dateMillis), SQL_C_TYPE_DATE,
         sizeof(SQL_DATE_STRUCT), dateRows},
        {"22003: an INT column, later batches of BIGINT", intThenBigint, SQL_C_SBIGINT, 8,
         intRows},
        {"22018: an INT column, later batches of text", intThenText, SQL_C_SBIGINT, 8, textRows},
        {"22008: a character column, later batches of dates", textThenDates, SQL_C_CHAR, 32,
         textDateRows},
        {"22003: BIGINT into SQL_C_SLONG", split(bigints, numbers), SQL_C_SLONG, 4, slongRows},
    };
    Connect();
    for (const Case& c : cases)
    {
        // Has to be set before Run, because the handler builds its answer from it when the query
        // arrives.
        m_batches = c.m_batches;
        // A rowset of 1 turns each bad row into a failed call, 2 puts rows 5 and 6 into one rowset
        // that fails as a whole, 3 and 8 straddle the batch ends, and 50 takes all 26 rows across
        // both ends in one call.
        for (const SQLULEN rowset : {1u, 2u, 3u, 8u, 50u})
        {
            for (const bool rowWise : {false, true})
            {
                for (const FetchCall call :
                     {FetchCall::FETCH, FetchCall::FETCH_SCROLL, FetchCall::EXTENDED_FETCH})
                {
                    SCOPED_TRACE(std::string(c.m_name) + ", rowset " + std::to_string(rowset) +
                                 (rowWise ? ", row-wise, " : ", column-wise, ") + Name(call));
                    // Each combination needs its own query, because the one before has been read
                    // to its end. The text is arbitrary; the handler ignores it.
                    ASSERT_EQ(SQL_SUCCESS, Run("SELECT rows")) << Message();
                    ExpectRowsets(c.m_rows, c.m_cType, c.m_length, rowset, rowWise, call);
                }
            }
        }
    }
}

// A column cut (01004) beside a column that cannot be returned, before it and after it, in one
// row and in every row of a rowset: the row is SQL_ROW_ERROR whatever the order, both records
// stay posted, and the error row reads SQL_NULL_DATA in every bound column, so that an
// application that ignores the statuses never shows an earlier value; the other rows carry
// theirs. On the column-wise road and on the row-by-row road (the legacy retrieval), bound
// column-wise and row-wise, in rowsets of 1, 2, 4 and 6 rows.
TEST_F(SentRowsetErrorTest, AnErrorInAnyColumnFailsTheRowWhichReadsNullInEveryColumn)
{
    // Rows 1 to 6: s is cut in rows 1, 3, 5 and 6, n cannot be returned in rows 1, 4, 5 and 6.
    const bool cut[] = {true, false, true, false, true, true};
    // Together with cut this covers each combination: row 1 has both faults, row 2 none, row 3
    // only the cut, row 4 only the error, and rows 5 and 6 both, so that a rowset holding just
    // these two fails as a whole.
    const bool bad[] = {true, false, false, true, true, true};
    struct Kind {
        const char* m_name;
        common::MinorType m_type;
        // Raw 8-byte values as they are sent, good and bad alike; m_goodText is the good one as
        // ElementText shows it after conversion to m_cType.
        int64_t m_good;
        int64_t m_bad;
        SQLSMALLINT m_cType;
        SQLLEN m_length;
        const char* m_state;
        const char* m_goodText;
    };
    const int64_t day = MillisOf(2001, 2, 3);
    // The text kinds fail for another reason than the structure kind: the year 10000 fits
    // SQL_DATE_STRUCT but not a four-digit year. The good timestamp adds 14706123 ms to the day: 4
    // hours are 14400000, 5 minutes 300000, and 6.123 seconds 6123, which gives 04:05:06.123.
    const Kind kinds[] = {
        {"BIGINT into SQL_C_SLONG", common::BIGINT, 7, 70000000000LL, SQL_C_SLONG, 4, "22003",
         "7"},
        {"a DATE beyond the structures", common::DATE, day, MillisOf(32768, 1, 1), SQL_C_TYPE_DATE,
         sizeof(SQL_DATE_STRUCT), "22008", "2001-02-03"},
        {"a DATE whose year has no text, as text", common::DATE, day, MillisOf(10000, 1, 1),
         SQL_C_CHAR, 32, "22008", "2001-02-03"},
        {"a TIMESTAMP of the year 0, as text", common::TIMESTAMP, day + 14706123,
         MillisOf(0, 1, 1) + 1, SQL_C_CHAR, 32, "22008", "2001-02-03 04:05:06.123"},
    };
    for (const Kind& kind : kinds)
    {
        std::vector<int64_t> numbers;
        std::vector<std::string> texts;
        for (size_t i = 0; i < 6; ++i)
        {
            numbers.push_back(bad[i] ? kind.m_bad : kind.m_good);
            // The buffer for s holds 4 bytes. "abcdefgh" is cut to "abc" and a terminating null,
            // with 8 as its full length; "ab" fits.
            texts.push_back(cut[i] ? "abcdefgh" : "ab");
        }
        // The batch builders are used only for their column, which both name "v"; it is renamed
        // and placed in a common batch. Every kind here is 8 bytes wide, hence the fixed width.
        SentColumn n = FixedBatch(kind.m_type, 8, numbers).columns[0];
        n.name = "n";
        SentColumn s = TextBatch(texts).columns[0];
        s.name = "s";
        for (const bool isTextFirst : {true, false})
        {
            SentBatch batch;
            batch.rows = 6;
            batch.columns = isTextFirst ? std::vector<SentColumn>{s, n} : std::vector<SentColumn>{n, s};
            m_batches = {batch};
            // ODBC numbers columns from 1, so these follow the order in which the two columns were
            // placed in the batch.
            const SQLUSMALLINT sColumn = isTextFirst ? 1 : 2;
            const SQLUSMALLINT nColumn = isTextFirst ? 2 : 1;
            for (const char* keys :
                 {"", ";AdvancedProperties={UseLegacyBinaryAndCharacterRetrievalBehavior=1}"})
            {
                // The retrieval option is part of the connection settings, so each value of it
                // needs a new connection. The server's handler stays in place.
                FreeHandles();
                Connect(keys);
                for (const SQLULEN rowset : {1u, 2u, 4u, 6u})
                {
                    for (const bool rowWise : {false, true})
                    {
                        SCOPED_TRACE(std::string(kind.m_name) + (isTextFirst ? ", s first" : ", n first") +
                                     keys + ", rowset " + std::to_string(rowset) +
                                     (rowWise ? ", row-wise" : ", column-wise"));
                        ASSERT_EQ(SQL_SUCCESS, Run("SELECT rows")) << Message();
                        // Row-wise, a row of 64 bytes: s at 0, n at 8, their indicators at 40
                        // and 48. Column-wise, arrays of 4-byte and m_length-byte elements.
                        const SQLLEN rowSize = 64;
                        // Also enough for the column-wise layout: s takes 4 bytes a row and n at
                        // most 32, well under 64. Row-wise, those 32 bytes fill the slot from 8 up
                        // to the indicator at 40.
                        std::vector<char> data(rowset * rowSize);
                        // Used by column-wise binding alone: the first half belongs to s, the
                        // second to n. Row-wise, the indicators lie inside data.
                        std::vector<SQLLEN> indicators(2 * rowset);
                        std::vector<SQLUSMALLINT> statuses(rowset);
                        SQLULEN fetched = 0;
                        char* const sData = data.data();
                        char* const nData = rowWise ? data.data() + 8 : data.data() + rowset * 4;
                        SQLLEN* const sIndicators =
                            rowWise ? reinterpret_cast<SQLLEN*>(data.data() + 40) : indicators.data();
                        SQLLEN* const nIndicators = rowWise ? reinterpret_cast<SQLLEN*>(data.data() + 48)
                                                            : indicators.data() + rowset;
                        const SQLLEN sStride = rowWise ? rowSize : 4;
                        const SQLLEN nStride = rowWise ? rowSize : kind.m_length;
                        const SQLLEN indicatorStride = rowWise ? rowSize : sizeof(SQLLEN);
                        // Steps in bytes, since the distance between two indicators is 64 row-wise
                        // and the size of one SQLLEN column-wise. Row 2 of s, bound row-wise, has
                        // its indicator at 40 + 2 * 64 = 168.
                        auto indicatorOf = [&](SQLLEN* in_first, size_t in_row) {
                            SQLLEN value = 0;
                            std::memcpy(&value,
                                        reinterpret_cast<char*>(in_first) + in_row * indicatorStride,
                                        sizeof(value));
                            return value;
                        };
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_BIND_TYPE,
                                             reinterpret_cast<SQLPOINTER>(rowWise ? rowSize : 0), 0);
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                             reinterpret_cast<SQLPOINTER>(rowset), 0);
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0);
                        ASSERT_EQ(SQL_SUCCESS,
                                  ODBC(SQLBindCol)(m_stmt, sColumn, SQL_C_CHAR, sData, 4, sIndicators));
                        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, nColumn, kind.m_cType, nData,
                                                                kind.m_length, nIndicators));
                        // Ends after the rowset that holds row 6. With a rowset of 4 the starts
                        // are 0 and 4, and the second rowset has two rows and two empty places.
                        for (size_t next = 0; next < 6; next += rowset)
                        {
                            SCOPED_TRACE("rowset from row " + std::to_string(next + 1));
                            // What an earlier rowset might have left: a value and its length.
                            std::fill(data.begin(), data.end(), 'Z');
                            // Must come after the fill: row-wise, the indicators are part of data
                            // and would be overwritten by it. The stale length 3 equals none of
                            // the expected indicators of s (8, 2 or SQL_NULL_DATA), so one left
                            // untouched is noticed there, and so is one of n in an error row.
                            for (size_t i = 0; i < rowset; ++i)
                            {
                                for (SQLLEN* first : {sIndicators, nIndicators})
                                {
                                    const SQLLEN stale = 3;
                                    std::memcpy(reinterpret_cast<char*>(first) + i * indicatorStride,
                                                &stale, sizeof(stale));
                                }
                            }
                            fetched = 999;
                            const SQLRETURN rc = ODBC(SQLFetch)(m_stmt);
                            const size_t count = std::min<size_t>(rowset, 6 - next);
                            std::vector<std::string> expected;
                            size_t errors = 0;
                            bool warned = false;
                            for (size_t i = 0; i < count; ++i)
                            {
                                const std::string at = " row " + std::to_string(i + 1) + " column ";
                                if (bad[next + i])
                                {
                                    expected.push_back(kind.m_state + at + std::to_string(nColumn));
                                    ++errors;
                                }
                                // Not an alternative to the error above: a row with both faults
                                // must post both records, though its status is that of the error.
                                if (cut[next + i])
                                {
                                    expected.push_back("01004" + at + std::to_string(sColumn));
                                    warned = true;
                                }
                            }
                            // The error of all rows is tested first, so a cut cannot soften it. In
                            // rowsets of 1, row 4 gives SQL_ERROR, row 3 SQL_SUCCESS_WITH_INFO for
                            // its cut alone, and row 2 SQL_SUCCESS. In a rowset of 4, the last
                            // call has rows 5 and 6 only, both bad, and is an error.
                            const SQLRETURN expectedRc = (errors == count)           ? SQL_ERROR
                                                         : ((0 != errors) || warned) ? SQL_SUCCESS_WITH_INFO
                                                                                     : SQL_SUCCESS;
                            EXPECT_EQ(expectedRc, rc) << Message();
                            EXPECT_EQ(count, fetched);
                            std::vector<std::string> records = Records();
                            // Both lists are sorted, so the test demands the same records but
                            // leaves open the order in which a row's two columns post theirs.
                            std::sort(records.begin(), records.end());
                            std::sort(expected.begin(), expected.end());
                            EXPECT_EQ(expected, records);
                            for (size_t i = 0; i < count; ++i)
                            {
                                SCOPED_TRACE("row " + std::to_string(i + 1));
                                const SQLLEN sIndicator = indicatorOf(sIndicators, i);
                                const SQLLEN nIndicator = indicatorOf(nIndicators, i);
                                // Checked before the cut: in a row with both faults the indicator
                                // of s must be SQL_NULL_DATA as well, although its text could have
                                // been delivered.
                                if (bad[next + i])
                                {
                                    EXPECT_EQ(SQL_ROW_ERROR, statuses[i]);
                                    EXPECT_EQ(SQL_NULL_DATA, sIndicator);
                                    EXPECT_EQ(SQL_NULL_DATA, nIndicator);
                                    continue;
                                }
                                EXPECT_EQ(cut[next + i] ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS,
                                          statuses[i]);
                                // The indicator of a cut value gives the full length of 8, not the
                                // 3 characters that were stored, so the application can tell how
                                // much is missing.
                                EXPECT_EQ(cut[next + i] ? 8 : 2, sIndicator);
                                // strnlen stops at the 4 bytes of the element, so a missing
                                // terminator makes the comparison fail instead of reading on into
                                // the neighbouring element.
                                EXPECT_EQ(cut[next + i] ? "abc" : "ab",
                                          std::string(sData + i * sStride, strnlen(sData + i * sStride, 4)));
                                EXPECT_NE(SQL_NULL_DATA, nIndicator);
                                EXPECT_EQ(kind.m_goodText, ElementText(kind.m_cType, nData + i * nStride));
                            }
                            for (size_t i = count; i < rowset; ++i)
                                EXPECT_EQ(SQL_ROW_NOROW, statuses[i]) << "row " << i + 1;
                        }
                        EXPECT_EQ(SQL_NO_DATA, ODBC(SQLFetch)(m_stmt));
                        // The statement is used again for the next combination, whose buffers are
                        // new; those bound here go out of scope at the end of this pass.
                        ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
                        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
                    }
                }
            }
        }
    }
}

// A failure of the whole result met during a rowset: the rows before it are delivered once
// and counted, and the next fetch and every one after it answer the failure.
TEST_F(RowsetErrorTest, AFailureOfTheResultDeliversTheRowsBeforeItThenAnswersEveryFetch)
{
    // Spreads the five good rows over three batches, of 2, 2 and 1, so that a rowset has to gather
    // rows from several batches before it meets the failure.
    m_server.setBatchRows(2);
    Connect();
    MustRun("CREATE TABLE r (n INT NOT NULL, f FLOAT8, s VARCHAR(9))");
    MustRun("INSERT INTO r VALUES (1, 0.5, 's1'), (2, 1.5, 's2'), (3, 2.5, 's3'), (4, 3.5, 's4'), "
            "(5, 4.5, 's5'), (6, 5.5, 's6'), (7, 6.5, 's7')");
    const std::string first = "SELECT n AS v, s AS w FROM r WHERE n <= 5 ORDER BY n";
    // The second query returns the FLOAT8 column under the name v, which was INT in the first five
    // rows. The case expects this change of type to end the result with HY000.
    m_server.setQueryScript(
        "refused", ts::QueryScript().batches(first).batches("SELECT f AS v, s AS w FROM r WHERE n > 5").completed());
    // The connection is dropped with no final state sent, so the client learns of the failure from
    // the connection itself.
    m_server.setQueryScript("lost", ts::QueryScript().batches(first).dropConnection());
    m_server.setQueryScript(
        "failed", ts::QueryScript().batches(first).result(exec::shared::QueryResult::FAILED, {"it broke"}));
    FreeHandles();
    struct Case {
        const char* m_name;
        const char* m_state;
    };
    const Case cases[] = {{"refused", "HY000"}, {"lost", "08S01"}, {"failed", "HY000"}};
    for (const char* keys : {"", ";AdvancedProperties={UseLegacyBinaryAndCharacterRetrievalBehavior=1}"})
    {
        for (const Case& c : cases)
        {
            for (const SQLULEN rowset : {1u, 2u, 3u, 5u, 8u, 50u})
            {
                SCOPED_TRACE(std::string(c.m_name) + keys + ", rowset " + std::to_string(rowset));
                // One connection for each combination, since the script "lost" leaves its
                // connection unusable for the next.
                Connect(keys);
                ASSERT_EQ(SQL_SUCCESS, Run(c.m_name)) << Message();
                std::vector<SQLINTEGER> values(rowset);
                std::vector<char> texts(rowset * 16);
                // The first half serves the numbers, the second the texts, as the two bindings
                // below show.
                std::vector<SQLLEN> indicators(rowset * 2);
                std::vector<SQLUSMALLINT> statuses(rowset);
                SQLULEN fetched = 0;
                ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
                ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
                ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0);
                ODBC(SQLBindCol)(m_stmt, 1, SQL_C_SLONG, values.data(), 0, indicators.data());
                ODBC(SQLBindCol)(m_stmt, 2, SQL_C_CHAR, texts.data(), 16, indicators.data() + rowset);
                std::vector<SQLINTEGER> seen;
                SQLRETURN rc;
                int calls = 0;
                // The assignment comes first, so after the loop rc holds the fetch that did not
                // succeed. With a rowset of 3 the calls deliver rows 1 to 3, then 4 and 5 as a
                // short but successful rowset, and the third fails. The limit of 20 stops a driver
                // that would go on succeeding; 5 calls are the most needed.
                while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(m_stmt)) && (++calls < 20))
                {
                    for (SQLULEN i = 0; i < rowset; ++i)
                    {
                        if (i >= fetched)
                        {
                            EXPECT_EQ(SQL_ROW_NOROW, statuses[i]);
                            continue;
                        }
                        EXPECT_EQ(SQL_ROW_SUCCESS, statuses[i]);
                        // The text was inserted as "s" and the row's number, so this shows that
                        // both columns of an element come from the same row.
                        EXPECT_EQ("s" + std::to_string(values[i]), std::string(&texts[i * 16]));
                        seen.push_back(values[i]);
                    }
                }
                EXPECT_EQ((std::vector<SQLINTEGER>{1, 2, 3, 4, 5}), seen);
                // The first pass judges the fetch that ended the loop, the second the one made at
                // the end of the first. The state is read before fetching again, because the next
                // call replaces the statement's diagnostics.
                for (int again = 0; again < 2; ++again)
                {
                    EXPECT_EQ(SQL_ERROR, rc);
                    EXPECT_EQ(c.m_state, StateOf(SQL_HANDLE_STMT, m_stmt)) << Message();
                    rc = ODBC(SQLFetch)(m_stmt);
                }
                // Frees the statement while the buffers bound to it still exist.
                FreeHandles();
            }
        }
    }
}

// A block cursor serves no SQLGetData: HY109 after every rowset, the last one (of one row)
// included, on the column-wise and the row-by-row road (the legacy retrieval), fetched by
// SQLFetch and SQLFetchScroll; 07009 for a column that does not exist, and 24000 once the
// rows have ended.
TEST_F(RowsetErrorTest, SqlGetDataAnswersHY109AfterEveryRowsetOfABlockCursor)
{
    Connect();
    MustRun("CREATE TABLE g (n INT NOT NULL, s VARCHAR(9))");
    MustRun("INSERT INTO g VALUES (1, 's1'), (2, 's2'), (3, 's3'), (4, 's4'), (5, 's5'), "
            "(6, 's6'), (7, 's7')");
    FreeHandles();
    for (const char* keys : {"", ";AdvancedProperties={UseLegacyBinaryAndCharacterRetrievalBehavior=1}"})
    {
        Connect(keys);
        for (const FetchCall call : {FetchCall::FETCH, FetchCall::FETCH_SCROLL})
        {
            SCOPED_TRACE(std::string(Name(call)) + keys);
            ASSERT_EQ(SQL_SUCCESS, Run("SELECT n, s FROM g ORDER BY n")) << Message();
            // Seven rows in rowsets of 3 leave a last rowset of one row, the case in which a check
            // of the rows fetched, instead of the rowset size, would wrongly allow SQLGetData.
            const SQLULEN rowset = 3;
            std::vector<char> texts(rowset * 8);
            std::vector<SQLLEN> indicators(rowset);
            SQLULEN fetched = 0;
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            // Only column 2 is bound, so the refusal for column 1 below cannot be due to the
            // column being bound already.
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLBindCol)(m_stmt, 2, SQL_C_CHAR, texts.data(), 8, indicators.data()));
            auto fetch = [&] {
                return (FetchCall::FETCH == call) ? ODBC(SQLFetch)(m_stmt)
                                                  : ODBC(SQLFetchScroll)(m_stmt, SQL_FETCH_NEXT, 0);
            };
            auto getData = [&](SQLUSMALLINT in_column) {
                SQLINTEGER value = 0;
                SQLLEN indicator = 0;
                const SQLRETURN rc =
                    ODBC(SQLGetData)(m_stmt, in_column, SQL_C_SLONG, &value, 0, &indicator);
                // Joins the return code and the state into one string to compare; SQL_ERROR is -1,
                // hence "-1 HY109".
                return std::to_string(rc) + " " + StateOf(SQL_HANDLE_STMT, m_stmt);
            };
            for (const SQLULEN rows : {3u, 3u, 1u})
            {
                SCOPED_TRACE("a rowset of " + std::to_string(rows));
                ASSERT_EQ(SQL_SUCCESS, fetch()) << Message();
                EXPECT_EQ(rows, fetched);
                EXPECT_EQ("-1 HY109", getData(1));
                // The result has two columns. A column number that does not exist takes precedence
                // over the refusal for block cursors.
                EXPECT_EQ("-1 07009", getData(3));
            }
            EXPECT_EQ(SQL_NO_DATA, fetch());
            EXPECT_EQ("-1 24000", getData(1));
            ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
            // The statement serves the next fetch function too, so it goes back to single rows and
            // drops its pointer to the local count.
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        }
        FreeHandles();
    }
}

// A batch whose counts and bytes disagree, met during a rowset: the honest rows before it are
// delivered, then every fetch fails.
TEST_F(RowsetErrorTest, AMalformedBatchDeliversTheRowsBeforeItThenAnswersEveryFetch)
{
    // Replaces the ordinary answers of the server with the prepared ones, among them the one the
    // query below asks for.
    HostileResults::serve(m_server);
    Connect();
    // A rowset of 2 is filled by the good rows, so the failure is met only by the next call; 3 and
    // 8 reach the bad batch while they still have room and must keep its error back. Since the
    // connection is made once, before the loop, the later passes also show that a new query runs
    // after a failed result.
    for (const SQLULEN rowset : {2u, 3u, 8u})
    {
        SCOPED_TRACE("rowset " + std::to_string(rowset));
        ASSERT_EQ(SQL_SUCCESS, Run("SELECT lying 0")) << Message();
        std::vector<SQLINTEGER> values(rowset);
        SQLULEN fetched = 0;
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        ODBC(SQLBindCol)(m_stmt, 1, SQL_C_SLONG, values.data(), 0, nullptr);
        // The honest rows, alone in the first call however large the rowset.
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << Message();
        EXPECT_EQ(2u, fetched);
        EXPECT_EQ(1, values[0]);
        EXPECT_EQ(2, values[1]);
        // Fetched twice, to show that the failure stays with the result and is not reported once
        // and then followed by an end of data.
        for (int again = 0; again < 2; ++again)
        {
            EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt));
            EXPECT_NE(std::string::npos, Message().find("[30037]")) << Message();
        }
        ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
}

// SQL_C_DEFAULT with a buffer length of 0, column-wise: each row's value in its own element,
// elements the size of the C type it stands for, on the column-wise road and on the
// row-by-row road (beside a character column of the legacy retrieval).
TEST_F(RowsetErrorTest, SqlCDefaultPutsEachRowsValueInItsOwnElement)
{
    Connect();
    MustRun("CREATE TABLE d (n INT NOT NULL, x FLOAT8, dt DATE, s VARCHAR(9))");
    MustRun("INSERT INTO d VALUES (1, 0.5, '2001-01-01', 'a'), (2, 1.5, '2002-02-02', 'b'), "
            "(3, 2.5, '2003-03-03', 'c'), (4, 3.5, '2004-04-04', 'd'), (5, 4.5, '2005-05-05', 'e'), "
            "(6, 5.5, '2006-06-06', 'f'), (7, 6.5, '2007-07-07', 'g'), (8, 7.5, '2008-08-08', 'h'), "
            "(9, 8.5, '2009-09-09', 'i'), (10, 9.5, '2010-10-10', 'j')");
    FreeHandles();
    struct Case {
        // m_cType is the type that SQL_C_DEFAULT stands for with this column, and m_size the
        // distance expected between two elements.
        const char* m_column;
        SQLSMALLINT m_cType;
        size_t m_size;
    };
    const Case cases[] = {{"n", SQL_C_SLONG, 4}, {"x", SQL_C_DOUBLE, 8},
                          {"dt", SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)}};
    for (const char* keys : {"", ";AdvancedProperties={UseLegacyBinaryAndCharacterRetrievalBehavior=1}"})
    {
        Connect(keys);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_column) + keys);
            // The reference values: the same column read row by row through SQLGetData with its C
            // type named. This needs a rowset size of 1, which is why the end of each pass sets it
            // back.
            std::vector<std::string> expected;
            ASSERT_EQ(SQL_SUCCESS, Run(std::string("SELECT ") + c.m_column + " FROM d ORDER BY n"));
            std::vector<char> one(64);
            while (SQL_SUCCEEDED(ODBC(SQLFetch)(m_stmt)))
            {
                ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(m_stmt, 1, c.m_cType, one.data(), 64, nullptr));
                expected.push_back(ElementText(c.m_cType, one.data()));
            }
            // Guards the comparison below, which two empty lists would pass.
            ASSERT_EQ(10u, expected.size());
            // The character column is added and bound so that, with the legacy retrieval, the
            // rowset is filled row by row; its texts are not compared.
            ASSERT_EQ(SQL_SUCCESS,
                      Run(std::string("SELECT ") + c.m_column + ", s FROM d ORDER BY n"));
            const SQLULEN rowset = 8;
            // Far more than the elements need, at most 8 bytes each, so values written with too
            // wide a spacing still land inside the buffer and show up as wrong values.
            std::vector<char> values(rowset * 64, '\0');
            std::vector<SQLLEN> indicators(rowset);
            std::vector<char> texts(rowset * 8);
            std::vector<SQLLEN> textIndicators(rowset);
            SQLULEN fetched = 0;
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            // With a buffer length of 0 the driver has to derive the spacing from the type. Taking
            // the length itself would put each row's value on top of the first element.
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLBindCol)(m_stmt, 1, SQL_C_DEFAULT, values.data(), 0, indicators.data()));
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLBindCol)(m_stmt, 2, SQL_C_CHAR, texts.data(), 8, textIndicators.data()));
            std::vector<std::string> seen;
            SQLRETURN rc;
            // Ten rows arrive as a full rowset of 8 and a short one of 2, then the loop ends with
            // SQL_NO_DATA.
            while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(m_stmt)))
            {
                for (SQLULEN i = 0; i < fetched; ++i)
                {
                    EXPECT_EQ(static_cast<SQLLEN>(c.m_size), indicators[i]);
                    // Reads each element at its row times the size of the type: the third double
                    // of a rowset at byte 16.
                    seen.push_back(ElementText(c.m_cType, values.data() + i * c.m_size));
                }
            }
            EXPECT_EQ(SQL_NO_DATA, rc) << Message();
            EXPECT_EQ(expected, seen);
            ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        }
        FreeHandles();
    }
}

}
}
