// Every value read is exact, through the ODBC functions against the test server: a later batch's
// date read as text is its own column's text or its error, never bytes beyond it; a decimal of
// another precision or scale is exact at the column's or 22003; text is a number only when it
// is a numeric literal; and REAL and DOUBLE values read as text read back as the same value.
#include "ExportsTestSupport.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Quarn {
namespace ExactValue {

using boost::multiprecision::cpp_int;
using DriverTest::ExportsTest;
using DriverTest::StateOf;

// Milliseconds since 1970-01-01 of a proleptic Gregorian day.
int64_t MillisOf(int64_t in_year, unsigned in_month, unsigned in_day)
{
    const int64_t year = in_year - ((in_month <= 2) ? 1 : 0);
    const int64_t era = ((year >= 0) ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear =
        (153 * ((in_month > 2) ? in_month - 3 : in_month + 9) + 2) / 5 + in_day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (era * 146097 + dayOfEra - 719468) * 86400000;
}

// What SQLGetData gives: the text and its indicator, or the SQLSTATE of the failure.
struct Read {
    std::string m_text;
    SQLLEN m_indicator = 0;
    std::string m_state;

    bool operator==(const Read& in_other) const
    {
        return (m_text == in_other.m_text) && (m_indicator == in_other.m_indicator) &&
               (m_state == in_other.m_state);
    }
};

std::ostream& operator<<(std::ostream& io_stream, const Read& in_read)
{
    return io_stream << "'" << in_read.m_text << "' (" << in_read.m_indicator << ") "
                     << in_read.m_state;
}

class ExactValueTest : public ExportsTest {
protected:
    // A query whose first batch is in_first and whose second is in_later, each of one row.
    void Script(const std::string& in_name, const std::string& in_first, const std::string& in_later)
    {
        m_server.setQueryScript(
            in_name,
            Raziv::TestServer::QueryScript().batches(in_first).batches(in_later).completed());
    }

    // Column 1 of the current row as SQL_C_CHAR into a buffer filled with 0x5A beyond the text.
    Read Text()
    {
        char text[128];
        std::memset(text, 0x5A, sizeof(text));
        Read read;
        const SQLRETURN rc =
            ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, text, sizeof(text), &read.m_indicator);
        if (!SQL_SUCCEEDED(rc))
        {
            read.m_state = StateOf(SQL_HANDLE_STMT, m_stmt);
            read.m_indicator = 0;
            return read;
        }
        if (SQL_NULL_DATA != read.m_indicator)
            read.m_text.assign(text, ::strnlen(text, sizeof(text)));
        return read;
    }

    // The row of in_sql (one batch) read as text.
    Read OwnText(const std::string& in_sql)
    {
        if (SQL_SUCCESS != Run(in_sql))
            return Read{"", 0, "execute " + StateOf(SQL_HANDLE_STMT, m_stmt)};
        if (SQL_SUCCESS != ODBC(SQLFetch)(m_stmt))
            return Read{"", 0, "fetch " + StateOf(SQL_HANDLE_STMT, m_stmt)};
        return Text();
    }

    // The second row of the script in_name, the later batch's, read as text.
    Read LaterText(const std::string& in_name)
    {
        if (SQL_SUCCESS != Run(in_name))
            return Read{"", 0, "execute " + StateOf(SQL_HANDLE_STMT, m_stmt)};
        if ((SQL_SUCCESS != ODBC(SQLFetch)(m_stmt)) || (SQL_SUCCESS != ODBC(SQLFetch)(m_stmt)))
            return Read{"", 0, "fetch " + StateOf(SQL_HANDLE_STMT, m_stmt)};
        return Text();
    }

    // The same row through a bound column in a rowset of two that crosses into the later
    // batch: its text, or the SQLSTATE of the fetch that meets it.
    Read LaterBoundText(const std::string& in_name)
    {
        if (SQL_SUCCESS != Run(in_name))
            return Read{"", 0, "execute " + StateOf(SQL_HANDLE_STMT, m_stmt)};
        std::vector<char> texts(2 * 64, 0x5A);
        SQLLEN indicators[2] = {};
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
        ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, texts.data(), 64, indicators);
        const SQLRETURN rc = ODBC(SQLFetch)(m_stmt);
        Read read;
        if (SQL_SUCCEEDED(rc) && (SQL_SUCCESS_WITH_INFO != rc))
        {
            read.m_indicator = indicators[1];
            read.m_text.assign(texts.data() + 64, ::strnlen(texts.data() + 64, 64));
        }
        else
        {
            read.m_state = StateOf(SQL_HANDLE_STMT, m_stmt);
        }
        ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
        ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        return read;
    }
};

// A DATE or TIMESTAMP of any year into a character column reads as the text its own column
// gives, or fails as that column does (22008 where the text has no room for the year): never
// the bytes of the driver's own room, never a length beyond the text.
TEST_F(ExactValueTest, ALaterBatchsDateOfAnyYearReadsAsItsOwnColumnsText)
{
    Connect();
    std::string values;
    const int64_t years[] = {1, 2024, 9999, 10000, 12345, 32767, 0, -1, -9999, -10000};
    for (const int64_t year : years)
    {
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(year) + ", " +
                  std::to_string(MillisOf(year, 12, 31)) + ", " +
                  std::to_string(MillisOf(year, 12, 31) + 86399999) + ")";
    }
    MustRun("CREATE TABLE dates (k INT NOT NULL, d DATE, ts TIMESTAMP, s VARCHAR(10))");
    MustRun("INSERT INTO dates (k, d, ts) VALUES " + values);
    // The text row's key is no year.
    MustRun("INSERT INTO dates (k, s) VALUES (100000, 'text')");
    for (const int64_t year : years)
    {
        for (const char* column : {"d", "ts"})
        {
            SCOPED_TRACE(std::string(column) + " of year " + std::to_string(year));
            const std::string where = " FROM dates WHERE k = " + std::to_string(year);
            const Read own = OwnText(std::string("SELECT ") + column + " AS v" + where);
            const std::string name = std::string("later ") + column + std::to_string(year);
            Script(name, "SELECT s AS v FROM dates WHERE k = 100000",
                   std::string("SELECT ") + column + " AS v" + where);
            const Read later = LaterText(name);
            EXPECT_EQ(own, later);
            if (own.m_state.empty())
                EXPECT_EQ(static_cast<SQLLEN>(own.m_text.size()), own.m_indicator);
            else
                EXPECT_EQ("22008", own.m_state);
            // Year 0 has no text either, in a DATE and a TIMESTAMP alike.
            EXPECT_EQ(((std::abs(year) > 9999) || (0 == year)) ? "22008" : "", later.m_state);
            // Bound, the later row is the text or its fetch fails the same way.
            const Read bound = LaterBoundText(name);
            EXPECT_EQ(later.m_text, bound.m_text);
            EXPECT_EQ(later.m_state, bound.m_state.substr(0, later.m_state.size()));
        }
    }
}

// The exact value of a decimal's text at a column's scale: its digits padded to the scale, or
// empty when it needs more fraction digits than the scale or more whole digits than the
// precision less the scale.
std::string AtScale(const std::string& in_text, int in_precision, int in_scale)
{
    const bool isNegative = ('-' == in_text[0]);
    const std::string body = in_text.substr(isNegative ? 1 : 0);
    const size_t point = body.find('.');
    std::string whole = body.substr(0, point);
    std::string fraction = (std::string::npos == point) ? "" : body.substr(point + 1);
    while (!fraction.empty() && ('0' == fraction.back()))
        fraction.pop_back();
    if (static_cast<int>(fraction.size()) > in_scale)
        return "";
    fraction.append(static_cast<size_t>(in_scale) - fraction.size(), '0');
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (static_cast<int>(whole.size()) > in_precision - in_scale)
        return "";
    // A zero is written 0 at any scale.
    if (0 == cpp_int(whole + fraction))
        return "0";
    return (isNegative ? "-" : "") + whole + ((0 == in_scale) ? "" : "." + fraction);
}

// A decimal batch of every layout and precision into a DECIMAL(9,2) column: exact at scale 2
// where it fits, 22003 where it does not, as for an integer or a text batch.
TEST_F(ExactValueTest, ALaterDecimalBatchIsExactAtTheColumnsScaleOrOutOfRange)
{
    Connect();
    MustRun("CREATE TABLE decimals (k INT NOT NULL, c DECIMAL9(9,2), d9 DECIMAL9(9,3), "
            "d18 DECIMAL18(18,3), s28 DECIMAL28SPARSE(28,9), s38 DECIMAL38SPARSE(38,5), "
            "n38 DECIMAL38DENSE(38,2), v VARDECIMAL(38,3), w VARDECIMAL(30,0))");
    const char* const texts[] = {"1234567.89",         "123456789012.345",   "999999999999999.999",
                                 "0.5",                "-0.001",             "12.34",
                                 "-1234567.8",         "12345678",           "0",
                                 "0.125",              "-9999999.99"};
    const char* const columns[] = {"d9", "d18", "s28", "s38", "n38", "v", "w"};
    std::vector<std::pair<std::string, std::string>> cases;  // column, text
    int k = 1;
    for (const char* column : columns)
    {
        for (const char* text : texts)
        {
            MustRun("INSERT INTO decimals (k, " + std::string(column) + ") VALUES (" +
                    std::to_string(k) + ", CAST('" + text + "' AS BLOB))");
            cases.emplace_back(column, text);
            ++k;
        }
    }
    MustRun("INSERT INTO decimals (k, c) VALUES (0, 1.25)");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const std::string& column = cases[i].first;
        const std::string& text = cases[i].second;
        const std::string name = "decimal " + std::to_string(i);
        // The value as its own column writes it: the oracle's input.
        const Read own = OwnText("SELECT " + column + " AS v FROM decimals WHERE k = " +
                                 std::to_string(i + 1));
        if (!own.m_state.empty())
            continue;  // a value its own layout cannot hold
        SCOPED_TRACE(column + " " + text + " as " + own.m_text);
        Script(name, "SELECT c AS v FROM decimals WHERE k = 0",
               "SELECT " + column + " AS v FROM decimals WHERE k = " + std::to_string(i + 1));
        const std::string expected = AtScale(own.m_text, 9, 2);
        const Read later = LaterText(name);
        if (expected.empty())
        {
            EXPECT_EQ("22003", later.m_state) << later;
            continue;
        }
        EXPECT_EQ("", later.m_state);
        // The driver writes no zero before the point.
        std::string shown = expected;
        if (0 == shown.rfind("0.", 0))
            shown.erase(0, 1);
        else if (0 == shown.rfind("-0.", 0))
            shown.erase(1, 1);
        EXPECT_EQ(shown, later.m_text);
        EXPECT_EQ(later, LaterBoundText(name));
    }
}

// Text into a number column, and numbers into a REAL: a sign or a point alone is no number, a
// literal beyond the type does not fit, one below it is its nearest value (a subnormal or zero)
// in REAL and DOUBLE alike, and a REAL is the nearest float in one rounding.
TEST_F(ExactValueTest, ALaterBatchIsANumberOnlyWhenItIsANumericLiteral)
{
    Connect();
    MustRun("CREATE TABLE nums (k INT NOT NULL, i INT, r FLOAT4, f FLOAT8, c DECIMAL9(9,2), "
            "t VARCHAR(40), dc VARDECIMAL(38,0))");
    MustRun("INSERT INTO nums (k, i, r, f, c) VALUES (0, 1, 1.5, 1.5, 1.5)");
    const char* const texts[] = {"-", "+", " - ", ".", "", "-.", "1e", "0e99999", "1e-32768",
                                 "1e32768", "1e-400", "1.0000000596046447753906250001",
                                 "1.00000017881393432617187500001", " 2.5 ", "16777217"};
    int k = 1;
    for (const char* text : texts)
        MustRun("INSERT INTO nums (k, t) VALUES (" + std::to_string(k++) + ", '" + text + "')");
    struct Number {
        const char* m_column;
        const char* m_value;
    };
    const Number numbers[] = {{"f", "1e-79"},     {"f", "4.9406564584124654e-324"},
                             {"f", "1e-40"},      {"f", "3.4028235677973366e38"},
                             {"f", "3.5e38"},     {"dc", "16777217"},
                             {"dc", "1152921573326323712"}};
    const int firstNumber = k;
    for (const Number& n : numbers)
    {
        MustRun("INSERT INTO nums (k, " + std::string(n.m_column) + ") VALUES (" +
                std::to_string(k++) + ", " + n.m_value + ")");
    }
    // The oracles: glibc reads the literal as a double and as a float; 22018 for what is not
    // one, 22003 beyond the type.
    for (int row = 1; row < k; ++row)
    {
        const bool isText = row < firstNumber;
        const std::string literal = isText ? texts[row - 1] : numbers[row - firstNumber].m_value;
        const std::string source = isText ? "t" : numbers[row - firstNumber].m_column;
        std::string trimmed = literal;
        trimmed.erase(0, std::min(trimmed.find_first_not_of(' '), trimmed.size()));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        char* end = nullptr;
        const double asDouble = std::strtod(trimmed.c_str(), &end);
        const bool isLiteral = !trimmed.empty() && (end == trimmed.c_str() + trimmed.size()) &&
                               (trimmed.find_first_of("0123456789") != std::string::npos);
        // Not zero, though the double is: a fraction no integer or scale holds.
        const bool isTiny = (0 == asDouble) && (trimmed.find_first_of("123456789") <
                                                trimmed.find_first_of("eE"));
        const float asFloat = std::strtof(trimmed.c_str(), nullptr);
        if ("dc" == source)
        {
            // A DECIMAL column of its own read as SQL_C_FLOAT: the nearest float too.
            SCOPED_TRACE("'" + literal + "' as SQL_C_FLOAT");
            ASSERT_EQ(SQL_SUCCESS, Run("SELECT dc FROM nums WHERE k = " + std::to_string(row)));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
            float single = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLGetData)(m_stmt, 1, SQL_C_FLOAT, &single, sizeof(single), nullptr));
            EXPECT_EQ(0, std::memcmp(&asFloat, &single, sizeof(single))) << single;
        }
        for (const char* target : {"r", "f", "i", "c"})
        {
            // A DOUBLE goes into no integer or DECIMAL column, a DECIMAL into no integer one.
            if (!isText && (('i' == *target) || (("f" == source) && ('c' == *target))))
                continue;
            SCOPED_TRACE("'" + literal + "' from " + source + " into " + target);
            const std::string name = std::string("number ") + target + std::to_string(row);
            Script(name, std::string("SELECT ") + target + " AS v FROM nums WHERE k = 0",
                   "SELECT " + source + " AS v FROM nums WHERE k = " + std::to_string(row));
            ASSERT_EQ(SQL_SUCCESS, Run(name));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << StateOf(SQL_HANDLE_STMT, m_stmt);
            double value = -7;
            const SQLRETURN rc =
                ODBC(SQLGetData)(m_stmt, 1, SQL_C_DOUBLE, &value, sizeof(value), nullptr);
            const std::string state = SQL_SUCCEEDED(rc) ? "" : StateOf(SQL_HANDLE_STMT, m_stmt);
            if (!isLiteral)
            {
                EXPECT_EQ("22018", state);
                continue;
            }
            const bool isReal = ('r' == *target);
            if (isReal || ('f' == *target))
            {
                // A DOUBLE becomes its nearest float; text and decimals theirs, in one rounding.
                const double expected =
                    !isReal ? asDouble
                            : ("f" == source) ? static_cast<double>(static_cast<float>(asDouble))
                                              : static_cast<double>(asFloat);
                if (std::isinf(expected))
                {
                    EXPECT_EQ("22003", state);
                    continue;
                }
                ASSERT_EQ("", state);
                EXPECT_EQ(0, std::memcmp(&expected, &value, sizeof(value)))
                    << value << " for " << expected;
                continue;
            }
            // An integer or DECIMAL(9,2) column takes the exact value or refuses it.
            const bool fits = !isTiny && ('i' == *target)
                                  ? ((asDouble == std::trunc(asDouble)) &&
                                     (std::fabs(asDouble) <= 2147483647.0))
                                  : (!isTiny && (asDouble * 100 == std::trunc(asDouble * 100)) &&
                                     (std::fabs(asDouble) < 1e7));
            if (!fits)
            {
                EXPECT_EQ("22003", state);
                continue;
            }
            ASSERT_EQ("", state);
            EXPECT_EQ(asDouble, value);
        }
    }
}

// DOUBLE and REAL values of every size read as narrow and wide text read back (strtod,
// strtof) as the same value the application gets as SQL_C_DOUBLE or SQL_C_FLOAT.
TEST_F(ExactValueTest, DoubleAndRealTextReadsBackAsTheSameValue)
{
    Connect();
    MustRun("CREATE TABLE approx (k INT NOT NULL, f FLOAT8, r FLOAT4)");
    std::vector<std::string> values = {"1.7976931348623157e308", "4.9406564584124654e-324",
                                       "0.1 + 0.2", "3.4028234663852886e38",
                                       "1.401298464324817e-45", "1e-40", "123456.75", "0.3",
                                       "-2.2250738585072014e-308", "2147483648"};
    std::mt19937_64 random(89);
    for (int i = 0; i < 300; ++i)
    {
        const uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value))
            continue;
        char text[40];
        std::snprintf(text, sizeof(text), "%.17g", value);
        values.push_back(text);
        const uint32_t low = static_cast<uint32_t>(bits);
        float single = 0;
        std::memcpy(&single, &low, sizeof(single));
        if (std::isfinite(single))
        {
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(single));
            values.push_back(text);
        }
    }
    std::string rows;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // A REAL holds what is a float: beyond one, the row keeps only the DOUBLE.
        const double asDouble = std::strtod(values[i].c_str(), nullptr);
        const bool isFloat = (std::string::npos != values[i].find('+')) ||
                             std::isfinite(static_cast<float>(asDouble));
        rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(i) + ", " +
                values[i] + ", " + (isFloat ? values[i] : "NULL") + ")";
    }
    MustRun("INSERT INTO approx VALUES " + rows);
    ASSERT_EQ(SQL_SUCCESS, Run("SELECT f, r, f, r, r FROM approx ORDER BY k"));
    int checked = 0;
    while (SQL_SUCCESS == ODBC(SQLFetch)(m_stmt))
    {
        double number = 0;
        float single = 0;
        char text[64] = {};
        unsigned char wide[256] = {};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(m_stmt, 1, SQL_C_DOUBLE, &number, 0, &indicator));
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetData)(m_stmt, 3, SQL_C_CHAR, text, sizeof(text), &indicator));
        EXPECT_EQ(static_cast<SQLLEN>(std::strlen(text)), indicator);
        EXPECT_LE(indicator, 24);
        const double back = std::strtod(text, nullptr);
        EXPECT_EQ(0, std::memcmp(&back, &number, sizeof(back))) << text;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(m_stmt, 2, SQL_C_FLOAT, &single, 0, &indicator));
        if (SQL_NULL_DATA != indicator)
        {
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLGetData)(m_stmt, 4, SQL_C_CHAR, text, sizeof(text), &indicator));
            const float singleBack = std::strtof(text, nullptr);
            EXPECT_EQ(0, std::memcmp(&singleBack, &single, sizeof(single))) << text;
            // Wide text: the same characters, one code unit each.
            SQLLEN wideIndicator = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(m_stmt, 5, SQL_C_WCHAR, wide, sizeof(wide),
                                                    &wideIndicator));
            const size_t length = std::strlen(text);
            ASSERT_EQ(0, wideIndicator % static_cast<SQLLEN>(length));
            const size_t unit = static_cast<size_t>(wideIndicator) / length;
            std::string narrowed;
            for (size_t i = 0; i < length; ++i)
                narrowed.push_back(static_cast<char>(wide[i * unit]));
            EXPECT_EQ(std::string(text), narrowed);
        }
        ++checked;
    }
    EXPECT_EQ(static_cast<int>(values.size()), checked);
}

}
}
