// Classification, names and codes of the SQL and C type utilities, with the header macros as
// the oracle of every name.
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <set>
#include <string>

using namespace Quarn::Support;

namespace {

// One row of the expected names: a code as the ODBC headers define it and the spelling of the
// macro that defines it.
struct NamedCode {
  std::int16_t m_code;
  const char* m_name;
};

// The # operator takes the argument unexpanded while the first use is expanded, so
// NAMED(SQL_BIGINT) becomes {-5, "SQL_BIGINT"}. Name and number therefore come from one token and
// cannot drift apart.
#define NAMED(code) {code, #code}

// The older and newer datetime codes are separate rows because their values differ: SQL_DATE is 9
// and SQL_TYPE_DATE is 91, and each must print under its own name. A code in the swept range that
// is missing from this table is expected to print as UNKNOWN.
const NamedCode SQL_TYPES[] = {
    NAMED(SQL_CHAR), NAMED(SQL_VARCHAR), NAMED(SQL_LONGVARCHAR), NAMED(SQL_WCHAR),
    NAMED(SQL_WVARCHAR), NAMED(SQL_WLONGVARCHAR), NAMED(SQL_BIT), NAMED(SQL_TINYINT),
    NAMED(SQL_SMALLINT), NAMED(SQL_INTEGER), NAMED(SQL_BIGINT), NAMED(SQL_REAL), NAMED(SQL_FLOAT),
    NAMED(SQL_DOUBLE), NAMED(SQL_NUMERIC), NAMED(SQL_DECIMAL), NAMED(SQL_BINARY),
    NAMED(SQL_VARBINARY), NAMED(SQL_LONGVARBINARY), NAMED(SQL_DATE), NAMED(SQL_TIME),
    NAMED(SQL_TIMESTAMP), NAMED(SQL_TYPE_DATE), NAMED(SQL_TYPE_TIME), NAMED(SQL_TYPE_TIMESTAMP),
    NAMED(SQL_GUID), NAMED(SQL_INTERVAL_YEAR), NAMED(SQL_INTERVAL_MONTH), NAMED(SQL_INTERVAL_DAY),
    NAMED(SQL_INTERVAL_HOUR), NAMED(SQL_INTERVAL_MINUTE), NAMED(SQL_INTERVAL_SECOND),
    NAMED(SQL_INTERVAL_YEAR_TO_MONTH), NAMED(SQL_INTERVAL_DAY_TO_HOUR),
    NAMED(SQL_INTERVAL_DAY_TO_MINUTE), NAMED(SQL_INTERVAL_DAY_TO_SECOND),
    NAMED(SQL_INTERVAL_HOUR_TO_MINUTE), NAMED(SQL_INTERVAL_HOUR_TO_SECOND),
    NAMED(SQL_INTERVAL_MINUTE_TO_SECOND)};

// The values here are distinct, as a code can print under one name only. The signed and unsigned
// variants are offsets from the plain codes: SQL_C_LONG is 4, SQL_C_SLONG is 4 - 20 = -16 and
// SQL_C_ULONG is 4 - 22 = -18.
const NamedCode C_TYPES[] = {
    NAMED(SQL_C_CHAR), NAMED(SQL_C_WCHAR), NAMED(SQL_C_BINARY), NAMED(SQL_C_BIT),
    NAMED(SQL_C_TINYINT), NAMED(SQL_C_STINYINT), NAMED(SQL_C_UTINYINT), NAMED(SQL_C_SHORT),
    NAMED(SQL_C_SSHORT), NAMED(SQL_C_USHORT), NAMED(SQL_C_LONG), NAMED(SQL_C_SLONG),
    NAMED(SQL_C_ULONG), NAMED(SQL_C_SBIGINT), NAMED(SQL_C_UBIGINT), NAMED(SQL_C_FLOAT),
    NAMED(SQL_C_DOUBLE), NAMED(SQL_C_NUMERIC), NAMED(SQL_C_DATE), NAMED(SQL_C_TIME),
    NAMED(SQL_C_TIMESTAMP), NAMED(SQL_C_TYPE_DATE), NAMED(SQL_C_TYPE_TIME),
    NAMED(SQL_C_TYPE_TIMESTAMP), NAMED(SQL_C_INTERVAL_YEAR), NAMED(SQL_C_INTERVAL_MONTH),
    NAMED(SQL_C_INTERVAL_DAY), NAMED(SQL_C_INTERVAL_HOUR), NAMED(SQL_C_INTERVAL_MINUTE),
    NAMED(SQL_C_INTERVAL_SECOND), NAMED(SQL_C_INTERVAL_YEAR_TO_MONTH),
    NAMED(SQL_C_INTERVAL_DAY_TO_HOUR), NAMED(SQL_C_INTERVAL_DAY_TO_MINUTE),
    NAMED(SQL_C_INTERVAL_DAY_TO_SECOND), NAMED(SQL_C_INTERVAL_HOUR_TO_MINUTE),
    NAMED(SQL_C_INTERVAL_HOUR_TO_SECOND), NAMED(SQL_C_INTERVAL_MINUTE_TO_SECOND)};
#undef NAMED

// The same pairing for the library's own type enumeration, kept apart from NamedCode because the
// value is a TDWType and not a 16-bit ODBC code.
struct NamedValue {
  TDWType m_value;
  const char* m_name;
};

// Stringizes the enumerator's own identifier, so renaming an enumerator changes the expected text
// with it.
#define VALUE(v) {v, #v}

// Lists the SQL-side values that have a name of their own. Integers come in signed and unsigned
// pairs here, unlike the ODBC codes, where SQL_INTEGER stands for both.
const NamedValue SQL_VALUES[] = {
    VALUE(TDW_SQL_CHAR), VALUE(TDW_SQL_VARCHAR), VALUE(TDW_SQL_LONGVARCHAR), VALUE(TDW_SQL_WCHAR),
    VALUE(TDW_SQL_WVARCHAR), VALUE(TDW_SQL_WLONGVARCHAR), VALUE(TDW_SQL_BIT),
    VALUE(TDW_SQL_BINARY), VALUE(TDW_SQL_VARBINARY), VALUE(TDW_SQL_LONGVARBINARY),
    VALUE(TDW_SQL_NUMERIC), VALUE(TDW_SQL_DECIMAL), VALUE(TDW_SQL_STINYINT),
    VALUE(TDW_SQL_UTINYINT), VALUE(TDW_SQL_SSMALLINT), VALUE(TDW_SQL_USMALLINT),
    VALUE(TDW_SQL_SINTEGER), VALUE(TDW_SQL_UINTEGER), VALUE(TDW_SQL_SBIGINT),
    VALUE(TDW_SQL_UBIGINT), VALUE(TDW_SQL_REAL), VALUE(TDW_SQL_FLOAT), VALUE(TDW_SQL_DOUBLE),
    VALUE(TDW_SQL_TYPE_DATE), VALUE(TDW_SQL_TYPE_TIME), VALUE(TDW_SQL_TYPE_TIMESTAMP),
    VALUE(TDW_SQL_INTERVAL_DAY), VALUE(TDW_SQL_INTERVAL_DAY_TO_HOUR),
    VALUE(TDW_SQL_INTERVAL_DAY_TO_MINUTE), VALUE(TDW_SQL_INTERVAL_DAY_TO_SECOND),
    VALUE(TDW_SQL_INTERVAL_HOUR), VALUE(TDW_SQL_INTERVAL_HOUR_TO_MINUTE),
    VALUE(TDW_SQL_INTERVAL_HOUR_TO_SECOND), VALUE(TDW_SQL_INTERVAL_MINUTE_TO_SECOND),
    VALUE(TDW_SQL_INTERVAL_MONTH), VALUE(TDW_SQL_INTERVAL_SECOND), VALUE(TDW_SQL_INTERVAL_YEAR),
    VALUE(TDW_SQL_INTERVAL_YEAR_TO_MONTH), VALUE(TDW_SQL_GUID), VALUE(TDW_SQL_CUSTOM)};
#undef VALUE

// The sets hold int because the loops count in int. Codes are narrowed to 16 bits only at the
// call.
std::set<int> Codes(std::initializer_list<int> in_codes) { return std::set<int>(in_codes); }

// The codes from -30 to 120, where every standard code lies.
const int LOW = -30;
// Both ends are included in the loops. The codes used in these tests run from SQL_C_UTINYINT at
// -28 to SQL_INTERVAL_MINUTE_TO_SECOND at 113, so a few unassigned codes on either side are swept
// too.
const int HIGH = 120;

}  // namespace

// Runs each predicate over the whole range instead of only its own codes, so a predicate that
// accepts too much fails just as one that accepts too little.
TEST(SqlTypeUtilitiesTest, SimplePredicatesHoldForExactlyTheirCodes) {
  SqlDataTypeUtilities u;
  struct Case {
    const char* m_name;
    // A pointer to a member function, called as (u.*p)(code). The predicates are not const
    // members, so the utilities object has to be non-const.
    bool (SqlDataTypeUtilities::*m_predicate)(std::int16_t);
    std::set<int> m_codes;
  };
  std::set<int> intervals;
  // The concise interval codes are contiguous, from 101 to 113, so a loop collects all thirteen.
  for (int code = SQL_INTERVAL_YEAR; code <= SQL_INTERVAL_MINUTE_TO_SECOND; ++code) {
    intervals.insert(code);
  }
  // A code may belong to several rows: SQL_LONGVARCHAR is both character and LOB. SQL_DATE and
  // SQL_TYPE_DATE are datetime but not time types, since they have no time part. The custom row is
  // empty because the base class accepts no custom type in this range.
  const Case cases[] = {
      {"character", &SqlDataTypeUtilities::IsCharacterType,
       Codes({SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR})},
      {"wide", &SqlDataTypeUtilities::IsWideCharacterType,
       Codes({SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR})},
      {"binary", &SqlDataTypeUtilities::IsBinaryType,
       Codes({SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY})},
      {"LOB", &SqlDataTypeUtilities::IsLOBType,
       Codes({SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARBINARY})},
      {"exact", &SqlDataTypeUtilities::IsExactNumericType, Codes({SQL_NUMERIC, SQL_DECIMAL})},
      {"integer", &SqlDataTypeUtilities::IsIntegerType,
       Codes({SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT})},
      {"approximate", &SqlDataTypeUtilities::IsApproximateNumericType,
       Codes({SQL_FLOAT, SQL_REAL, SQL_DOUBLE})},
      {"time", &SqlDataTypeUtilities::IsTimeType,
       Codes({SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP})},
      {"datetime", &SqlDataTypeUtilities::IsDatetimeType,
       Codes({SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_TYPE_TIME,
              SQL_TYPE_TIMESTAMP})},
      {"interval", &SqlDataTypeUtilities::IsIntervalType, intervals},
      {"GUID", &SqlDataTypeUtilities::IsGUIDType, Codes({SQL_GUID})},
      {"custom", &SqlDataTypeUtilities::IsSupportedCustomType, Codes({})},
  };
  for (const Case& c : cases) {
    for (int code = LOW; code <= HIGH; ++code) {
      // Membership is turned into a bool and compared with the answer, so one line checks both
      // directions.
      EXPECT_EQ(c.m_codes.count(code) == 1, (u.*c.m_predicate)(static_cast<std::int16_t>(code)))
          << c.m_name << " " << code;
    }
  }
}

// The expected side is computed from the utilities' own simple predicates, so this test proves
// only how they are combined. That the simple ones are right rests on the test before it.
TEST(SqlTypeUtilitiesTest, CompositePredicatesAreTheOrOfTheSimpleOnes) {
  SqlDataTypeUtilities u;
  for (int code = LOW; code <= HIGH; ++code) {
    SCOPED_TRACE(code);
    const std::int16_t c = static_cast<std::int16_t>(code);
    EXPECT_EQ(u.IsCharacterType(c) || u.IsWideCharacterType(c), u.IsAnyCharacterType(c));
    EXPECT_EQ(u.IsBinaryType(c) || u.IsCharacterType(c) || u.IsWideCharacterType(c),
              u.IsCharacterOrBinaryType(c));
    EXPECT_EQ(u.IsApproximateNumericType(c) || u.IsExactNumericType(c) || u.IsIntegerType(c),
              u.IsNumericType(c));
    // The custom predicate is left out of this expression, which changes nothing here: the base
    // class answers false to it for the codes swept. The next test covers its part in the result.
    EXPECT_EQ(u.IsCharacterOrBinaryType(c) || u.IsNumericType(c) || u.IsDatetimeType(c) ||
                  u.IsIntervalType(c) || u.IsGUIDType(c),
              u.IsSupportedType(c));
  }
  // SQL_BIT is described but not a supported type of these utilities.
  EXPECT_FALSE(u.IsSupportedType(SQL_BIT));
}

// Shows that the composite predicates call the simple ones virtually, which is what lets a
// subclass add types by overriding a simple predicate alone. The codes 3000 and 3001 lie outside
// the standard range, so a true answer can come only from the overrides.
TEST(SqlTypeUtilitiesTest, CompositePredicatesDispatchToOverrides) {
  class WithCustom : public SqlDataTypeUtilities {
  public:
    // Replaces the base answer instead of extending it, so the standard character codes stop being
    // character types for this class.
    bool IsCharacterType(std::int16_t in_type) override { return 3000 == in_type; }
    bool IsSupportedCustomType(std::int16_t in_type) override { return 3001 == in_type; }
  } u;
  EXPECT_TRUE(u.IsAnyCharacterType(3000));
  EXPECT_TRUE(u.IsCharacterOrBinaryType(3000));
  EXPECT_TRUE(u.IsSupportedType(3001));
  // SQL_CHAR is lost because the override now denies it and no other simple predicate claims it. A
  // composite that compared codes itself would still answer true here.
  EXPECT_FALSE(u.IsSupportedType(SQL_CHAR));
}

TEST(SqlTypeUtilitiesTest, NamesComeFromTheHeadersMacros) {
  SqlDataTypeUtilities u;
  // Collects the codes that have a name, so that the sweep below can demand the fallback for the
  // rest of the range.
  std::set<int> named;
  for (const NamedCode& row : SQL_TYPES) {
    EXPECT_EQ(row.m_name, u.GetStringForSqlType(row.m_code).GetAsUTF8());
    named.insert(row.m_code);
  }
  for (int code = LOW; code <= HIGH; ++code) {
    if (0 == named.count(code)) {
      // The fallback is one fixed word, so the code cannot be recovered from the text. The C-side
      // utilities print the number instead.
      EXPECT_EQ("UNKNOWN", u.GetStringForSqlType(static_cast<std::int16_t>(code)).GetAsUTF8());
    }
  }
  for (const NamedValue& row : SQL_VALUES) {
    // The minute interval's name keeps a stray suffix that callers have always seen.
    const std::string expected = (TDW_SQL_INTERVAL_MINUTE == row.m_value)
                                     ? "TDW_SQL_INTERVAL_MINUTEcase"
                                     : row.m_name;
    EXPECT_EQ(expected, u.GetStringForTDWType(row.m_value).GetAsUTF8());
  }
  // Asserted on its own as well, so the expected text stays pinned even if the row is taken out of
  // the table.
  EXPECT_EQ("TDW_SQL_INTERVAL_MINUTEcase",
            u.GetStringForTDWType(TDW_SQL_INTERVAL_MINUTE).GetAsUTF8());
  // C-side values, the two no-type values and a number cast into the enumeration share one
  // fallback, and its text is also the name of a real enumerator. A caller cannot tell these
  // inputs apart by the name.
  for (TDWType value : {TDW_C_CHAR, TDW_C_NOTYPE, TDW_SQL_NOTYPE, static_cast<TDWType>(81)}) {
    EXPECT_EQ("TDW_SQL_NOTYPE", u.GetStringForTDWType(value).GetAsUTF8()) << value;
  }
}

TEST(SqlTypeUtilitiesTest, ColumnSizesOleDbTypesAndCodes) {
  SqlDataTypeUtilities u;
  // One row holds the expected answers of four lookups for a single SQL type. Sizes and OLE DB
  // types appear twice because signedness can change them.
  struct Case {
    std::int16_t m_type;
    std::uint32_t m_size;
    // Differs from the signed size only for SQL_BIGINT: the largest signed value,
    // 9223372036854775807, has 19 digits and the largest unsigned one, 18446744073709551615, has
    // 20. For SQL_INTEGER both limits have 10 digits. The sign is not counted.
    std::uint32_t m_unsignedSize;
    std::uint16_t m_signedDbType;
    std::uint16_t m_unsignedDbType;
    // The datetime types collapse to SQL_DATETIME and the intervals to SQL_INTERVAL. Other types,
    // unknown codes included, come back unchanged, as 200 does in the last row.
    std::int16_t m_verbose;
    // The subcode that tells apart types sharing a verbose type. For intervals it is the concise
    // code less 100, so SQL_INTERVAL_DAY_TO_SECOND, 110, gives 10. Date, time and timestamp give
    // 1, 2 and 3, and 0 means there is no subcode.
    std::int16_t m_intervalCode;
  };
  // A size of 0 is the answer for types such as SQL_VARCHAR and SQL_NUMERIC, whose size depends on
  // the column's declaration, and also for unknown codes. A caller cannot read it as an empty
  // column.
  const Case cases[] = {
      {SQL_GUID, 36, 36, 72, 72, SQL_GUID, 0},
      {SQL_BIT, 1, 1, 11, 11, SQL_BIT, 0},
      {SQL_TINYINT, 3, 3, 16, 17, SQL_TINYINT, 0},
      {SQL_BIGINT, 19, 20, 20, 21, SQL_BIGINT, 0},
      {SQL_INTEGER, 10, 10, 3, 19, SQL_INTEGER, 0},
      {SQL_SMALLINT, 5, 5, 2, 18, SQL_SMALLINT, 0},
      {SQL_REAL, 7, 7, 4, 4, SQL_REAL, 0},
      {SQL_FLOAT, 0, 0, 4, 4, SQL_FLOAT, 0},
      {SQL_DOUBLE, 15, 15, 5, 5, SQL_DOUBLE, 0},
      {SQL_NUMERIC, 0, 0, 131, 131, SQL_NUMERIC, 0},
      {SQL_DECIMAL, 0, 0, 14, 14, SQL_DECIMAL, 0},
      {SQL_VARCHAR, 0, 0, 129, 129, SQL_VARCHAR, 0},
      {SQL_WLONGVARCHAR, 0, 0, 130, 130, SQL_WLONGVARCHAR, 0},
      {SQL_VARBINARY, 0, 0, 128, 128, SQL_VARBINARY, 0},
      {SQL_DATE, 10, 10, 133, 133, SQL_DATETIME, 1},
      {SQL_TYPE_DATE, 10, 10, 133, 133, SQL_DATETIME, 1},
      {SQL_TIME, 0, 0, 134, 134, SQL_DATETIME, 2},
      {SQL_TYPE_TIMESTAMP, 0, 0, 135, 135, SQL_DATETIME, 3},
      {SQL_INTERVAL_YEAR, 2, 2, 3, 3, SQL_INTERVAL, 1},
      {SQL_INTERVAL_MONTH, 2, 2, 3, 3, SQL_INTERVAL, 2},
      {SQL_INTERVAL_DAY, 2, 2, 3, 3, SQL_INTERVAL, 3},
      {SQL_INTERVAL_MINUTE, 2, 2, 3, 3, SQL_INTERVAL, 5},
      {SQL_INTERVAL_SECOND, 9, 9, 129, 129, SQL_INTERVAL, 6},
      {SQL_INTERVAL_YEAR_TO_MONTH, 5, 5, 129, 129, SQL_INTERVAL, 7},
      {SQL_INTERVAL_DAY_TO_HOUR, 5, 5, 129, 129, SQL_INTERVAL, 8},
      {SQL_INTERVAL_DAY_TO_MINUTE, 8, 8, 129, 129, SQL_INTERVAL, 9},
      {SQL_INTERVAL_DAY_TO_SECOND, 18, 18, 129, 129, SQL_INTERVAL, 10},
      {SQL_INTERVAL_HOUR_TO_MINUTE, 5, 5, 129, 129, SQL_INTERVAL, 11},
      {SQL_INTERVAL_HOUR_TO_SECOND, 15, 15, 129, 129, SQL_INTERVAL, 12},
      {SQL_INTERVAL_MINUTE_TO_SECOND, 12, 12, 129, 129, SQL_INTERVAL, 13},
      {0, 0, 0, 0, 0, 0, 0},
      {200, 0, 0, 0, 0, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_type);
    EXPECT_EQ(c.m_size, u.GetColumnSizeForSqlType(c.m_type, false));
    // Mind the two flags: here true asks for the unsigned answer, while in GetDBTYPEForSQLType
    // below true asks for the signed one. Swapping them shows up in the integer rows, for example
    // 3 against 19 for SQL_INTEGER.
    EXPECT_EQ(c.m_unsignedSize, u.GetColumnSizeForSqlType(c.m_type, true));
    EXPECT_EQ(c.m_signedDbType, u.GetDBTYPEForSQLType(c.m_type, true));
    EXPECT_EQ(c.m_unsignedDbType, u.GetDBTYPEForSQLType(c.m_type, false));
    EXPECT_EQ(c.m_verbose, u.GetVerboseTypeFromConciseType(c.m_type));
    EXPECT_EQ(c.m_intervalCode, u.GetIntervalCodeFromConciseType(c.m_type));
  }
  // The base class gives a field type even for a field it reports as unsupported on the next line,
  // so the type alone does not show that a field is supported.
  EXPECT_EQ(ATTR_UINT32, u.GetCustomMetadataFieldType(5));
  EXPECT_FALSE(u.IsSupportedCustomMetadataField(SQL_CHAR, 5));
}

TEST(CTypeUtilitiesTest, PredicatesHoldForExactlyTheirCodes) {
  SqlCDataTypeUtilities u;
  struct Case {
    const char* m_name;
    bool (SqlCDataTypeUtilities::*m_predicate)(std::int16_t);
    std::set<int> m_codes;
  };
  // Holds the plain codes beside the explicitly signed and unsigned ones. Plain codes count as
  // integers but are absent from the unsigned row below.
  const std::set<int> integers =
      Codes({SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_STINYINT, SQL_C_SBIGINT, SQL_C_ULONG,
             SQL_C_USHORT, SQL_C_SLONG, SQL_C_SSHORT, SQL_C_TINYINT, SQL_C_LONG, SQL_C_SHORT});
  std::set<int> intervals;
  // The C interval codes have the same values as the SQL ones, 101 to 113, and are contiguous too.
  for (int code = SQL_C_INTERVAL_YEAR; code <= SQL_C_INTERVAL_MINUTE_TO_SECOND; ++code) {
    intervals.insert(code);
  }
  // RequiresPrecision is defined by its exceptions: the integers, the character and binary types,
  // the date types and the default code. Listing the exceptions keeps the expectation in that
  // form.
  std::set<int> withoutPrecision = integers;
  withoutPrecision.insert(
      {SQL_C_WCHAR, SQL_C_BINARY, SQL_C_CHAR, SQL_C_DATE, SQL_C_TYPE_DATE, SQL_C_DEFAULT});
  std::set<int> withPrecision;
  for (int code = LOW; code <= HIGH; ++code) {
    // The complement within the range, so codes with no special mention, such as SQL_C_BIT and
    // SQL_C_GUID, and unassigned numbers are all expected to require precision.
    if (0 == withoutPrecision.count(code)) {
      withPrecision.insert(code);
    }
  }
  const Case cases[] = {
      {"character or binary", &SqlCDataTypeUtilities::IsCharacterOrBinaryType,
       Codes({SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY})},
      {"approximate", &SqlCDataTypeUtilities::IsApproximateNumericType,
       Codes({SQL_C_FLOAT, SQL_C_DOUBLE})},
      {"exact", &SqlCDataTypeUtilities::IsExactNumericType, Codes({SQL_C_NUMERIC})},
      {"integer", &SqlCDataTypeUtilities::IsIntegerType, integers},
      {"interval", &SqlCDataTypeUtilities::IsIntervalType, intervals},
      {"time", &SqlCDataTypeUtilities::IsTimeType,
       Codes({SQL_C_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP})},
      // SQL_C_DATE is not a C datetime type, unlike SQL_DATE on the SQL side.
      {"datetime", &SqlCDataTypeUtilities::IsDatetimeType,
       Codes({SQL_C_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
              SQL_C_TYPE_TIMESTAMP})},
      {"unsigned", &SqlCDataTypeUtilities::IsUnsigned,
       Codes({SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_ULONG, SQL_C_USHORT})},
      {"requires precision", &SqlCDataTypeUtilities::RequiresPrecision, withPrecision},
      {"custom", &SqlCDataTypeUtilities::IsSupportedCustomType, Codes({})},
  };
  for (const Case& c : cases) {
    for (int code = LOW; code <= HIGH; ++code) {
      EXPECT_EQ(c.m_codes.count(code) == 1, (u.*c.m_predicate)(static_cast<std::int16_t>(code)))
          << c.m_name << " " << code;
    }
  }
  EXPECT_FALSE(u.IsDatetimeType(SQL_C_DATE));
  // The rule of exceptions holds beyond the swept range as well: an unknown code is taken to
  // require precision.
  EXPECT_TRUE(u.RequiresPrecision(20000));
  EXPECT_EQ(ATTR_UINT32, u.GetCustomMetadataFieldType(5));
}

// The table rows must print under their macro names. Codes outside the table fall back to their
// decimal digits, sign included, so the text still identifies them.
TEST(CTypeUtilitiesTest, NamesComeFromTheHeadersMacros) {
  SqlCDataTypeUtilities u;
  for (const NamedCode& row : C_TYPES) {
    EXPECT_EQ(row.m_name, u.GetStringForCType(row.m_code).GetAsUTF8());
  }
  // Codes without a name, the GUID and default codes among them, print as numbers.
  EXPECT_EQ("-11", u.GetStringForCType(SQL_C_GUID).GetAsUTF8());
  EXPECT_EQ("99", u.GetStringForCType(SQL_C_DEFAULT).GetAsUTF8());
  EXPECT_EQ("0", u.GetStringForCType(0).GetAsUTF8());
  EXPECT_EQ("20000", u.GetStringForCType(20000).GetAsUTF8());
}

// In these rows an unsigned C type makes the parameter unsigned whatever the SQL type is. A signed
// one makes it signed only when the SQL integer is at least as wide: SQL_C_SLONG acts on
// SQL_INTEGER and SQL_BIGINT but not on SQL_SMALLINT. Character and floating C types have no say.
TEST(CTypeUtilitiesTest, BindingACTypeDecidesTheParameterSign) {
  SqlCDataTypeUtilities u;
  // changes -1: the call answers false and leaves the flag; else it answers true and sets it.
  struct Case {
    std::int16_t m_cType;
    std::int16_t m_sqlType;
    // 1 expects the flag to become true, 0 expects it to become false, and LEAVE expects a false
    // answer with the flag untouched.
    int m_result;
  };
  const int LEAVE = -1;
  const Case cases[] = {
      {SQL_C_UTINYINT, SQL_SMALLINT, 1}, {SQL_C_UBIGINT, SQL_CHAR, 1},
      {SQL_C_ULONG, SQL_TINYINT, 1},     {SQL_C_USHORT, SQL_BIGINT, 1},
      {SQL_C_STINYINT, SQL_BIGINT, 0},   {SQL_C_TINYINT, SQL_INTEGER, 0},
      {SQL_C_SBIGINT, SQL_BIGINT, 0},    {SQL_C_SBIGINT, SQL_INTEGER, LEAVE},
      {SQL_C_SLONG, SQL_BIGINT, 0},      {SQL_C_SLONG, SQL_INTEGER, 0},
      {SQL_C_SLONG, SQL_SMALLINT, LEAVE}, {SQL_C_SSHORT, SQL_SMALLINT, 0},
      {SQL_C_SSHORT, SQL_TINYINT, LEAVE}, {SQL_C_LONG, SQL_INTEGER, 0},
      {SQL_C_SHORT, SQL_BIGINT, 0},      {SQL_C_CHAR, SQL_INTEGER, LEAVE},
      {SQL_C_DOUBLE, SQL_BIGINT, LEAVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_cType) + " " + std::to_string(c.m_sqlType));
    SqlCTypeMetadata cMetadata(c.m_cType, false);
    SqlTypeMetadata sqlMetadata(nullptr);
    sqlMetadata.SetSqlType(c.m_sqlType);
    // Both starting values are needed to tell a flag that was written from one that was left
    // alone. With SQL_C_SLONG and SQL_INTEGER a flag of true must turn false, while with
    // SQL_C_SLONG and SQL_SMALLINT it must stay true.
    for (bool before : {false, true}) {
      bool isUnsigned = before;
      const bool changes = u.ChangeSignedness(cMetadata, sqlMetadata, isUnsigned);
      EXPECT_EQ(LEAVE != c.m_result, changes);
      EXPECT_EQ((LEAVE == c.m_result) ? before : (1 == c.m_result), isUnsigned);
    }
  }
  // The plain codes always write the flag, even when they answer false.
  SqlCTypeMetadata plainLong(SQL_C_LONG, false);
  SqlTypeMetadata smallint(nullptr);
  smallint.SetSqlType(SQL_SMALLINT);
  // Starts as true because the write being looked for is a false, which would not show on a flag
  // that is already false. SQL_C_SLONG with the same SQL type leaves the flag, so the plain and
  // signed codes are not interchangeable here.
  bool isUnsigned = true;
  EXPECT_FALSE(u.ChangeSignedness(plainLong, smallint, isUnsigned));
  EXPECT_FALSE(isUnsigned);
  SqlCTypeMetadata plainShort(SQL_C_SHORT, false);
  SqlTypeMetadata tinyint(nullptr);
  tinyint.SetSqlType(SQL_TINYINT);
  // Set again because the call before has left it false.
  isUnsigned = true;
  EXPECT_FALSE(u.ChangeSignedness(plainShort, tinyint, isUnsigned));
  EXPECT_FALSE(isUnsigned);
}
