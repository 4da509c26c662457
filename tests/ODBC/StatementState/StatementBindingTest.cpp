// Binding and column description: what SQLBindCol and SQLBindParameter write into the ARD, APD
// and IPD (read back from the descriptors), and what SQLDescribeCol, SQLColAttribute and
// SQLDescribeParam read, with name buffers of exact and one-short sizes in both SQLWCHAR widths.
#include "StatementStateTestSupport.h"

#include "DSI/DSIConnPropertyKey.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Support/EncodingType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Quarn;
using namespace Quarn::ODBCTest;

namespace {

// The fixture registers its canned results under these exact texts, so tests prepare the constants
// rather than retyping the SQL.
const char* const DESCRIBED_QUERY = "SELECT id, customer_name, amount, ratio FROM orders";
const char* const PARAMETER_QUERY = "UPDATE orders SET amount = ? WHERE id = ?";
const char* const REFUSED_PARAMETER_QUERY = "DELETE FROM orders WHERE id = ? OR id = ?";

// Adds the queries of these tests to the shared g_knobs table when the fixture is constructed,
// before the test body prepares one. The two helpers read back single fields, one through the ODBC
// call and one from the descriptor object.
class BindingFixture : public StatementFixture {
public:
    explicit BindingFixture(const std::string& in_settings = "") : StatementFixture(in_settings)
    {
        // Four columns and no rows: the tests that use this query look only at how its columns are
        // described.
        TestQuery described;
        described.m_results = {TestResult::Rows({{"id", SQL_INTEGER},
                                                 {"customer_name", SQL_VARCHAR},
                                                 {"amount", SQL_DECIMAL},
                                                 {"ratio", SQL_DOUBLE}},
                                                {})};
        g_knobs.m_queries[DESCRIBED_QUERY] = described;
        TestQuery parameters;
        parameters.m_params = 2;
        parameters.m_results = {TestResult::RowCount(1)};
        g_knobs.m_queries[PARAMETER_QUERY] = parameters;
        // The same object is changed and stored again, so the refused query keeps the two
        // parameters and the row count and differs only in this key.
        parameters.m_refuseParametersKey = "ParametersRefused";
        g_knobs.m_queries[REFUSED_PARAMETER_QUERY] = parameters;
    }

    // Reads a numeric column attribute. The value starts at -99, so a call that reports success
    // without writing anything does not look like a real answer. Column 0 is passed for
    // SQL_DESC_COUNT, which belongs to the whole result and not to one column.
    SQLLEN ColAttribute(SQLUSMALLINT in_column, SQLUSMALLINT in_field)
    {
        SQLLEN value = -99;
        EXPECT_EQ(SQL_SUCCESS, m_statement->SQLColAttributeW(in_column, in_field, nullptr, 0,
                                                            nullptr, &value))
            << in_field << " " << FirstMessage();
        return value;
    }

    // Reads one field straight from the descriptor object. GetField writes through an untyped
    // pointer, so T has to be the type ODBC gives the field, such as SQLSMALLINT for a type code
    // or SQLLEN for an octet length. A field that is not written comes back as zero or null.
    template <typename T>
    T Field(ODBC::Descriptor& in_descriptor, SQLSMALLINT in_record, SQLSMALLINT in_field)
    {
        T value{};
        in_descriptor.GetField(nullptr, in_record, in_field, &value, 0, nullptr, false);
        return value;
    }
};

using StatementBindingTest = BindingFixture;

TEST_F(StatementBindingTest, BindColWritesTheArdRecordAndUnbindsWithANullTarget)
{
    SQLINTEGER target = 0;
    SQLLEN indicator = 0;
    // Column 2 is bound while column 1 is not, which makes the record count below worth checking.
    ASSERT_EQ(SQL_SUCCESS,
              m_statement->SQLBindCol(2, SQL_C_SLONG, &target, sizeof(target), &indicator));
    ODBC::AppDescriptor& ard = *m_statement->GetARD();
    EXPECT_EQ(SQL_C_SLONG, (Field<SQLSMALLINT>(ard, 2, SQL_DESC_CONCISE_TYPE)));
    EXPECT_EQ(static_cast<SQLLEN>(sizeof(target)), (Field<SQLLEN>(ard, 2, SQL_DESC_OCTET_LENGTH)));
    EXPECT_EQ(&target, (Field<SQLPOINTER>(ard, 2, SQL_DESC_DATA_PTR)));
    // SQLBindCol has a single argument for both purposes, so the indicator pointer and the octet
    // length pointer must end up the same.
    EXPECT_EQ(&indicator, (Field<SQLPOINTER>(ard, 2, SQL_DESC_INDICATOR_PTR)));
    EXPECT_EQ(&indicator, (Field<SQLPOINTER>(ard, 2, SQL_DESC_OCTET_LENGTH_PTR)));
    // The count is the highest bound record number and not the number of bindings, so binding
    // column 2 alone gives 2. Unbinding it below gives 0, because no lower record is bound.
    EXPECT_EQ(2, ard.GetCount());

    // A null target unbinds whatever the C type, even one the connection does not support.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, 12345, nullptr, 0, nullptr));
    EXPECT_EQ(0, ard.GetCount());
}

TEST_F(StatementBindingTest, BindColRefusals)
{
    SQLINTEGER target = 0;
    SQLLEN indicator = 0;
    // This valid binding comes first so that the checks at the end can tell whether a refused call
    // changed it.
    ASSERT_EQ(SQL_SUCCESS,
              m_statement->SQLBindCol(1, SQL_C_SLONG, &target, sizeof(target), &indicator));
    const struct {
        SQLUSMALLINT m_column;
        SQLSMALLINT m_cType;
        SQLPOINTER m_target;
        SQLLEN m_length;
        const char* m_state;
    } cases[] = {
        // No bookmarks, whether binding or unbinding.
        {0, SQL_C_SLONG, &target, 4, "HYC00"},
        {0, SQL_C_SLONG, nullptr, 0, "HYC00"},
        {1, 12345, &target, 4, "HYC00"},
        // A negative length would be taken as its magnitude by the converters.
        {1, SQL_C_CHAR, &target, -4, "HY090"},
    };
    // The indicator is valid in each case, so a refusal comes from the column, the C type or the
    // length.
    for (const auto& c : cases)
    {
        EXPECT_EQ(SQL_ERROR,
                  m_statement->SQLBindCol(c.m_column, c.m_cType, c.m_target, c.m_length,
                                          &indicator));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, StatementStates()) << c.m_column;
    }
    // Refused before anything changed: column 1 is still bound as it was.
    ODBC::AppDescriptor& ard = *m_statement->GetARD();
    EXPECT_EQ(SQL_C_SLONG, (Field<SQLSMALLINT>(ard, 1, SQL_DESC_CONCISE_TYPE)));
    // 4 is the size of the integer given in the first binding; the refused call with -4 on the
    // same column must not have replaced it.
    EXPECT_EQ(SQLLEN{4}, (Field<SQLLEN>(ard, 1, SQL_DESC_OCTET_LENGTH)));
}

// The SQL type decides where the column size and digits go. For VARCHAR the size 40 becomes the
// length. For DECIMAL the size 12 is the precision and the digits 3 the scale. For timestamps and
// intervals with seconds the digits are the precision, so the timestamp's 23 and 3 give a
// precision of 3.
TEST_F(StatementBindingTest, BindParameterWritesTheIpdFieldsItsTypeHas)
{
    SQLCHAR buffer[16] = {};
    SQLLEN indicator = 0;
    const struct {
        SQLSMALLINT m_sqlType;
        SQLULEN m_columnSize;
        SQLSMALLINT m_digits;
        // Expected IPD fields; -1: not written (the record keeps its default).
        SQLULEN m_length;
        SQLSMALLINT m_precision;
        SQLSMALLINT m_scale;
    } cases[] = {
        {SQL_VARCHAR, 40, 0, 40, -1, -1},
        {SQL_DECIMAL, 12, 3, static_cast<SQLULEN>(-1), 12, 3},
        {SQL_TYPE_TIMESTAMP, 23, 3, static_cast<SQLULEN>(-1), 3, -1},
        {SQL_INTERVAL_DAY_TO_SECOND, 20, 4, static_cast<SQLULEN>(-1), 4, -1},
    };
    ODBC::ImplParamDescriptor& ipd = *m_statement->GetIPD();
    ODBC::AppDescriptor& apd = *m_statement->GetAPD();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_sqlType);
        // Clears the binding of the round before, so the fields read below come from this round's
        // call and not from an earlier type.
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_RESET_PARAMS));
        ASSERT_EQ(SQL_SUCCESS,
                  m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, c.m_sqlType,
                                                c.m_columnSize, c.m_digits, buffer,
                                                sizeof(buffer), &indicator))
            << FirstMessage();
        EXPECT_EQ(c.m_sqlType, (Field<SQLSMALLINT>(ipd, 1, SQL_DESC_CONCISE_TYPE)));
        EXPECT_EQ(SQL_PARAM_INPUT, (Field<SQLSMALLINT>(ipd, 1, SQL_DESC_PARAMETER_TYPE)));
        // Cast to the unsigned type, -1 is the largest value there is, which no case uses as a
        // real length.
        if (static_cast<SQLULEN>(-1) != c.m_length)
        {
            EXPECT_EQ(c.m_length, (Field<SQLULEN>(ipd, 1, SQL_DESC_LENGTH)));
        }
        if (-1 != c.m_precision)
        {
            EXPECT_EQ(c.m_precision, (Field<SQLSMALLINT>(ipd, 1, SQL_DESC_PRECISION)));
        }
        if (-1 != c.m_scale)
        {
            EXPECT_EQ(c.m_scale, (Field<SQLSMALLINT>(ipd, 1, SQL_DESC_SCALE)));
        }

        // The application side is the same in every round, because the C type, buffer and
        // indicator do not depend on the SQL type.
        EXPECT_EQ(SQL_C_CHAR, (Field<SQLSMALLINT>(apd, 1, SQL_DESC_CONCISE_TYPE)));
        EXPECT_EQ(static_cast<SQLLEN>(sizeof(buffer)),
                  (Field<SQLLEN>(apd, 1, SQL_DESC_OCTET_LENGTH)));
        EXPECT_EQ(static_cast<SQLPOINTER>(buffer), (Field<SQLPOINTER>(apd, 1, SQL_DESC_DATA_PTR)));
        EXPECT_EQ(&indicator, (Field<SQLPOINTER>(apd, 1, SQL_DESC_INDICATOR_PTR)));
        EXPECT_EQ(&indicator, (Field<SQLPOINTER>(apd, 1, SQL_DESC_OCTET_LENGTH_PTR)));
    }
}

TEST_F(StatementBindingTest, BindParameterOutputWithoutBuffer)
{
    // A null output buffer is refused only when a length says there is one.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_OUTPUT, SQL_C_CHAR,
                                                         SQL_VARCHAR, 10, 0, nullptr, 0,
                                                         nullptr));
    // The length 10 claims a buffer that the null pointer does not provide, hence HY009. Parameter
    // 1 stays bound from the call before, so a count of 1 afterwards shows that no record was made
    // for parameter 2.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLBindParameter(2, SQL_PARAM_OUTPUT, SQL_C_CHAR,
                                                       SQL_VARCHAR, 10, 0, nullptr, 10,
                                                       nullptr));
    EXPECT_EQ(std::vector<std::string>{"HY009"}, StatementStates());
    // The refused binding created no records.
    EXPECT_EQ(1, m_statement->GetAPD()->GetCount());
}

TEST_F(StatementBindingTest, DescribeParamReadsWhatTheIpdHolds)
{
    DescribeParametersFromBindings();
    ASSERT_EQ(SQL_SUCCESS, Prepare(PARAMETER_QUERY)) << FirstMessage();
    SQLCHAR buffer[32] = {};
    // Both parameters may share one buffer, since nothing is executed here and its contents are
    // not read by the test.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                         SQL_TYPE_TIMESTAMP, 23, 3, buffer,
                                                         sizeof(buffer), nullptr));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                         SQL_VARCHAR, 30, 5, buffer,
                                                         sizeof(buffer), nullptr));
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLDescribeParam(1, &type, &size, &digits, &nullable))
        << FirstMessage();
    EXPECT_EQ(SQL_TYPE_TIMESTAMP, type);
    // The 3 is the digits argument of the binding, which for a timestamp is the number of
    // fractional digits of the seconds.
    EXPECT_EQ(3, digits);
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLDescribeParam(2, &type, &size, &digits, &nullable));
    EXPECT_EQ(SQL_VARCHAR, type);
    EXPECT_EQ(SQLULEN{30}, size);
    // The 5 given at binding is not reported, because a character type has no decimal digits. The
    // variable still held 3 from parameter 1, so 0 also shows that the call wrote it.
    EXPECT_EQ(0, digits);
}

TEST_F(StatementBindingTest, DescribeParamOfACountedMarkerFailsAsExecuteWhenNoneAreTaken)
{
    // The executor's own refusal, read as the application reads it.
    const auto diagnostic = [this] {
        SQLINTEGER native = 0;
        m_statement->GetDiagManager().SQLGetDiagRecW(1, nullptr, &native, nullptr, 0, nullptr);
        return FirstMessage() + " native " + std::to_string(native);
    };
    // As a driver that takes no parameters runs: the application's bindings, not the markers,
    // decide how many values are sent, so unbound markers reach the executor.
    SetConnectionProperty(DSI::DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT,
                          Support::AttributeData::MakeNewUInt32AttributeData(1));
    ASSERT_EQ(SQL_SUCCESS, Prepare(REFUSED_PARAMETER_QUERY)) << FirstMessage();
    ASSERT_EQ(SQL_ERROR, m_statement->SQLExecute());
    // Kept as text now, because the next call on the statement replaces its diagnostics.
    const std::string refusal = diagnostic();
    // A find result of 0 means that the text begins with this state; if it were missing, the
    // result would be npos.
    EXPECT_EQ(0u, refusal.find("HYC00 ")) << refusal;

    SQLSMALLINT type = -1, digits = -1, nullable = -1;
    SQLULEN size = 0;
    // The query has markers 1 and 2, so describing them has to fail with the refusal that
    // executing gave. 3 lies past the last marker and 0 before the first, so these are refused for
    // their number with 07009 whether or not the driver takes parameters.
    const struct {
        SQLUSMALLINT m_parameter;
        const char* m_state;
    } cases[] = {{1, "HYC00"}, {2, "HYC00"}, {3, "07009"}, {0, "07009"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_parameter);
        EXPECT_EQ(SQL_ERROR,
                  m_statement->SQLDescribeParam(c.m_parameter, &type, &size, &digits, &nullable));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, StatementStates());
        if (std::string("HYC00") == c.m_state)
        {
            // Compares state, message and native code together, so a refusal with the right state
            // but another text would fail.
            EXPECT_EQ(refusal, diagnostic());
        }
    }
    // Nothing was written, and the prepared statement is still there.
    EXPECT_EQ(-1, type);
    EXPECT_EQ(2, State());
}

TEST_F(StatementBindingTest, ColAttributeAnswersFromTheIrd)
{
    ASSERT_EQ(SQL_SUCCESS, Prepare(DESCRIBED_QUERY)) << FirstMessage();
    // Record 0 is valid here because the count describes the whole result.
    EXPECT_EQ(4, ColAttribute(0, SQL_DESC_COUNT));
    EXPECT_EQ(SQL_DECIMAL, ColAttribute(3, SQL_DESC_CONCISE_TYPE));
    // The octet length of an exact numeric column is its display size; the length of an
    // approximate numeric column its precision.
    EXPECT_EQ(ColAttribute(3, SQL_DESC_DISPLAY_SIZE), ColAttribute(3, SQL_DESC_OCTET_LENGTH));
    EXPECT_EQ(ColAttribute(4, SQL_DESC_PRECISION), ColAttribute(4, SQL_DESC_LENGTH));
    EXPECT_EQ(SQL_NULLABLE, ColAttribute(2, SQL_DESC_NULLABLE));

    // A numeric field reports a length of 8 when asked for one.
    SQLSMALLINT length = 0;
    SQLLEN value = 0;
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLColAttributeW(1, SQL_DESC_CONCISE_TYPE, nullptr, 0,
                                                        &length, &value));
    EXPECT_EQ(8, length);

    // The HY091 rows ask for descriptor fields that SQLColAttribute does not offer, on a column
    // that exists. The last row turns this round: the field is fine, but the query has four
    // columns and 5 is asked for.
    const struct {
        SQLUSMALLINT m_column;
        SQLUSMALLINT m_field;
        const char* m_state;
    } refusals[] = {
        {1, SQL_DESC_ARRAY_STATUS_PTR, "HY091"},   {1, SQL_DESC_ROWS_PROCESSED_PTR, "HY091"},
        {1, SQL_DESC_DATETIME_INTERVAL_CODE, "HY091"}, {1, SQL_DESC_ALLOC_TYPE, "HY091"},
        {1, SQL_DESC_DATA_PTR, "HY091"},            {5, SQL_DESC_CONCISE_TYPE, "07009"},
    };
    for (const auto& r : refusals)
    {
        EXPECT_EQ(SQL_ERROR, m_statement->SQLColAttributeW(r.m_column, r.m_field, nullptr, 0,
                                                          nullptr, &value));
        EXPECT_EQ(std::vector<std::string>{r.m_state}, StatementStates()) << r.m_field;
    }
}

// A statement without a result set still answers the count, with 0, but has no column to describe.
// That is reported as 07005, not as the 07009 used for a wrong column number in an existing
// result.
TEST_F(StatementBindingTest, ColAttributeCountWithoutColumns)
{
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(UPDATE_QUERY)) << FirstMessage();
    EXPECT_EQ(0, ColAttribute(0, SQL_DESC_COUNT));
    SQLLEN value = 0;
    EXPECT_EQ(SQL_ERROR, m_statement->SQLColAttributeW(1, SQL_DESC_NAME, nullptr, 0, nullptr,
                                                      &value));
    EXPECT_EQ(std::vector<std::string>{"07005"}, StatementStates());
}

// Column and cursor name buffers of either SQLWCHAR width, allocated to their exact size so that the address
// sanitizer sees any write past them.
class DescribeColWidthTest : public BindingFixture,
                             public ::testing::WithParamInterface<Support::EncodingType> {
public:
    // Turns the test parameter into the connection setting for the width under test. Unit and Text
    // read the same parameter, so the driver and the checks agree on the size of a unit.
    DescribeColWidthTest()
        : BindingFixture(Support::ENC_UTF32_LE == GetParam() ? "DriverManagerEncoding=UTF-32"
                                                              : "DriverManagerEncoding=UTF-16")
    {
    }

    // Bytes in one SQLWCHAR unit. The driver is told buffer sizes in characters while the
    // allocations are in bytes, so the factor belongs in the allocation and not in the length
    // argument.
    std::size_t Unit() const { return (Support::ENC_UTF32_LE == GetParam()) ? 4 : 2; }

    // Decodes the units of in_buffer up to its terminator.
    std::string Text(const unsigned char* in_buffer, std::size_t in_units) const
    {
        std::string text;
        for (std::size_t i = 0; i < in_units; ++i)
        {
            std::uint32_t unit = 0;
            // Copies two or four bytes into the low end of a zeroed 32-bit value, which gives the
            // unit's number on a little-endian machine: the bytes 0x63 0x00 become 0x63, the
            // letter c. Copying also avoids reading a byte buffer through a wider pointer.
            std::memcpy(&unit, in_buffer + i * Unit(), Unit());
            if (0 == unit)
                break;
            // The names used here are ASCII, so one unit is one character and the cast loses
            // nothing.
            text += static_cast<char>(unit);
        }
        return text;
    }
};

TEST_P(DescribeColWidthTest, NameBuffersExactAndOneShort)
{
    ASSERT_EQ(SQL_SUCCESS, Prepare(DESCRIBED_QUERY)) << FirstMessage();
    const std::string name = "customer_name";
    // The name has 13 characters. 14 units hold it with its terminator, 13 leave room for
    // "customer_nam" and the terminator, and 1 holds the terminator alone.
    const struct {
        std::size_t m_characters;
        SQLRETURN m_rc;
        std::string m_written;
    } cases[] = {
        {name.size() + 1, SQL_SUCCESS, name},
        {name.size(), SQL_SUCCESS_WITH_INFO, name.substr(0, name.size() - 1)},
        {1, SQL_SUCCESS_WITH_INFO, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_characters);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[c.m_characters * Unit()]);
        // The filler is not zero, so a terminator the driver failed to write cannot be supplied by
        // chance: Text would read on and return extra characters.
        std::memset(buffer.get(), 0x7F, c.m_characters * Unit());
        SQLSMALLINT length = -1, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        EXPECT_EQ(c.m_rc,
                  m_statement->SQLDescribeColW(2, reinterpret_cast<SQLWCHAR*>(buffer.get()),
                                               static_cast<SQLSMALLINT>(c.m_characters),
                                               &length, &type, &size, &digits, &nullable))
            << FirstMessage();
        // The length is that of the full name, 13, even when the text was cut, so an application
        // can use it to size a second call.
        EXPECT_EQ(static_cast<SQLSMALLINT>(name.size()), length);
        EXPECT_EQ(c.m_written, Text(buffer.get(), c.m_characters));
        EXPECT_EQ(SQL_VARCHAR, type);
        EXPECT_EQ(SQLULEN{255}, size);
        EXPECT_EQ(SQL_NULLABLE, nullable);
        if (SQL_SUCCESS_WITH_INFO == c.m_rc)
        {
            EXPECT_EQ(std::vector<std::string>{"01004"}, StatementStates());
        }
    }
    // The length alone, and a column the IRD lacks.
    SQLSMALLINT length = -1;
    // With no buffer there is nothing to cut, so asking for the length alone gives SQL_SUCCESS and
    // not a truncation warning.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLDescribeColW(2, nullptr, 0, &length, nullptr, nullptr,
                                                        nullptr, nullptr));
    EXPECT_EQ(static_cast<SQLSMALLINT>(name.size()), length);
    // The query has four columns, so 5 is the first number past the end.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLDescribeColW(5, nullptr, 0, &length, nullptr, nullptr,
                                                      nullptr, nullptr));
    EXPECT_EQ(std::vector<std::string>{"07009"}, StatementStates());
}

// Sets a cursor name and reads it back in the same width, so both directions of the conversion are
// covered.
TEST_P(DescribeColWidthTest, CursorNameBuffersExactAndOneShort)
{
    const std::string name = "orders_cursor";
    // The bytes are passed through a cast to SQLWCHAR, so they have to be in the encoding this
    // connection was set up for.
    std::vector<unsigned char> text = AppText(name);
    ASSERT_EQ(SQL_SUCCESS,
              m_statement->SQLSetCursorNameW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))
        << FirstMessage();
    // This name also has 13 characters, so 14 units return it whole, while 13 return
    // "orders_curso" with SQL_SUCCESS_WITH_INFO.
    const struct {
        std::size_t m_characters;
        SQLRETURN m_rc;
        std::string m_written;
    } cases[] = {
        {name.size() + 1, SQL_SUCCESS, name},
        {name.size(), SQL_SUCCESS_WITH_INFO, name.substr(0, name.size() - 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_characters);
        // Allocated at exactly the size the driver is told, since a roomier buffer would hide a
        // write one unit too far.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[c.m_characters * Unit()]);
        SQLSMALLINT length = -1;
        EXPECT_EQ(c.m_rc, m_statement->SQLGetCursorNameW(
                              reinterpret_cast<SQLWCHAR*>(buffer.get()),
                              static_cast<SQLSMALLINT>(c.m_characters), &length))
            << FirstMessage();
        // As with column names, the full length is reported whether or not the text was cut.
        EXPECT_EQ(static_cast<SQLSMALLINT>(name.size()), length);
        EXPECT_EQ(c.m_written, Text(buffer.get(), c.m_characters));
    }
}

// Tests written with TEST_P run only through an instantiation; this one runs both of them once for
// each width.
INSTANTIATE_TEST_SUITE_P(Widths, DescribeColWidthTest,
                         ::testing::Values(Support::ENC_UTF16_LE, Support::ENC_UTF32_LE));

}
