// Binary and GUID values fetched as text, wide text, binary and SQLGUID, and the value
// images every fixed-size SQL type gives a binary buffer.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTime.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class BinaryGuidToCTest : public SqlToCTest {};

const std::string BYTES("\x0A\xFF", 2);

struct TextCase {
  std::int16_t cType;
  std::int64_t capacity;
  bool nullTarget;
  std::string bytes;  // the target's leading bytes
  std::int64_t length;
  std::string outcome;
};

TEST_F(BinaryGuidToCTest, BinaryBecomesHexTextCutAtAWholeByte) {
  const std::string u16 = Encode("0AFF", "UTF-16LE");
  const std::string u16Cut = Encode("0A", "UTF-16LE");
  const TextCase cases[] = {
      {SQL_C_CHAR, 6, false, std::string("0AFF\0", 5), 4, ""},
      {SQL_C_CHAR, 5, false, std::string("0AFF\0", 5), 4, ""},
      {SQL_C_CHAR, 4, false, std::string("0A\0", 3), 4, "01004"},
      {SQL_C_CHAR, 2, false, std::string("\0", 1), 4, "01004"},
      {SQL_C_CHAR, 1, false, std::string("\0", 1), 4, "01004"},
      {SQL_C_CHAR, 0, false, "", 4, "01004"},
      {SQL_C_CHAR, 0, true, "", 4, ""},
      {SQL_C_WCHAR, 10, false, u16 + std::string(2, '\0'), 8, ""},
      {SQL_C_WCHAR, 8, false, u16Cut + std::string(2, '\0'), 8, "01004"},
      {SQL_C_WCHAR, 3, false, std::string(2, '\0'), 8, "01004"},
      {SQL_C_WCHAR, 1, false, std::string(1, '\0'), 8, "01004"},
      {SQL_C_BINARY, 2, false, BYTES, 2, ""},
      {SQL_C_BINARY, 1, false, BYTES.substr(0, 1), 2, "01004"},
      {SQL_C_BINARY, 0, false, "", 2, "01004"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cType << " capacity " << c.capacity);
    for (std::int16_t sqlType : {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY}) {
      AutoPtr<SqlData> value = MakeValue(sqlType, BYTES);
      const ConversionRun run = Run(*value, c.cType, c.capacity, c.nullTarget);
      EXPECT_EQ(c.bytes, run.bytes.substr(0, c.bytes.size()));
      EXPECT_EQ(c.length, run.length);
      EXPECT_EQ(c.outcome, run.outcome);
      EXPECT_TRUE(run.guardsIntact);
    }
  }
}

TEST_F(BinaryGuidToCTest, EmptyBinaryIsEmptyText) {
  AutoPtr<SqlData> value = MakeValue(SQL_VARBINARY, "");
  const ConversionRun run = Run(*value, SQL_C_CHAR, 1);
  EXPECT_EQ(std::string(1, '\0'), run.bytes);
  EXPECT_EQ(0, run.length);
  EXPECT_EQ("", run.outcome);
}

TEST_F(BinaryGuidToCTest, GuidTextIsNeverCut) {
  TDWGuid guid("00112233-4455-6677-8899-AABBCCDDEEFF", true);
  const std::string holder(reinterpret_cast<const char*>(&guid), sizeof(guid));
  const std::string text = "00112233-4455-6677-8899-AABBCCDDEEFF";
  const std::string wide = Encode(text, "UTF-16LE") + std::string(2, '\0');
  const TextCase cases[] = {
      {SQL_C_CHAR, 37, false, text + '\0', 36, ""},
      {SQL_C_CHAR, 36, false, "", 36, "22003"},
      {SQL_C_CHAR, 37, true, "", 36, ""},
      {SQL_C_CHAR, 36, true, "", 36, "22003"},
      {SQL_C_WCHAR, 74, false, wide, 72, ""},
      {SQL_C_WCHAR, 73, false, "", 73, "22003"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cType << " capacity " << c.capacity);
    AutoPtr<SqlData> value = MakeValue(SQL_GUID, holder);
    const ConversionRun run = Run(*value, c.cType, c.capacity, c.nullTarget);
    EXPECT_EQ(c.length, run.length);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_TRUE(run.guardsIntact);
    if (c.outcome.empty() && !c.nullTarget) {
      EXPECT_EQ(c.bytes, run.bytes.substr(0, c.bytes.size()));
    }
    if (!c.outcome.empty()) {
      EXPECT_TRUE(run.untouched);
    }
  }
}

TEST_F(BinaryGuidToCTest, GuidFillsSqlGuid) {
  TDWGuid guid("00112233-4455-6677-8899-AABBCCDDEEFF", true);
  AutoPtr<SqlData> value =
      MakeValue(SQL_GUID, std::string(reinterpret_cast<const char*>(&guid), sizeof(guid)));
  const ConversionRun run = Run(*value, SQL_C_GUID, 16);
  ASSERT_EQ(16u, run.bytes.size());
  SQLGUID written;
  std::memcpy(&written, run.bytes.data(), sizeof(written));
  EXPECT_EQ(0x00112233u, written.Data1);
  EXPECT_EQ(0x4455, written.Data2);
  EXPECT_EQ(0x6677, written.Data3);
  EXPECT_EQ(0xFF, written.Data4[7]);
  EXPECT_EQ(16, run.length);
  EXPECT_EQ("", run.outcome);
}

// SQLGUID is a fixed-length C type, whose bound length ODBC ignores (SQLGetData, SQLBindCol):
// whatever length is declared, 0 included, a GUID or GUID text fills exactly the 16 bytes.
TEST_F(BinaryGuidToCTest, GuidTargetIgnoresTheDeclaredLength) {
  const TDWGuid guid("00112233-4455-6677-8899-AABBCCDDEEFF", true);
  const SQLGUID expected = {0x00112233, 0x4455, 0x6677,
                            {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  AutoPtr<SqlData> values[] = {
      MakeValue(SQL_GUID, std::string(reinterpret_cast<const char*>(&guid), sizeof(guid))),
      MakeValue(SQL_VARCHAR, "00112233-4455-6677-8899-AABBCCDDEEFF"),
      MakeValue(SQL_WVARCHAR, Encode("{00112233-4455-6677-8899-aabbccddeeff}", "UTF-16LE"))};
  values[2]->GetMetadata()->SetEncoding(ENC_UTF16_LE);
  for (AutoPtr<SqlData>& value : values) {
    for (const std::int64_t declared : {0, 1, 15, 16, 40}) {
      SCOPED_TRACE(testing::Message() << value->GetMetadata()->GetTDWType() << " declared "
                                      << declared);
      const ConversionRun run = Run(*value, SQL_C_GUID, declared);
      EXPECT_EQ("", run.outcome);
      EXPECT_EQ(16, run.length);
      EXPECT_EQ(Raw(expected), run.bytes);
      EXPECT_TRUE(run.guardsIntact);
    }
  }
}

// Every fixed-size value reaches a binary buffer as its holder's bytes, or not at all.
TEST_F(BinaryGuidToCTest, FixedSizeValuesGiveTheirImageWhole) {
  struct ImageCase {
    std::int16_t sqlType;
    bool isUnsigned;
    std::int64_t size;
  };
  const ImageCase cases[] = {
      {SQL_BIT, false, 1},          {SQL_TINYINT, false, 1},     {SQL_SMALLINT, true, 2},
      {SQL_INTEGER, false, 4},      {SQL_BIGINT, true, 8},       {SQL_REAL, false, 4},
      {SQL_DOUBLE, false, 8},       {SQL_DECIMAL, false, 68},    {SQL_TYPE_DATE, false, 6},
      {SQL_TYPE_TIMESTAMP, false, 16}, {SQL_INTERVAL_DAY, false, 8},
      {SQL_INTERVAL_DAY_TO_SECOND, false, 24}, {SQL_INTERVAL_YEAR_TO_MONTH, false, 12},
      {SQL_GUID, false, 20},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.sqlType);
    std::string image(static_cast<std::size_t>(c.size), '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 2);
    AutoPtr<SqlData> value = MakeValue(c.sqlType, image, c.isUnsigned);
    const ConversionRun fits = Run(*value, SQL_C_BINARY, c.size);
    EXPECT_EQ("", fits.outcome);
    EXPECT_EQ(c.size, fits.length);
    EXPECT_EQ(image, fits.bytes);
    const ConversionRun small = Run(*value, SQL_C_BINARY, c.size - 1);
    EXPECT_EQ("22003", small.outcome);
    EXPECT_TRUE(small.untouched);
    EXPECT_TRUE(small.guardsIntact);
  }
}

TEST_F(BinaryGuidToCTest, TimeImageIsPackedWithoutPadding) {
  TDWTime time;
  time.m_hour = 1;
  time.m_minute = 2;
  time.m_second = 3;
  time.m_fraction = 0x01020304;
  AutoPtr<SqlData> value =
      MakeValue(SQL_TYPE_TIME, std::string(reinterpret_cast<const char*>(&time), sizeof(time)));
  const ConversionRun run = Run(*value, SQL_C_BINARY, 10);
  EXPECT_EQ(std::string("\x01\0\x02\0\x03\0\x04\x03\x02\x01", 10), run.bytes);
  EXPECT_EQ(10, run.length);
  EXPECT_EQ("22003", Run(*value, SQL_C_BINARY, 9).outcome);
}

}  // namespace
