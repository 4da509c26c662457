// Output values outside a result: the converters of output parameters, whose value exists
// whole and is delivered once per parameter set, and the choice between the fixed-width and the
// multipart converter.
#include "CursorTestSupport.h"

#include "DataProcessing/OutputDataConverter.h"
#include "DataProcessing/OutputDataMultipartStrategy.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace CursorTest {
namespace {

using Quarn::ODBC::OutputDataConverter;
using Quarn::ODBC::OutputDataFixedWidthConverter;
using Quarn::ODBC::OutputDataMultipartConverter;

// Builds both ends of a conversion by hand, a source SqlData and a target SqlCData over a caller's
// buffer, so that a test can drive a converter without opening or fetching a result.
class OutputConverterTest : public CursorFixture {
public:
  // A parameter's value of the SQL type holding in_bytes, or NULL.
  AutoPtr<Quarn::Support::SqlData> Value(SQLSMALLINT in_sqlType, const Cell& in_bytes) {
    // The value is created from this metadata's raw pointer, so the owner stays in m_metadata
    // instead of dying when Value returns.
    m_metadata.push_back(m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
        in_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED));
    AutoPtr<Quarn::Support::SqlData> value =
        m_connection.GetSqlDataFactory()->CreateNewSqlData(m_metadata.back().Get());
    // An empty optional means NULL; an empty string is a value of length 0.
    value->SetNull(!in_bytes);
    if (in_bytes) {
      // A variable-length value gets its length before its buffer is asked for. A fixed type gets
      // none, so the caller must pass exactly its width, such as 4 bytes for SQL_INTEGER.
      if (!ScriptedResult::IsFixed(in_sqlType))
        value->SetLength(static_cast<std::uint32_t>(in_bytes->size()));
      std::memcpy(value->GetBuffer(), in_bytes->data(), in_bytes->size());
    }
    return value;
  }

  // An application buffer of the C type.
  AutoPtr<Quarn::Support::SqlCData> Target(SQLSMALLINT in_cType, void* in_buffer,
                                           std::uint64_t in_size) {
    AutoPtr<Quarn::Support::SqlCData> target(
        new Quarn::Support::SqlCData(*m_connection.GetSqlCTypeMetadataFactory(), in_cType));
    // The buffer stays the caller's and must outlive the target. in_size may be less than the real
    // array, which leaves room for guard bytes behind it.
    target->SetData(static_cast<unsigned char*>(in_buffer));
    target->GetMetadata()->SetOctetLength(in_size);
    return target;
  }

  // Lives as long as the fixture, and so longer than the values, which are locals of the test
  // bodies.
  std::vector<AutoPtr<Quarn::Support::SqlTypeMetadata>> m_metadata;
};

TEST_F(OutputConverterTest, OnlyCharacterOrBinaryPairsGoThroughTheMultipartConverter) {
  // Both sides must be character or binary for the multipart converter: VARCHAR as SLONG fails on
  // its target, INTEGER as CHAR on its source.
  const struct {
    SQLSMALLINT m_sqlType;
    SQLSMALLINT m_cType;
    bool m_multipart;
  } cases[] = {{SQL_VARCHAR, SQL_C_SLONG, false},  {SQL_INTEGER, SQL_C_CHAR, false},
               {SQL_WVARCHAR, SQL_C_BINARY, true}, {SQL_VARBINARY, SQL_C_CHAR, true},
               {SQL_VARCHAR, SQL_C_WCHAR, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.m_multipart, OutputDataConverter::RequiresMultipartConverter(
                                 m_connection, c.m_sqlType, c.m_cType))
        << c.m_sqlType << " as " << c.m_cType;
  }
}

TEST_F(OutputConverterTest, AnOutputParameterIsDeliveredOncePerValue) {
  const std::int32_t number = 42;
  AutoPtr<Quarn::Support::SqlData> value =
      Value(SQL_INTEGER, std::string(reinterpret_cast<const char*>(&number), 4));
  // The 3 is the parameter number, which comes back as the column number of the error at the end.
  AutoPtr<OutputDataFixedWidthConverter> converter =
      OutputDataFixedWidthConverter::MakeNewOutputParameterFixedWidthConverter(
          m_connection, &m_cursorOwner.m_diagMgr, 3, value.Get());
  std::int32_t buffer = 0;
  // Both variables start with values the conversion must replace: 77 becomes 4, and SQL_NULL_DATA
  // becomes 0.
  std::int64_t length = 77;
  std::int64_t indicator = SQL_NULL_DATA;
  AutoPtr<Quarn::Support::SqlCData> target = Target(SQL_C_SLONG, &buffer, 4);
  converter->UpdateTargetData(target.Get());
  converter->ConvertFixedWidthType(&length, &indicator, 1);
  EXPECT_EQ(42, buffer);
  EXPECT_EQ(4, length);
  EXPECT_EQ(0, indicator);
  // The value's source hands it out once; a second read is an internal error.
  Quarn::ODBC::OutputParamAdaptor adaptor(value.Get(), 3);
  // Compares pointers: the adaptor returns the very object it was given.
  EXPECT_EQ(value.Get(), adaptor.GetData(0, -1));
  try {
    adaptor.GetData(0, -1);
    ADD_FAILURE() << "a second read of one value";
  } catch (const Quarn::ODBC::ODBCInternalException& e) {
    EXPECT_EQ("NoMoreDataToGet", e.GetMessageKeyOrText().GetAsUTF8());
  }

  // The next set's value is NULL: the indicator says so and the length stays.
  AutoPtr<Quarn::Support::SqlData> null = Value(SQL_INTEGER, std::nullopt);
  // The same converter and target go on to the next set; only the source changes.
  converter->ResetSqlData(null.Get());
  length = 77;
  converter->ConvertFixedWidthType(&length, &indicator, 2);
  EXPECT_EQ(SQL_NULL_DATA, indicator);
  EXPECT_EQ(77, length);
  // Without an indicator: 22002 for that parameter and set.
  converter->ResetSqlData(null.Get());
  try {
    converter->ConvertFixedWidthType(&length, nullptr, 2);
    ADD_FAILURE() << "NULL without an indicator";
  } catch (const Quarn::ODBC::DataWarningOrError& e) {
    EXPECT_EQ("NullIndPtrNotSupplied", e.GetMessageKeyOrText().GetAsUTF8());
    // The row number is the set passed to ConvertFixedWidthType, here 2.
    EXPECT_EQ(2, e.GetRowNumber());
    EXPECT_EQ(3, e.GetColumnNumber());
  }
}

TEST_F(OutputConverterTest, AnOutputParameterCutToItsBufferReportsItsWholeLength) {
  AutoPtr<Quarn::Support::SqlData> value = Value(SQL_VARCHAR, std::string("hello world"));
  AutoPtr<OutputDataMultipartConverter> converter =
      OutputDataMultipartConverter::MakeNewOutputParameterMultipartConverter(
          m_connection, &m_cursorOwner.m_diagMgr, 1, value.Get());
  converter->InitializeStrategy(SQL_C_CHAR);
  // Only 6 of the 10 bytes are declared to the converter, so "hello" and its terminator fill them
  // and buffer[6] must keep 0x5A.
  char buffer[6 + 4];
  std::memset(buffer, 0x5A, sizeof(buffer));
  AutoPtr<Quarn::Support::SqlCData> target = Target(SQL_C_CHAR, buffer, 6);
  converter->GetStrategy()->SetTarget(target.Get());
  std::int64_t length = 0;
  // One variable serves as length and indicator. It receives 11, the length of "hello world", not
  // the 5 characters that fitted.
  EXPECT_TRUE(converter->GetStrategy()->Convert(&length, &length));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(11, length);
  EXPECT_EQ(0x5A, buffer[6]);
}

}  // namespace
}  // namespace CursorTest
