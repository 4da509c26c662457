// Input values from the application's bound arrays into the parameter sources: the length and
// indicator conventions, row-wise and column-wise binding with a bind offset, target sizing.
#include "DataProcessing/ParamValueConverter.h"

#include "DescriptorTestSupport.h"
#include "RecordingWarningListener.h"

#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstring>
#include <memory>
#include <string>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::AppDescriptorRecord;
using Quarn::ODBC::ExecuteParamSource;
using Quarn::ODBC::ParamValueConverter;

SQLPOINTER AsPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

// What one value became: "value:<bytes>", "NULL", "DEFAULT", "AT-EXEC" or
// "error:<key>@<row>,<column>".
using Outcome = std::string;

class ParamValueConverterTest : public DescriptorFixture {
protected:
  ParamValueConverterTest()
      : m_ipd(nullptr, &m_messages, nullptr, &m_owner),
        m_apd(nullptr, &m_messages, nullptr, false, m_lock, nullptr, m_connection),
        m_converter(&m_listener, *m_connection.GetSqlConverterFactory(),
                    *m_connection.GetTypeConversionInfo()) {}

  // IPD record in_param with the SQL type and column size.
  void Describe(SQLSMALLINT in_param, SQLSMALLINT in_sqlType, std::int64_t in_columnSize) {
    m_ipd.FindOrCreateRecord(in_param);
    ASSERT_EQ(SQL_SUCCESS,
              m_ipd.SQLSetDescFieldW(in_param, SQL_DESC_CONCISE_TYPE, AsPointer(in_sqlType), 0));
    if (0 <= in_columnSize) {
      ASSERT_EQ(SQL_SUCCESS,
                m_ipd.SQLSetDescFieldW(in_param, SQL_DESC_LENGTH, AsPointer(in_columnSize), 0));
    }
  }

  // Converts the value the APD record points at on application row in_row.
  Outcome Convert(SQLSMALLINT in_param, std::uint64_t in_bindType, std::int64_t in_bindOffset,
                  std::uint64_t in_row) {
    AppDescriptorRecord& record = m_apd.FindOrCreateRecord(in_param);
    record.SetOffset(in_bindType, in_bindOffset, in_row);
    ExecuteParamSource source(&m_ipd.FindOrCreateRecord(in_param), true, false);
    try {
      if (!m_converter.ConvertInputParamValue(record.GetCurrentOctetLength(),
                                              record.GetCurrentIndicator(), record.GetSqlCData(),
                                              static_cast<std::int64_t>(in_row), in_param,
                                              source))
        return "AT-EXEC";
    } catch (const Quarn::Support::ErrorException& e) {
      return "error:" + e.GetMessageKeyOrText().GetAsUTF8() + "@" +
             std::to_string(e.GetRowNumber()) + "," + std::to_string(e.GetColumnNumber());
    }
    if (source.IsInputDefaultValue())
      return "DEFAULT";
    Quarn::Support::SqlData& data = *source.GetSqlData();
    if (data.IsNull())
      return "NULL";
    return "value:" + std::string(reinterpret_cast<const char*>(data.GetBuffer()),
                                  data.GetLength());
  }

  Quarn::Support::CriticalSection m_lock;
  Quarn::ODBC::ImplParamDescriptor m_ipd;
  Quarn::ODBC::ImplicitAppDescriptor m_apd;
  QuarnTest::RecordingWarningListener m_listener;
  ParamValueConverter m_converter;
};

std::string IntBytes(SQLINTEGER in_value) {
  return "value:" + std::string(reinterpret_cast<const char*>(&in_value), sizeof(in_value));
}

// One application row's length or indicator for both parameters, and what each becomes.
struct InputCase {
  const char* m_name;
  SQLINTEGER m_number;
  SQLLEN m_numberInd;
  const char* m_text;  // null: a null buffer for the text
  SQLLEN m_textLen;
  Outcome m_numberOutcome;
  Outcome m_textOutcome;
};

// Row numbers (1-based) are the cases' positions.
const InputCase INPUT_CASES[] = {
    {"plain values", 7, 0, "abc", 3, IntBytes(7), "value:abc"},
    {"NTS text", 8, 4, "hello", SQL_NTS, IntBytes(8), "value:hello"},
    {"NULL", 9, SQL_NULL_DATA, "xyz", SQL_NULL_DATA, "NULL", "NULL"},
    {"default", 10, SQL_DEFAULT_PARAM, "xyz", SQL_DEFAULT_PARAM, "DEFAULT", "DEFAULT"},
    {"at execution", 11, SQL_DATA_AT_EXEC, "xyz", SQL_LEN_DATA_AT_EXEC(5), "AT-EXEC", "AT-EXEC"},
    // A fixed-size C type ignores the length; text refuses a negative one.
    {"negative length", 12, -7, "xyz", -7, IntBytes(12), "error:InvalidStrOrBuffLen@6,2"},
    {"empty text", 14, 0, "", 0, IntBytes(14), "value:"},
};
constexpr std::size_t ROWS = sizeof(INPUT_CASES) / sizeof(INPUT_CASES[0]);

TEST_F(ParamValueConverterTest, ReadsEachRowOfRowWiseArraysThroughTheBindOffset) {
  Describe(1, SQL_INTEGER, -1);
  Describe(2, SQL_VARCHAR, 10);
  struct Row {
    SQLINTEGER m_number;
    SQLLEN m_numberInd;
    char m_text[16];
    SQLLEN m_textLen;
  };
  // Two spare rows in front: the bind offset skips them.
  Row rows[ROWS + 2];
  std::memset(rows, 0x5A, sizeof(rows));
  for (std::size_t i = 0; i < ROWS; ++i) {
    Row& row = rows[i + 2];
    row.m_number = INPUT_CASES[i].m_number;
    row.m_numberInd = INPUT_CASES[i].m_numberInd;
    std::strcpy(row.m_text, INPUT_CASES[i].m_text);
    row.m_textLen = INPUT_CASES[i].m_textLen;
  }
  m_apd.SqlBindCol(1, SQL_C_SLONG, 0, &rows[0].m_number, &rows[0].m_numberInd,
                   &rows[0].m_numberInd);
  m_apd.SqlBindCol(2, SQL_C_CHAR, sizeof(Row::m_text), rows[0].m_text, &rows[0].m_textLen,
                   &rows[0].m_textLen);
  const std::int64_t offset = 2 * sizeof(Row);
  for (std::size_t i = 0; i < ROWS; ++i) {
    SCOPED_TRACE(INPUT_CASES[i].m_name);
    EXPECT_EQ(INPUT_CASES[i].m_numberOutcome, Convert(1, sizeof(Row), offset, i + 1));
    EXPECT_EQ(INPUT_CASES[i].m_textOutcome, Convert(2, sizeof(Row), offset, i + 1));
  }
}

TEST_F(ParamValueConverterTest, ReadsEachRowOfColumnWiseArraysThroughTheBindOffset) {
  Describe(1, SQL_INTEGER, -1);
  Describe(2, SQL_VARCHAR, 10);
  // The bind offset is a byte count shared by every array: 16 bytes skip one text, four
  // numbers and two lengths, so each array has that many spare elements in front.
  constexpr std::size_t TEXT = 16;
  struct Columns {
    char m_texts[ROWS + 1][TEXT];
    SQLINTEGER m_numbers[ROWS + 4];
    SQLLEN m_numberInds[ROWS + 2];
    SQLLEN m_textLens[ROWS + 2];
  };
  Columns columns;
  std::memset(&columns, 0x5A, sizeof(columns));
  const std::int64_t offset = TEXT;
  for (std::size_t i = 0; i < ROWS; ++i) {
    std::strcpy(columns.m_texts[i + 1], INPUT_CASES[i].m_text);
    columns.m_numbers[i + 4] = INPUT_CASES[i].m_number;
    columns.m_numberInds[i + 2] = INPUT_CASES[i].m_numberInd;
    columns.m_textLens[i + 2] = INPUT_CASES[i].m_textLen;
  }
  m_apd.SqlBindCol(1, SQL_C_SLONG, 0, columns.m_numbers, columns.m_numberInds,
                   columns.m_numberInds);
  m_apd.SqlBindCol(2, SQL_C_CHAR, TEXT, columns.m_texts, columns.m_textLens,
                   columns.m_textLens);
  for (std::size_t i = 0; i < ROWS; ++i) {
    SCOPED_TRACE(INPUT_CASES[i].m_name);
    EXPECT_EQ(INPUT_CASES[i].m_numberOutcome, Convert(1, SQL_BIND_BY_COLUMN, offset, i + 1));
    EXPECT_EQ(INPUT_CASES[i].m_textOutcome, Convert(2, SQL_BIND_BY_COLUMN, offset, i + 1));
  }
}

TEST_F(ParamValueConverterTest, SettlesNullBuffersAndUnmeasurableLengths) {
  Describe(1, SQL_VARCHAR, 10);
  Describe(2, SQL_INTEGER, -1);
  SQLLEN length = 0;
  // A null buffer with an indicator of 0 is NULL (an empty SQLPutData piece).
  m_apd.SqlBindCol(1, SQL_C_CHAR, 16, nullptr, &length, &length);
  EXPECT_EQ("NULL", Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
  // Without an indicator a null buffer has no value to give.
  m_apd.SqlBindCol(1, SQL_C_CHAR, 16, nullptr, nullptr, nullptr);
  EXPECT_EQ("error:InvalidNullPointerInputParamConv@1,1", Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
  // SQL_NTS is no length for a number.
  SQLINTEGER number = 5;
  length = SQL_NTS;
  m_apd.SqlBindCol(2, SQL_C_SLONG, 0, &number, &length, &length);
  EXPECT_EQ(IntBytes(5), Convert(2, SQL_BIND_BY_COLUMN, 0, 1));
  // SQL_NULL_DATA wins over a data-at-execution length.
  SQLLEN octets = SQL_DATA_AT_EXEC, indicator = SQL_NULL_DATA;
  char text[4] = "abc";
  m_apd.SqlBindCol(1, SQL_C_CHAR, 4, text, &octets, &indicator);
  EXPECT_EQ("NULL", Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
}

TEST_F(ParamValueConverterTest, SizesBinaryTargetsFromHexadecimalText) {
  Describe(1, SQL_VARBINARY, 0);
  char hex[] = "0aFF";
  SQLLEN length = SQL_NTS;
  m_apd.SqlBindCol(1, SQL_C_CHAR, sizeof(hex), hex, &length, &length);
  EXPECT_EQ(std::string("value:") + '\x0a' + '\xff', Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
}

TEST_F(ParamValueConverterTest, TakesAFreshConverterAfterResetWhenTheBindingChangesType) {
  Describe(1, SQL_VARCHAR, 20);
  SQLINTEGER number = -42;
  SQLLEN length = 0;
  m_apd.SqlBindCol(1, SQL_C_SLONG, 0, &number, &length, &length);
  EXPECT_EQ("value:-42", Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
  m_converter.Reset();
  char text[] = "word";
  length = SQL_NTS;
  m_apd.SqlBindCol(1, SQL_C_CHAR, sizeof(text), text, &length, &length);
  EXPECT_EQ("value:word", Convert(1, SQL_BIND_BY_COLUMN, 0, 1));
}

}
}
