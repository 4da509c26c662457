// The two operations that link exact numerics and binary floating point.
#include "LargeIntegerTestUtil.h"

#include <cstdlib>
#include <cstring>

using namespace LargeIntegerTest;

namespace {

// Checks decimal scaling of a large integer and the conversion of mantissa * 2^power into an
// integer with a decimal exponent. Results are compared with unbounded integers, so no floating
// point rounding enters the tests. Random runs use fixed seeds and can be repeated; the extremes
// and a few small cases follow.
const unsigned FLOAT_SEED = 777;

cpp_int PowerOf10(unsigned in_exponent)
{
    return boost::multiprecision::pow(cpp_int(10), in_exponent);
}

cpp_int Abs(const cpp_int& in_value)
{
    // Negating gives a Boost expression object, so the explicit cpp_int lets both arms share one
    // type.
    return (in_value < 0) ? cpp_int(-in_value) : in_value;
}

/// |approx - exact| * 10^digits <= exact, with approx = in_n * 10^in_e and
/// exact = in_m * 2^in_p.
::testing::AssertionResult IsClose(const cpp_int& in_n, int in_e, uint64_t in_m, int in_p,
                                   unsigned in_digits)
{
    // A negative exponent multiplies the other side instead, which keeps everything whole. For
    // 25e-1 against 5 * 2^-1, exact becomes 50 and approx, shifted by one, becomes 50 too.
    cpp_int approx = in_n;
    cpp_int exact = in_m;
    if (in_e >= 0)
        approx *= PowerOf10(in_e);
    else
        exact *= PowerOf10(-in_e);
    if (in_p >= 0)
        exact <<= in_p;
    else
        approx <<= -in_p;
    if (Abs(approx - exact) * PowerOf10(in_digits) <= exact)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << in_n << "e" << in_e << " vs " << in_m << "*2^" << in_p;
}

}

TEST(LargeIntegerFloatTest, AdjustToScaleKeepsTheLeadingBits)
{
    std::mt19937_64 random(FLOAT_SEED + 1);
    for (int i = 0; i < 1000; ++i)
    {
        cpp_int value = RandomValue(random);
        if (0 == value)
            value = 1;
        const int exponent = static_cast<int>(random() % 401) - 200;
        LargeInteger scaled = FromCpp(value);
        int16_t wordExponent = 0;
        LargeInteger::AdjustLargeIntegerToScale(scaled, exponent, wordExponent);

        // value * 10^e = T' * 2^(32 * (W + 2 - count)), truncated to no fewer than 33
        // significant bits: more than a single-precision significand and its rounding bit.
        const int power = 32 * (wordExponent + 2 - scaled.GetWordCount());
        cpp_int lhs = ToCpp(scaled);
        cpp_int rhs = value;
        if (power >= 0)
            lhs <<= power;
        else
            rhs <<= -power;
        if (exponent >= 0)
            rhs *= PowerOf10(exponent);
        else
            lhs *= PowerOf10(-exponent);
        // The error may be at most one part in 2^32 of the true value.
        EXPECT_LE(Abs(lhs - rhs) << 32, rhs) << value << "e" << exponent;
    }
}

TEST(LargeIntegerFloatTest, ScaleByPow2MatchesOracle)
{
    std::mt19937_64 random(FLOAT_SEED + 2);
    for (int i = 0; i < 2000; ++i)
    {
        // The random shift varies the bit length, so short mantissas and zero occur as well as
        // full ones.
        const uint64_t mantissa = random() >> (random() % 64);
        const int16_t power = static_cast<int16_t>(static_cast<int>(random() % 2001) - 1000);
        LargeInteger value;
        const int16_t exponent = value.SetValueScaleByPow2(mantissa, power);
        EXPECT_TRUE(IsNormalized(value));
        const cpp_int n = ToCpp(value);
        if ((0 == mantissa) || (0 == power))
        {
            EXPECT_EQ(cpp_int(mantissa), n);
            EXPECT_EQ(0, exponent);
        }
        else if ((power > -166) && (power < 384))
        {
            // Exact: m * 2^p, or m * 5^i * 10^-i.
            EXPECT_TRUE(IsClose(n, exponent, mantissa, power, 400));
            // A negative power becomes the decimal exponent itself, since 2^-i is 5^i * 10^-i.
            // Both sides stay far below 10^400 here, so asking for 400 digits amounts to asking
            // for equality.
            EXPECT_EQ(std::min<int>(0, power), exponent);
        }
        else
        {
            EXPECT_TRUE(IsClose(n, exponent, mantissa, power, 17));
        }
    }

    // The extremes of the power still come out close.
    for (int16_t power : {INT16_MIN, INT16_MAX})
    {
        LargeInteger value;
        const int16_t exponent = value.SetValueScaleByPow2(UINT64_MAX, power);
        EXPECT_TRUE(IsClose(ToCpp(value), exponent, UINT64_MAX, power, 15));
    }
}

TEST(LargeIntegerFloatTest, ScaleByPow2Examples)
{
    struct Case
    {
        uint64_t m_mantissa;
        int16_t m_power;
        int16_t m_exponent;
    };
    // 5 * 2^-1 is 2.5, held as 25 with exponent -1. The power -166 is the first below the exact
    // range: 2^-166 is about 1.07 * 10^-50, so 20 digits need the exponent -69.
    const Case cases[] = {{1, 32, 0}, {5, -1, -1}, {1, -166, -69}, {0, 77, 0}, {99, 0, 0}};
    const cpp_int expected[] = {cpp_int(1) << 32, 25, 0, 0, 99};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        LargeInteger value = FromCpp(12345); // replaced, whatever it held
        const int16_t exponent = value.SetValueScaleByPow2(cases[i].m_mantissa, cases[i].m_power);
        EXPECT_EQ(cases[i].m_exponent, exponent) << i;
        // This result is rounded, so its digit count is checked and its entry in expected is not
        // used.
        if (2 == i)
            EXPECT_EQ(20, value.DigitCount());
        else
            EXPECT_EQ(expected[i], ToCpp(value)) << i;
    }
}
