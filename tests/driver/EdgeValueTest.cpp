// Values at the edges of their types, sent by a peer in place of the server, through the ODBC
// functions: a decimal of any length reads whole (or fails as a value the target cannot hold),
// and a date, time or timestamp beyond the ODBC structures fails with 22008 instead of wrapping.
#include "CivilDays.h"
#include "ExportsTestSupport.h"

#include "HostileResults.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Quarn {
namespace EdgeValue {

using boost::multiprecision::cpp_int;
using DriverTest::ExportsTest;
using DriverTest::MillisOf;
using DriverTest::StateOf;
namespace ts = Raziv::TestServer;

// One column of one row, as the peer sends it.
struct EdgeColumn {
    EdgeColumn() = default;
    EdgeColumn(common::MinorType in_type, std::string in_bytes, int32_t in_precision = 0,
               int32_t in_scale = 0)
        : m_type(in_type), m_bytes(std::move(in_bytes)), m_precision(in_precision),
          m_scale(in_scale)
    {
    }

    common::MinorType m_type = common::INT;
    std::string m_bytes;
    int32_t m_precision = 0;
    int32_t m_scale = 0;
    int32_t m_rows = 1;
};

SQL_TIMESTAMP_STRUCT Stamp(SQLSMALLINT in_year, SQLUSMALLINT in_month, SQLUSMALLINT in_day,
                           SQLUSMALLINT in_hour = 0, SQLUSMALLINT in_minute = 0,
                           SQLUSMALLINT in_second = 0, SQLUINTEGER in_fraction = 0)
{
    return SQL_TIMESTAMP_STRUCT{in_year, in_month, in_day, in_hour, in_minute, in_second, in_fraction};
}

std::string LittleEndian(uint64_t in_value, size_t in_width)
{
    std::string bytes;
    for (size_t i = 0; i < in_width; ++i)
        bytes.push_back(static_cast<char>((in_value >> (8 * i)) & 0xFF));
    return bytes;
}

// A VARDECIMAL column of one value: its offsets, then the shortest big-endian two's complement
// form of the unscaled value.
EdgeColumn VarDecimal(const cpp_int& in_unscaled, int32_t in_precision, int32_t in_scale)
{
    size_t length = 1;
    while ((in_unscaled >= (cpp_int(1) << (8 * length - 1))) ||
           (in_unscaled < -(cpp_int(1) << (8 * length - 1))))
        ++length;
    cpp_int bits = (in_unscaled < 0) ? cpp_int(in_unscaled + (cpp_int(1) << (8 * length)))
                                     : in_unscaled;
    std::string value(length, '\0');
    for (size_t i = length; i-- > 0;)
    {
        value[i] = static_cast<char>(static_cast<uint8_t>(bits & 0xFF));
        bits >>= 8;
    }
    return EdgeColumn(common::VARDECIMAL, LittleEndian(0, 4) + LittleEndian(length, 4) + value,
                      in_precision, in_scale);
}

cpp_int Pow10(unsigned in_exponent)
{
    return boost::multiprecision::pow(cpp_int(10), in_exponent);
}

// The text the driver writes for an unscaled value and its scale: every digit of the scale and
// no zero before the point.
std::string ScaledText(const cpp_int& in_unscaled, size_t in_scale)
{
    std::string digits = cpp_int(boost::multiprecision::abs(in_unscaled)).str();
    if (digits.size() <= in_scale)
        digits.insert(0, in_scale - digits.size() + 1, '0');
    const size_t integerDigits = digits.size() - in_scale;
    std::string integer = digits.substr(0, integerDigits);
    if ("0" == integer)
        integer.clear();
    return ((in_unscaled < 0) ? "-" : "") + integer +
           ((0 == in_scale) ? "" : "." + digits.substr(integerDigits));
}

class EdgeValueTest : public ExportsTest {
protected:
    void SetUp() override
    {
        m_server.setHandler(exec::user::RUN_QUERY,
                            [this](ts::RequestContext& io_context) { Answer(io_context); });
        Connect();
    }

    // The query's handle, one batch of one row holding m_column, and the query's end.
    void Answer(ts::RequestContext& io_context)
    {
        exec::shared::QueryId id;
        id.set_part1(0x45444745);
        id.set_part2(++m_queries);
        io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
        HostileResults::SentBatch batch;
        batch.rows = m_column.m_rows;
        batch.columns.push_back({m_column.m_type, common::DM_REQUIRED, "v", m_column.m_rows,
                                 m_column.m_bytes, {}});
        exec::shared::QueryData data;
        std::string raw;
        HostileResults::encode(batch, id, data, raw);
        common::MajorType* major = data.mutable_def()->mutable_field(0)->mutable_major_type();
        if (0 != m_column.m_precision)
            major->set_precision(m_column.m_precision);
        major->set_scale(m_column.m_scale);
        io_context.send(
            ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_DATA, 1, data, raw));
        exec::shared::QueryResult result;
        result.set_query_state(exec::shared::QueryResult::COMPLETED);
        *result.mutable_query_id() = id;
        io_context.send(ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, 2, result));
    }

    // Runs a query answered by in_column.
    void Run(const EdgeColumn& in_column)
    {
        m_column = in_column;
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(m_stmt, (SQLCHAR*)"SELECT edge", SQL_NTS))
            << StateOf(SQL_HANDLE_STMT, m_stmt);
    }

    // Runs a query answered by in_column and moves to its row.
    void Fetch(const EdgeColumn& in_column)
    {
        Run(in_column);
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << StateOf(SQL_HANDLE_STMT, m_stmt);
    }

    SQLRETURN GetData(SQLSMALLINT in_cType, void* out_value, SQLLEN in_size, SQLLEN* out_indicator)
    {
        return ODBC(SQLGetData)(m_stmt, 1, in_cType, out_value, in_size, out_indicator);
    }

    // The whole text of the row's value, read with room to spare.
    SQLRETURN Text(std::string& out_text)
    {
        std::string buffer(70000, '\0');
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            GetData(SQL_C_CHAR, &buffer[0], static_cast<SQLLEN>(buffer.size()), &indicator);
        out_text = SQL_SUCCEEDED(rc) ? buffer.substr(0, static_cast<size_t>(indicator)) : "";
        return rc;
    }

    EdgeColumn m_column;
    int64_t m_queries = 0;
};

TEST_F(EdgeValueTest, ADecimalOfAnyLengthReadsWholeOrAsAValueTheTargetCannotHold)
{
    const cpp_int big = Pow10(63) + 1;
    struct Case {
        const char* m_name;
        EdgeColumn m_column;
        // The whole text; empty for a value the driver cannot hold (22003).
        std::string m_text;
    };
    const cpp_int tiny = Pow10(100);             // 10^-400 at scale 500
    const cpp_int longest = Pow10(133) + 7;      // 134 significant digits
    const cpp_int usual("123456789012345678");  // 12345678.9012345678
    const Case cases[] = {
        {"10^63+1, precision 64", VarDecimal(big, 64, 0), big.str()},
        {"-(10^63+1), precision 64", VarDecimal(-big, 64, 0), "-" + big.str()},
        {"10^-400, precision 1000 scale 500", VarDecimal(tiny, 1000, 500), ScaledText(tiny, 500)},
        {"134 significant digits, precision 1000 scale 500", VarDecimal(longest, 1000, 500),
         ScaledText(longest, 500)},
        {"10^300, precision 1000", VarDecimal(Pow10(300), 1000, 0), Pow10(300).str()},
        // More digits than the driver holds: the zeros that end the fraction go, the value stays.
        {"1, precision 1000 scale 500", VarDecimal(Pow10(500), 1000, 500), "1"},
        {"-2.5, precision 1000 scale 500", VarDecimal(-25 * Pow10(499), 1000, 500), "-2.5"},
        {"135 significant digits", VarDecimal(Pow10(134) + 7, 1000, 0), ""},
        {"a usual decimal, precision 38 scale 10", VarDecimal(usual, 38, 10),
         ScaledText(usual, 10)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Fetch(c.m_column);
        std::string text;
        const SQLRETURN rc = Text(text);
        if (c.m_text.empty())
        {
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("22003", StateOf(SQL_HANDLE_STMT, m_stmt));
            continue;
        }
        ASSERT_EQ(SQL_SUCCESS, rc) << StateOf(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ(c.m_text, text);
    }

    // In the application's buffer: digits of the fraction cut with 01004 and the whole length,
    // digits of the integer not at all (22003).
    Fetch(VarDecimal(tiny, 1000, 500));
    char small[10] = {};
    SQLLEN indicator = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, GetData(SQL_C_CHAR, small, sizeof(small), &indicator));
    EXPECT_EQ("01004", StateOf(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ(501, indicator);
    EXPECT_EQ(ScaledText(tiny, 500).substr(0, 9), small);
    Fetch(VarDecimal(big, 64, 0));
    EXPECT_EQ(SQL_ERROR, GetData(SQL_C_CHAR, small, sizeof(small), &indicator));
    EXPECT_EQ("22003", StateOf(SQL_HANDLE_STMT, m_stmt));
    // As numbers: the nearest double, and no integer.
    Fetch(VarDecimal(big, 64, 0));
    double number = 0;
    EXPECT_EQ(SQL_SUCCESS, GetData(SQL_C_DOUBLE, &number, 0, &indicator));
    EXPECT_EQ(std::strtod("1e63", nullptr), number);
    Fetch(VarDecimal(big, 64, 0));
    SQLBIGINT integer = 0;
    EXPECT_EQ(SQL_ERROR, GetData(SQL_C_SBIGINT, &integer, 0, &indicator));
    EXPECT_EQ("22003", StateOf(SQL_HANDLE_STMT, m_stmt));
}

TEST_F(EdgeValueTest, DatesAndTimesBeyondTheStructuresFailInsteadOfWrapping)
{
    const int64_t lastDay = MillisOf(32767, 12, 31);
    struct Case {
        const char* m_name;
        EdgeColumn m_column;
        // The value as SQL_C_TYPE_TIMESTAMP (a date's time is 0); all zero for 22008.
        SQL_TIMESTAMP_STRUCT m_value;
    };
    const SQL_TIMESTAMP_STRUCT overflow = Stamp(0, 0, 0);
    const Case cases[] = {
        {"DATE INT64_MAX", EdgeColumn(common::DATE, LittleEndian(INT64_MAX, 8)), overflow},
        {"DATE INT64_MIN",
         EdgeColumn(common::DATE, LittleEndian(static_cast<uint64_t>(INT64_MIN), 8)),
         overflow},
        {"DATE 32767-12-31", EdgeColumn(common::DATE, LittleEndian(lastDay, 8)), Stamp(32767, 12, 31)},
        {"DATE -32768-01-01",
         EdgeColumn(common::DATE, LittleEndian(static_cast<uint64_t>(MillisOf(-32768, 1, 1)), 8)),
         Stamp(-32768, 1, 1)},
        {"DATE 32768-01-01", EdgeColumn(common::DATE, LittleEndian(MillisOf(32768, 1, 1), 8)), overflow},
        {"DATE -32769-12-31",
         EdgeColumn(common::DATE, LittleEndian(static_cast<uint64_t>(MillisOf(-32769, 12, 31)), 8)),
         overflow},
        {"TIMESTAMP INT64_MAX", EdgeColumn(common::TIMESTAMP, LittleEndian(INT64_MAX, 8)), overflow},
        {"TIMESTAMP INT64_MIN",
         EdgeColumn(common::TIMESTAMP, LittleEndian(static_cast<uint64_t>(INT64_MIN), 8)),
         overflow},
        {"TIMESTAMP 32767-12-31 23:59:59.999",
         EdgeColumn(common::TIMESTAMP, LittleEndian(lastDay + 86399999, 8)),
         Stamp(32767, 12, 31, 23, 59, 59, 999000000)},
        {"TIMESTAMP 32768-01-01", EdgeColumn(common::TIMESTAMP, LittleEndian(lastDay + 86400000, 8)),
         overflow},
        // Shown in local time unless the connection asks for UTC.
        {"TIMESTAMPTZ INT64_MAX",
         EdgeColumn(common::TIMESTAMPTZ, LittleEndian(INT64_MAX, 8) + LittleEndian(0, 4)),
         overflow},
        {"TIME INT32_MAX", EdgeColumn(common::TIME, LittleEndian(INT32_MAX, 4)), overflow},
        {"TIME -1 ms", EdgeColumn(common::TIME, LittleEndian(UINT32_MAX, 4)), overflow},
        {"TIME 24:00:00", EdgeColumn(common::TIME, LittleEndian(86400000, 4)), overflow},
        {"TIME 23:59:59.999", EdgeColumn(common::TIME, LittleEndian(86399999, 4)),
         Stamp(0, 0, 0, 23, 59, 59, 999000000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const bool fits = (0 != c.m_value.month) || (0 != c.m_value.hour);
        const bool isTime = (common::TIME == c.m_column.m_type);
        const bool isDate = (common::DATE == c.m_column.m_type);
        Fetch(c.m_column);
        SQL_TIMESTAMP_STRUCT value = {};
        SQLLEN indicator = 0;
        SQLRETURN rc;
        if (isDate)
        {
            SQL_DATE_STRUCT date = {};
            rc = GetData(SQL_C_TYPE_DATE, &date, sizeof(date), &indicator);
            value.year = date.year;
            value.month = date.month;
            value.day = date.day;
        }
        else if (isTime)
        {
            SQL_TIME_STRUCT time = {};
            rc = GetData(SQL_C_TYPE_TIME, &time, sizeof(time), &indicator);
            value.hour = time.hour;
            value.minute = time.minute;
            value.second = time.second;
            value.fraction = c.m_value.fraction;
        }
        else
        {
            rc = GetData(SQL_C_TYPE_TIMESTAMP, &value, sizeof(value), &indicator);
        }
        if (!fits)
        {
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("22008", StateOf(SQL_HANDLE_STMT, m_stmt));
            // As text too: the value is refused, not written wrapped.
            Fetch(c.m_column);
            std::string text;
            EXPECT_EQ(SQL_ERROR, Text(text)) << text;
            EXPECT_EQ("22008", StateOf(SQL_HANDLE_STMT, m_stmt));
            continue;
        }
        // A time of day loses its milliseconds in the time structure.
        EXPECT_EQ(isTime ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, rc)
            << StateOf(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ(c.m_value.year, value.year);
        EXPECT_EQ(c.m_value.month, value.month);
        EXPECT_EQ(c.m_value.day, value.day);
        EXPECT_EQ(c.m_value.hour, value.hour);
        EXPECT_EQ(c.m_value.minute, value.minute);
        EXPECT_EQ(c.m_value.second, value.second);
        EXPECT_EQ(c.m_value.fraction, value.fraction);
    }
}

// A buffer of SQL_DESC_DISPLAY_SIZE + 1 characters holds every text of a DATE, TIME or
// TIMESTAMP column whole, the longest included: a year before 1 with its sign, a fraction.
TEST_F(EdgeValueTest, ABufferOfTheDisplaySizeHoldsEveryDateAndTimeText)
{
    struct Case {
        const char* m_text;
        EdgeColumn m_column;
    };
    auto at = [](int64_t in_millis) {
        return LittleEndian(static_cast<uint64_t>(in_millis), 8);
    };
    const Case cases[] = {
        {"-0001-01-01", EdgeColumn(common::DATE, at(MillisOf(-1, 1, 1)))},
        {"-9999-12-31", EdgeColumn(common::DATE, at(MillisOf(-9999, 12, 31)))},
        {"9999-12-31", EdgeColumn(common::DATE, at(MillisOf(9999, 12, 31)))},
        {"-9999-12-31 23:59:59.999",
         EdgeColumn(common::TIMESTAMP, at(MillisOf(-9999, 12, 31) + 86399999))},
        {"-0001-01-01 00:00:00.001", EdgeColumn(common::TIMESTAMP, at(MillisOf(-1, 1, 1) + 1))},
        {"9999-12-31 23:59:59.999",
         EdgeColumn(common::TIMESTAMP, at(MillisOf(9999, 12, 31) + 86399999))},
        {"23:59:59.999", EdgeColumn(common::TIME, LittleEndian(86399999, 4))},
    };
    for (const Case& c : cases)
    {
        for (const bool isWide : {false, true})
        {
            SCOPED_TRACE(std::string(c.m_text) + (isWide ? " as SQL_C_WCHAR" : " as SQL_C_CHAR"));
            const SQLSMALLINT cType = isWide ? SQL_C_WCHAR : SQL_C_CHAR;
            // The bytes of a character, from the whole text's length.
            Fetch(c.m_column);
            std::vector<unsigned char> buffer(256, 0x5A);
            SQLLEN indicator = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      GetData(cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator));
            const size_t unit = static_cast<size_t>(indicator) / std::strlen(c.m_text);
            Fetch(c.m_column);
            SQLLEN display = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLColAttribute)(m_stmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr,
                                                         0, nullptr, &display));
            buffer.assign((display + 1) * unit, 0x5A);
            EXPECT_EQ(SQL_SUCCESS,
                      GetData(cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator))
                << StateOf(SQL_HANDLE_STMT, m_stmt) << ", display size " << display;
            EXPECT_EQ(static_cast<SQLLEN>(std::strlen(c.m_text) * unit), indicator);
            std::string text;
            for (size_t i = 0; (i + 1) * unit <= buffer.size(); ++i)
            {
                // Little-endian: the character's low byte first, the others 0.
                if (0 == buffer[i * unit])
                    break;
                text.push_back(static_cast<char>(buffer[i * unit]));
            }
            EXPECT_EQ(c.m_text, text);
        }
    }
}

// Column-wise, a rowset that meets such a value marks that row in error and delivers the others;
// the next fetch goes on after the rowset.
TEST_F(EdgeValueTest, ARowsetThatMeetsADateBeyondTheStructuresMarksThatRowAlone)
{
    EdgeColumn dates(common::DATE, LittleEndian(MillisOf(2000, 1, 1), 8) +
                                       LittleEndian(INT64_MAX, 8) +
                                       LittleEndian(MillisOf(2000, 1, 3), 8));
    dates.m_rows = 3;
    Run(dates);
    SQL_DATE_STRUCT values[3] = {};
    SQLLEN indicators[3] = {};
    SQLUSMALLINT statuses[3] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                reinterpret_cast<SQLPOINTER>(3), 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLBindCol)(m_stmt, 1, SQL_C_TYPE_DATE, values, sizeof(values[0]), indicators));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ODBC(SQLFetch)(m_stmt));
    EXPECT_EQ("22008", StateOf(SQL_HANDLE_STMT, m_stmt));
    ASSERT_EQ(3u, fetched);
    EXPECT_EQ(SQL_ROW_SUCCESS, statuses[0]);
    EXPECT_EQ(SQL_ROW_ERROR, statuses[1]);
    EXPECT_EQ(SQL_ROW_SUCCESS, statuses[2]);
    EXPECT_EQ(2000, values[0].year);
    EXPECT_EQ(1, values[0].day);
    EXPECT_EQ(2000, values[2].year);
    EXPECT_EQ(3, values[2].day);
    EXPECT_EQ(SQL_NO_DATA, ODBC(SQLFetch)(m_stmt));
}
}
}
