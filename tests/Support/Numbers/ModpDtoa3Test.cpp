// modp_dtoa3: fixed notation with significant digits, and "%.*g" outside its range.
#include <gtest/gtest.h>

#include "Support/modp_dtoa3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats into a heap buffer of exactly the 23 bytes callers provide, so that a longer write
// is caught by the address sanitizer; checks the returned length.
std::string Format(double in_value, unsigned short in_precision)
{
    std::vector<char> buffer(23, '#');
    const int length = modp_dtoa3(buffer.data(), in_precision, in_value);
    EXPECT_EQ(static_cast<int>(std::strlen(buffer.data())), length);
    return buffer.data();
}

} // namespace

TEST(ModpDtoa3, TableOfCases)
{
    const struct {
        double m_value;
        unsigned short m_precision;
        const char* m_text;
    } cases[] = {
        {0.1 + 0.2, 15, "0.3"},
        {123.456, 15, "123.456"},
        {0.375, 2, "0.38"},          // a tie rounds to the even last digit...
        {0.125, 2, "0.12"},
        {0.5, 0, "0.5"},             // (below 1 with no digits: the library's road)
        {0.99999, 3, "1"},           // ...and a carry reaches the whole part
        {123456789.5, 7, "123456790"}, // no fraction digit: half rounds the whole part up
        {2.5, 1, "3"},
        {-2.5, 1, "-3"},
        {-1234.5678, 7, "-1234.568"},
        {123456792.0, 7, "123456792"}, // every whole digit is written
        {1.0000001, 7, "1"},
        {1e-5, 15, "0.00001"},
        {0.000123, 7, "0.000123"},
        {1.0 / 3.0, 20, "0.333333333333333"}, // the precision is capped at 15
        {2147483647.0, 15, "2147483647"},
        // The library's "%.*g" road: beyond 2147483647, below 10^-precision, and zero.
        {2147483648.0, 15, "2147483648"},
        {3000000000.0, 15, "3000000000"},
        {1.5e300, 15, "1.5e+300"},
        {1e-16, 15, "1e-16"},
        {-1e-16, 15, "-1e-16"},
        {1e-8, 7, "1e-08"},
        {-1.23456789012345e-300, 15, "-1.23456789012345e-300"}, // the longest text: 22
        {0.0, 15, "0"},
        {-0.0, 15, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_text, Format(c.m_value, c.m_precision))
            << c.m_value << " at precision " << c.m_precision;
}

TEST(ModpDtoa3, FixedTextIsTheValueRoundedToItsDigits)
{
    // For values of the fixed road, the text read back lies within half a unit of its last
    // allowed digit (plus the rounding of the double arithmetic), has no trailing zero after
    // a point, and no more significant digits than allowed beyond the whole part.
    std::mt19937_64 random(4242);
    std::uniform_real_distribution<double> exponentOf(-14.9, 9.3);
    for (int i = 0; i < 20000; ++i)
    {
        const double value = std::pow(10.0, exponentOf(random)) * ((i & 1) ? -1.0 : 1.0);
        const unsigned short precision = (i & 2) ? 15 : 7;
        if ((std::fabs(value) < std::pow(10.0, -precision)) || (std::fabs(value) > 2147483647.0))
            continue;
        const std::string text = Format(value, precision);
        SCOPED_TRACE(text);

        const double whole = std::trunc(std::fabs(value));
        const int wholeDigits = (0.0 == whole) ? 0 : static_cast<int>(std::floor(std::log10(whole))) + 1;
        const int fractionDigits = std::max(0, precision - wholeDigits);
        const std::size_t point = text.find('.');
        if (std::string::npos != point)
        {
            EXPECT_NE('0', text.back());
            EXPECT_LE(static_cast<int>(text.size() - point - 1), fractionDigits);
        }
        const double unit = std::pow(10.0, -fractionDigits);
        const double back = std::strtod(text.c_str(), nullptr);
        EXPECT_LE(std::fabs(back - value), unit / 2 + std::fabs(value) * 1e-15) << value;
    }
}
