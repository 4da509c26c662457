// Numbers into numbers, and the identity copies. Integer ranges are checked against
// boost::multiprecision's cpp_int.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;
using boost::multiprecision::cpp_int;

class NumberToNumberTest : public SqlToSqlTest {
protected:
  /// A decimal value parsed from text.
  AutoPtr<SqlData> MakeDecimal(int in_type, const char* in_text) {
    auto data = Make(in_type);
    SqlValueRef<TDWExactNumericType>(*data).Set(in_text, true);
    return data;
  }
  /// A decimal target of the given precision and scale.
  AutoPtr<SqlData> MakeDecimalTarget(int in_type, short in_precision, short in_scale) {
    auto data = Make(in_type);
    data->GetMetadata()->SetPrecision(in_precision);
    data->GetMetadata()->SetScale(in_scale);
    return data;
  }
  // Renders an exact number for comparison with the table. ToCharArray reports the length through
  // its first argument and hands over an array the caller must free, so the text is copied by
  // length and then deleted.
  static std::string Text(SqlData& in_data) {
    unsigned long length = 0;
    char* text = SqlValueRef<TDWExactNumericType>(in_data).ToCharArray(length, true);
    std::string result(text, length);
    delete[] text;
    return result;
  }
};

// Maps an SQL type number to the C++ type that stores it, so that the ranges below come from
// std::numeric_limits and not from a second hand-written table.
template <int S> struct IntegerType { using Type = SqlValue<TDWType(S)>; };

/// Every integer pair at the edges of both ranges: the value converts exactly when cpp_int
/// says it lies in the target's range, else 22003 toward the side it left.
template <int S, int T>
void CheckIntegerPair(                      const std::function<AutoPtr<SqlData>(int, cpp_int)>& in_make,
                      const std::function<AutoPtr<SqlData>(int)>& in_target,
                      const std::function<std::string(SqlData&, SqlData&)>& in_convert) {
  using From = typename IntegerType<S>::Type;
  using To = typename IntegerType<T>::Type;
  // Held as cpp_int so that signed and unsigned limits compare by value, and so that one below or
  // above a 64-bit limit can be formed without wrapping.
  const cpp_int fromMin = std::numeric_limits<From>::min(), fromMax = std::numeric_limits<From>::max();
  const cpp_int toMin = std::numeric_limits<To>::min(), toMax = std::numeric_limits<To>::max();
  // The limits of both types and their neighbours, plus the values around zero. Duplicates are
  // harmless: for an unsigned source fromMin is 0 and fromMin + 1 is 1. The explicit cpp_int turns
  // boost's lazy sums into numbers.
  const std::vector<cpp_int> values = {fromMin, cpp_int(fromMin + 1), cpp_int(-1), cpp_int(0),
                                       cpp_int(1), cpp_int(fromMax - 1), fromMax,
                                       cpp_int(toMin - 1), toMin, toMax, cpp_int(toMax + 1)};
  for (const cpp_int& value : values) {
    // Some candidates come from the target's range and cannot be stored in the source at all, such
    // as -1 for an unsigned source or 32767 for a one-byte one.
    if (value < fromMin || value > fromMax) continue;
    SCOPED_TRACE(std::to_string(S) + " to " + std::to_string(T) + ": " + value.str());
    auto source = in_make(S, value);
    auto target = in_target(T);
    const std::string outcome = in_convert(*source, *target);
    // Holds for overflow too: the converted length is the target type's size, whatever the
    // outcome.
    EXPECT_EQ(sizeof(To), target->GetConvertedLength());
    if (value < toMin) {
      EXPECT_EQ("22003 small", outcome);
    } else if (value > toMax) {
      EXPECT_EQ("22003 large", outcome);
    } else {
      EXPECT_EQ("", outcome);
      To stored;
      // Copied out of the byte buffer, which avoids relying on its alignment or reading it through
      // a pointer of another type.
      std::memcpy(&stored, target->GetBuffer(), sizeof(To));
      EXPECT_EQ(value, cpp_int(stored));
    }
  }
}

// One source type against the whole list of target types. The numbers in the sequence are offsets
// from TDW_SQL_STINYINT, and the comma fold runs the pairs from left to right.
template <int S, int... T>
void CheckIntegerRow(std::integer_sequence<int, T...>,
                     const std::function<AutoPtr<SqlData>(int, cpp_int)>& in_make,
                     const std::function<AutoPtr<SqlData>(int)>& in_target,
                     const std::function<std::string(SqlData&, SqlData&)>& in_convert) {
  (CheckIntegerPair<S, TDW_SQL_STINYINT + T>(in_make, in_target, in_convert), ...);
}

// The sequence serves twice: its numbers are unpacked here as source offsets, and the object
// itself is passed on so that the row can unpack the same numbers as targets. This relies on the
// integer types having consecutive numbers from TDW_SQL_STINYINT upward.
template <int... S>
void CheckIntegerGrid(std::integer_sequence<int, S...> in_all,
                      const std::function<AutoPtr<SqlData>(int, cpp_int)>& in_make,
                      const std::function<AutoPtr<SqlData>(int)>& in_target,
                      const std::function<std::string(SqlData&, SqlData&)>& in_convert) {
  (CheckIntegerRow<TDW_SQL_STINYINT + S>(in_all, in_make, in_target, in_convert), ...);
}

TEST_F(NumberToNumberTest, IntegersConvertExactlyOrOverflowTowardTheSideTheyLeave) {
  // Builds a source for a type known only at run time, by writing its bytes directly in place of a
  // typed store.
  auto make = [this](int in_type, cpp_int in_value) {
    auto data = Make(in_type);
    // Two's complement bytes of the value, little end first.
    cpp_int bits = in_value < 0 ? (cpp_int(1) << 64) + in_value : in_value;
    // The low bytes of the 64-bit form are also the narrower form. For -128 the bits are
    // 0xffffffffffffff80, and a one-byte type takes just 0x80. The order of the bytes suits a
    // little-endian host, which is what the native reads expect.
    for (std::uint32_t i = 0; i < data->GetLength(); ++i)
      data->GetBuffer()[i] = static_cast<unsigned char>(static_cast<unsigned>((bits >> (8 * i)) & 0xff));
    return data;
  };
  // Eight offsets make 64 source and target pairs. The checks are free function templates, so the
  // fixture's Make and Convert reach them as callbacks.
  CheckIntegerGrid(std::make_integer_sequence<int, 8>(), make,
                   [this](int in_type) { return Make(in_type); },
                   [this](SqlData& in_s, SqlData& io_t) { return Convert(in_s, io_t); });
}

// One approximate source value and its integer target. The value is kept as a double and narrowed
// to float for REAL rows, so a REAL row should use a number that a float holds exactly.
struct ApproxCase {
  int source;
  double value;
  int target;
  const char* outcome;
  // Wider than double so that, where long double has a 64-bit mantissa, signed and unsigned 64-bit
  // results can be compared without rounding.
  long double stored;  // when the outcome leaves a value
};

TEST_F(NumberToNumberTest, ApproximateNumbersTruncateTowardZeroIntoIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The large rows sit on both sides of a power of two. 2147483520 is the last float below 2^31,
  // and 18446744073709549568 is 2^64 - 2048, the last double below 2^64. NaN has no side, so its
  // 22003 comes without a direction.
  const ApproxCase cases[] = {
      {TDW_SQL_REAL, 2147483648.0, TDW_SQL_SINTEGER, "22003 large", 0},
      {TDW_SQL_REAL, 2147483520.0, TDW_SQL_SINTEGER, "", 2147483520.0L},
      {TDW_SQL_DOUBLE, 9223372036854775808.0, TDW_SQL_SBIGINT, "22003 large", 0},
      {TDW_SQL_DOUBLE, -9223372036854775808.0, TDW_SQL_SBIGINT, "", -9223372036854775808.0L},
      {TDW_SQL_FLOAT, 18446744073709551616.0, TDW_SQL_UBIGINT, "22003 large", 0},
      {TDW_SQL_FLOAT, 18446744073709549568.0, TDW_SQL_UBIGINT, "", 18446744073709549568.0L},
      {TDW_SQL_DOUBLE, 4294967296.0, TDW_SQL_UINTEGER, "22003 large", 0},
      {TDW_SQL_DOUBLE, 2.5, TDW_SQL_SINTEGER, "01S07 down", 2},
      {TDW_SQL_DOUBLE, -2.5, TDW_SQL_SINTEGER, "01S07 up", -2},
      {TDW_SQL_DOUBLE, -0.5, TDW_SQL_UINTEGER, "22003 small", 0},
      {TDW_SQL_DOUBLE, 255.5, TDW_SQL_UTINYINT, "01S07 down", 255},
      {TDW_SQL_DOUBLE, 256.0, TDW_SQL_UTINYINT, "22003 large", 0},
      {TDW_SQL_DOUBLE, -128.5, TDW_SQL_STINYINT, "01S07 up", -128},
      {TDW_SQL_DOUBLE, -129.0, TDW_SQL_STINYINT, "22003 small", 0},
      {TDW_SQL_REAL, 0.75, TDW_SQL_USMALLINT, "01S07 down", 0},
      {TDW_SQL_DOUBLE, inf, TDW_SQL_SSMALLINT, "22003 large", 0},
      {TDW_SQL_DOUBLE, -inf, TDW_SQL_UBIGINT, "22003 small", 0},
      {TDW_SQL_DOUBLE, nan, TDW_SQL_SINTEGER, "22003", 0},
      {TDW_SQL_REAL, nan, TDW_SQL_UBIGINT, "22003", 0},
  };
  for (const ApproxCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.value) + " to " +
                 std::to_string(c.target));
    // MakeOf gets a float for REAL and a double for FLOAT and DOUBLE, matching the width of the
    // source's storage.
    auto source = (TDW_SQL_REAL == c.source) ? MakeOf(c.source, static_cast<float>(c.value))
                                             : MakeOf(c.source, c.value);
    auto target = Make(c.target);
    // A marker shows whether an error left the target alone.
    std::memset(target->GetBuffer(), 0x5a, target->GetLength());
    const std::string before(reinterpret_cast<char*>(target->GetBuffer()), target->GetLength());
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    const std::string after(reinterpret_cast<char*>(target->GetBuffer()), target->GetLength());
    if ('2' == c.outcome[0]) {
      // An overflow into an integer must not write anything. The conversion from double to REAL
      // further down behaves differently and stores an infinity along with its error.
      EXPECT_EQ(before, after);
      continue;
    }
    long double stored = 0;
    // Readers exist for the target types that some row fills successfully. TDW_SQL_SSMALLINT and
    // TDW_SQL_UINTEGER appear in error rows alone, so a new successful row for either needs a case
    // here or it ends in FAIL.
    switch (c.target) {
      case TDW_SQL_STINYINT: stored = Read<signed char>(*target); break;
      case TDW_SQL_UTINYINT: stored = Read<unsigned char>(*target); break;
      case TDW_SQL_USMALLINT: stored = Read<unsigned short>(*target); break;
      case TDW_SQL_SINTEGER: stored = Read<int>(*target); break;
      case TDW_SQL_SBIGINT: stored = Read<long long>(*target); break;
      case TDW_SQL_UBIGINT: stored = Read<unsigned long long>(*target); break;
      default: FAIL() << "no reader for " << c.target;
    }
    EXPECT_EQ(c.stored, stored);
  }
}

// One exact number fitted into a decimal target. The source takes precision and scale from its
// text; the two numbers here describe the target.
struct DecimalCase {
  int source;
  const char* value;
  int target;
  short precision, scale;
  const char* outcome;
  const char* stored;  // "" when the outcome leaves no value
};

// Surplus fraction digits are dropped, not rounded: 99.5 into NUMERIC(2,0) is 99, where rounding
// up would give 100 and no longer fit. The precision covers both sides of the point, so
// NUMERIC(3,2) has room for one integer digit and 12.345 overflows it.
TEST_F(NumberToNumberTest, DecimalsFitTheTargetsScaleAndPrecision) {
  const DecimalCase cases[] = {
      {TDW_SQL_DECIMAL, "12.345", TDW_SQL_NUMERIC, 4, 2, "01S07 down", "12.34"},
      {TDW_SQL_DECIMAL, "-12.345", TDW_SQL_NUMERIC, 4, 2, "01S07 up", "-12.34"},
      {TDW_SQL_DECIMAL, "12.345", TDW_SQL_NUMERIC, 3, 2, "22003 large", ""},
      {TDW_SQL_DECIMAL, "-12.345", TDW_SQL_NUMERIC, 3, 2, "22003 small", ""},
      // A DECIMAL target's precision is a least one, so it is not compared.
      {TDW_SQL_DECIMAL, "12.345", TDW_SQL_DECIMAL, 3, 2, "01S07 down", "12.34"},
      {TDW_SQL_NUMERIC, "12.3", TDW_SQL_NUMERIC, 10, 4, "", "12.3000"},
      {TDW_SQL_NUMERIC, "99.5", TDW_SQL_NUMERIC, 2, 0, "01S07 down", "99"},
      {TDW_SQL_NUMERIC, "0", TDW_SQL_DECIMAL, 1, 0, "", "0"},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.target) + "(" +
                 std::to_string(c.precision) + "," + std::to_string(c.scale) + ")");
    auto source = MakeDecimal(c.source, c.value);
    auto target = MakeDecimalTarget(c.target, c.precision, c.scale);
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    // Rows that overflow have an empty stored text, and for them nothing is claimed about the
    // target's content.
    if ('\0' != c.stored[0]) {
      EXPECT_EQ(c.stored, Text(*target));
    }
    // The source is read, never changed.
    EXPECT_EQ(c.value, Text(*source));
  }
}

// Integers and floating numbers follow the same fitting as decimals: missing fraction digits are
// filled with zeros, 12 becoming 12.00, and surplus ones are cut toward zero, -0.125 becoming
// -0.12. NaN is reported as too large here, unlike the conversion into integers, which names no
// side.
TEST_F(NumberToNumberTest, NumbersIntoDecimalsAreFittedToTheTarget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int source;
    // Integer rows share this double column, which holds six-digit integers exactly, so the cast
    // back to int loses nothing.
    double value;
    short precision, scale;
    const char* outcome;
    const char* stored;
  } const cases[] = {
      // An integer that needs more digits than the target has does not fit it.
      {TDW_SQL_SINTEGER, 123456, 2, 0, "22003 large", ""},
      {TDW_SQL_SINTEGER, -123456, 6, 0, "", "-123456"},
      {TDW_SQL_SINTEGER, 12, 4, 2, "", "12.00"},
      {TDW_SQL_DOUBLE, 0.125, 5, 2, "01S07 down", "0.12"},
      {TDW_SQL_DOUBLE, -0.125, 5, 2, "01S07 up", "-0.12"},
      {TDW_SQL_REAL, 1.5, 5, 3, "", "1.500"},
      {TDW_SQL_DOUBLE, 1e20, 10, 0, "22003 large", ""},
      {TDW_SQL_DOUBLE, nan, 10, 0, "22003 large", ""},
      {TDW_SQL_DOUBLE, -std::numeric_limits<double>::infinity(), 10, 0, "22003 small", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.value));
    AutoPtr<SqlData> source = (TDW_SQL_SINTEGER == c.source) ? MakeOf(c.source, int(c.value))
                              : (TDW_SQL_REAL == c.source)   ? MakeOf(c.source, float(c.value))
                                                             : MakeOf(c.source, c.value);
    // The target is NUMERIC on purpose: its precision is enforced, whereas a DECIMAL target would
    // let the 22003 rows for finite numbers through the precision check.
    auto target = MakeDecimalTarget(TDW_SQL_NUMERIC, c.precision, c.scale);
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    if ('\0' != c.stored[0]) {
      EXPECT_EQ(c.stored, Text(*target));
    }
  }
}

TEST_F(NumberToNumberTest, DecimalsIntoIntegersAndFloatingTypes) {
  struct Case {
    const char* value;
    int target;
    const char* outcome;
    double stored;
  } const cases[] = {
      {"-0.5", TDW_SQL_UTINYINT, "01S07 up", 0},
      {"-1.5", TDW_SQL_UTINYINT, "22003 small", 0},
      {"127.9", TDW_SQL_STINYINT, "01S07 down", 127},
      {"128", TDW_SQL_STINYINT, "22003 large", 0},
      {"-9223372036854775808", TDW_SQL_SBIGINT, "", -9223372036854775808.0},
      {"18446744073709551616", TDW_SQL_UBIGINT, "22003 large", 0},
      {"2.5", TDW_SQL_DOUBLE, "", 2.5},
      {"-1e39", TDW_SQL_REAL, "22003 small", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.target));
    auto source = MakeDecimal(TDW_SQL_DECIMAL, c.value);
    auto target = Make(c.target);
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    // The error rows store nothing that is compared. This also covers TDW_SQL_REAL, which has no
    // reader in the switch because its one row overflows.
    if ('2' == c.outcome[0]) continue;
    double stored = 0;
    switch (c.target) {
      case TDW_SQL_UTINYINT: stored = Read<unsigned char>(*target); break;
      case TDW_SQL_STINYINT: stored = Read<signed char>(*target); break;
      // The cast to double is exact for the one row that gets here, since -9223372036854775808 is
      // -2^63.
      case TDW_SQL_SBIGINT: stored = static_cast<double>(Read<long long>(*target)); break;
      case TDW_SQL_DOUBLE: stored = Read<double>(*target); break;
      default: FAIL();
    }
    EXPECT_EQ(c.stored, stored);
  }
}

// An overflow both reports 22003 and writes an infinity of the same sign, so the stored value is
// checked in the error rows as well. Mere loss of precision is no diagnostic: 0.1 becomes the
// nearest float with an empty outcome.
TEST_F(NumberToNumberTest, DoublesBeyondTheFloatRangeBecomeInfiniteWithAnError) {
  struct Case {
    double value;
    const char* outcome;
    float stored;
  } const cases[] = {
      {1e39, "22003 large", std::numeric_limits<float>::infinity()},
      {-1e39, "22003 small", -std::numeric_limits<float>::infinity()},
      // Just above the largest float although it would round down to it.
      {3.4028235e38, "22003 large", std::numeric_limits<float>::infinity()},
      {3.4028234663852886e38, "", std::numeric_limits<float>::max()},
      {0.1, "", 0.1f},
  };
  for (const Case& c : cases) {
    auto source = MakeOf(TDW_SQL_FLOAT, c.value);
    auto target = Make(TDW_SQL_REAL);
    EXPECT_EQ(c.outcome, Convert(*source, *target)) << c.value;
    EXPECT_EQ(c.stored, Read<float>(*target)) << c.value;
    EXPECT_EQ(4u, target->GetConvertedLength());
  }
  // NaN passes into REAL without a diagnostic. It needs std::isnan because a NaN does not compare
  // equal to itself, so it cannot be a row of the table.
  auto nan = MakeOf(TDW_SQL_DOUBLE, std::numeric_limits<double>::quiet_NaN());
  auto target = Make(TDW_SQL_REAL);
  EXPECT_EQ("", Convert(*nan, *target));
  EXPECT_TRUE(std::isnan(Read<float>(*target)));
}

TEST_F(NumberToNumberTest, IdentityCopiesKeepEveryByte) {
  // A third has no finite binary form, so its mantissa is filled to the last bit and a detour
  // through a float would show in the bytes.
  const double value = -1.0 / 3.0;
  auto source = MakeOf(TDW_SQL_FLOAT, value);
  auto target = Make(TDW_SQL_DOUBLE);
  EXPECT_EQ("", Convert(*source, *target));
  // Raw bytes are compared and not the numbers, since equal doubles may still differ in their
  // bits, as 0.0 and -0.0 do.
  EXPECT_EQ(Raw(value), Raw(Read<double>(*target)));
  EXPECT_EQ(8u, target->GetConvertedLength());

  const TDWGuid guid("01234567-89ab-cdef-0123-456789abcdef", true);
  auto guidSource = Make(TDW_SQL_GUID);
  SqlValueRef<TDWGuid>(*guidSource) = guid;
  auto guidTarget = Make(TDW_SQL_GUID);
  EXPECT_EQ("", Convert(*guidSource, *guidTarget));
  EXPECT_TRUE(guid == SqlValueRef<TDWGuid>(*guidTarget));
  EXPECT_EQ(sizeof(TDWGuid), guidTarget->GetConvertedLength());
}

TEST_F(NumberToNumberTest, BinaryCopiesKeepWhatFitsAndSayWhenCut) {
  // The length is given explicitly because the first byte is zero and would otherwise end the
  // literal as an empty string.
  const std::string bytes("\x00\x01\xfe\xff", 4);
  struct Case {
    std::uint32_t cap;
    const char* outcome;
  } const cases[] = {{4, ""}, {100, ""}, {3, "01004"}, {0, "01004"}};
  // The caps cover an exact fit, spare room, one byte too few and no room at all. The last is
  // still a truncation warning and not an error.
  for (const Case& c : cases) {
    auto source = MakeBytes(TDW_SQL_VARBINARY, bytes);
    CappedSqlData target(Describe(TDW_SQL_BINARY), c.cap);
    EXPECT_EQ(c.outcome, Convert(*source, target)) << c.cap;
    EXPECT_EQ(bytes.substr(0, c.cap), target.Value());
    // The converted length is the size of the whole source even when less was stored, so a caller
    // can tell how much room was needed.
    EXPECT_EQ(4u, target.GetConvertedLength());
    // The bytes around the granted buffer must be untouched, which catches a copy that ignores the
    // cap.
    EXPECT_TRUE(target.GuardsIntact());
  }
  // An empty value is no truncation: the outcome stays empty, and both the stored and the
  // converted length are 0.
  auto empty = MakeBytes(TDW_SQL_LONGVARBINARY, "");
  auto target = Make(TDW_SQL_VARBINARY);
  EXPECT_EQ("", Convert(*empty, *target));
  EXPECT_EQ(0u, target->GetLength());
  EXPECT_EQ(0u, target->GetConvertedLength());
}

}  // namespace
}  // namespace QuarnTest
