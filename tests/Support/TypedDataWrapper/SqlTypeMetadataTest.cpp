// The standard SQL type descriptions, their size rules, setters, resets and signedness.
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "TypedDataTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <functional>
#include <string>

using namespace Quarn::Support;

namespace {

// Pins down the descriptions that SqlTypeMetadataFactory makes for SQL types: names, sizes, flags,
// signedness, refused values and what a reset keeps. STANDARD_ROWS is the reference: one test
// compares each description with its row, and another compares the same codes with
// SqlDataTypeUtilities, so that the two sources of type facts cannot drift apart. FlagsOf folds
// the yes-or-no questions about a type into one mask of Flag bits, so a row states both what a
// type is and what it is not. ErrorOf turns a raised error into text, which lets refused values
// stand in plain tables next to accepted ones. The last test replaces the factory by a derived one
// to show that its hooks are asked before the standard rules.
enum Flag : unsigned {
  // Zero, so a question answered with no adds nothing to the mask, and a type without traits, such
  // as GUID or BIT, equals it.
  NONE = 0,
  // Each trait has a bit of its own, so combinations stay distinct: LOB with WIDE is 128 + 512 =
  // 640.
  APPROX = 1,
  BINARY = 2,
  CHAR = 4,
  DATETIME = 8,
  EXACT = 16,
  INTEGER = 32,
  INTERVAL = 64,
  LOB = 128,
  TIME = 256,
  WIDE = 512
};

unsigned FlagsOf(const TypeMetadata& in_metadata) {
  // Several answers may hold at once: LONGVARCHAR gives LOB and CHAR, 128 + 4 = 132, and TIME
  // gives DATETIME and TIME, 8 + 256 = 264. Wide text answers only to WIDE, not to CHAR.
  return (in_metadata.IsApproximateNumericType() ? APPROX : NONE) |
         (in_metadata.IsBinaryType() ? BINARY : NONE) |
         (in_metadata.IsCharacterType() ? CHAR : NONE) |
         (in_metadata.IsDatetimeType() ? DATETIME : NONE) |
         (in_metadata.IsExactNumericType() ? EXACT : NONE) |
         (in_metadata.IsIntegerType() ? INTEGER : NONE) |
         (in_metadata.IsIntervalType() ? INTERVAL : NONE) |
         (in_metadata.IsLOBType() ? LOB : NONE) |
         (in_metadata.IsTimeType() ? TIME : NONE) |
         (in_metadata.IsWideCharacterType() ? WIDE : NONE);
}

// A standard description as made for a signed request with caller-attached buffers; the sizes
// are those reported for a length of 30.
struct StandardRow {
  // The ODBC code asked for. SQL_DATE and SQL_TYPE_DATE are separate rows that lead to the same
  // TDWType, and likewise for time and timestamp.
  std::int16_t m_code;
  TDWType m_tdwType;
  const char* m_typeName;
  // Differs from the type name only for the integers, where it carries the sign, as STINYINT does
  // for TINYINT.
  const char* m_localTypeName;
  const char* m_createParams;
  const char* m_prefix;
  const char* m_suffix;
  // False only for integers, exact numerics and approximate numerics. The other types report true
  // although the request was for a signed one.
  bool m_isUnsigned;
  // Text and binary types take over the 30 passed in; the others ignore it, so a GUID stays at 36.
  std::uint32_t m_columnSize;
  // Binary data shows two hex digits for each byte, so 30 becomes 60. A signed integer adds a
  // place for its sign, as BIGINT does with 19 digits and 20 places.
  std::uint32_t m_displaySize;
  // Zero for text and binary, because the 30 goes only to the two size calls and is never stored
  // in the description.
  std::uint64_t m_octetLength;
  // What GetLengthOrIntervalPrecision returns, so for the interval rows this is the leading
  // precision of 2.
  std::uint64_t m_length;
  std::int16_t m_precision;
  // The unit of the precision: 10 for integers and exact numerics, counted in decimal digits, 2
  // for FLOAT, REAL and DOUBLE, counted in bits (53 or 24), and 0 elsewhere.
  std::int32_t m_radix;
  // Selects the expected encoding: UTF-16LE for wide text and UTF-8 for each other row, even where
  // the type holds no text.
  bool m_isWide;
  // Each row is requested with attached buffers, but only text and binary types keep that; the
  // rest come out as owned.
  bool m_isAttached;
  unsigned m_flags;
};

// The INTERVAL macro near the end builds both names and the TDWType from one word. The INTERVAL
// that closes its body is still the flag, because a function-like macro is not expanded without a
// parenthesis after it.
const StandardRow STANDARD_ROWS[] = {
    {SQL_GUID, TDW_SQL_GUID, "GUID", "GUID", "", "", "", true, 36, 36, 16, 36, 16, 0, false,
     false, NONE},
    {SQL_WLONGVARCHAR, TDW_SQL_WLONGVARCHAR, "WLONGVARCHAR", "WLONGVARCHAR", "length", "'", "'",
     true, 30, 30, 0, 0, 0, 0, true, true, LOB | WIDE},
    {SQL_WVARCHAR, TDW_SQL_WVARCHAR, "WVARCHAR", "WVARCHAR", "length", "'", "'", true, 30, 30, 0,
     0, 0, 0, true, true, WIDE},
    {SQL_WCHAR, TDW_SQL_WCHAR, "WCHAR", "WCHAR", "max length", "'", "'", true, 30, 30, 0, 0, 0, 0,
     true, true, WIDE},
    {SQL_BIT, TDW_SQL_BIT, "BIT", "BIT", "", "", "", true, 1, 1, 1, 1, 1, 0, false, false, NONE},
    {SQL_TINYINT, TDW_SQL_STINYINT, "TINYINT", "STINYINT", "", "", "", false, 3, 4, 1, 3, 3, 10,
     false, false, INTEGER},
    {SQL_BIGINT, TDW_SQL_SBIGINT, "BIGINT", "SBIGINT", "", "", "", false, 19, 20, 20, 19, 19, 10,
     false, false, INTEGER},
    {SQL_LONGVARBINARY, TDW_SQL_LONGVARBINARY, "LONGVARBINARY", "LONGVARBINARY", "length", "0x",
     "", true, 30, 60, 0, 1, 1, 0, false, true, LOB | BINARY},
    {SQL_VARBINARY, TDW_SQL_VARBINARY, "VARBINARY", "VARBINARY", "length", "0x", "", true, 30, 60,
     0, 1, 1, 0, false, true, BINARY},
    {SQL_BINARY, TDW_SQL_BINARY, "BINARY", "BINARY", "length", "0x", "", true, 30, 60, 0, 1, 1, 0,
     false, true, BINARY},
    {SQL_LONGVARCHAR, TDW_SQL_LONGVARCHAR, "LONGVARCHAR", "LONGVARCHAR", "length", "'", "'", true,
     30, 30, 0, 1, 1, 0, false, true, LOB | CHAR},
    {0, TDW_SQL_NOTYPE, "", "", "", "", "", true, 0, 0, 0, 1, 1, 0, false, false, NONE},
    {SQL_CHAR, TDW_SQL_CHAR, "CHAR", "CHAR", "length", "'", "'", true, 30, 30, 0, 1, 1, 0, false,
     true, CHAR},
    {SQL_NUMERIC, TDW_SQL_NUMERIC, "NUMERIC", "NUMERIC", "precision,scale", "", "", false, 38, 40,
     40, 38, 38, 10, false, false, EXACT},
    {SQL_DECIMAL, TDW_SQL_DECIMAL, "DECIMAL", "DECIMAL", "precision,scale", "", "", false, 38,
     40, 40, 38, 38, 10, false, false, EXACT},
    {SQL_INTEGER, TDW_SQL_SINTEGER, "INTEGER", "SINTEGER", "", "", "", false, 10, 11, 4, 10, 10,
     10, false, false, INTEGER},
    {SQL_SMALLINT, TDW_SQL_SSMALLINT, "SMALLINT", "SSMALLINT", "", "", "", false, 5, 6, 2, 5, 5,
     10, false, false, INTEGER},
    {SQL_FLOAT, TDW_SQL_FLOAT, "FLOAT", "FLOAT", "", "", "", false, 15, 24, 8, 24, 53, 2, false,
     false, APPROX},
    {SQL_REAL, TDW_SQL_REAL, "REAL", "REAL", "", "", "", false, 7, 18, 4, 14, 24, 2, false, false,
     APPROX},
    {SQL_DOUBLE, TDW_SQL_DOUBLE, "DOUBLE", "DOUBLE", "", "", "", false, 15, 24, 8, 24, 53, 2, false,
     false, APPROX},
    {SQL_DATE, TDW_SQL_TYPE_DATE, "DATE", "DATE", "", "'", "'", true, 10, 11, 6, 10, 0, 0, false,
     false, DATETIME},
    {SQL_TIME, TDW_SQL_TYPE_TIME, "TIME", "TIME", "", "'", "'", true, 8, 8, 6, 8, 0, 0, false,
     false, DATETIME | TIME},
    {SQL_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, "TIMESTAMP", "TIMESTAMP", "", "'", "'", true, 26, 27,
     16, 26, 6, 0, false, false, DATETIME | TIME},
    {SQL_VARCHAR, TDW_SQL_VARCHAR, "VARCHAR", "VARCHAR", "length", "'", "'", true, 30, 30, 0, 1, 1,
     0, false, true, CHAR},
    {SQL_TYPE_DATE, TDW_SQL_TYPE_DATE, "TYPE_DATE", "TYPE_DATE", "", "'", "'", true, 10, 11, 6, 10,
     0, 0, false, false, DATETIME},
    {SQL_TYPE_TIME, TDW_SQL_TYPE_TIME, "TYPE_TIME", "TYPE_TIME", "", "'", "'", true, 8, 8, 6, 8, 0,
     0, false, false, DATETIME | TIME},
    {SQL_TYPE_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, "TYPE_TIMESTAMP", "TYPE_TIMESTAMP", "", "'", "'",
     true, 26, 27, 16, 26, 6, 0, false, false, DATETIME | TIME},
#define INTERVAL(code, word, column, display, precision)                                       \
  {code, TDW_SQL_##word, #word, #word, "precision", "", "", true, column, display, 34, 2,       \
   precision, 0, false, false, INTERVAL}
    INTERVAL(SQL_INTERVAL_YEAR, INTERVAL_YEAR, 2, 3, 0),
    INTERVAL(SQL_INTERVAL_MONTH, INTERVAL_MONTH, 2, 3, 0),
    INTERVAL(SQL_INTERVAL_DAY, INTERVAL_DAY, 2, 3, 0),
    INTERVAL(SQL_INTERVAL_HOUR, INTERVAL_HOUR, 2, 3, 0),
    INTERVAL(SQL_INTERVAL_MINUTE, INTERVAL_MINUTE, 2, 3, 0),
    INTERVAL(SQL_INTERVAL_SECOND, INTERVAL_SECOND, 9, 10, 6),
    INTERVAL(SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 5, 6, 0),
    INTERVAL(SQL_INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_HOUR, 5, 6, 0),
    INTERVAL(SQL_INTERVAL_DAY_TO_MINUTE, INTERVAL_DAY_TO_MINUTE, 8, 9, 0),
    INTERVAL(SQL_INTERVAL_DAY_TO_SECOND, INTERVAL_DAY_TO_SECOND, 18, 19, 6),
    INTERVAL(SQL_INTERVAL_HOUR_TO_MINUTE, INTERVAL_HOUR_TO_MINUTE, 5, 6, 0),
    INTERVAL(SQL_INTERVAL_HOUR_TO_SECOND, INTERVAL_HOUR_TO_SECOND, 15, 16, 6),
    INTERVAL(SQL_INTERVAL_MINUTE_TO_SECOND, INTERVAL_MINUTE_TO_SECOND, 12, 13, 6),
#undef INTERVAL
};

class SqlTypeMetadataTest : public QuarnTest::TypedDataTest {
protected:
  AutoPtr<SqlTypeMetadata> Make(std::int16_t in_code, bool in_isUnsigned = false) {
    // Attached buffers are requested every time, so the ownership read back shows which types
    // honour the request.
    return m_factory.CreateNewSqlTypeMetadata(in_code, in_isUnsigned, TDW_BUFFER_ATTACHED);
  }

  // The key and parameters of the error the call raises.
  static std::string ErrorOf(const std::function<void()>& in_call) {
    // Only ErrorException becomes text. Any other exception leaves the function and fails the
    // test.
    try {
      in_call();
    } catch (const ErrorException& e) {
      std::string text = e.GetMessageKeyOrText().GetAsUTF8();
      // Parameters follow the key, each after a space: a precision of 10 against a limit of 9
      // reads "MaxPrecisionExceeded 10 9".
      for (const quarn_wstring& param : e.GetMessageParams()) {
        text += " " + param.GetAsUTF8();
      }
      return text;
    }
    return "no error";
  }

  // Descriptions keep the address of this factory and go back to it when their sign changes, so it
  // must outlive them. The tests hold them in local variables, which are gone before the fixture
  // is.
  SqlTypeMetadataFactory m_factory;
  SqlDataTypeUtilities m_utilities;
};

}  // namespace

TEST_F(SqlTypeMetadataTest, StandardDescriptions) {
  for (const StandardRow& row : STANDARD_ROWS) {
    SCOPED_TRACE(row.m_code);
    AutoPtr<SqlTypeMetadata> d = Make(row.m_code);
    EXPECT_EQ(row.m_tdwType, d->GetTDWType());
    // The code is kept as requested, so SQL_DATE does not turn into SQL_TYPE_DATE even though both
    // share a TDWType.
    EXPECT_EQ(row.m_code, d->GetSqlType());
    EXPECT_EQ(row.m_typeName, d->GetTypeName().GetAsUTF8());
    EXPECT_EQ(row.m_localTypeName, d->GetLocalTypeName().GetAsUTF8());
    EXPECT_EQ(row.m_createParams, d->GetCreateParams().GetAsUTF8());
    EXPECT_EQ(row.m_prefix, d->GetLiteralPrefix().GetAsUTF8());
    EXPECT_EQ(row.m_suffix, d->GetLiteralSuffix().GetAsUTF8());
    EXPECT_EQ(row.m_isUnsigned, d->IsUnsigned());
    // The cast selects the 32-bit overload; the 64-bit one has a range check of its own, tested in
    // SizeRules.
    EXPECT_EQ(row.m_columnSize, d->GetColumnSize(std::uint32_t(30)));
    EXPECT_EQ(row.m_displaySize, d->GetDisplaySize(30));
    EXPECT_EQ(row.m_octetLength, d->GetOctetLength());
    EXPECT_EQ(row.m_length, d->GetLengthOrIntervalPrecision());
    EXPECT_EQ(row.m_precision, d->GetPrecision());
    EXPECT_EQ(0, d->GetScale());
    EXPECT_EQ(row.m_radix, d->GetNumPrecRadix());
    EXPECT_EQ(row.m_isWide ? ENC_UTF16_LE : ENC_UTF8, d->GetEncoding());
    EXPECT_EQ(row.m_isAttached ? TDW_BUFFER_ATTACHED : TDW_BUFFER_OWNED, d->GetBufferOwnership());
    EXPECT_EQ(row.m_flags, FlagsOf(*d));
    EXPECT_EQ(0, d->GetUserDataType());
    EXPECT_EQ(1, d->GetDataTypeVersion());
    EXPECT_FALSE(d->IsFixedPrecScale());
    EXPECT_EQ(&m_factory, d->GetMetadataFactory());
    // Raises an error for values that the type does not allow, so returning normally is the
    // expectation here.
    d->CheckValidity();
  }
}

TEST_F(SqlTypeMetadataTest, StandardDescriptionsAgreeWithTheTypeUtilities) {
  for (const StandardRow& row : STANDARD_ROWS) {
    // Code 0 stands for no type, so it is left out of the comparison with the utilities.
    if (0 == row.m_code) {
      continue;
    }
    SCOPED_TRACE(row.m_code);
    const std::int16_t c = row.m_code;
    AutoPtr<SqlTypeMetadata> d = Make(c);
    EXPECT_EQ(m_utilities.IsApproximateNumericType(c), d->IsApproximateNumericType());
    EXPECT_EQ(m_utilities.IsBinaryType(c), d->IsBinaryType());
    EXPECT_EQ(m_utilities.IsCharacterType(c), d->IsCharacterType());
    EXPECT_EQ(m_utilities.IsDatetimeType(c), d->IsDatetimeType());
    EXPECT_EQ(m_utilities.IsExactNumericType(c), d->IsExactNumericType());
    EXPECT_EQ(m_utilities.IsIntegerType(c), d->IsIntegerType());
    EXPECT_EQ(m_utilities.IsIntervalType(c), d->IsIntervalType());
    EXPECT_EQ(m_utilities.IsLOBType(c), d->IsLOBType());
    EXPECT_EQ(m_utilities.IsTimeType(c), d->IsTimeType());
    EXPECT_EQ(m_utilities.IsWideCharacterType(c), d->IsWideCharacterType());
    EXPECT_EQ(m_utilities.IsAnyCharacterType(c), d->IsAnyCharacterType());
    // ODBC splits a concise code into a verbose type and a subcode; both halves have to agree with
    // the utilities.
    EXPECT_EQ(m_utilities.GetVerboseTypeFromConciseType(c), d->GetVerboseType());
    EXPECT_EQ(m_utilities.GetIntervalCodeFromConciseType(c), d->GetIntervalCode());
    // Where the type alone fixes the size, the description reports the same.
    const std::uint32_t fixed = m_utilities.GetColumnSizeForSqlType(c, d->IsUnsigned());
    if (0 != fixed) {
      EXPECT_EQ(fixed, d->GetColumnSize(std::uint32_t(30)));
    }
  }
}

TEST_F(SqlTypeMetadataTest, SignOfIntegerDescriptions) {
  struct Case {
    std::int16_t m_code;
    TDWType m_signed;
    TDWType m_unsigned;
    const char* m_signedName;
    const char* m_unsignedName;
    std::uint32_t m_signedColumn, m_unsignedColumn;
    std::uint32_t m_signedDisplay, m_unsignedDisplay;
    std::int16_t m_signedPrecision, m_unsignedPrecision;
  };
  const Case cases[] = {
      {SQL_TINYINT, TDW_SQL_STINYINT, TDW_SQL_UTINYINT, "STINYINT", "UTINYINT", 3, 3, 4, 3, 3, 3},
      {SQL_SMALLINT, TDW_SQL_SSMALLINT, TDW_SQL_USMALLINT, "SSMALLINT", "USMALLINT", 5, 5, 6, 5, 5,
       5},
      {SQL_INTEGER, TDW_SQL_SINTEGER, TDW_SQL_UINTEGER, "SINTEGER", "UINTEGER", 10, 10, 11, 10, 10,
       10},
      // The length stays 19 for an unsigned BIGINT while size and precision become 20.
      {SQL_BIGINT, TDW_SQL_SBIGINT, TDW_SQL_UBIGINT, "SBIGINT", "UBIGINT", 19, 20, 20, 20, 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_code);
    // Each type is made unsigned first and switched to signed further down, so one description
    // goes through both sets of values.
    AutoPtr<SqlTypeMetadata> d = Make(c.m_code, true);
    EXPECT_EQ(c.m_unsigned, d->GetTDWType());
    EXPECT_EQ(c.m_unsignedName, d->GetLocalTypeName().GetAsUTF8());
    EXPECT_EQ(c.m_unsignedColumn, d->GetColumnSize(std::uint32_t(0)));
    // Without a sign the display needs only the digits: INTEGER takes 10 places instead of 11.
    // BIGINT stays at 20, since its unsigned form has 20 digits and its signed form 19 and a sign.
    EXPECT_EQ(c.m_unsignedDisplay, d->GetDisplaySize(0));
    EXPECT_EQ(c.m_unsignedPrecision, d->GetPrecision());
    EXPECT_EQ(c.m_signedPrecision == 19 ? 19u : std::uint64_t(c.m_signedPrecision),
              d->GetLengthOrIntervalPrecision());
    // Through the description's factory, back to signed.
    d->SetIsUnsigned(false);
    EXPECT_FALSE(d->IsUnsigned());
    // Changing the sign replaces everything that depends on it: UINTEGER becomes SINTEGER, with
    // its local name, sizes and precision.
    EXPECT_EQ(c.m_signed, d->GetTDWType());
    EXPECT_EQ(c.m_signedName, d->GetLocalTypeName().GetAsUTF8());
    EXPECT_EQ(c.m_signedColumn, d->GetColumnSize(std::uint32_t(0)));
    EXPECT_EQ(c.m_signedDisplay, d->GetDisplaySize(0));
    EXPECT_EQ(c.m_signedPrecision, d->GetPrecision());
  }
  // Asking for the sign a description has changes nothing, not even a changed local name.
  AutoPtr<SqlTypeMetadata> d = Make(SQL_INTEGER, true);
  // A real change of sign would overwrite this name, so finding it unchanged proves that nothing
  // was set up again.
  d->SetLocalTypeName(quarn_wstring("MINE"));
  d->SetIsUnsigned(true);
  EXPECT_EQ("MINE", d->GetLocalTypeName().GetAsUTF8());
  // On other types only the flag changes.
  AutoPtr<SqlTypeMetadata> real = Make(SQL_REAL);
  // REAL has no unsigned counterpart to change to, so its type and local name have to stay.
  real->SetIsUnsigned(true);
  EXPECT_TRUE(real->IsUnsigned());
  EXPECT_EQ(TDW_SQL_REAL, real->GetTDWType());
  EXPECT_EQ("REAL", real->GetLocalTypeName().GetAsUTF8());
}

TEST_F(SqlTypeMetadataTest, SizeRules) {
  struct Case {
    std::int16_t m_code;
    std::int16_t m_precision;
    std::int16_t m_scale;
    std::uint32_t m_columnSize;
    // Intervals with seconds need one place more than the column size when they have a fraction
    // and two more when they have none: 18 and 19, but 11 and 13.
    std::uint32_t m_displaySize;
  };
  // A fraction adds a point and its digits: TIMESTAMP goes from 19 to 19 + 1 + 3 = 23, and TIME
  // from 8 to 8 + 1 + 4 = 13. DAY TO SECOND takes 2 digits for the days and 9 characters for the
  // rest, 11 in all, and 7 more for six fraction digits make 18.
  const Case cases[] = {
      {SQL_TYPE_TIMESTAMP, 0, 0, 19, 20}, {SQL_TYPE_TIMESTAMP, 3, 0, 23, 24},
      {SQL_TYPE_TIME, 0, 0, 8, 8},        {SQL_TYPE_TIME, 4, 0, 13, 13},
      {SQL_INTERVAL_DAY_TO_SECOND, 6, 0, 18, 19}, {SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 11, 13},
      {SQL_INTERVAL_SECOND, 0, 0, 2, 4},  {SQL_INTERVAL_HOUR_TO_SECOND, 0, 0, 8, 10},
      {SQL_INTERVAL_MINUTE_TO_SECOND, 0, 0, 5, 7},
      {SQL_NUMERIC, 10, 2, 10, 12},       {SQL_NUMERIC, 5, 5, 5, 7},
      {SQL_DECIMAL, 10, 2, 10, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_code) + " " + std::to_string(c.m_precision));
    AutoPtr<SqlTypeMetadata> d = Make(c.m_code);
    d->SetPrecision(c.m_precision);
    d->SetScale(c.m_scale);
    // None of these types depends on the length passed in, so a 30 in a result would reveal a
    // wrong rule.
    EXPECT_EQ(c.m_columnSize, d->GetColumnSize(std::uint32_t(30)));
    EXPECT_EQ(c.m_displaySize, d->GetDisplaySize(30));
  }
  AutoPtr<SqlTypeMetadata> numeric = Make(SQL_NUMERIC);
  numeric->SetPrecision(10);
  // The default precision of 38 gave 40, so the octet length follows the precision set later: 10 +
  // 2.
  EXPECT_EQ(12u, numeric->GetOctetLength());

  // A number below one: its leading zero takes one more place when it is kept.
  numeric->SetPrecision(5);
  numeric->SetScale(5);
  // This switch is static and so shared by everything in the process. It has to be false again at
  // the end, because the NUMERIC(5,5) row above expects 7 places.
  ConversionUtilities::s_keepNumstringLeadingZero = true;
  // Five digits, a sign, a point and the kept leading zero.
  EXPECT_EQ(8u, numeric->GetDisplaySize(0));
  ConversionUtilities::s_keepNumstringLeadingZero = false;
  EXPECT_EQ(7u, numeric->GetDisplaySize(0));

  // The 64-bit size passes character and binary lengths through and refuses larger ones.
  AutoPtr<SqlTypeMetadata> varchar = Make(SQL_VARCHAR);
  // 4294967296 is 2^32, the first length that 32 bits cannot hold.
  EXPECT_EQ(4294967296u, varchar->GetColumnSize(std::uint64_t(4294967296u)));
  AutoPtr<SqlTypeMetadata> integer = Make(SQL_INTEGER);
  // The result does not depend on the length, yet the length must still fit into 32 bits; this is
  // the largest that does.
  EXPECT_EQ(10u, integer->GetColumnSize(std::uint64_t(4294967295u)));
  // Only the key is compared, which is 15 characters long; the parameters after it are left open.
  EXPECT_EQ("NumberCastError", ErrorOf([&] { integer->GetColumnSize(std::uint64_t(4294967296u)); })
                                   .substr(0, 15));
}

// ODBC (Display Size, Transfer Octet Length): a DECIMAL or NUMERIC column shows and transfers
// as text of precision + 2 characters (the digits, a sign and a decimal point), whatever its
// scale and whichever of the two types, standard or the driver's own.
TEST_F(SqlTypeMetadataTest, ExactNumericsAreSizedByTheirPrecision) {
  struct Case {
    std::int16_t m_code;
    // Zero for a standard type. The row with 5 marks a driver's own type, which has to be sized
    // like the standard DECIMAL(10,2).
    std::uint16_t m_userType;
    std::int16_t m_precision;
    std::int16_t m_scale;
    // Expected for both the display size and the octet length. DECIMAL(38,10) gives 40, so the
    // scale adds nothing.
    std::uint32_t m_size;
  };
  const Case cases[] = {
      {SQL_DECIMAL, 0, 10, 2, 12},  // the README's DECIMAL(10,2) salary
      {SQL_DECIMAL, 0, 1, 0, 3},    {SQL_DECIMAL, 0, 38, 10, 40}, {SQL_DECIMAL, 0, 18, 0, 20},
      {SQL_NUMERIC, 0, 9, 2, 11},   {SQL_DECIMAL, 5, 10, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_code) + " user type " + std::to_string(c.m_userType) + " (" +
                 std::to_string(c.m_precision) + "," + std::to_string(c.m_scale) + ")");
    AutoPtr<SqlTypeMetadata> d = Make(c.m_code);
    d->SetUserDataType(c.m_userType);
    d->SetPrecision(c.m_precision);
    d->SetScale(c.m_scale);
    EXPECT_EQ(c.m_size, d->GetDisplaySize(0));
    EXPECT_EQ(c.m_size, d->GetOctetLength());
    // The column size counts digits alone, without the places for sign and point.
    EXPECT_EQ(std::uint32_t(c.m_precision), d->GetColumnSize(std::uint32_t(0)));
  }
}

TEST_F(SqlTypeMetadataTest, SettersCheckTheirValues) {
  struct Case {
    std::int16_t m_code;
    std::int16_t m_precision;
    const char* m_error;
  };
  // Intervals and times allow at most 9 digits of precision, and negative values are refused where
  // precision has a meaning. INTEGER accepts even -1, and VARCHAR accepts 300.
  const Case cases[] = {
      {SQL_INTERVAL_DAY, 10, "MaxPrecisionExceeded 10 9"},
      {SQL_INTERVAL_DAY, 9, "no error"},
      {SQL_INTERVAL_DAY, -1, "PrecLessThanZero"},
      {SQL_TYPE_TIME, 12, "MaxPrecisionExceeded 12 9"},
      {SQL_TYPE_TIMESTAMP, -1, "PrecLessThanZero"},
      {SQL_NUMERIC, -1, "PrecLessThanZero"},
      {SQL_INTEGER, -1, "no error"},
      {SQL_VARCHAR, 300, "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_code);
    AutoPtr<SqlTypeMetadata> d = Make(c.m_code);
    // Kept because a refused value must leave the old precision in place.
    const std::int16_t before = d->GetPrecision();
    const std::string error = ErrorOf([&] { d->SetPrecision(c.m_precision); });
    EXPECT_EQ(c.m_error, error);
    EXPECT_EQ((error == "no error") ? c.m_precision : before, d->GetPrecision());
  }

  AutoPtr<SqlTypeMetadata> interval = Make(SQL_INTERVAL_HOUR);
  // For an interval this setter changes the leading precision and has the same limit of 9; for
  // VARCHAR, below, it is a plain length and takes 100000.
  EXPECT_EQ("MaxPrecisionExceeded 10 9",
            ErrorOf([&] { interval->SetLengthOrIntervalPrecision(10); }));
  EXPECT_EQ(2u, interval->GetLengthOrIntervalPrecision());
  AutoPtr<SqlTypeMetadata> varchar = Make(SQL_VARCHAR);
  varchar->SetLengthOrIntervalPrecision(100000);
  EXPECT_EQ(100000u, varchar->GetLengthOrIntervalPrecision());

  AutoPtr<SqlTypeMetadata> numeric = Make(SQL_NUMERIC);
  // SetScale accepts a negative scale without complaint; it is CheckValidity that refuses it.
  // INTEGER passes that check even with precision and scale both at -1.
  numeric->SetScale(-1);
  EXPECT_EQ("ScaleLessThanZero", ErrorOf([&] { numeric->CheckValidity(); }));
  AutoPtr<SqlTypeMetadata> integer = Make(SQL_INTEGER);
  integer->SetPrecision(-1);
  integer->SetScale(-1);
  integer->CheckValidity();

  // The 39 characters compared cover the key and the name of the method; whatever the message adds
  // after them is left open.
  EXPECT_EQ("InvalidOperation TypeMetadata::SetField",
            ErrorOf([&] { integer->SetField(1, AttributeData::MakeNewInt32AttributeData(1)); })
                .substr(0, 39));
  EXPECT_EQ("InvalidOperation TypeMetadata::GetField",
            ErrorOf([&] { integer->GetField(1); }).substr(0, 39));
  EXPECT_TRUE(integer->GetCustomFields().empty());
}

TEST_F(SqlTypeMetadataTest, UnknownCodesAreRefused) {
  // Making a description for a code that belongs to no type raises an error that carries the code,
  // so no half-built description is returned.
  EXPECT_EQ("SQLTypeNotSupported UNKNOWN 13", ErrorOf([&] { Make(13); }));
  EXPECT_EQ("SQLTypeNotSupported UNKNOWN -150", ErrorOf([&] { Make(-150); }));
  AutoPtr<SqlTypeMetadata> d = Make(SQL_VARCHAR);
  // Code 0 sets up as no type before the reset refuses it.
  EXPECT_EQ("SQLTypeNotSupported UNKNOWN 0", ErrorOf([&] { m_factory.SetTypeDefaults(0, *d); }));
  // A refused reset is not rolled back: the description that was a VARCHAR is left as no type.
  EXPECT_EQ(TDW_SQL_NOTYPE, d->GetTDWType());
}

TEST_F(SqlTypeMetadataTest, ResetsKeepWhatTheNewTypeAllows) {
  struct Case {
    std::int16_t m_to;
    std::uint64_t m_length;
    std::int16_t m_precision;
    std::int16_t m_scale;
  };
  // From a VARCHAR of length 50, precision 7 and scale 3.
  const Case cases[] = {
      {SQL_WVARCHAR, 50, 7, 3},      {SQL_CHAR, 1, 1, 3},          {SQL_INTEGER, 50, 7, 3},
      {SQL_NUMERIC, 38, 38, 0},      {SQL_TYPE_TIMESTAMP, 50, 6, 0},
      {SQL_INTERVAL_DAY, 2, 0, 3},   {SQL_DOUBLE, 24, 53, 3},      {SQL_GUID, 36, 16, 3},
  };
  // NUMERIC and DOUBLE take their own length and precision, while WVARCHAR and INTEGER keep all
  // three values. TIMESTAMP keeps the length of 50 but goes to precision 6 and scale 0, and
  // INTERVAL DAY keeps only the scale.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_to);
    AutoPtr<SqlTypeMetadata> d = Make(SQL_VARCHAR);
    // These values differ from the VARCHAR defaults of 1, 1 and 0, so a value that was kept can be
    // told from one that was reset.
    d->SetLengthOrIntervalPrecision(50);
    d->SetPrecision(7);
    d->SetScale(3);
    m_factory.SetTypeDefaults(c.m_to, *d);
    EXPECT_EQ(c.m_length, d->GetLengthOrIntervalPrecision());
    EXPECT_EQ(c.m_precision, d->GetPrecision());
    EXPECT_EQ(c.m_scale, d->GetScale());
    EXPECT_EQ(c.m_to, d->GetSqlType());
    // The buffer ownership of the description survives the reset.
    EXPECT_EQ(TDW_BUFFER_ATTACHED == d->GetBufferOwnership(),
              m_utilities.IsCharacterOrBinaryType(c.m_to));
  }
  // A reset takes each type's default sign: TINYINT unsigned, the others signed.
  AutoPtr<SqlTypeMetadata> d = Make(SQL_VARCHAR);
  // This differs from Make, which passes a signed request and therefore gets STINYINT for the same
  // code.
  m_factory.SetTypeDefaults(SQL_TINYINT, *d);
  EXPECT_EQ(TDW_SQL_UTINYINT, d->GetTDWType());
  // The description was unsigned just before, so this also shows that a reset does not carry over
  // the sign of the old type.
  m_factory.SetTypeDefaults(SQL_BIGINT, *d);
  EXPECT_EQ(TDW_SQL_SBIGINT, d->GetTDWType());
}

TEST_F(SqlTypeMetadataTest, ClonesAreIndependentCopies) {
  AutoPtr<SqlTypeMetadata> d = Make(SQL_NUMERIC);
  d->SetPrecision(12);
  d->SetTypeName(quarn_wstring("MYNUM"));
  AutoPtr<SqlTypeMetadata> copy = d->Clone();
  // The original is released before the copy is read, so a copy that merely pointed into it would
  // be exposed.
  d.Clear();
  EXPECT_EQ("MYNUM", copy->GetTypeName().GetAsUTF8());
  EXPECT_EQ(12, copy->GetPrecision());
  // Follows from the copied precision: 12 + 2.
  EXPECT_EQ(14u, copy->GetOctetLength());
  EXPECT_TRUE(copy->IsExactNumericType());
  // The factory is shared by original and copy and is not cloned with the description.
  EXPECT_EQ(&m_factory, copy->GetMetadataFactory());
}

TEST_F(SqlTypeMetadataTest, DriverHooksComeFirst) {
  // A driver's factory reduced to its two hooks. Each one handles the driver's own type and
  // signals with an empty pointer or false that the standard rules apply, so other types behave as
  // before.
  class DriverFactory : public SqlTypeMetadataFactory {
  public:
    AutoPtr<SqlTypeMetadata> CreateNewCustomSqlTypeMetadata(std::int16_t in_sqlType, bool,
                                                            TDWBufferOwnership) override {
      if (3000 != in_sqlType) {
        return AutoPtr<SqlTypeMetadata>();
      }
      // Passing this factory to the description is what later leads SetIsUnsigned to the hook
      // below.
      AutoPtr<SqlTypeMetadata> d(new SqlTypeMetadata(this));
      d->SetTDWType(TDW_SQL_CUSTOM);
      d->SetSqlType(in_sqlType);
      return d;
    }
    bool SetCustomTypeSign(SqlTypeMetadata& io_metadata, bool in_isUnsigned) override {
      if (TDW_SQL_CUSTOM != io_metadata.GetTDWType()) {
        return false;
      }
      // Stores the flag directly. Calling SetIsUnsigned on the description here would come back to
      // this hook.
      StoreUnsignedFlag(io_metadata, in_isUnsigned);
      io_metadata.SetLocalTypeName(quarn_wstring("SIGNED BY DRIVER"));
      return true;
    }
  } factory;
  // The factory is declared before this description and so is destroyed after it, which keeps the
  // pointer inside it valid.
  AutoPtr<SqlTypeMetadata> custom = factory.CreateNewSqlTypeMetadata(3000, false,
                                                                     TDW_BUFFER_OWNED);
  EXPECT_EQ(TDW_SQL_CUSTOM, custom->GetTDWType());
  custom->SetIsUnsigned(true);
  EXPECT_TRUE(custom->IsUnsigned());
  EXPECT_EQ("SIGNED BY DRIVER", custom->GetLocalTypeName().GetAsUTF8());
  // The create hook returns an empty pointer for SQL_INTEGER, so the standard description is made.
  EXPECT_EQ(TDW_SQL_SINTEGER,
            factory.CreateNewSqlTypeMetadata(SQL_INTEGER, false, TDW_BUFFER_OWNED)->GetTDWType());
}
