// Exact numeric values read as integers, fractions, floating point, keys and
// SQL_NUMERIC_STRUCT, against cpp_int, glibc's strtod and strtof.
#include "ExactNumericTestUtil.h"

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <sqltypes.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace ExactNumericTest;

namespace {

// Reads exact numeric holders out in each supported form and compares the results with values
// worked out separately. The random tests draw a Decimal, turn it into a holder with Make, and
// compute the expected reading from the same Decimal, either in cpp_int arithmetic or by handing
// its scientific text to strtod or strtof. Fixed cases then pin the boundaries that random draws
// seldom hit. Generators start from READING_SEED plus a constant, so a failing iteration comes
// back on the next run, and SCOPED_TRACE or the streamed text names the value involved.
const unsigned READING_SEED = 13579;

// With true as the last argument a malformed text throws, so a mistyped literal ends the test
// instead of passing on an invalid holder.
TDWExactNumericType ParseNumber(const std::string& in_text)
{
    return TDWExactNumericType(in_text.data(), in_text.size(), true);
}

// Both exponent bounds are included: for -25 and 5 the remainder runs over 31 values, 0 to 30,
// giving -25 to 5. The remainder is made signed before the possibly negative lower bound is added.
// Braces evaluate left to right, so sign, magnitude and exponent take their draws in that order.
Decimal RandomReadingDecimal(std::mt19937_64& io_random, int in_maxDigits, int in_low, int in_high)
{
    return Decimal{0 == io_random() % 2, RandomMagnitude(io_random, in_maxDigits),
                   in_low + static_cast<int64_t>(io_random() % (in_high - in_low + 1))};
}

/// The integer part, cut toward zero.
cpp_int IntegerPart(const Decimal& in_value)
{
    // The magnitude carries no sign, so integer division drops the fraction toward zero and the
    // sign goes on afterwards: -1.25 is 125 with exponent -2, 125 / 100 is 1, and the result is
    // -1. Each branch is wrapped in cpp_int to give the conditional one type instead of two
    // different expression types.
    const cpp_int magnitude = (in_value.m_exponent >= 0)
                                  ? cpp_int(in_value.m_magnitude * Pow10(in_value.m_exponent))
                                  : cpp_int(in_value.m_magnitude / Pow10(-in_value.m_exponent));
    return in_value.m_negative ? cpp_int(-magnitude) : magnitude;
}

// The expected overflow flag comes from the limits of T alone: 200 fits uint8_t but must overflow
// int8_t. The returned number is compared only when it fits, so these checks say nothing about
// what a reader returns on overflow.
template <typename T>
void ExpectReading(const cpp_int& in_integer, T in_actual, bool in_overflow)
{
    const bool fits = (in_integer >= std::numeric_limits<T>::min()) &&
                      (in_integer <= std::numeric_limits<T>::max());
    EXPECT_EQ(!fits, in_overflow);
    if (fits)
    {
        EXPECT_EQ(in_integer, cpp_int(in_actual));
    }
}

// Calls the reader through a member pointer and hands its result to the overload above. Both
// overloads take three arguments and are told apart by their types, and callers name T explicitly.
template <typename T>
void ExpectReading(const cpp_int& in_integer, T (TDWExactNumericType::*in_reader)(bool&) const,
                   const TDWExactNumericType& in_value)
{
    bool overflow = false;
    const T actual = (in_value.*in_reader)(overflow);
    ExpectReading<T>(in_integer, actual, overflow);
}

void ExpectReadings(const cpp_int& in_integer, const TDWExactNumericType& in_value)
{
    ExpectReading<int8_t>(in_integer, &TDWExactNumericType::GetInt8, in_value);
    ExpectReading<int16_t>(in_integer, &TDWExactNumericType::GetInt16, in_value);
    ExpectReading<int32_t>(in_integer, &TDWExactNumericType::GetInt32, in_value);
    ExpectReading<int64_t>(in_integer, &TDWExactNumericType::GetInt64, in_value);
}

// The lower limit of these types is 0, so a negative integer part must overflow all four: -1.5 has
// the integer part -1 and overflows, while -0.5 has the integer part 0 and does not.
void ExpectUnsignedReadings(const cpp_int& in_integer, const TDWExactNumericType& in_value)
{
    ExpectReading<uint8_t>(in_integer, &TDWExactNumericType::GetUInt8, in_value);
    ExpectReading<uint16_t>(in_integer, &TDWExactNumericType::GetUInt16, in_value);
    ExpectReading<uint32_t>(in_integer, &TDWExactNumericType::GetUInt32, in_value);
    ExpectReading<uint64_t>(in_integer, &TDWExactNumericType::GetUInt64, in_value);
}

/// The scientific text of the oracle, written independently of the holder.
std::string OracleScientific(const Decimal& in_value)
{
    return (in_value.m_negative ? "-" : "") + in_value.m_magnitude.str() + "e" +
           std::to_string(in_value.m_exponent);
}

}

TEST(ExactNumericReadingTest, IntegerReadingsMatchOracle)
{
    std::mt19937_64 random(READING_SEED);
    for (int i = 0; i < 3000; ++i)
    {
        // Up to 25 digits with exponents from -25 to 5 spread the values from far below 1 to about
        // 30 digits, so each width meets values that fit and values that do not.
        const Decimal a = RandomReadingDecimal(random, 25, -25, 5);
        const TDWExactNumericType value = Make(a);
        const cpp_int integer = IntegerPart(a);
        const bool negativeNonZero = a.m_negative && (0 != a.m_magnitude);
        SCOPED_TRACE(OracleScientific(a));
        ExpectReadings(integer, value);
        // A negative value with a zero integer part reads as 0 without overflow.
        const cpp_int unsignedInteger = (negativeNonZero && (0 == integer)) ? cpp_int(0) : integer;
        ExpectUnsignedReadings(unsignedInteger, value);
    }

    bool overflow = false;
    // The fraction is cut before the range is checked, so 127.9 still fits int8_t. Rounding first
    // would give 128 and an overflow.
    EXPECT_EQ(127, ParseNumber("127.9").GetInt8(overflow));
    EXPECT_FALSE(overflow);
    ParseNumber("128").GetInt8(overflow);
    EXPECT_TRUE(overflow);
    // The flag is still true from the 128 above, so this also proves that a reader clears it on
    // success. The negative side reaches one further than the positive: -128 fits where 128 does
    // not.
    EXPECT_EQ(-128, ParseNumber("-128").GetInt8(overflow));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(0, ParseNumber("-0.5").GetUInt8(overflow));
    EXPECT_FALSE(overflow);
    ParseNumber("-1").GetUInt8(overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(0, ParseNumber("-0").GetUInt8(overflow));
    EXPECT_FALSE(overflow);
    // The magnitude of INT64_MIN is 2^63, one more than int64_t can hold as a positive number, so
    // neither the constructor nor the reader may pass through a plain negation. The cast picks the
    // long long constructor even where int64_t is another type.
    EXPECT_EQ(INT64_MIN, TDWExactNumericType(static_cast<long long>(INT64_MIN)).GetInt64(overflow));
    EXPECT_FALSE(overflow);
    // The largest exponent a holder takes. On overflow the reading is 0, so a caller can tell it
    // from a real zero only by the flag.
    EXPECT_EQ(0u, ParseNumber("1e32767").GetUInt64(overflow));
    EXPECT_TRUE(overflow);
}

TEST(ExactNumericReadingTest, FractionReadings)
{
    // One reading of the digits behind the point, scaled to m_digits places and returned without
    // the sign, together with the two flags it must set.
    struct Case
    {
        const char* m_text;
        unsigned short m_digits;
        uint32_t m_fraction;
        bool m_truncated;
        bool m_overflow;
    };
    // 1.23456 at 3 places gives 234 and drops 56, hence truncated; 1.23 at 5 places is filled up
    // to 23000. At 10 places 0.1234567891 gives 1234567891, which fits 32 bits, but 0.5 would be
    // 5000000000, above 4294967295, so it overflows and reads 0.
    const Case cases[] = {
        {"1.23456", 3, 234, true, false}, {"1.23", 5, 23000, false, false},
        {"-1.25", 2, 25, false, false},   {"1.5", 0, 0, true, false},
        {"12", 4, 0, false, false},       {"0.1234567891", 10, 1234567891, false, false},
        {"0.5", 10, 0, false, true},      {"7.000", 9, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        // Both flags start true, so a case expecting false passes only if GetFraction writes them
        // itself.
        bool truncated = true;
        bool overflow = true;
        EXPECT_EQ(c.m_fraction, ParseNumber(c.m_text).GetFraction(truncated, overflow, c.m_digits));
        EXPECT_EQ(c.m_truncated, truncated);
        EXPECT_EQ(c.m_overflow, overflow);
    }
}

// The double nearest to the decimal, ties to even: the decimals of columns (up to 38 digits,
// scale up to 18) and numbers of every size.
TEST(ExactNumericReadingTest, DoubleReadingEqualsStrtod)
{
    std::mt19937_64 random(READING_SEED + 1);
    for (int i = 0; i < 6000; ++i)
    {
        // Even rounds stay in the column range. Odd rounds run from below the smallest subnormal
        // double to above the largest finite one, so overflow and underflow both occur.
        const Decimal a = (0 == i % 2) ? RandomReadingDecimal(random, 38, -18, 0)
                                       : RandomReadingDecimal(random, 60, -380, 280);
        const std::string text = OracleScientific(a);
        const double expected = std::strtod(text.c_str(), nullptr);
        bool overflow = false;
        const double actual = Make(a).GetDouble(overflow);
        // strtod returns infinity past the largest double, which makes it the oracle for the flag
        // as well as for the value.
        ASSERT_EQ(std::isinf(expected), overflow) << text;
        if (!std::isinf(expected))
        {
            ASSERT_EQ(expected, actual) << text;
        }
    }
    // Reported read one or two units in the last place off.
    const char* const reported[] = {"12345678901.25", "1234567.89", "-47.0830", "9007199254740993",
                                    "0.1", "2.2250738585072011e-308"};
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even
    // 9007199254740992. The last text lies just below the smallest normal double,
    // 2.2250738585072014e-308, where the significand starts to lose bits.
    for (const char* text : reported)
    {
        bool overflow = false;
        EXPECT_EQ(std::strtod(text, nullptr), ParseNumber(text).GetDouble(overflow)) << text;
        EXPECT_FALSE(overflow) << text;
    }
    // Beyond the doubles: above them an overflow, below them a zero of the value's sign.
    bool overflow = false;
    // An overflowing reading returns plain zero, for the negative value too, so the flag has to be
    // checked before the number is used.
    EXPECT_EQ(0.0, ParseNumber("1e309").GetDouble(overflow));
    EXPECT_TRUE(overflow);
    EXPECT_EQ(0.0, ParseNumber("-1e309").GetDouble(overflow));
    EXPECT_TRUE(overflow);
    const double tiny = ParseNumber("-1e-400").GetDouble(overflow);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(0.0, tiny);
    // -0.0 compares equal to 0.0, so the line above cannot see the sign and it has to be tested
    // apart.
    EXPECT_TRUE(std::signbit(tiny));
}

TEST(ExactNumericReadingTest, SingleReadingEqualsStrtof)
{
    std::mt19937_64 random(READING_SEED + 2);
    for (int i = 0; i < 3000; ++i)
    {
        // Twenty digits or more, the last not zero: such a value is never a tie between floats.
        Decimal a = RandomReadingDecimal(random, 40, -70, 10);
        // Multiplying by 10^20 and lowering the exponent by 20 keeps the size while adding twenty
        // digits, the last from 1 to 9. A drawn magnitude of 0 becomes 1 to 9, so the value is
        // never zero.
        a.m_magnitude = a.m_magnitude * Pow10(20) + 1 + random() % 9;
        a.m_exponent -= 20;
        const std::string text = OracleScientific(a);
        SCOPED_TRACE(text);
        const float expected = std::strtof(text.c_str(), nullptr);
        bool overflow = false;
        const float actual = Make(a).GetSingle(overflow);
        // Only beyond the floats: below them the value is its nearest, a subnormal or zero.
        EXPECT_EQ(std::isinf(expected), overflow);
        if (!std::isinf(expected))
        {
            // Comparing the bytes tells -0.0 from 0.0, which matters for values that underflow to
            // a signed zero.
            EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(actual))) << actual;
        }
    }

    bool overflow = false;
    EXPECT_EQ(std::strtof("3.4e38", nullptr), ParseNumber("3.4e38").GetSingle(overflow));
    EXPECT_FALSE(overflow);
    // The largest float is about 3.4028235e38, so 3.4e38 above is held and 3.5e38 is not. As with
    // doubles, the reading is then 0 with the flag set.
    EXPECT_EQ(0.0f, ParseNumber("3.5e38").GetSingle(overflow));
    EXPECT_TRUE(overflow);
    // Less than half the smallest subnormal, about 1.4e-45, so the nearest float is zero.
    // Underflow is not reported as overflow.
    EXPECT_EQ(0.0f, ParseNumber("1e-50").GetSingle(overflow));
    EXPECT_FALSE(overflow);
    EXPECT_TRUE(std::signbit(ParseNumber("-1e-50").GetSingle(overflow)));
    // Just below the smallest normal float, rounding up to it.
    EXPECT_EQ(FLT_MIN, ParseNumber("1.17549432e-38").GetSingle(overflow));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(-std::strtof("1e-40", nullptr), ParseNumber("-1e-40").GetSingle(overflow));
    EXPECT_FALSE(overflow);
}

// The nearest float, ties to even, in one rounding: at the midpoints between neighbouring
// floats and a unit of a further digit above and below them, against glibc's strtof of the same
// exact text, for floats of every size, subnormals included.
TEST(ExactNumericReadingTest, SingleIsTheNearestFloatAtAndAroundMidpoints)
{
    // 16777217 is 2^24 + 1, a tie that goes down to the even 16777216.
    // 1.0000000596046447753906250001 lies a hair above the midpoint 1 + 2^-24 and must round up;
    // rounding to double first would lose that hair and the tie would then fall to 1. The last two
    // texts lie on either side of 2^-150, half the smallest subnormal, so one reads as 0 and the
    // other as that subnormal.
    const char* const reported[] = {"16777217", "1152921573326323712",
                                    "1.0000000596046447753906250001",
                                    "1.00000017881393432617187500001", "0.1", "3.4028235e38",
                                    "1.4e-45", "7.006492321624085e-46", "7.006492321624086e-46"};
    for (const char* text : reported)
    {
        SCOPED_TRACE(text);
        bool overflow = false;
        const float expected = std::strtof(text, nullptr);
        const float actual = ParseNumber(text).GetSingle(overflow);
        EXPECT_FALSE(overflow);
        EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(actual))) << actual;
    }
    std::mt19937_64 random(READING_SEED + 4);
    for (int i = 0; i < 4000; ++i)
    {
        // A positive finite float below the largest, and the exact midpoint to the next one:
        // (2m + 1) * 2^(e - 1) for the float m * 2^e.
        const std::uint32_t bits = static_cast<std::uint32_t>(random() % 0x7F7FFFFFu);
        float low = 0;
        std::memcpy(&low, &bits, sizeof(low));
        int e = 0;
        // frexp yields a fraction from 0.5 up to 1, and 24 more binary places make it a whole
        // significand. For 1.0 it gives 0.5 and e = 1, so m is 8388608, e becomes -23 and the
        // midpoint is 16777217 * 2^-24.
        const float fraction = std::frexp(low, &e);
        std::int64_t m = static_cast<std::int64_t>(std::ldexp(fraction, 24));
        e -= 24;
        // The smallest normal float, 2^-126, arrives here with e = -149, so anything lower is
        // subnormal. Its neighbours are still 2^-149 apart, and with an empty exponent field the
        // bit pattern itself counts those steps.
        if (e < -149)
        {
            // Subnormal: the significand at the fixed exponent of the smallest one.
            m = static_cast<std::int64_t>(bits);
            e = -149;
        }
        const cpp_int twice = 2 * cpp_int(m) + 1;
        const int64_t power = e - 1;
        Decimal midpoint{(i & 1) != 0, twice, 0};
        if (power >= 0)
            midpoint.m_magnitude = twice << static_cast<unsigned>(power);
        else
        {
            // A negative power of two is written exactly in decimal through 2^-n = 5^n * 10^-n: 3
            // * 2^-2 becomes 75 with exponent -2. At the lowest power, -150, this makes at most
            // 113 digits, so with the further digit added below the text stays within the 134
            // digits a holder accepts.
            midpoint.m_magnitude = twice * boost::multiprecision::pow(cpp_int(5), -power);
            midpoint.m_exponent = power;
        }
        for (int step = -1; step <= 1; ++step)
        {
            Decimal a = midpoint;
            // The tenfold magnitude makes room for one more decimal digit, so step lands a single
            // unit below, on or above the tie. A reader that ignores the low digits fails on one
            // of the sides.
            a.m_magnitude = a.m_magnitude * 10 + step;
            a.m_exponent -= 1;
            const std::string text = OracleScientific(a);
            SCOPED_TRACE(text);
            const float expected = std::strtof(text.c_str(), nullptr);
            bool overflow = false;
            const float actual = Make(a).GetSingle(overflow);
            EXPECT_FALSE(overflow);
            EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(actual))) << actual;
        }
    }
}

TEST(ExactNumericReadingTest, ScientificText)
{
    char text[TDWExactNumericType::MAX_SCIENTIFIC_LENGTH];
    // Trailing zeros of a whole number move into the exponent, an exponent of 0 is left out, and a
    // zero loses both sign and scale. The length is taken from the return value, not from a
    // terminator.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5", "15e-1"}, {"1200", "12e2"}, {"123", "123"}, {"-0.00", "0"}, {"-7e-32767", "-7e-32767"}};
    for (const auto& c : cases)
    {
        const int32_t length = ParseNumber(c.first).ToCharArrayInScientific(text);
        EXPECT_EQ(c.second, std::string(text, length));
    }
}

TEST(ExactNumericReadingTest, KeysAreEqualExactlyForEqualValues)
{
    char key[TDWExactNumericType::MAX_KEY_LENGTH];
    // A key is the plain text without trailing fraction zeros, without a zero before the point and
    // without a sign on zero. Anything longer than 132 digits shares the key X. The length counts
    // after shortening: 1 followed by a point and 133 zeros still gets the key 1, while 1e140
    // needs 141 digits and gets X.
    const std::pair<std::string, std::string> cases[] = {
        {"1.50", "1.5"},      {"1e3", "1000"},   {"100.0", "100"},
        {"0.5", ".5"},        {"-0", "0"},       {"-0.0500", "-.05"},
        {std::string(133, '7'), "X"},           {std::string(132, '7'), std::string(132, '7')},
        {"1." + std::string(133, '0'), "1"},    {"1e140", "X"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const int32_t length = ParseNumber(c.first).ToCharKey(key);
        EXPECT_EQ(c.second, std::string(key, length));
    }

    std::mt19937_64 random(READING_SEED + 3);
    for (int i = 0; i < 2000; ++i)
    {
        const Decimal a = RandomReadingDecimal(random, 120, -60, 60);
        Decimal b = a;
        const int64_t t = random() % 15;
        // b is the same value written with t more trailing zeros, for instance 5 as 500 with the
        // exponent lowered by 2. Beyond 134 digits the holder would refuse the text, so b then
        // stays a plain copy of a.
        if (static_cast<int64_t>(a.m_magnitude.str().size()) + t <= 134)
        {
            b.m_magnitude *= Pow10(t);
            b.m_exponent -= t;
        }
        SCOPED_TRACE(OracleScientific(a));
        const uint32_t seed = static_cast<uint32_t>(random());
        EXPECT_EQ(Make(a).Hash(seed), Make(b).Hash(seed));

        // A different value gets a different key unless both are too long for one.
        Decimal c = a;
        c.m_magnitude += 1;
        char keyA[TDWExactNumericType::MAX_KEY_LENGTH];
        char keyC[TDWExactNumericType::MAX_KEY_LENGTH];
        // The arguments are evaluated before the string copies from keyA, so the buffer is already
        // filled by ToCharKey at that point.
        const std::string textA(keyA, Make(a).ToCharKey(keyA));
        const std::string textC(keyC, Make(c).ToCharKey(keyC));
        // Two overlong values may share X, so nothing can be asked of them. If only the second is
        // overlong, X still differs from any numeric key.
        if ("X" != textA)
        {
            EXPECT_NE(textA, textC);
        }
    }

    const uint32_t seed = 99;
    EXPECT_NE(ParseNumber("5").Hash(seed), ParseNumber("-5").Hash(seed));
    // Ties the hash to the key: 1.50 must hash as the three bytes of 1.5, without a terminator.
    // Changing the form of the key therefore changes the hashes as well.
    EXPECT_EQ(Quarn::Support::MurmurHashUtility::Hash(reinterpret_cast<const unsigned char*>("1.5"), 3, seed),
              ParseNumber("1.50").Hash(seed));
}

TEST(ExactNumericReadingTest, SqlNumericStructMatchesOracle)
{
    std::mt19937_64 random(READING_SEED + 4);
    for (int i = 0; i < 3000; ++i)
    {
        const Decimal a = RandomReadingDecimal(random, 45, -20, 10);
        // Precision runs from -5 to 54 and scale from -15 to 34, out of range on purpose. The
        // inner casts make the subtraction signed.
        const short precision = static_cast<short>(static_cast<int>(random() % 60) - 5);
        const short scale = static_cast<short>(static_cast<int>(random() % 50) - 15);
        // Nothing has fewer than one digit, so a precision clamped to 0 makes every value
        // overflow, zero included.
        const int clampedPrecision = std::max(0, std::min<int>(precision, 127));

        // The oracle: truncate toward zero to the scale, then count the digits needed.
        const int64_t k = a.m_exponent + scale;
        // The structure stores value * 10^scale as a whole number. 123.456 at scale 2 is 123456
        // with k = -1, so 12345 is stored and the dropped 6 counts as truncation.
        cpp_int magnitude = (k >= 0) ? cpp_int(a.m_magnitude * Pow10(k)) : cpp_int(a.m_magnitude / Pow10(-k));
        const bool truncated = (k < 0) && (0 != a.m_magnitude % Pow10(-k));
        // With a negative scale the dropped digits may include whole units, which is an overflow
        // and not a truncation. 1234.5 at scale -2 drops 345 tenths, 34 whole units, and
        // overflows; 1200.5 drops 5 tenths, no whole unit, and is only truncated.
        const bool lostWholeDigits = (k < 0) && (scale < 0) && (0 != (a.m_magnitude % Pow10(-k)) / ((a.m_exponent < 0) ? Pow10(-a.m_exponent) : cpp_int(1)));
        const int64_t digits = static_cast<int64_t>(magnitude.str().size());
        // A scale of -2 counts two implied zeros, so a stored 12 needs 4 digits. With a positive
        // scale the places behind the point count too: 0.005 at scale 3 stores 5 but needs 3.
        const int64_t needed = (scale <= 0) ? digits - scale : std::max<int64_t>(digits, scale);
        const bool overflow = lostWholeDigits || (needed > clampedPrecision) || (magnitude >= Pow10(38));

        SQL_NUMERIC_STRUCT result;
        // The fill makes any write visible: after an overflow the structure must be unchanged, and
        // after a success bytes of val left unwritten would spoil the value assembled below.
        std::memset(&result, 0x5A, sizeof(result));
        const SQL_NUMERIC_STRUCT untouched = result;
        bool actualOverflow = false;
        bool actualTruncated = false;
        SCOPED_TRACE(OracleScientific(a) + " p=" + std::to_string(precision) + " s=" + std::to_string(scale));
        Make(a).ToSqlNumericStruct(result, precision, scale, actualOverflow, actualTruncated);
        EXPECT_EQ(overflow, actualOverflow);
        if (overflow)
        {
            EXPECT_EQ(0, std::memcmp(&untouched, &result, sizeof(result)));
            continue;
        }
        EXPECT_EQ(truncated, actualTruncated);
        cpp_int stored;
        // val is little endian, so the magnitude is put together from the highest byte down.
        for (int b = SQL_MAX_NUMERIC_LEN - 1; b >= 0; --b)
            stored = (stored << 8) | result.val[b];
        EXPECT_EQ(magnitude, stored);
        EXPECT_EQ(clampedPrecision, result.precision);
        EXPECT_EQ(scale, result.scale);
        // The sign is that of the source even when truncation leaves nothing: -0.001 at scale 2
        // stores 0 with sign 0.
        EXPECT_EQ(a.m_negative ? 0 : 1, result.sign);
    }

    SQL_NUMERIC_STRUCT result = {};
    bool overflow = false;
    bool truncated = false;
    ParseNumber("123.456").ToSqlNumericStruct(result, 5, 2, overflow, truncated);
    EXPECT_FALSE(overflow);
    EXPECT_TRUE(truncated);
    // 12345 is 0x3039, so the lowest byte, 0x39, comes first.
    EXPECT_EQ(12345 % 256, result.val[0]);
    EXPECT_EQ(5, result.precision);
    ParseNumber("-0").ToSqlNumericStruct(result, 200, 0, overflow, truncated);
    EXPECT_EQ(127, result.precision);
    EXPECT_EQ(0, result.sign);
    // 39 nines fit a precision of 127 but not the limit of 10^38, which holds whatever precision
    // is asked for.
    ParseNumber(std::string(39, '9')).ToSqlNumericStruct(result, 127, 0, overflow, truncated);
    EXPECT_TRUE(overflow);

    // 1 + -1 is a negative zero, stored with sign 0; -1 + 1 a positive one.
    (ParseNumber("1") + ParseNumber("-1")).ToSqlNumericStruct(result, 10, 0, overflow, truncated);
    EXPECT_EQ(0, result.sign);
    (ParseNumber("-1") + ParseNumber("1")).ToSqlNumericStruct(result, 10, 0, overflow, truncated);
    EXPECT_EQ(1, result.sign);
}
