// REAL, FLOAT and DOUBLE values fetched as integers, bits, floats, numeric structures and
// intervals.
#include "SqlToCHarness.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace Quarn::Support;
using namespace QuarnTest;
using boost::multiprecision::cpp_int;

namespace {

const double APPROX_INF = std::numeric_limits<double>::infinity();
const double APPROX_NAN = std::numeric_limits<double>::quiet_NaN();

struct IntegerTarget {
  std::int16_t cType;
  bool isUnsigned;
  int bytes;
  cpp_int Min() const { return isUnsigned ? cpp_int(0) : -(cpp_int(1) << (8 * bytes - 1)); }
  cpp_int Max() const { return (cpp_int(1) << (isUnsigned ? 8 * bytes : 8 * bytes - 1)) - 1; }
  cpp_int Read(const std::string& in_bytes) const {
    cpp_int value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in_bytes[i]);
    if (!isUnsigned && (value > Max())) value -= cpp_int(1) << (8 * bytes);
    return value;
  }
};

const IntegerTarget APPROX_INTEGER_TARGETS[] = {
    {SQL_C_STINYINT, false, 1}, {SQL_C_UTINYINT, true, 1}, {SQL_C_SSHORT, false, 2},
    {SQL_C_USHORT, true, 2},    {SQL_C_SLONG, false, 4},   {SQL_C_ULONG, true, 4},
    {SQL_C_SBIGINT, false, 8},  {SQL_C_UBIGINT, true, 8},
};

/// Every bound of every integer target, its neighbouring doubles and halves, and the values
/// that have no number.
std::vector<double> SampleValues() {
  std::vector<double> values{0.0, -0.0, 0.5, -0.5, 1.0, 1.5, 126.7, -126.7, 127.5, -128.5,
                             1e300, -1e300, APPROX_INF, -APPROX_INF, APPROX_NAN, 2147483647.5,
                             2147483520.0, 4294967040.0};  // the floats just below 2^31 and 2^32
  for (const IntegerTarget& target : APPROX_INTEGER_TARGETS) {
    for (const cpp_int& bound : {target.Min(), target.Max()}) {
      const double b = bound.convert_to<double>();
      for (double v : {b, std::nextafter(b, APPROX_INF), std::nextafter(b, -APPROX_INF), b + 0.5, b - 0.5})
        values.push_back(v);
    }
  }
  return values;
}

class ApproxSourceToCTest : public SqlToCTest {
protected:
  /// The value in the source's width: REAL holds the nearest float.
  AutoPtr<SqlData> Value(std::int16_t in_type, double in_value) {
    if (SQL_REAL == in_type) return MakeValue(SQL_REAL, Raw(static_cast<float>(in_value)));
    return MakeValue(in_type, Raw(in_value));
  }
  static double Held(std::int16_t in_type, double in_value) {
    return (SQL_REAL == in_type) ? static_cast<double>(static_cast<float>(in_value)) : in_value;
  }
};

const std::int16_t APPROX_SOURCES[] = {SQL_REAL, SQL_FLOAT, SQL_DOUBLE};

// The range test is on the value before its fraction drops (127.5 does not fit a signed byte,
// unlike ODBC's whole-part rule); the bounds come from exact integers. A APPROX_NAN is refused without
// a direction.
TEST_F(ApproxSourceToCTest, IntegerTargetsTestTheRangeBeforeCutting) {
  for (std::int16_t type : APPROX_SOURCES) {
    for (double sample : SampleValues()) {
      const double v = Held(type, sample);
      AutoPtr<SqlData> value = Value(type, sample);
      for (const IntegerTarget& target : APPROX_INTEGER_TARGETS) {
        SCOPED_TRACE(testing::Message() << type << " " << v << " as " << target.cType);
        const ConversionRun run = Run(*value, target.cType, 0);
        EXPECT_EQ(target.bytes, run.length);
        EXPECT_TRUE(run.guardsIntact);
        if (std::isnan(v)) {
          EXPECT_EQ("22003", run.outcome);
          EXPECT_TRUE(run.untouched);
          continue;
        }
        const bool isInfinite = std::isinf(v);
        const cpp_int whole = isInfinite ? cpp_int(0) : cpp_int(std::trunc(v));
        const bool hasFraction = !isInfinite && (v != std::trunc(v));
        const bool above = (isInfinite && (v > 0)) || (whole > target.Max()) ||
                           ((whole == target.Max()) && hasFraction && (v > 0));
        const bool below = (isInfinite && (v < 0)) || (whole < target.Min()) ||
                           ((whole == target.Min()) && hasFraction && (v < 0));
        if (above || below) {
          EXPECT_EQ(above ? "22003 large" : "22003 small", run.outcome);
          EXPECT_TRUE(run.untouched);
        } else {
          EXPECT_EQ(hasFraction ? ((v < 0) ? "01S07 up" : "01S07 down") : "", run.outcome);
          EXPECT_EQ(whole, target.Read(run.bytes));
        }
      }
    }
  }
}

TEST_F(ApproxSourceToCTest, BitFloatAndDoubleTargets) {
  for (std::int16_t type : APPROX_SOURCES) {
    for (double sample : SampleValues()) {
      const double v = Held(type, sample);
      SCOPED_TRACE(testing::Message() << type << " " << v);
      AutoPtr<SqlData> value = Value(type, sample);
      const ConversionRun bit = Run(*value, SQL_C_BIT, 0);
      EXPECT_EQ(1, bit.length);
      if (v >= 2) {
        EXPECT_EQ("22003 large", bit.outcome);
      } else if (v < 0) {
        EXPECT_EQ("22003 small", bit.outcome);
      } else {
        EXPECT_EQ(((0 == v) || (1 == v)) ? "" : "01S07 down", bit.outcome);
        EXPECT_EQ(std::string(1, (v < 1) ? '\0' : '\1'), bit.bytes);  // a APPROX_NAN gives 1
      }
      const ConversionRun asFloat = Run(*value, SQL_C_FLOAT, 0);
      EXPECT_EQ(4, asFloat.length);
      // Out of range where the nearest float is beyond the largest; an infinity stays one.
      const bool isBeyond = std::isfinite(v) && std::isinf(static_cast<float>(v));
      if ((SQL_REAL != type) && isBeyond && (v > 0)) {
        EXPECT_EQ("22003 large", asFloat.outcome);
      } else if ((SQL_REAL != type) && isBeyond) {
        EXPECT_EQ("22003 small", asFloat.outcome);
      } else {
        EXPECT_EQ("", asFloat.outcome);
        float stored;
        std::memcpy(&stored, asFloat.bytes.data(), 4);
        if (std::isnan(v)) {
          EXPECT_TRUE(std::isnan(stored));
        } else {
          EXPECT_EQ(static_cast<float>(v), stored);
        }
      }
      const ConversionRun asDouble = Run(*value, SQL_C_DOUBLE, 0);
      EXPECT_EQ("", asDouble.outcome);
      double stored;
      std::memcpy(&stored, asDouble.bytes.data(), 8);
      EXPECT_TRUE(std::isnan(v) ? std::isnan(stored) : (v == stored));
    }
  }
}

TEST_F(ApproxSourceToCTest, NumericStructureTakesTheDecimalOfTheValue) {
  struct NumericCase {
    std::int16_t type;
    double value;
    std::int16_t precision;
    std::int16_t scale;
    std::uint64_t magnitude;
    int sign;
    std::string outcome;
  };
  const NumericCase cases[] = {
      {SQL_DOUBLE, 0.5, 38, 2, 50, 1, ""},
      {SQL_DOUBLE, 0.1, 38, 2, 10, 1, "01S07 down"},  // 0.10000000000000001
      {SQL_FLOAT, -2.75, 38, 1, 27, 0, "01S07 up"},
      {SQL_DOUBLE, 123.456, 5, 2, 12345, 1, "01S07 down"},
      {SQL_DOUBLE, 123.456, 4, 2, 0, 0, "22003 large"},
      {SQL_DOUBLE, -123.456, 4, 2, 0, 0, "22003 small"},
      {SQL_REAL, 0.1, 38, 9, 100000001, 1, ""},  // the float's nine digits
      {SQL_DOUBLE, -0.0, 38, 0, 0, 1, ""},
      {SQL_REAL, APPROX_INF, 38, 0, 0, 0, "22003 large"},
      {SQL_DOUBLE, -APPROX_INF, 38, 0, 0, 0, "22003 small"},
      {SQL_DOUBLE, APPROX_NAN, 38, 0, 0, 0, "22003 large"},
      {SQL_DOUBLE, -APPROX_NAN, 38, 0, 0, 0, "22003 small"},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value << " at " << c.precision << ","
                                    << c.scale);
    AutoPtr<SqlData> value = Value(c.type, c.value);
    const ConversionRun run = Run(*value, SQL_C_NUMERIC, 0, false, [&](SqlCTypeMetadata& m) {
      m.SetPrecision(c.precision);
      m.SetScale(c.scale);
    });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(19, run.length);
    if ('2' == (c.outcome + " ")[0]) continue;
    SQL_NUMERIC_STRUCT numeric;
    std::memcpy(&numeric, run.bytes.data(), sizeof(numeric));
    std::uint64_t magnitude = 0;
    std::memcpy(&magnitude, numeric.val, sizeof(magnitude));
    EXPECT_EQ(c.magnitude, magnitude);
    EXPECT_EQ(c.sign, numeric.sign);
    EXPECT_EQ(c.scale, numeric.scale);
  }
}

SQL_INTERVAL_STRUCT IntervalOf(const std::string& in_bytes) {
  SQL_INTERVAL_STRUCT interval;
  std::memcpy(&interval, in_bytes.data(), sizeof(interval));
  return interval;
}

// The whole part fills the one field; a second keeps its fraction at the C precision, cut.
// Overflow is reported as too large and a cut as rounded down whatever the sign.
TEST_F(ApproxSourceToCTest, SingleFieldIntervalsTakeTheWholePart) {
  struct IntervalCase {
    std::int16_t type;
    double value;
    std::int16_t cType;
    std::uint64_t leading;
    std::int16_t precision;
    std::uint32_t field;
    std::uint32_t fraction;
    int sign;
    std::string outcome;
  };
  const IntervalCase cases[] = {
      {SQL_DOUBLE, -2.5, SQL_C_INTERVAL_DAY, 2, 6, 2, 0, 1, "01S07 down"},
      {SQL_DOUBLE, 99.9, SQL_C_INTERVAL_HOUR, 2, 6, 99, 0, 0, "01S07 down"},
      {SQL_FLOAT, 42, SQL_C_INTERVAL_MONTH, 2, 6, 42, 0, 0, ""},
      {SQL_DOUBLE, -0.0, SQL_C_INTERVAL_YEAR, 2, 6, 0, 0, 0, ""},
      {SQL_DOUBLE, 100.0, SQL_C_INTERVAL_DAY, 2, 6, 0, 0, 0, "22015 large"},
      {SQL_DOUBLE, -100.0, SQL_C_INTERVAL_DAY, 2, 6, 0, 0, 1, "22015 large"},
      {SQL_DOUBLE, 1e10, SQL_C_INTERVAL_MINUTE, 9, 6, 0, 0, 0, "22015 large"},
      {SQL_DOUBLE, -APPROX_INF, SQL_C_INTERVAL_MINUTE, 9, 6, 0, 0, 1, "22015 large"},
      {SQL_REAL, 1e9, SQL_C_INTERVAL_YEAR, 9, 6, 0, 0, 0, "22015 large"},
      {SQL_REAL, 999999999, SQL_C_INTERVAL_YEAR, 10, 6, 0, 0, 0, "22015 large"},  // 10^9 as a float
      {SQL_DOUBLE, 1.5, SQL_C_INTERVAL_SECOND, 2, 6, 1, 500000, 0, ""},
      {SQL_DOUBLE, 1.5, SQL_C_INTERVAL_SECOND, 2, 0, 1, 0, 0, "01S07 down"},
      {SQL_DOUBLE, 1.1, SQL_C_INTERVAL_SECOND, 2, 6, 1, 100000, 0, "01S07 down"},
      {SQL_DOUBLE, 12.345678, SQL_C_INTERVAL_SECOND, 2, 6, 12, 345677, 0, "01S07 down"},
      {SQL_DOUBLE, -12.5, SQL_C_INTERVAL_SECOND, 2, 9, 12, 500000000, 1, ""},
      {SQL_REAL, 0.75, SQL_C_INTERVAL_SECOND, 2, 2, 0, 75, 0, ""},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value << " as " << c.cType);
    AutoPtr<SqlData> value = Value(c.type, c.value);
    const auto describe = [&](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(c.leading);
      m.SetPrecision(c.precision);
    };
    const ConversionRun run = Run(*value, c.cType, 0, false, describe);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(28, run.length);
    const SQL_INTERVAL_STRUCT interval = IntervalOf(run.bytes);
    EXPECT_EQ(c.sign, interval.interval_sign);
    if ('2' == (c.outcome + " ")[0]) continue;
    std::uint32_t field = 0;
    switch (c.cType) {
      case SQL_C_INTERVAL_YEAR: field = interval.intval.year_month.year; break;
      case SQL_C_INTERVAL_MONTH: field = interval.intval.year_month.month; break;
      case SQL_C_INTERVAL_DAY: field = interval.intval.day_second.day; break;
      case SQL_C_INTERVAL_HOUR: field = interval.intval.day_second.hour; break;
      case SQL_C_INTERVAL_MINUTE: field = interval.intval.day_second.minute; break;
      default: field = interval.intval.day_second.second; break;
    }
    EXPECT_EQ(c.field, field);
    if (SQL_C_INTERVAL_SECOND == c.cType) {
      EXPECT_EQ(c.fraction, interval.intval.day_second.fraction);
    }
    EXPECT_EQ(c.outcome, Run(*value, c.cType, 0, true, describe).outcome);
  }
}

// A APPROX_NAN has no field, a fraction precision past nine no 32-bit fraction, and a multi-field
// interval no place for a number: 22015 without a direction, nothing written. Multi-field
// targets leave the length as it came in.
TEST_F(ApproxSourceToCTest, IntervalsRefuseWhatHasNoField) {
  AutoPtr<SqlData> nan = Value(SQL_DOUBLE, APPROX_NAN);
  const ConversionRun nanRun = Run(*nan, SQL_C_INTERVAL_DAY, 0);
  EXPECT_EQ("22015", nanRun.outcome);
  EXPECT_TRUE(nanRun.untouched);

  AutoPtr<SqlData> value = Value(SQL_DOUBLE, 1.5);
  const ConversionRun precise = Run(*value, SQL_C_INTERVAL_SECOND, 0, false,
                                    [](SqlCTypeMetadata& m) { m.SetPrecision(10); });
  EXPECT_EQ("22015", precise.outcome);
  EXPECT_TRUE(precise.untouched);

  for (std::int16_t type : APPROX_SOURCES) {
    for (double v : {0.0, 1.0, APPROX_NAN}) {
      AutoPtr<SqlData> source = Value(type, v);
      const ConversionRun run = Run(*source, SQL_C_INTERVAL_HOUR_TO_SECOND, 0);
      EXPECT_EQ("22015", run.outcome);
      EXPECT_EQ(28, run.length);
      EXPECT_TRUE(run.untouched);
    }
  }
}

}  // namespace
