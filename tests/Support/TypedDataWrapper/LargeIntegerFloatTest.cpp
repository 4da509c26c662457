// The two operations that link exact numerics and binary floating point.
#include "LargeIntegerTestUtil.h"

#include <cstdlib>
#include <cstring>

using namespace LargeIntegerTest;

namespace {

const unsigned FLOAT_SEED = 777;

cpp_int PowerOf10(unsigned in_exponent)
{
    return boost::multiprecision::pow(cpp_int(10), in_exponent);
}

unsigned Msb(const cpp_int& in_value)
{
    return static_cast<unsigned>(boost::multiprecision::msb(in_value));
}

struct Top24
{
    uint32_t m_significand;
    int32_t m_exponent;
};

/// The 24 bits from the leading one of value * 10^exponent, rounded half up on the first
/// dropped bit, and the binary exponent of the leading one; subnormal results shift the
/// unrounded bits and round on the last bit shifted out.
Top24 ExpectedTop24(const cpp_int& in_value, int in_exponent)
{
    // A scaled integer q = value * 10^e * 2^S with enough bits below the 25 that matter.
    const unsigned SHIFT = 1200;
    cpp_int q = in_value << SHIFT;
    if (in_exponent >= 0)
        q *= PowerOf10(in_exponent);
    else
        q /= PowerOf10(-in_exponent);

    const unsigned msb = Msb(q);
    int32_t exponent = static_cast<int32_t>(msb) - static_cast<int32_t>(SHIFT);
    uint32_t significand = static_cast<uint32_t>(q >> (msb - 23));
    if (exponent >= -126)
    {
        significand += static_cast<uint32_t>((q >> (msb - 24)) & 1);
        if (significand == (1u << 24))
        {
            significand >>= 1;
            ++exponent;
        }
        return {significand, exponent};
    }
    const int32_t shift = -126 - exponent;
    if (shift > 31)
        return {0, -127};
    significand >>= (shift - 1);
    return {(significand >> 1) + (significand & 1), -127};
}

cpp_int Abs(const cpp_int& in_value)
{
    return (in_value < 0) ? cpp_int(-in_value) : in_value;
}

/// |approx - exact| * 10^digits <= exact, with approx = in_n * 10^in_e and
/// exact = in_m * 2^in_p.
::testing::AssertionResult IsClose(const cpp_int& in_n, int in_e, uint64_t in_m, int in_p,
                                   unsigned in_digits)
{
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

TEST(LargeIntegerFloatTest, Top24BitsMatchOracle)
{
    std::mt19937_64 random(FLOAT_SEED);
    for (int i = 0; i < 3000; ++i)
    {
        cpp_int value = RandomValue(random);
        if (0 == value)
            value = 1;
        const int exponent = static_cast<int>(random() % 601) - 300;
        int16_t binaryExponent = 0;
        const uint32_t significand = FromCpp(value).GetTop24Bits(exponent, binaryExponent);
        const Top24 expected = ExpectedTop24(value, exponent);
        EXPECT_EQ(expected.m_significand, significand) << value << "e" << exponent;
        EXPECT_EQ(expected.m_exponent, binaryExponent) << value << "e" << exponent;
    }
}

TEST(LargeIntegerFloatTest, Top24BitsRoundingAndRanges)
{
    struct Case
    {
        cpp_int m_value;
        int32_t m_exponent;
        uint32_t m_significand;
        int16_t m_binaryExponent;
    };
    const Case cases[] = {
        {0, 0, 0, -127},
        {0, 25, 0, -127},
        {1, 0, 1u << 23, 0},
        {(1 << 24) - 1, 0, (1u << 24) - 1, 23},
        {(1 << 25) - 1, 0, 1u << 23, 25},       // rounds up to 2^24, halved
        {(1 << 25) + 1, 0, 1u << 23, 25},       // the dropped bit is 1: half up
        {(cpp_int(1) << 100) + 1, 0, 1u << 23, 100},
        {1, -50000, 0, -127},                    // far below any subnormal
    };
    for (const Case& c : cases)
    {
        int16_t binaryExponent = 0;
        EXPECT_EQ(c.m_significand, FromCpp(c.m_value).GetTop24Bits(c.m_exponent, binaryExponent))
            << c.m_value << "e" << c.m_exponent;
        EXPECT_EQ(c.m_binaryExponent, binaryExponent) << c.m_value << "e" << c.m_exponent;
    }

    // A binary exponent beyond 16 bits is reported at the top of the range, never wrapped.
    int16_t binaryExponent = 0;
    FromCpp(1).GetTop24Bits(50000, binaryExponent);
    EXPECT_EQ(INT16_MAX, binaryExponent);
}

TEST(LargeIntegerFloatTest, Top24BitsBuildTheFloatOfTheText)
{
    // Subnormal and normal values whose decimal text glibc reads as the same float.
    const char* texts[] = {"1e-40", "3e-39", "1e-45", "1e-46", "1.17549435e-38", "1",
                           "3.4e38", "123456789e-20", "5e-324"};
    for (const char* text : texts)
    {
        const char* e = std::strchr(text, 'e');
        const std::string mantissa = e ? std::string(text, e) : std::string(text);
        int exponent = e ? std::atoi(e + 1) : 0;
        std::string digits;
        for (size_t i = 0; i < mantissa.size(); ++i)
        {
            if ('.' == mantissa[i])
                exponent -= static_cast<int>(mantissa.size() - i - 1);
            else
                digits += mantissa[i];
        }
        int16_t binaryExponent = 0;
        const uint32_t significand =
            FromCpp(cpp_int(digits)).GetTop24Bits(exponent, binaryExponent);
        const uint32_t bits = (binaryExponent == -127)
                                  ? significand
                                  : (static_cast<uint32_t>(binaryExponent + 127) << 23) |
                                        (significand & 0x7FFFFF);
        const float expected = std::strtof(text, nullptr);
        uint32_t expectedBits = 0;
        std::memcpy(&expectedBits, &expected, sizeof(expected));
        EXPECT_EQ(expectedBits, bits) << text;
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
        EXPECT_LE(Abs(lhs - rhs) << 32, rhs) << value << "e" << exponent;
    }
}

TEST(LargeIntegerFloatTest, ScaleByPow2MatchesOracle)
{
    std::mt19937_64 random(FLOAT_SEED + 2);
    for (int i = 0; i < 2000; ++i)
    {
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
    const Case cases[] = {{1, 32, 0}, {5, -1, -1}, {1, -166, -69}, {0, 77, 0}, {99, 0, 0}};
    const cpp_int expected[] = {cpp_int(1) << 32, 25, 0, 0, 99};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        LargeInteger value = FromCpp(12345); // replaced, whatever it held
        const int16_t exponent = value.SetValueScaleByPow2(cases[i].m_mantissa, cases[i].m_power);
        EXPECT_EQ(cases[i].m_exponent, exponent) << i;
        if (2 == i)
            EXPECT_EQ(20, value.DigitCount());
        else
            EXPECT_EQ(expected[i], ToCpp(value)) << i;
    }
}
