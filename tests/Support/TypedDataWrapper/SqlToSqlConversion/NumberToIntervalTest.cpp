// Numbers into intervals: the number becomes the one field, or the seconds, within the
// target's leading precision; fractions go into a second's fraction or are reported.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <cmath>
#include <limits>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

class NumberToIntervalTest : public SqlToSqlTest {
protected:
  // A bare interval type has no field width yet, so both precisions go into the metadata before
  // the conversion runs. The leading precision uses the length slot, and the digits of a second's
  // fraction use the ordinary precision slot.
  AutoPtr<SqlData> Target(int in_type, std::uint64_t in_leading, short in_fraction) {
    auto data = Make(in_type);
    data->GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    data->GetMetadata()->SetPrecision(in_fraction);
    return data;
  }
};

// One row of the table: a number, the interval it goes into and what must come out. For rows whose
// outcome starts with 22015, field and digits are placeholders that the test does not compare; the
// sign still is.
struct IntervalCase {
  int source;
  const char* value;  // text of the number: integer, decimal or floating
  int target;
  std::uint64_t leading;
  short fraction;
  // An empty text means no diagnostic. Otherwise it is the SQLSTATE and the side to which the
  // value was moved or left the range: 12.75 cut to 12 went down, -12.75 cut to -12 went up.
  const char* outcome;
  std::uint32_t field;  // the field or the seconds
  // Counted in units of the last fraction digit the target keeps, so 1.2345 gives 23 with two
  // digits and 234500 with six, and 1.25 with three digits gives 250.
  std::uint32_t digits;  // the fraction of a second
  bool negative;
};

TEST_F(NumberToIntervalTest, NumbersFillTheLeadingFieldWithinItsPrecision) {
  // The leading precision counts decimal digits: 2 admits 99 but not 150, and 0 rejects even the
  // number 0. For DOUBLE the limit applies before the fraction is dropped, so 999999999.5 does not
  // fit nine digits although 999999999 does. The REAL 999999999 fails because the nearest float is
  // 1000000000, which has ten digits. NaN ends as a zero interval with a truncation warning, while
  // the infinities overflow on their own side.
  const IntervalCase cases[] = {
      {TDW_SQL_SINTEGER, "150", TDW_SQL_INTERVAL_DAY, 2, 0, "22015 large", 0, 0, false},
      {TDW_SQL_SINTEGER, "-150", TDW_SQL_INTERVAL_DAY, 2, 0, "22015 small", 0, 0, true},
      {TDW_SQL_SSMALLINT, "99", TDW_SQL_INTERVAL_DAY, 2, 0, "", 99, 0, false},
      {TDW_SQL_SBIGINT, "-99", TDW_SQL_INTERVAL_YEAR, 2, 0, "", 99, 0, true},
      {TDW_SQL_STINYINT, "0", TDW_SQL_INTERVAL_MONTH, 0, 0, "22015 large", 0, 0, false},
      {TDW_SQL_UINTEGER, "999999999", TDW_SQL_INTERVAL_HOUR, 9, 0, "", 999999999, 0, false},
      {TDW_SQL_UINTEGER, "1000000000", TDW_SQL_INTERVAL_HOUR, 9, 0, "22015 large", 0, 0, false},
      {TDW_SQL_SBIGINT, "-9223372036854775808", TDW_SQL_INTERVAL_MINUTE, 9, 0, "22015 small", 0, 0, true},
      {TDW_SQL_BIT, "1", TDW_SQL_INTERVAL_HOUR, 2, 0, "", 1, 0, false},
      {TDW_SQL_SINTEGER, "5", TDW_SQL_INTERVAL_SECOND, 2, 6, "", 5, 0, false},
      {TDW_SQL_DECIMAL, "12.75", TDW_SQL_INTERVAL_MINUTE, 2, 0, "01S07 down", 12, 0, false},
      {TDW_SQL_DECIMAL, "-12.75", TDW_SQL_INTERVAL_MINUTE, 2, 0, "01S07 up", 12, 0, true},
      {TDW_SQL_NUMERIC, "-0.5", TDW_SQL_INTERVAL_DAY, 2, 0, "01S07 up", 0, 0, true},
      {TDW_SQL_DECIMAL, "1.2345", TDW_SQL_INTERVAL_SECOND, 2, 2, "01S07 down", 1, 23, false},
      {TDW_SQL_DECIMAL, "1.2345", TDW_SQL_INTERVAL_SECOND, 2, 6, "", 1, 234500, false},
      // The scale alone decides, even when only zeros are dropped.
      {TDW_SQL_DECIMAL, "1.2300", TDW_SQL_INTERVAL_SECOND, 2, 2, "01S07 down", 1, 23, false},
      {TDW_SQL_DECIMAL, "-7", TDW_SQL_INTERVAL_SECOND, 2, 2, "", 7, 0, true},
      {TDW_SQL_DECIMAL, "3000000000", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 large", 0, 0, false},
      {TDW_SQL_DECIMAL, "-1e30", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 small", 0, 0, true},
      {TDW_SQL_DOUBLE, "999999999.5", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 large", 0, 0, false},
      {TDW_SQL_DOUBLE, "999999999.0", TDW_SQL_INTERVAL_DAY, 9, 0, "", 999999999, 0, false},
      {TDW_SQL_REAL, "999999999", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 large", 0, 0, false},
      {TDW_SQL_REAL, "2.5", TDW_SQL_INTERVAL_YEAR, 2, 0, "01S07 down", 2, 0, false},
      {TDW_SQL_REAL, "2.0", TDW_SQL_INTERVAL_YEAR, 2, 0, "", 2, 0, false},
      {TDW_SQL_FLOAT, "-3.5", TDW_SQL_INTERVAL_HOUR, 2, 0, "01S07 up", 3, 0, true},
      {TDW_SQL_DOUBLE, "inf", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 large", 0, 0, false},
      {TDW_SQL_DOUBLE, "-inf", TDW_SQL_INTERVAL_SECOND, 9, 6, "22015 small", 0, 0, true},
      {TDW_SQL_DOUBLE, "nan", TDW_SQL_INTERVAL_DAY, 9, 0, "01S07 down", 0, 0, false},
      {TDW_SQL_DOUBLE, "nan", TDW_SQL_INTERVAL_SECOND, 9, 3, "01S07 down", 0, 0, false},
      {TDW_SQL_DOUBLE, "1.25", TDW_SQL_INTERVAL_SECOND, 2, 3, "", 1, 250, false},
      {TDW_SQL_DOUBLE, "1.2345", TDW_SQL_INTERVAL_SECOND, 2, 2, "01S07 down", 1, 23, false},
      {TDW_SQL_REAL, "-0.5", TDW_SQL_INTERVAL_SECOND, 2, 1, "", 0, 5, true},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + c.value + " to " + std::to_string(c.target) +
                 "(" + std::to_string(c.leading) + "," + std::to_string(c.fraction) + ")");
    AutoPtr<SqlData> source;
    // The C++ type handed to MakeOf has to match the SQL type of the source, so the text is parsed
    // and then cast per type. A new source type in the table needs its own case here, or it falls
    // through to the exact numeric branch.
    switch (c.source) {
      case TDW_SQL_BIT: source = MakeOf(c.source, static_cast<unsigned char>(std::stoi(c.value))); break;
      case TDW_SQL_STINYINT: source = MakeOf(c.source, static_cast<signed char>(std::stoi(c.value))); break;
      case TDW_SQL_SSMALLINT: source = MakeOf(c.source, static_cast<short>(std::stoi(c.value))); break;
      case TDW_SQL_SINTEGER: source = MakeOf(c.source, std::stoi(c.value)); break;
      case TDW_SQL_UINTEGER: source = MakeOf(c.source, static_cast<unsigned>(std::stoul(c.value))); break;
      // Needs the 64-bit parser: std::stoi would throw on -9223372036854775808.
      case TDW_SQL_SBIGINT: source = MakeOf(c.source, std::stoll(c.value)); break;
      case TDW_SQL_REAL: source = MakeOf(c.source, std::stof(c.value)); break;
      case TDW_SQL_FLOAT:
      // std::stod and std::stof also accept "inf", "-inf" and "nan", which is how those rows get
      // their values.
      case TDW_SQL_DOUBLE: source = MakeOf(c.source, std::stod(c.value)); break;
      default:
        source = Make(c.source);
        // Exact numbers are set from their text, not through a double, so the digits and the scale
        // of 1.2300 reach the conversion as written.
        SqlValueRef<TDWExactNumericType>(*source).Set(c.value, true);
        break;
    }
    auto target = Target(c.target, c.leading, c.fraction);
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    const bool isSecond = (TDW_SQL_INTERVAL_SECOND == c.target);
    // Checked ahead of the error branch, so a rejected number must report the size of its interval
    // too: 12 bytes with a seconds fraction, 8 with a single field.
    EXPECT_EQ(isSecond ? 12u : 8u, target->GetConvertedLength());
    // Class 22 outcomes are errors and class 01 ones are warnings that leave a value. An empty
    // outcome has the terminator at index 0, so the test of the first character holds for it as
    // well.
    if ('2' == c.outcome[0]) {
      // Even when the number is rejected the sign is written: -150 into a two-digit DAY must leave
      // the interval marked negative.
      EXPECT_EQ(c.negative, isSecond ? SqlValueRef<TDWSecondInterval>(*target).m_isNegative
                                     : SqlValueRef<TDWSingleFieldInterval>(*target).m_isNegative);
      continue;
    }
    if (isSecond) {
      const TDWSecondInterval& value = SqlValueRef<TDWSecondInterval>(*target);
      EXPECT_EQ(c.field, value.m_second);
      EXPECT_EQ(c.digits, value.m_fraction);
      EXPECT_EQ(c.negative, value.m_isNegative);
    } else {
      const TDWSingleFieldInterval& value = SqlValueRef<TDWSingleFieldInterval>(*target);
      // The field holds the magnitude and the sign stands apart. That is why -0.5 into DAY is
      // expected as field 0 with the negative flag set.
      EXPECT_EQ(c.field, value.m_value);
      EXPECT_EQ(c.negative, value.m_isNegative);
    }
  }
}

// The target type alone decides here. The number has no say, and neither does its being null, so
// the type check has to come before the null handling.
TEST_F(NumberToIntervalTest, NumbersNeverBecomeMultiFieldIntervalsNotEvenNull) {
  for (int source : {TDW_SQL_BIT, TDW_SQL_SINTEGER, TDW_SQL_DECIMAL, TDW_SQL_DOUBLE}) {
    for (int target : {TDW_SQL_INTERVAL_HOUR_TO_MINUTE, TDW_SQL_INTERVAL_YEAR_TO_MONTH,
                       TDW_SQL_INTERVAL_DAY_TO_SECOND}) {
      SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target));
      auto value = Make(source);
      auto out = Make(target);
      EXPECT_EQ("22015", Convert(*value, *out));
      // The same pair is run again with a null source. If null were handled first, the call would
      // succeed and mark the target null, which the last check rules out.
      value->SetNull(true);
      EXPECT_EQ("22015", Convert(*value, *out));
      EXPECT_FALSE(out->IsNull());
    }
  }
}

}  // namespace
}  // namespace QuarnTest
