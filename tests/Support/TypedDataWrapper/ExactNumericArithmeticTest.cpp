// Comparison, addition and rescaling of exact numeric values against cpp_int.
#include "ExactNumericTestUtil.h"
#include "ThrownError.h"

#include <algorithm>

using namespace ExactNumericTest;
using TypedDataTest::CatchError;

namespace {

// A fixed seed makes each run draw the same values, so the iteration number in a failure's trace
// is enough to reproduce it. The other random tests add 1 or 2 to it to get sequences of their
// own.
const unsigned ARITHMETIC_SEED = 8675309;

TDWExactNumericType ParseExact(const std::string& in_text)
{
    return TDWExactNumericType(in_text.data(), in_text.size(), true);
}

/// A random value; exponents span -in_exponentRange..in_exponentRange.
Decimal RandomDecimal(std::mt19937_64& io_random, int in_exponentRange, int in_maxDigits = 134)
{
    // Elements of a braced list are evaluated from left to right, so the order of the random draws
    // is fixed. With a range of 20 the remainder is 0 to 40 and the exponent -20 to 20; the cast
    // comes before the subtraction to keep it signed.
    return Decimal{0 == io_random() % 2, RandomMagnitude(io_random, in_maxDigits),
                   static_cast<int64_t>(io_random() % (2 * in_exponentRange + 1)) - in_exponentRange};
}

int Sign(const cpp_int& in_value)
{
    // Reduces an exact difference to -1, 0 or 1, the same values Compare is expected to return.
    return (in_value > 0) ? 1 : ((in_value < 0) ? -1 : 0);
}

int64_t DigitCount(const cpp_int& in_value)
{
    // Counts characters of the decimal text, so the argument must not be negative or its sign
    // would be counted. Zero has one digit.
    return static_cast<int64_t>(in_value.str().size());
}

void ExpectState(const Decimal& in_expected, const TDWExactNumericType& in_actual)
{
    const Decimal actual = Read(in_actual);
    // The sign of a zero is left unchecked, since -0 and 0 are equal. Magnitude and exponent are
    // compared separately, so 15 with exponent -1 and 150 with exponent -2 differ here although
    // their values are the same.
    if (0 != in_expected.m_magnitude)
    {
        EXPECT_EQ(in_expected.m_negative, actual.m_negative);
    }
    EXPECT_EQ(in_expected.m_magnitude, actual.m_magnitude);
    EXPECT_EQ(in_expected.m_exponent, actual.m_exponent);
}

const cpp_int& Capacity()
{
    // The largest magnitude that fits; the oracles below expect an overflow only for a magnitude
    // strictly greater than this.
    return LargeIntegerTest::MaxValue();
}

}

TEST(ExactNumericArithmeticTest, CompareAndAddMatchOracle)
{
    std::mt19937_64 random(ARITHMETIC_SEED);
    for (int i = 0; i < 3000; ++i)
    {
        // Near exponents reach the aligned paths, far ones the overflowing alignments.
        const int range = (0 == i % 3) ? 300 : 20;
        const Decimal a = RandomDecimal(random, range);
        Decimal b = RandomDecimal(random, range);
        if (0 == i % 5)
        {
            // The same value at another scale.
            b = a;
            // Caps the extra zeros so that the rescaled magnitude stays within 134 digits: a value
            // of 133 digits may gain one zero at most, and one of 134 digits none.
            const int64_t t = std::min<int64_t>(static_cast<int64_t>(random() % 5),
                                                134 - DigitCount(a.m_magnitude));
            b.m_magnitude *= Pow10(t);
            b.m_exponent -= t;
        }
        const TDWExactNumericType x = Make(a);
        const TDWExactNumericType y = Make(b);
        // The smallest power of ten that clears the negative exponents of both values, so the
        // oracle works on whole numbers. Exponents -3 and 2 give a shift of 3; two positive
        // exponents give 0.
        const int64_t shift = std::max<int64_t>(0, -std::min(a.m_exponent, b.m_exponent));
        const cpp_int exactA = Scaled(a, shift);
        const cpp_int exactB = Scaled(b, shift);
        SCOPED_TRACE(i);
        EXPECT_EQ(Sign(exactA - exactB), x.Compare(y));
        EXPECT_EQ(Sign(exactB - exactA), y.Compare(x));

        const int64_t low = std::min(a.m_exponent, b.m_exponent);
        const Decimal& higher = (a.m_exponent > b.m_exponent) ? a : b;
        // Adding brings the operand with the higher exponent down to the lower one by appending
        // zeros. A magnitude of 130 digits with exponents 5 apart would need 135 digits and must
        // throw. A zero gains no digits, so it is exempt.
        const bool overflows = (0 != higher.m_magnitude) &&
                               (DigitCount(higher.m_magnitude) + std::abs(a.m_exponent - b.m_exponent) > 134);
        // The expectations inside run only when the addition succeeds; whether it should have
        // thrown is judged afterwards from the recorded error.
        const TypedDataTest::ThrownError error = CatchError([&] {
            const TDWExactNumericType sum = x + y;
            const cpp_int exact = exactA + exactB;
            const Decimal actual = Read(sum);
            EXPECT_EQ(low, actual.m_exponent);
            EXPECT_EQ(exact, Scaled(actual, shift));
        });
        EXPECT_EQ(overflows, error.m_thrown);
        if (overflows)
        {
            EXPECT_EQ("TDWNumericArithmeticError", error.m_key);
        }
    }
}

TEST(ExactNumericArithmeticTest, CompareAndAddExamples)
{
    EXPECT_EQ(0, ParseExact("-0").Compare(ParseExact("0")));
    EXPECT_EQ(-1, ParseExact("2").Compare(ParseExact("10")));
    EXPECT_EQ(1, ParseExact("-2").Compare(ParseExact("-10")));
    EXPECT_EQ(0, ParseExact("1.5").Compare(ParseExact("1.50")));
    EXPECT_EQ(0, ParseExact("1e2").Compare(ParseExact("100.")));
    EXPECT_TRUE(ParseExact("7.0") == 7);
    EXPECT_TRUE(ParseExact("-0.5") < 0);
    EXPECT_TRUE(ParseExact("0.5") >= 0);

    // 1e3 is held as 1 with exponent 3, becomes 1000 at exponent 0, and the sum is 1001.
    ExpectState(Decimal{false, 1001, 0}, ParseExact("1e3") + ParseExact("1"));
    // Aligning 134 nines with a value at exponent -1 needs a 135th digit, so the addition fails
    // even though the sum itself is barely larger.
    EXPECT_EQ("TDWNumericArithmeticError",
              CatchError([] { ParseExact(std::string(134, '9')) + ParseExact("0.1"); }).m_key);
    // A zero needs no aligning, however far its exponent lies.
    ExpectState(Decimal{false, 1, 0}, ParseExact("0e30000") + ParseExact("1"));
}

TEST(ExactNumericArithmeticTest, SetScaleMatchesOracleAndKeepsTheValueOnOverflow)
{
    std::mt19937_64 random(ARITHMETIC_SEED + 1);
    for (int i = 0; i < 3000; ++i)
    {
        const Decimal a = RandomDecimal(random, 60);
        const short scale = static_cast<short>(static_cast<int>(random() % 161) - 80);
        // The result's exponent is -scale, so k is the number of zeros to append, or, when
        // negative, of digits to drop. For 1.567, held as 1567 with exponent -3, scale 5 gives k =
        // 2 and scale 0 gives k = -3.
        const int64_t k = a.m_exponent + scale;
        bool expectOverflow = false;
        bool expectTruncated = false;
        Decimal expected{a.m_negative, a.m_magnitude, -scale};
        if (k >= 0)
        {
            expected.m_magnitude *= Pow10(k);
            expectOverflow = expected.m_magnitude > Capacity();
        }
        else
        {
            const cpp_int divisor = Pow10(-k);
            const cpp_int remainder = a.m_magnitude % divisor;
            expected.m_magnitude /= divisor;
            expectTruncated = 0 != remainder;
            // Losing fraction digits is mere truncation, but losing integer digits counts as
            // overflow. At scale -1, 15.5 drops 55 from 155, and 55 / 10 leaves a whole 5, so it
            // overflows. For 10.5 the dropped 05 has no whole part and is only truncated.
            if ((scale < 0) && (0 != remainder))
            {
                // Whole digits among the dropped ones are lost integer digits.
                const cpp_int whole = (a.m_exponent >= 0) ? remainder * Pow10(a.m_exponent)
                                                         : remainder / Pow10(-a.m_exponent);
                expectOverflow = 0 != whole;
            }
        }
        SCOPED_TRACE(i);
        TDWExactNumericType value = Make(a);
        bool overflow = false;
        const bool truncated = value.SetScale(scale, overflow);
        EXPECT_EQ(expectOverflow, overflow);
        if (expectOverflow)
        {
            // After an overflow the value must be exactly what it was before. The returned
            // truncation flag is not checked in that case.
            ExpectState(a, value);
            continue;
        }
        EXPECT_EQ(expectTruncated, truncated);
        ExpectState(expected, value);
    }
}

TEST(ExactNumericArithmeticTest, RescalingExamples)
{
    bool overflow = false;
    TDWExactNumericType value = ParseExact("1.567");
    // Rescaling cuts and does not round, so 1.567 becomes 1 and not 2; the return value reports
    // that non-zero digits were lost.
    EXPECT_TRUE(value.SetScale(0, overflow));
    ExpectState(Decimal{false, 1, 0}, value);
    value = ParseExact("1.567");
    EXPECT_FALSE(value.SetScale(5, overflow));
    ExpectState(Decimal{false, 156700, -5}, value);

    // Overflow leaves the value as it was: 1567 at scale -2 stays 1567.
    value = ParseExact("1567.");
    value.SetScale(-2, overflow);
    EXPECT_TRUE(overflow);
    ExpectState(Decimal{false, 1567, 0}, value);
    value = ParseExact("15.5");
    value.SetScale(-1, overflow);
    EXPECT_TRUE(overflow);
    value = ParseExact("1500.");
    value.SetScale(-2, overflow);
    // The flag was still true from the call before, so this also shows that SetScale clears it on
    // success. The dropped digits of 1500 are zeros, and nothing is lost.
    EXPECT_FALSE(overflow);
    ExpectState(Decimal{false, 15, 2}, value);

    // The form without a flag reports the same overflow by throwing.
    EXPECT_EQ("TDWNumericArithmeticError", CatchError([] { ParseExact("1567.").SetScale(-2); }).m_key);

    bool truncated = false;
    value = ParseExact("123.456");
    // The first argument limits all digits and the second sets the scale: cutting 123.456 to two
    // decimals leaves 12345, which just fits five digits.
    value.Adjust(5, 2, &truncated);
    EXPECT_TRUE(truncated);
    ExpectState(Decimal{false, 12345, -2}, value);
    // The error carries 123.45 and not 123.456, so the precision is checked after the rescale has
    // already cut the value.
    const TypedDataTest::ThrownError tooPrecise = CatchError([] { ParseExact("123.456").Adjust(4, 2, nullptr); });
    EXPECT_EQ("TDWNumericOutOfRangeError", tooPrecise.m_key);
    EXPECT_EQ((std::vector<std::string>{"123.45", "Adjust"}), tooPrecise.m_params);
    // A precision below the scale fails before any rescaling.
    value = ParseExact("1.23456");
    EXPECT_EQ((std::vector<std::string>{"1.23456", "Adjust"}),
              CatchError([&] { value.Adjust(2, 3, nullptr); }).m_params);
    ExpectState(Decimal{false, 123456, -5}, value);
    // An overflowing rescale inside Adjust leaves the value too.
    value = ParseExact("1567.");
    EXPECT_TRUE(CatchError([&] { value.Adjust(10, -2, nullptr); }).m_thrown);
    ExpectState(Decimal{false, 1567, 0}, value);
}

TEST(ExactNumericArithmeticTest, RoundMatchesOracle)
{
    std::mt19937_64 random(ARITHMETIC_SEED + 2);
    for (int i = 0; i < 2000; ++i)
    {
        const Decimal a = RandomDecimal(random, 60);
        const short scale = static_cast<short>(static_cast<int>(random() % 161) - 80);
        const int64_t k = a.m_exponent + scale;
        Decimal expected{a.m_negative, a.m_magnitude, -scale};
        bool expectOverflow = false;
        if (k >= 0)
        {
            expected.m_magnitude *= Pow10(k);
            expectOverflow = expected.m_magnitude > Capacity();
        }
        else
        {
            // Keeps one digit beyond the wanted ones, and that digit alone decides the rounding.
            // For 2.5 at scale 0, k is -1, kept is 25, and 2 + 1 gives 3. The magnitude is rounded
            // without its sign, so halves move away from zero.
            const cpp_int kept = a.m_magnitude / Pow10(-k - 1);
            expected.m_magnitude = kept / 10 + ((kept % 10 >= 5) ? 1 : 0);
        }
        SCOPED_TRACE(i);
        TDWExactNumericType value = Make(a);
        const TypedDataTest::ThrownError error = CatchError([&] { value.Round(scale); });
        EXPECT_EQ(expectOverflow, error.m_thrown);
        // Round may drop integer digits, which SetScale refuses: 155 at scale -1 becomes 16 with
        // exponent 1. It fails only when appended zeros no longer fit, and then the value must be
        // unchanged.
        ExpectState(expectOverflow ? a : expected, value);
    }

    ExpectState(Decimal{false, 3, 0}, ParseExact("2.5").Round(0));
    ExpectState(Decimal{true, 3, 0}, ParseExact("-2.5").Round(0));
    ExpectState(Decimal{false, 16, 1}, ParseExact("155").Round(-1));
    ExpectState(Decimal{true, 157, -2}, ParseExact("-1.565").Round(2));
}

TEST(ExactNumericArithmeticTest, PrecisionAndFraction)
{
    struct Case
    {
        const char* m_text;
        short m_precision;
        bool m_hasFraction;
    };
    // Precision is at least the number of decimals, so 0.005 has 3, and a positive exponent adds
    // its zeros, so 12e2 has 4. Trailing zeros count as digits, but a fraction exists only if the
    // value is not whole: 1.00 has precision 3 and no fraction.
    const Case cases[] = {
        {"0.005", 3, true}, {"1.50", 3, true}, {"12e2", 4, false}, {"0", 1, false},
        {"1.00", 3, false}, {"-123.4", 4, true}, {"000.000", 3, false},
        // More digits than a short counts: the largest short, not a wrapped negative.
        {"99e32767", 32767, false}, {"9900000000000000000.0e32762", 32767, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        EXPECT_EQ(c.m_precision, ParseExact(c.m_text).GetPrecision());
        EXPECT_EQ(c.m_hasFraction, ParseExact(c.m_text).HasFraction());
    }
}
