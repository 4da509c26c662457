// The C type descriptions: their defaults, with the ODBC structures' sizes as the oracle of the
// fixed lengths, the encodings they take, resets, hooks and validity.
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "TypedDataTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

using namespace Quarn::Support;

namespace {

// Checks the descriptions that SqlCTypeMetadataFactory makes for ODBC C type codes. C_ROWS holds
// the expected defaults; StandardDefaults creates one description per row and compares its
// properties, with the type predicates folded into a mask by CFlagsOf. The other tests alter a
// description or a setting and then reset it, create codes outside the table through ErrorOf, or
// run the validity check. Two tests change process-wide encodings on quarn_wstring, so where those
// assignments stand relative to making the factory, creating a description or resetting it decides
// the expected result.
enum CFlag : unsigned {
  CF_NONE = 0,
  CF_CHAR = 1,
  CF_WIDE = 2,
  CF_BINARY = 4,
  CF_EXACT = 8,
  CF_INTEGER = 16,
  CF_APPROX = 32,
  CF_DATETIME = 64,
  CF_TIME = 128,
  CF_INTERVAL = 256
};

// Folding the ten predicates into one number lets a single comparison check those that must hold
// and those that must not. SQL_C_TYPE_TIME answers to both IsDatetimeType and IsTimeType, giving
// 64 | 128 = 192. The LOB bit has no enumerator and appears in no row, so a C type that claims to
// be a LOB fails its row.
unsigned CFlagsOf(const TypeMetadata& in_metadata) {
  return (in_metadata.IsCharacterType() ? CF_CHAR : CF_NONE) |
         (in_metadata.IsWideCharacterType() ? CF_WIDE : CF_NONE) |
         (in_metadata.IsBinaryType() ? CF_BINARY : CF_NONE) |
         (in_metadata.IsExactNumericType() ? CF_EXACT : CF_NONE) |
         (in_metadata.IsIntegerType() ? CF_INTEGER : CF_NONE) |
         (in_metadata.IsApproximateNumericType() ? CF_APPROX : CF_NONE) |
         (in_metadata.IsDatetimeType() ? CF_DATETIME : CF_NONE) |
         (in_metadata.IsTimeType() ? CF_TIME : CF_NONE) |
         (in_metadata.IsIntervalType() ? CF_INTERVAL : CF_NONE) |
         ((in_metadata.IsLOBType()) ? 0x8000 : 0);
}

// The rows are filled by position, so the order of these fields must match the argument order of
// ROW and INTERVAL_ROW.
struct CRow {
  std::int16_t m_code;
  const char* m_name;
  TDWType m_tdwType;
  bool m_isFixed;
  // Zero where m_isFixed is false: character, wide, binary and default.
  std::uint64_t m_fixedOctetLength;
  // Compared with GetLengthOrIntervalPrecision, so its meaning depends on the type: 38 digits for
  // SQL_C_NUMERIC, but an interval precision of 2 for the interval rows.
  std::uint64_t m_length;
  std::int16_t m_precision;
  std::int16_t m_scale;
  // The base in which the precision counts: 10 for SQL_C_NUMERIC, 2 for float and double (24 and
  // 53 bits), 0 elsewhere.
  std::int32_t m_radix;
  unsigned m_flags;
};

// The # operator takes its argument unexpanded, so the name stays "SQL_C_CHAR" while the first
// field gets the number behind that macro.
#define ROW(code, ...) {code, #code, __VA_ARGS__}
// The word is pasted onto both prefixes: INTERVAL_ROW(INTERVAL_SECOND, 6) yields
// SQL_C_INTERVAL_SECOND and TDW_C_INTERVAL_SECOND with length 2 and both precision and scale 6.
// Intervals without a seconds field pass 0.
#define INTERVAL_ROW(word, precision)                                                          \
  ROW(SQL_C_##word, TDW_C_##word, true, sizeof(SQL_INTERVAL_STRUCT), 2, precision, precision,  \
      0, CF_INTERVAL)

// Alias codes have rows of their own because a description keeps the code it was asked for while
// sharing the TDW type: SQL_C_LONG and SQL_C_SLONG both map to TDW_C_SLONG, yet GetSqlCType must
// tell them apart.
const CRow C_ROWS[] = {
    ROW(SQL_C_CHAR, TDW_C_CHAR, false, 0, 1, 1, 0, 0, CF_CHAR),
    ROW(SQL_C_WCHAR, TDW_C_WCHAR, false, 0, 0, 0, 0, 0, CF_WIDE),
    ROW(SQL_C_BINARY, TDW_C_BINARY, false, 0, 1, 1, 0, 0, CF_BINARY),
    ROW(SQL_C_BIT, TDW_C_BIT, true, sizeof(SQLCHAR), 0, 0, 0, 0, CF_NONE),
    ROW(SQL_C_NUMERIC, TDW_C_NUMERIC, true, sizeof(SQL_NUMERIC_STRUCT), 38, 38, 0, 10, CF_EXACT),
    // The plain tiny, short and long codes describe signed buffers.
    ROW(SQL_C_STINYINT, TDW_C_STINYINT, true, sizeof(SQLSCHAR), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_TINYINT, TDW_C_STINYINT, true, sizeof(SQLSCHAR), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_UTINYINT, TDW_C_UTINYINT, true, sizeof(SQLCHAR), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_SSHORT, TDW_C_SSHORT, true, sizeof(SQLSMALLINT), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_SHORT, TDW_C_SSHORT, true, sizeof(SQLSMALLINT), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_USHORT, TDW_C_USHORT, true, sizeof(SQLUSMALLINT), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_SLONG, TDW_C_SLONG, true, sizeof(SQLINTEGER), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_LONG, TDW_C_SLONG, true, sizeof(SQLINTEGER), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_ULONG, TDW_C_ULONG, true, sizeof(SQLUINTEGER), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_SBIGINT, TDW_C_SBIGINT, true, sizeof(SQLBIGINT), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_UBIGINT, TDW_C_UBIGINT, true, sizeof(SQLUBIGINT), 0, 0, 0, 0, CF_INTEGER),
    ROW(SQL_C_FLOAT, TDW_C_FLOAT, true, sizeof(SQLREAL), 24, 24, 0, 2, CF_APPROX),
    ROW(SQL_C_DOUBLE, TDW_C_DOUBLE, true, sizeof(SQLDOUBLE), 53, 53, 0, 2, CF_APPROX),
    ROW(SQL_C_TYPE_DATE, TDW_C_TYPE_DATE, true, sizeof(SQL_DATE_STRUCT), 0, 0, 0, 0, CF_DATETIME),
    ROW(SQL_C_DATE, TDW_C_TYPE_DATE, true, sizeof(SQL_DATE_STRUCT), 0, 0, 0, 0, CF_DATETIME),
    ROW(SQL_C_TYPE_TIME, TDW_C_TYPE_TIME, true, sizeof(SQL_TIME_STRUCT), 0, 0, 0, 0,
        CF_DATETIME | CF_TIME),
    ROW(SQL_C_TIME, TDW_C_TYPE_TIME, true, sizeof(SQL_TIME_STRUCT), 0, 0, 0, 0, CF_DATETIME | CF_TIME),
    ROW(SQL_C_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true, sizeof(SQL_TIMESTAMP_STRUCT), 0, 6, 6,
        0, CF_DATETIME | CF_TIME),
    ROW(SQL_C_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true, sizeof(SQL_TIMESTAMP_STRUCT), 0, 6, 6, 0,
        CF_DATETIME | CF_TIME),
    INTERVAL_ROW(INTERVAL_YEAR, 0),
    INTERVAL_ROW(INTERVAL_MONTH, 0),
    INTERVAL_ROW(INTERVAL_DAY, 0),
    INTERVAL_ROW(INTERVAL_HOUR, 0),
    INTERVAL_ROW(INTERVAL_MINUTE, 0),
    INTERVAL_ROW(INTERVAL_SECOND, 6),
    INTERVAL_ROW(INTERVAL_YEAR_TO_MONTH, 0),
    INTERVAL_ROW(INTERVAL_DAY_TO_HOUR, 0),
    INTERVAL_ROW(INTERVAL_DAY_TO_MINUTE, 0),
    INTERVAL_ROW(INTERVAL_DAY_TO_SECOND, 6),
    INTERVAL_ROW(INTERVAL_HOUR_TO_MINUTE, 0),
    INTERVAL_ROW(INTERVAL_HOUR_TO_SECOND, 6),
    INTERVAL_ROW(INTERVAL_MINUTE_TO_SECOND, 6),
    ROW(SQL_C_GUID, TDW_C_GUID, true, sizeof(SQLGUID), 16, 16, 0, 0, CF_NONE),
    ROW(SQL_C_DEFAULT, TDW_C_DEFAULT, false, 0, 0, 0, 0, 0, CF_NONE),
};
#undef ROW
#undef INTERVAL_ROW

class SqlCTypeMetadataTest : public QuarnTest::TypedDataTest {
protected:
  // Reduces the outcome to one string, the message key followed by the first parameter if there is
  // one; further parameters are ignored. Success returns "no error", so a failure that does not
  // happen shows up as a mismatch in the caller's comparison.
  static std::string ErrorOf(SqlCTypeMetadataFactory& in_factory, std::int16_t in_code) {
    try {
      in_factory.CreateNewSqlCTypeMetadata(in_code);
    } catch (const Quarn::Support::ErrorException& e) {
      std::string text = e.GetMessageKeyOrText().GetAsUTF8();
      if (e.HasMessageParams()) {
        text += " " + e.GetMessageParams()[0].GetAsUTF8();
      }
      return text;
    }
    return "no error";
  }
};

}  // namespace

TEST_F(SqlCTypeMetadataTest, StandardDefaults) {
  quarn_wstring::s_appCharEncoding = ENC_LATIN1;
  SqlCTypeMetadataFactory factory;
  // Moved on after the factory exists but before any description is made: a factory that read the
  // setting late would report ENC_UTF8 and fail the SQL_C_CHAR row.
  quarn_wstring::s_appCharEncoding = ENC_UTF8;
  SqlCDataTypeUtilities utilities;
  for (const CRow& row : C_ROWS) {
    SCOPED_TRACE(row.m_name);
    AutoPtr<SqlCTypeMetadata> m = factory.CreateNewSqlCTypeMetadata(row.m_code);
    EXPECT_EQ(row.m_code, m->GetSqlCType());
    EXPECT_EQ(row.m_tdwType, m->GetTDWType());
    EXPECT_EQ(row.m_isFixed, m->IsFixedLength());
    EXPECT_EQ(row.m_fixedOctetLength, m->GetFixedOctetLength());
    EXPECT_EQ(row.m_length, m->GetLengthOrIntervalPrecision());
    EXPECT_EQ(row.m_precision, m->GetPrecision());
    EXPECT_EQ(row.m_scale, m->GetScale());
    EXPECT_EQ(row.m_radix, m->GetNumPrecRadix());
    EXPECT_EQ(row.m_flags, CFlagsOf(*m));
    // Stays 0 even for fixed types, whose size is reported by GetFixedOctetLength instead.
    EXPECT_EQ(0u, m->GetOctetLength());
    EXPECT_EQ(utilities.RequiresPrecision(row.m_code), m->RequiresPrecision());
    // Default here means not overridden, not zero: SQL_C_NUMERIC passes both checks with 38.
    EXPECT_TRUE(m->IsLengthOrIntervalPrecisionDefault());
    EXPECT_TRUE(m->IsPrecisionDefault());
    // Narrow text is in the application's encoding as it was when the factory was made; every
    // other type carries the driver manager's.
    EXPECT_EQ((SQL_C_CHAR == row.m_code) ? ENC_LATIN1 : ENC_UTF16_LE, m->GetEncoding());
  }
}

TEST_F(SqlCTypeMetadataTest, EncodingsFollowTheirSettings) {
  SqlCTypeMetadataFactory factory;
  AutoPtr<SqlCTypeMetadata> before = factory.CreateNewSqlCTypeMetadata(SQL_C_CHAR);
  factory.SetCCharEncoding(ENC_CP1252);
  EXPECT_EQ(ENC_CP1252, factory.CreateNewSqlCTypeMetadata(SQL_C_CHAR)->GetEncoding());
  // A new factory encoding does not reach descriptions already made; they take it at their next
  // reset.
  EXPECT_EQ(ENC_UTF8, before->GetEncoding());
  factory.ResetTypeDefaults(before.Get());
  EXPECT_EQ(ENC_CP1252, before->GetEncoding());

  // iODBC hands wide text over as UTF-32LE; the setting is read at each reset.
  AutoPtr<SqlCTypeMetadata> wide = factory.CreateNewSqlCTypeMetadata(SQL_C_WCHAR);
  quarn_wstring::SetDriverManagerEncoding(ENC_UTF32_LE);
  EXPECT_EQ(ENC_UTF16_LE, wide->GetEncoding());
  factory.ResetTypeDefaults(wide.Get());
  EXPECT_EQ(ENC_UTF32_LE, wide->GetEncoding());
}

TEST_F(SqlCTypeMetadataTest, ResetRestoresDefaultsButNotMarksOrBufferLength) {
  SqlCTypeMetadataFactory factory;
  AutoPtr<SqlCTypeMetadata> m = factory.CreateNewSqlCTypeMetadata(SQL_C_TYPE_TIMESTAMP);
  m->SetPrecision(3);
  // The mark is separate from the value. The reset brings the precision back from 3 to 6, yet
  // IsPrecisionDefault still answers false afterwards.
  m->SetPrecisionOverridden();
  // Set without a mark, so after the reset the value is 0 again and still counts as default.
  m->SetLengthOrIntervalPrecision(9);
  m->SetScale(1);
  m->SetOctetLength(16);
  // A flag a timestamp must not have: the reset has to clear wrong flags as well as set the right
  // ones.
  m->SetIsIntervalType(true);
  factory.ResetTypeDefaults(m.Get());
  EXPECT_EQ(6, m->GetPrecision());
  EXPECT_EQ(6, m->GetScale());
  EXPECT_EQ(0u, m->GetLengthOrIntervalPrecision());
  EXPECT_FALSE(m->IsPrecisionDefault());
  EXPECT_TRUE(m->IsLengthOrIntervalPrecisionDefault());
  EXPECT_EQ(16u, m->GetOctetLength());
  EXPECT_FALSE(m->IsIntervalType());
}

TEST_F(SqlCTypeMetadataTest, UnknownAndCustomCodes) {
  SqlCTypeMetadataFactory factory;
  // 20000 is refused here just like the unknown codes, because the standard utilities do not
  // accept it. With CustomUtilities below, the same code gets one step further and fails in the
  // creation hook.
  for (std::int16_t code : {0, 3, 12, 100, 20000}) {
    EXPECT_EQ("InvalidArgumentParam io_typeMetadata", ErrorOf(factory, code)) << code;
  }
  // A driver C type the utilities accept but the factory cannot make.
  class CustomUtilities : public SqlCDataTypeUtilities {
  public:
    bool IsSupportedCustomType(std::int16_t in_cType) override { return 20000 == in_cType; }
  } utilities;
  // The utilities live on the stack, so the factory may only borrow them.
  factory.SetSqlCDataTypeUtilities(&utilities);
  EXPECT_EQ("InvalidOperation SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata",
            ErrorOf(factory, 20000));
  // Below the driver range the hook is never asked.
  EXPECT_FALSE(factory.ShouldCallCreateNewCustomSqlCTypeMetadata(16383));
  // ODBC's driver-defined C types start at 0x4000, or 16384, so 16383 is the last code below the
  // range and 20000 lies inside it.
  EXPECT_TRUE(factory.ShouldCallCreateNewCustomSqlCTypeMetadata(20000));
}

TEST_F(SqlCTypeMetadataTest, OnlyANegativeNumericPrecisionIsInvalid) {
  SqlCTypeMetadataFactory factory;
  AutoPtr<SqlCTypeMetadata> numeric = factory.CreateNewSqlCTypeMetadata(SQL_C_NUMERIC);
  numeric->SetPrecision(0);
  // Zero is the boundary and must pass; an exception escaping here would fail the test.
  numeric->CheckValidity();
  numeric->SetPrecision(-1);
  try {
    numeric->CheckValidity();
    // Without this line a CheckValidity that did not throw would let the test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ErrorException& e) {
    EXPECT_EQ("PrecLessThanZero", e.GetMessageKeyOrText().GetAsUTF8());
  }
  // The same -1 is accepted for a double, so the check depends on the type and not on the value
  // alone.
  AutoPtr<SqlCTypeMetadata> real = factory.CreateNewSqlCTypeMetadata(SQL_C_DOUBLE);
  real->SetPrecision(-1);
  real->CheckValidity();
}
