// Parameter floats and doubles into bits, integers, singles, exact numbers and intervals.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class ApproxSourceToSqlTest : public CToSqlTest {
protected:
  /// The value bound as C DOUBLE, or as C FLOAT when it is a float.
  template <typename T>
  ParamRun Number(T in_value, std::int16_t in_sqlType, const DescribeSql& in_describe = nullptr) {
    // The C type follows from the type of the argument, and anything but a float is labelled as a
    // double. Callers must therefore pass a float or a double: an int would be sent as four bytes
    // under the wrong type.
    return Param(std::is_same<T, float>::value ? SQL_C_FLOAT : SQL_C_DOUBLE, Raw(in_value),
                 in_sqlType, in_describe);
  }

  static DescribeSql Unsigned() {
    return [](SqlTypeMetadata& m) { m.SetIsUnsigned(true); };
  }
  static DescribeSql Decimal(std::int16_t in_precision, std::int16_t in_scale) {
    // The values are captured by copy because the returned function is used after this call has
    // ended.
    return [=](SqlTypeMetadata& m) {
      m.SetPrecision(in_precision);
      m.SetScale(in_scale);
    };
  }
  static DescribeSql Interval(std::uint64_t in_leading, std::int16_t in_fraction) {
    return [=](SqlTypeMetadata& m) {
      // For an interval the length attribute carries the leading precision, and the precision
      // attribute carries the digits of the fraction of a second.
      m.SetLengthOrIntervalPrecision(in_leading);
      m.SetPrecision(in_fraction);
    };
  }
  // Rebuilds the number from the stored bytes, so the run must hold at least sizeof(value) of
  // them. Call it only for cases in which a value was stored.
  static std::string ExactText(const ParamRun& in_run) {
    TDWExactNumericType value;
    std::memcpy(static_cast<void*>(&value), in_run.bytes.data(), sizeof(value));
    unsigned long length = 0;
    char* text = value.ToCharArray(length, true);
    const std::string result(text, length);
    // The caller owns the array from ToCharArray; the string above has already copied it.
    delete[] text;
    return result;
  }
};

const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

TEST_F(ApproxSourceToSqlTest, BitsAreZeroOrOneAndANanIsNeither) {
  // The accepted range is from 0 up to but not including 2: 1.5 is cut to 1 with a warning, while
  // 2.0 is refused. A value of -0.25 is refused although cutting it would give zero.
  const std::tuple<double, std::string, char> cases[] = {
      {0.5, "01S07 down", 0}, {1.5, "01S07 down", 1}, {1.0, "", 1},   {-0.0, "", 0},
      {2.0, "22003 large", 0}, {1e300, "22003 large", 0}, {-0.25, "22003 small", 0},
      {NAN_VALUE, "22003", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::get<0>(c));
    for (const bool asFloat : {false, true}) {
      // The same expectations hold for both C types. As a float 1e300 turns into infinity, which
      // must be reported as too large as well.
      const ParamRun run = asFloat ? Number(static_cast<float>(std::get<0>(c)), SQL_BIT)
                                   : Number(std::get<0>(c), SQL_BIT);
      EXPECT_EQ(std::get<1>(c), run.outcome);
      EXPECT_EQ(1u, run.converted);
      // An outcome that starts with 2 is an error, and the byte is then not checked. For a silent
      // success the string is empty, and index 0 gives the terminating zero, which is allowed.
      if ('2' != run.outcome[0]) {
        EXPECT_EQ(std::string(1, std::get<2>(c)), run.bytes);
      }
    }
  }
}

// A null in the last field marks a case where no value is stored, so nothing is fetched back.
struct ApproxIntegerCase {
  const char* name;
  double value;
  bool asFloat;
  std::int16_t sqlType;
  bool isUnsigned;
  std::string outcome;
  const char* fetched;  // the stored value fetched back as text
};

// The range is tested on the unrounded value; inside it the value is cut toward zero silently
// (ODBC would warn of the lost fraction).
TEST_F(ApproxSourceToSqlTest, IntegersKeepTheWholePartInsideTheirRange) {
  // The values sit at the edges of what the C types can hold. As a single, 2147483647 rounds to
  // 2147483648 and is too large. 18446744073709549568 is 2^64 - 2048, the largest double below
  // 2^64. And 127.5 is refused although its whole part would fit.
  const ApproxIntegerCase cases[] = {
      {"fraction cut", 1.9, false, SQL_INTEGER, false, "", "1"},
      {"negative fraction cut", -1.9, false, SQL_INTEGER, false, "", "-1"},
      {"smallest", -2147483648.0, false, SQL_INTEGER, false, "", "-2147483648"},
      {"half above the largest", 2147483647.5, false, SQL_INTEGER, false, "22003 large", nullptr},
      {"single of the largest", 2147483647.0, true, SQL_INTEGER, false, "22003 large", nullptr},
      {"above though its cut fits", 127.5, false, SQL_TINYINT, false, "22003 large", nullptr},
      {"below though its cut fits", -128.5, false, SQL_TINYINT, false, "22003 small", nullptr},
      {"unsigned below zero", -0.5, false, SQL_TINYINT, true, "22003 small", nullptr},
      {"largest below 2^64", 18446744073709549568.0, false, SQL_BIGINT, true, "",
       "18446744073709549568"},
      {"2^64", 18446744073709551616.0, false, SQL_BIGINT, true, "22003 large", nullptr},
      {"2^63", 9223372036854775808.0, false, SQL_BIGINT, false, "22003 large", nullptr},
      {"-2^63", -9223372036854775808.0, false, SQL_BIGINT, false, "", "-9223372036854775808"},
      {"65535 as a single", 65535.0, true, SQL_SMALLINT, true, "", "65535"},
      {"infinity", INF, false, SQL_SMALLINT, false, "22003 large", nullptr},
      {"minus infinity", -INF, true, SQL_BIGINT, true, "22003 small", nullptr},
      {"nan", NAN_VALUE, false, SQL_INTEGER, false, "22003", nullptr},
  };
  for (const ApproxIntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto describe = [&](SqlTypeMetadata& m) { m.SetIsUnsigned(c.isUnsigned); };
    // The target is made here instead of through Number because it is needed again after the
    // conversion, to fetch the value back.
    AutoPtr<SqlData> value = MakeTarget(c.sqlType, describe);
    const std::string bytes = c.asFloat ? Raw(static_cast<float>(c.value)) : Raw(c.value);
    const ParamRun run = Convert(c.asFloat ? SQL_C_FLOAT : SQL_C_DOUBLE, bytes, *value);
    EXPECT_EQ(c.outcome, run.outcome);
    if (nullptr != c.fetched) {
      EXPECT_EQ(c.fetched, FetchBack(*value, SQL_C_CHAR, 30));
    }
  }
}

TEST_F(ApproxSourceToSqlTest, DoublesIntoSinglesRoundToNearest) {
  // A value too small for a single becomes zero without a warning, whereas one too large is an
  // error and still leaves an infinity of the same sign in the buffer. The last value is exactly
  // the largest single, so it must pass.
  const std::tuple<double, std::string, float> cases[] = {
      {0.1, "", 0.1f},
      {1e-50, "", 0.0f},
      {1e39, "22003 large", std::numeric_limits<float>::infinity()},
      {-1e39, "22003 small", -std::numeric_limits<float>::infinity()},
      {INF, "22003 large", std::numeric_limits<float>::infinity()},
      {3.4028234663852886e38, "", std::numeric_limits<float>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::get<0>(c));
    const ParamRun run = Number(std::get<0>(c), SQL_REAL);
    EXPECT_EQ(std::get<1>(c), run.outcome);
    // The bytes are compared for the refused values too, unlike in the tests for bits and
    // integers.
    EXPECT_EQ(Raw(std::get<2>(c)), run.bytes);
  }
  // A NaN is not equal to itself and has many bit patterns, so it is checked with isnan, apart
  // from the table. The temporary run lives until the copy is done.
  float stored = 0;
  std::memcpy(&stored, Number(NAN_VALUE, SQL_REAL).bytes.data(), 4);
  EXPECT_TRUE(std::isnan(stored));
}

struct ExactCase {
  const char* name;
  double value;
  bool asFloat;
  std::int16_t sqlType;
  std::int16_t precision;
  std::int16_t scale;
  std::string outcome;
  const char* text;  // the stored value, when one is
};

// The value's decimal digits (17 significant for a double, 9 for a single) at the column's
// scale; a fraction lost warns, digits beyond the precision are out of range (for DECIMAL too).
TEST_F(ApproxSourceToSqlTest, ExactNumbersTakeTheValuesDecimalDigits) {
  // A double of 0.1 has the 17 digits 0.10000000000000001, so scale 2 loses the last 1 and warns.
  // 123.456 at scale 1 gives 123.4, cut and not rounded to 123.5, but precision 3 leaves room for
  // only two whole digits. A NaN is refused in the direction of its sign.
  const ExactCase cases[] = {
      {"double 0.1 at scale 2", 0.1, false, SQL_DECIMAL, 10, 2, "01S07 down", "0.10"},
      {"lost digits warn", 123.456, false, SQL_NUMERIC, 4, 1, "01S07 down", "123.4"},
      {"negative lost digits", -123.456, false, SQL_NUMERIC, 4, 1, "01S07 up", "-123.4"},
      {"more digits than the precision", 123.456, false, SQL_NUMERIC, 3, 1, "22003 large", nullptr},
      {"negative, too many digits", -123.456, false, SQL_DECIMAL, 3, 1, "22003 small", nullptr},
      {"single's nine digits", 0.1, true, SQL_NUMERIC, 10, 9, "", "0.100000001"},
      {"whole number", 42.0, false, SQL_DECIMAL, 5, 0, "", "42"},
      {"infinity", INF, false, SQL_NUMERIC, 10, 2, "22003 large", nullptr},
      {"minus infinity", -INF, true, SQL_DECIMAL, 10, 2, "22003 small", nullptr},
      {"nan", NAN_VALUE, false, SQL_NUMERIC, 10, 2, "22003 large", nullptr},
      {"negative nan", -NAN_VALUE, false, SQL_NUMERIC, 10, 2, "22003 small", nullptr},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DescribeSql describe = Decimal(c.precision, c.scale);
    const ParamRun run = c.asFloat ? Number(static_cast<float>(c.value), c.sqlType, describe)
                                   : Number(c.value, c.sqlType, describe);
    EXPECT_EQ(c.outcome, run.outcome);
    // The same length is reported for refused values as for stored ones.
    EXPECT_EQ(68u, run.converted);
    if (nullptr != c.text) {
      EXPECT_EQ(c.text, ExactText(run));
    }
  }
}

// The field holds the magnitude and the sign is kept apart, so -3.5 days is expected as 3 with
// isNegative set.
struct ApproxIntervalCase {
  const char* name;
  double value;
  bool asFloat;
  std::int16_t sqlType;
  std::uint64_t leading;
  std::int16_t fraction;
  std::string outcome;
  std::uint32_t field;  // the leading field
  std::uint32_t fractionField;
  bool isNegative;
};

TEST_F(ApproxSourceToSqlTest, IntervalsTakeTheWholePartAsTheirLeadingField) {
  // A fraction lost from days or years warns, but one lost from seconds is silent: 12.5 with no
  // fraction digits gives 12 and an empty outcome. The double nearest 0.57 lies just below it, so
  // cutting at two digits gives 56.
  const ApproxIntervalCase cases[] = {
      {"negative days", -3.5, false, SQL_INTERVAL_DAY, 2, 0, "01S07 up", 3, 0, true},
      {"positive fraction", 3.25, true, SQL_INTERVAL_YEAR, 2, 0, "01S07 down", 3, 0, false},
      {"too many digits", 100, false, SQL_INTERVAL_DAY, 2, 0, "22015 large", 0, 0, false},
      {"too many digits, negative", -100, false, SQL_INTERVAL_HOUR, 2, 0, "22015 small", 0, 0, true},
      {"beyond nine digits", 1e9, false, SQL_INTERVAL_MONTH, 9, 0, "22015 large", 0, 0, false},
      {"a single's 10^9", 1e9, true, SQL_INTERVAL_MINUTE, 9, 0, "22015 large", 0, 0, false},
      {"nine digits", 999999999, false, SQL_INTERVAL_MINUTE, 9, 0, "", 999999999, 0, false},
      {"nan", NAN_VALUE, false, SQL_INTERVAL_DAY, 9, 0, "22015", 0, 0, false},
      {"just below 0.57", 0.57, false, SQL_INTERVAL_SECOND, 2, 2, "", 0, 56, false},
      {"seconds and fraction", 12.57, false, SQL_INTERVAL_SECOND, 2, 2, "", 12, 57, false},
      {"fraction beyond the precision", 12.5, false, SQL_INTERVAL_SECOND, 2, 0, "", 12, 0, false},
      {"single seconds", -1.5, true, SQL_INTERVAL_SECOND, 2, 6, "", 1, 500000, true},
  };
  for (const ApproxIntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A reused holder that held a negative value with a fraction.
    AutoPtr<SqlData> value = MakeTarget(c.sqlType, Interval(c.leading, c.fraction));
    // The filler makes a field that the conversion does not write show up as a wrong value, above
    // all the sign and a fraction of zero.
    std::memset(value->GetBuffer(), 0x5A, value->GetLength());
    const std::string bytes = c.asFloat ? Raw(static_cast<float>(c.value)) : Raw(c.value);
    const ParamRun run = Convert(c.asFloat ? SQL_C_FLOAT : SQL_C_DOUBLE, bytes, *value);
    EXPECT_EQ(c.outcome, run.outcome);
    // Seconds use a larger holder, 12 bytes against 8, because of the fraction. All the second
    // cases in the table succeed, so their fields are compared without a condition.
    if (SQL_INTERVAL_SECOND == c.sqlType) {
      TDWSecondInterval holder;
      std::memcpy(&holder, run.bytes.data(), sizeof(holder));
      EXPECT_EQ(12u, run.converted);
      EXPECT_EQ(c.isNegative, holder.m_isNegative);
      EXPECT_EQ(c.field, holder.m_second);
      EXPECT_EQ(c.fractionField, holder.m_fraction);
    } else {
      TDWSingleFieldInterval holder;
      std::memcpy(&holder, run.bytes.data(), sizeof(holder));
      EXPECT_EQ(8u, run.converted);
      // The sign is checked for refused values as well, so it must be written even then: -100
      // hours is too long for two digits but still leaves a negative holder.
      EXPECT_EQ(c.isNegative, holder.m_isNegative);
      if ('2' != c.outcome[0]) {
        EXPECT_EQ(c.field, holder.m_value);
      }
    }
  }
}

// For a narrow column, converted is the length of the full text, also when the text was cut or
// refused: "-12.5" reports 5 in a column of 4, 3 or 2.
struct TextCase {
  const char* name;
  double value;
  bool asFloat;
  std::uint64_t sqlLength;  // narrow column's length
  std::string text;  // what the column gets
  std::uint64_t converted;
  std::string outcome;
};

// The shortest text that reads back as the single or double; exponents of three digits; the
// whole digits and any exponent form whole or refused, fraction digits cut with a warning.
TEST_F(ApproxSourceToSqlTest, NumbersAsText) {
  // Singles near 123456789 are 8 apart, so the one stored reads 123456792. With -12.5, a length of
  // 4 keeps "-12.", a length of 3 keeps "-12", and 2 is refused because the whole part no longer
  // fits. A text with an exponent is refused as soon as it is too long, like the 14 characters of
  // 1.2345679e+010 in 10.
  const TextCase cases[] = {
      {"single 0.1", 0.1, true, 100, "0.1", 3, ""},
      {"single 1.5", 1.5, true, 100, "1.5", 3, ""},
      {"single that seven digits do not give back", 1234567.5, true, 100, "1234567.5", 9, ""},
      {"single's nine whole digits", 123456789, true, 100, "123456792", 9, ""},
      {"single 3e9", 3e9, true, 100, "3e+009", 6, ""},
      {"single of 2^31 - 1", 2147483647, true, 100, "2.1474836e+009", 14, ""},
      {"single 1e-8", 1e-8, true, 100, "1e-008", 6, ""},
      {"single 1e-7", 1e-7, true, 100, "0.0000001", 9, ""},
      {"a third", 1.0 / 3, false, 100, "0.3333333333333333", 18, ""},
      {"two thirds", 2.0 / 3, false, 100, "0.6666666666666666", 18, ""},
      {"1e10", 1e10, false, 100, "10000000000", 11, ""},
      {"1e15", 1e15, false, 100, "1e+015", 6, ""},
      {"1e-15", 1e-15, false, 100, "0.000000000000001", 17, ""},
      {"1e-16", 1e-16, false, 100, "1e-016", 6, ""},
      {"1e300", 1e300, false, 100, "1e+300", 6, ""},
      {"minus zero", -0.0, false, 100, "-0", 2, ""},
      {"fits", -12.5, false, 5, "-12.5", 5, ""},
      {"point kept", -12.5, false, 4, "-12.", 5, "01S07 up"},
      {"fraction cut", -12.5, false, 3, "-12", 5, "01S07 up"},
      {"positive cut", 12.5, false, 2, "12", 4, "01S07 down"},
      {"whole digits refused", -12.5, false, 2, "", 5, "22003"},
      {"exponent never cut", 12345678901.0, true, 10, "", 14, "22003"},
      {"no length: the longest text", -1.23456789012346e-300, false, 0, "-1.23456789012346e-300", 22, ""},
      {"nan", NAN_VALUE, false, 3, "NaN", 3, ""},
      {"nan refused", NAN_VALUE, false, 2, "", 3, "22003"},
      {"minus infinity", -INF, false, 9, "-INFINITY", 9, ""},
      {"infinity refused", INF, true, 7, "", 8, "22003"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::int16_t sqlType : {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR}) {
      const ParamRun run = c.asFloat
          ? Number(static_cast<float>(c.value), sqlType, Length(c.sqlLength))
          : Number(c.value, sqlType, Length(c.sqlLength));
      EXPECT_EQ(c.outcome, run.outcome);
      EXPECT_EQ(c.converted, run.converted);
      // Nothing is said about the buffer after a refusal. Warnings do compare the text, as a cut
      // value is still stored.
      if ("22003" != c.outcome) {
        EXPECT_EQ(c.text, run.bytes);
      }
    }
    // A wide column gets the same characters; a cut one reports the bytes it kept.
    for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                             std::make_pair("UTF-32LE", ENC_UTF32_LE)}) {
      SCOPED_TRACE(wide.first);
      const auto describe = [&](SqlTypeMetadata& m) {
        // The length counts characters, not bytes, so the same limit cuts the text at the same
        // place in both encodings.
        m.SetLengthOrIntervalPrecision(c.sqlLength);
        m.SetEncoding(wide.second);
      };
      const ParamRun run = c.asFloat ? Number(static_cast<float>(c.value), SQL_WVARCHAR, describe)
                                     : Number(c.value, SQL_WVARCHAR, describe);
      EXPECT_EQ(c.outcome, run.outcome);
      if ("22003" != c.outcome) {
        EXPECT_EQ(Encode(c.text, wide.first), run.bytes);
        // This differs from the narrow columns: "-12.5" cut to "-12." reports 8 bytes in UTF-16
        // and 16 in UTF-32, where the narrow column reports the full length of 5.
        EXPECT_EQ(run.bytes.size(), run.converted);
      }
    }
  }
}

}  // namespace
