// Integer values fetched as integers, bits, floats, numeric structures, text and intervals.
#include "SqlToCHarness.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>

using namespace Quarn::Support;
using namespace QuarnTest;
using boost::multiprecision::cpp_int;

namespace {

/// An integer type by its width and sign, with its exact range.
struct IntegerKind {
  std::int16_t type;  // ODBC SQL or C type code
  bool isUnsigned;
  int bytes;
  cpp_int Min() const { return isUnsigned ? cpp_int(0) : -(cpp_int(1) << (8 * bytes - 1)); }
  cpp_int Max() const {
    return (cpp_int(1) << (isUnsigned ? 8 * bytes : 8 * bytes - 1)) - 1;
  }
  /// The value in this kind's width, two's complement, host order.
  std::string Bytes(const cpp_int& in_value) const {
    cpp_int image = (in_value < 0) ? in_value + (cpp_int(1) << (8 * bytes)) : in_value;
    std::string out;
    for (int i = 0; i < bytes; ++i) {
      out.push_back(static_cast<char>(static_cast<unsigned>(image & 0xFF)));
      image >>= 8;
    }
    return out;
  }
  cpp_int Read(const std::string& in_bytes) const {
    cpp_int value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in_bytes[i]);
    if (!isUnsigned && (value > Max())) value -= cpp_int(1) << (8 * bytes);
    return value;
  }
};

const IntegerKind SOURCES[] = {
    {SQL_TINYINT, false, 1},  {SQL_TINYINT, true, 1},  {SQL_SMALLINT, false, 2},
    {SQL_SMALLINT, true, 2},  {SQL_INTEGER, false, 4}, {SQL_INTEGER, true, 4},
    {SQL_BIGINT, false, 8},   {SQL_BIGINT, true, 8},
};

const IntegerKind INTEGER_TARGETS[] = {
    {SQL_C_STINYINT, false, 1}, {SQL_C_UTINYINT, true, 1}, {SQL_C_TINYINT, false, 1},
    {SQL_C_SSHORT, false, 2},   {SQL_C_USHORT, true, 2},   {SQL_C_SHORT, false, 2},
    {SQL_C_SLONG, false, 4},    {SQL_C_ULONG, true, 4},    {SQL_C_LONG, false, 4},
    {SQL_C_SBIGINT, false, 8},  {SQL_C_UBIGINT, true, 8},
};

/// Every integer bound of every kind, and its neighbours, that lies in the source's range.
std::vector<cpp_int> SampleValues(const IntegerKind& in_source) {
  std::vector<cpp_int> values{0, 1, 2, -1};
  for (const IntegerKind& kind : INTEGER_TARGETS) {
    for (const cpp_int& bound : {kind.Min(), kind.Max()}) {
      for (int step = -1; step <= 1; ++step) values.push_back(bound + step);
    }
  }
  std::vector<cpp_int> inRange;
  for (const cpp_int& v : values) {
    if ((v >= in_source.Min()) && (v <= in_source.Max())) inRange.push_back(v);
  }
  return inRange;
}

class IntegerSourceToCTest : public SqlToCTest {
protected:
  AutoPtr<SqlData> Value(const IntegerKind& in_source, const cpp_int& in_value) {
    return MakeValue(in_source.type, in_source.Bytes(in_value), in_source.isUnsigned);
  }
};

// Each pair keeps the number or refuses it by the side it leaves the target's range, whatever
// the widths and signs; the bounds come from exact arithmetic.
TEST_F(IntegerSourceToCTest, IntegerTargetsKeepTheNumberOrRefuseItBySide) {
  for (const IntegerKind& source : SOURCES) {
    for (const cpp_int& v : SampleValues(source)) {
      AutoPtr<SqlData> value = Value(source, v);
      for (const IntegerKind& target : INTEGER_TARGETS) {
        SCOPED_TRACE(testing::Message() << source.type << (source.isUnsigned ? "u " : " ") << v
                                        << " as " << target.type);
        const ConversionRun run = Run(*value, target.type, 0);
        EXPECT_EQ(target.bytes, run.length);
        EXPECT_TRUE(run.guardsIntact);
        if (v < target.Min()) {
          EXPECT_EQ("22003 small", run.outcome);
          EXPECT_TRUE(run.untouched);
        } else if (v > target.Max()) {
          EXPECT_EQ("22003 large", run.outcome);
          EXPECT_TRUE(run.untouched);
        } else {
          EXPECT_EQ("", run.outcome);
          EXPECT_EQ(v, target.Read(run.bytes));
        }
      }
      // BIT takes 0 and 1 only; FLOAT and DOUBLE take the nearest value without a word.
      const ConversionRun bit = Run(*value, SQL_C_BIT, 0);
      EXPECT_EQ((v < 0) ? "22003 small" : (v > 1) ? "22003 large" : "", bit.outcome);
      if ((v >= 0) && (v <= 1)) {
        EXPECT_EQ(std::string(1, static_cast<char>(v == 1)), bit.bytes);
      }
      const ConversionRun asDouble = Run(*value, SQL_C_DOUBLE, 0);
      EXPECT_EQ("", asDouble.outcome);
      EXPECT_EQ(Raw(v.convert_to<double>()), asDouble.bytes);
      const ConversionRun asFloat = Run(*value, SQL_C_FLOAT, 0);
      EXPECT_EQ("", asFloat.outcome);
      EXPECT_EQ(Raw(v.convert_to<float>()), asFloat.bytes);
    }
  }
}

TEST_F(IntegerSourceToCTest, NumericStructuresTakeTheBoundPrecisionAndScale) {
  struct NumericCase {
    IntegerKind source;
    cpp_int value;
    int precision;
    int scale;
    std::string outcome;
    cpp_int magnitude;  // val, when it fits
  };
  const IntegerKind sbigint{SQL_BIGINT, false, 8};
  const IntegerKind ubigint{SQL_BIGINT, true, 8};
  const NumericCase cases[] = {
      {sbigint, -5, 38, 0, "", 5},
      {sbigint, sbigint.Min(), 38, 0, "", cpp_int(1) << 63},
      {ubigint, ubigint.Max(), 38, 0, "", ubigint.Max()},
      {sbigint, 999, 3, 0, "", 999},
      {sbigint, 1000, 3, 0, "22003 large", 0},
      {sbigint, -1000, 3, 0, "22003 small", 0},
      {sbigint, 123, 5, 2, "", 12300},
      {sbigint, 1234, 5, 2, "22003 large", 0},
      {sbigint, 0, 5, 2, "", 0},
      {sbigint, 12300, 38, -2, "", 123},
      {sbigint, 12345, 38, -2, "22003 large", 0},
      {sbigint, -12345, 38, -2, "22003 small", 0},
      {sbigint, 0, 0, 0, "22003 large", 0},
      {sbigint, 9, 38, 37, "", cpp_int(9) * boost::multiprecision::pow(cpp_int(10), 37)},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.precision << "," << c.scale);
    AutoPtr<SqlData> value = Value(c.source, c.value);
    const ConversionRun run = Run(*value, SQL_C_NUMERIC, 0, false, [&](SqlCTypeMetadata& m) {
      m.SetPrecision(static_cast<std::int16_t>(c.precision));
      m.SetScale(static_cast<std::int16_t>(c.scale));
    });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(19, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (!c.outcome.empty()) continue;
    SQL_NUMERIC_STRUCT numeric;
    std::memcpy(&numeric, run.bytes.data(), sizeof(numeric));
    EXPECT_EQ(c.precision, numeric.precision);
    EXPECT_EQ(c.scale, static_cast<signed char>(numeric.scale));
    EXPECT_EQ((c.value < 0) ? 0 : 1, numeric.sign);
    cpp_int magnitude = 0;
    for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) | numeric.val[i];
    EXPECT_EQ(c.magnitude, magnitude);
  }
}

// The text is whole or refused: n characters need n + 1 bytes, in every width.
TEST_F(IntegerSourceToCTest, TextIsWholeOrRefused) {
  struct WideForm {
    EncodingType encoding;
    const char* name;
    int unit;
  };
  const WideForm wideForms[] = {
      {ENC_UTF16_LE, "UTF-16LE", 2}, {ENC_UTF32_BE, "UTF-32BE", 4}};
  for (const IntegerKind& source : SOURCES) {
    for (const cpp_int& v : {source.Min(), source.Max(), cpp_int(0)}) {
      SCOPED_TRACE(testing::Message() << source.type << (source.isUnsigned ? "u " : " ") << v);
      AutoPtr<SqlData> value = Value(source, v);
      const std::string text = v.str();
      const std::int64_t n = static_cast<std::int64_t>(text.size());
      const ConversionRun probe = Run(*value, SQL_C_CHAR, 0, true);
      EXPECT_EQ("", probe.outcome);
      EXPECT_EQ(n, probe.length);
      for (std::int64_t capacity : {std::int64_t(0), std::int64_t(1), n, n + 1}) {
        const ConversionRun run = Run(*value, SQL_C_CHAR, capacity);
        EXPECT_TRUE(run.guardsIntact);
        if (capacity > n) {
          EXPECT_EQ("", run.outcome);
          EXPECT_EQ(n, run.length);
          EXPECT_EQ(text + '\0', run.bytes.substr(0, text.size() + 1));
        } else {
          EXPECT_EQ("22003", run.outcome);
          EXPECT_EQ(capacity, run.length);
        }
      }
      for (const WideForm& form : wideForms) {
        const std::string expected = Encode(text + '\0', form.name);
        for (std::int64_t capacity : {(n + 1) * form.unit - 1, (n + 1) * form.unit}) {
          const ConversionRun run = Run(*value, SQL_C_WCHAR, capacity, false,
                                        [&](SqlCTypeMetadata& m) { m.SetEncoding(form.encoding); });
          EXPECT_EQ(n * form.unit, run.length);
          EXPECT_TRUE(run.guardsIntact);
          if (capacity == (n + 1) * form.unit) {
            EXPECT_EQ("", run.outcome);
            EXPECT_EQ(expected, run.bytes);
          } else {
            EXPECT_EQ("22003", run.outcome);
            EXPECT_EQ(std::string(static_cast<std::size_t>(capacity), '\0'), run.bytes);
          }
        }
      }
    }
  }
}

TEST_F(IntegerSourceToCTest, SingleFieldIntervalsTakeTheNumberInTheirOwnUnit) {
  struct IntervalCase {
    IntegerKind source;
    cpp_int value;
    std::int16_t cType;
    int leading;
    std::string outcome;
  };
  const IntegerKind ssmallint{SQL_SMALLINT, false, 2};
  const IntegerKind sinteger{SQL_INTEGER, false, 4};
  const IntegerKind uinteger{SQL_INTEGER, true, 4};
  const IntegerKind sbigint{SQL_BIGINT, false, 8};
  const IntervalCase cases[] = {
      {ssmallint, -42, SQL_C_INTERVAL_MINUTE, 2, ""},
      {ssmallint, 90, SQL_C_INTERVAL_SECOND, 2, ""},
      {uinteger, 100, SQL_C_INTERVAL_DAY, 2, "22015 large"},
      {sinteger, -100, SQL_C_INTERVAL_DAY, 2, "22015 large"},
      {uinteger, 100, SQL_C_INTERVAL_DAY, 3, ""},
      {sinteger, -100, SQL_C_INTERVAL_HOUR, 3, ""},
      {sinteger, 0, SQL_C_INTERVAL_MONTH, 0, "22015 small"},
      {sinteger, 7, SQL_C_INTERVAL_MONTH, 0, "22015 large"},
      {sbigint, cpp_int(4294967296LL), SQL_C_INTERVAL_YEAR, 10, "22015 large"},
      {sbigint, -1000000000, SQL_C_INTERVAL_YEAR, 10, "22015 small"},
      {sbigint, 999999999, SQL_C_INTERVAL_YEAR, 9, ""},
      {sbigint, sbigint.Min(), SQL_C_INTERVAL_YEAR, 19, "22015 small"},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " as " << c.cType << " at " << c.leading);
    AutoPtr<SqlData> value = Value(c.source, c.value);
    const ConversionRun run = Run(*value, c.cType, 0, false, [&](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(c.leading));
    });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(28, run.length);
    if (!c.outcome.empty()) continue;
    const SQL_INTERVAL_STRUCT interval = IntervalOf(run.bytes);
    const cpp_int magnitude = abs(c.value);
    const int code = c.cType - SQL_C_INTERVAL_YEAR + 1;
    EXPECT_EQ(code, interval.interval_type);
    EXPECT_EQ((c.value < 0) ? 1 : 0, interval.interval_sign);
    // Only the one field is set.
    SQL_INTERVAL_STRUCT expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.interval_type = static_cast<SQLINTERVAL>(code);
    expected.interval_sign = (c.value < 0) ? 1 : 0;
    const SQLUINTEGER field = magnitude.convert_to<SQLUINTEGER>();
    switch (c.cType) {
      case SQL_C_INTERVAL_YEAR: expected.intval.year_month.year = field; break;
      case SQL_C_INTERVAL_MONTH: expected.intval.year_month.month = field; break;
      case SQL_C_INTERVAL_DAY: expected.intval.day_second.day = field; break;
      case SQL_C_INTERVAL_HOUR: expected.intval.day_second.hour = field; break;
      case SQL_C_INTERVAL_MINUTE: expected.intval.day_second.minute = field; break;
      default: expected.intval.day_second.second = field; break;
    }
    EXPECT_EQ(Raw(expected), run.bytes);
  }
}

TEST_F(IntegerSourceToCTest, MultiFieldIntervalsRefuseEveryInteger) {
  for (const IntegerKind& source : SOURCES) {
    AutoPtr<SqlData> value = Value(source, 0);
    for (std::int16_t cType : {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_YEAR_TO_MONTH}) {
      for (bool nullTarget : {false, true}) {
        const ConversionRun run = Run(*value, cType, 0, nullTarget);
        EXPECT_EQ("22015", run.outcome);
        EXPECT_TRUE(run.untouched);
      }
    }
  }
}

}  // namespace
