// The short decimal text of a double against two oracles, over a large deterministic sample at
// every precision: the digit-by-digit algorithm it replaced (its rules are the contract, the
// scaled-double rounding included), and glibc's printf wherever exact decimal rounding must
// give the same digits.
#include <gtest/gtest.h>

#include "Support/NumberConverter.h"
#include "Support/modp_dtoa3.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The replaced algorithm, kept as it was: fraction digits written one division at a time,
// backwards, then reversed.
namespace Reference {

const double powers10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
const double inverse_powers10[16] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                     1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

void Reverse(char* io_begin, char* io_end)
{
    while (io_begin < --io_end)
    {
        const char c = *io_begin;
        *io_begin++ = *io_end;
        *io_end = c;
    }
}

int ShortDecimal(char* io_buffer, unsigned short in_precision, double in_value)
{
    double value = in_value;
    if (0.0 == value)
        value = 0.0;
    const bool negative = value < 0.0;
    const double magnitude = negative ? -value : value;
    const unsigned short precision = (in_precision > 15) ? 15 : in_precision;
    if (!((magnitude <= 2147483647.0) && (magnitude >= inverse_powers10[precision])))
    {
        const std::to_chars_result written = std::to_chars(
            io_buffer, io_buffer + 22, value, std::chars_format::general, static_cast<int>(precision));
        *written.ptr = '\0';
        return static_cast<int>(written.ptr - io_buffer);
    }
    long long whole = static_cast<long long>(magnitude);
    const int wholeDigits =
        (0 == whole) ? 0 : Quarn::Support::NumberConverter::GetNumberOfDigits<long long>(whole);
    int fractionDigits = (precision > wholeDigits) ? (precision - wholeDigits) : 0;
    const double scaled = (magnitude - static_cast<double>(whole)) * powers10[fractionDigits];
    std::uint64_t fraction = static_cast<std::uint64_t>(scaled);
    const double remainder = scaled - static_cast<double>(fraction);
    if ((remainder > 0.5) || ((0.5 == remainder) && ((0 == fraction) || (fraction & 1))))
    {
        ++fraction;
        if (static_cast<double>(fraction) >= powers10[fractionDigits])
        {
            fraction = 0;
            ++whole;
        }
    }
    char* out = io_buffer;
    if ((fractionDigits > 0) && (0 != fraction))
    {
        while (0 == (fraction % 100))
        {
            fraction /= 100;
            fractionDigits -= 2;
        }
        if (0 == (fraction % 10))
        {
            fraction /= 10;
            --fractionDigits;
        }
        for (; fractionDigits > 0; --fractionDigits)
        {
            *out++ = static_cast<char>('0' + (fraction % 10));
            fraction /= 10;
        }
        *out++ = '.';
    }
    std::uint64_t rest = static_cast<std::uint64_t>(whole);
    do
    {
        *out++ = static_cast<char>('0' + (rest % 10));
        rest /= 10;
    } while (0 != rest);
    if (negative)
        *out++ = '-';
    *out = '\0';
    Reverse(io_buffer, out);
    return static_cast<int>(out - io_buffer);
}

}

// The sample: every kind of value the rules treat apart, both signs, deterministic.
std::vector<double> Sample()
{
    std::vector<double> values;
    std::mt19937_64 random(20260413);
    // Random bit patterns: mostly the library's road, NaNs and infinities included.
    for (int i = 0; i < 4000; ++i)
    {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
    }
    // Random magnitudes over the fixed road and a little past both of its ends.
    std::uniform_real_distribution<double> exponentOf(-21.0, 10.5);
    for (int i = 0; i < 12000; ++i)
        values.push_back(std::pow(10.0, exponentOf(random)));
    // Near powers of ten, where the whole part gains a digit and the fraction carries into it;
    // every 10^-p is also the lower end of the fixed road at precision p.
    for (int k = -22; k <= 10; ++k)
    {
        const double power = std::pow(10.0, k);
        double below = power;
        double above = power;
        for (int step = 0; step < 4; ++step)
        {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e300);
        }
        values.push_back(power * (1 - 1e-12));
        values.push_back(power * (1 + 1e-12));
        values.push_back(power * 0.99999995);
        values.push_back(power * 9.9999999999999);
        values.push_back(power * 9.5);
        values.push_back(power * 9.95);
    }
    // Halves and quarters at every scale, exact ties for the half-to-even rule.
    for (int n = 0; n < 400; ++n)
        for (int k = 0; k <= 16; k += 2)
            values.push_back((n + 0.5) / std::pow(2.0, k));
    for (int n = 0; n < 200; ++n)
        for (int k = 1; k <= 15; ++k)
            values.push_back((2 * n + 1) * 5 * std::pow(10.0, -k - 1));
    // The fetch benchmark's values.
    for (int i = 0; i <= 100000; i += 7)
        values.push_back(i * 0.5 + 0.25);
    // 15 to 17 significant digits at every position of the point.
    for (int i = 0; i < 3000; ++i)
    {
        const int digits = 15 + i % 3;
        const double mantissa = static_cast<double>(
            std::uniform_int_distribution<std::uint64_t>(
                static_cast<std::uint64_t>(std::pow(10.0, digits - 1)),
                static_cast<std::uint64_t>(std::pow(10.0, digits)) - 1)(random));
        values.push_back(mantissa * std::pow(10.0, -(i % 25)));
    }
    // Around the upper end of the fixed road.
    for (int d = -40; d <= 40; ++d)
    {
        values.push_back(2147483647.0 + d);
        values.push_back(2147483647.0 + d * 0.25);
        values.push_back(2147483647.0 + d * 1e-6);
    }
    values.push_back(std::nextafter(2147483647.0, 0.0));
    values.push_back(std::nextafter(2147483647.0, 1e300));
    values.push_back(std::nextafter(2147483647.5, 0.0));
    values.push_back(std::nextafter(2147483647.5, 1e300));
    values.push_back(0.0);
    values.push_back(std::numeric_limits<double>::denorm_min());
    values.push_back(std::numeric_limits<double>::max());
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(-values[i]);
    return values;
}

// printf's fixed text with trailing zeros (and a bare point) dropped, and -0 as 0.
std::string PrintfFixed(double in_value, int in_fractionDigits)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%.*f", in_fractionDigits, in_value);
    std::string out(text);
    if (std::string::npos != out.find('.'))
    {
        while ('0' == out.back())
            out.pop_back();
        if ('.' == out.back())
            out.pop_back();
    }
    return ("-0" == out) ? "0" : out;
}

// Whether the exact value of in_magnitude lies clearly away from a tie at in_fractionDigits:
// the scaled-double rounding then cannot differ from exact decimal rounding (its error is
// below an eighth of a unit for fractions of at most 15 digits).
bool IsClearOfTie(double in_magnitude, int in_fractionDigits)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%.*f", in_fractionDigits + 8, in_magnitude);
    const char* point = std::strchr(text, '.');
    const double rest = std::atof(std::string("0.").append(point + 1 + in_fractionDigits).c_str());
    return std::fabs(rest - 0.5) > 0.25;
}

TEST(ShortDecimalOracle, EveryValueAndPrecisionAsTheReplacedAlgorithmAndPrintf)
{
    const std::vector<double> values = Sample();
    std::size_t agreedWithPrintf = 0;
    std::size_t mismatches = 0;
    for (const double value : values)
    {
        for (unsigned short precision = 0; precision <= 20; ++precision)
        {
            // Exactly the 23 bytes callers provide, so that a longer write is caught.
            std::vector<char> actual(23, '#');
            int wholeLength = -2;
            const int length =
                Quarn::Support::WriteShortDecimal(actual.data(), precision, value, wholeLength);
            char expected[64];
            const int expectedLength = Reference::ShortDecimal(expected, precision, value);
            const std::string text(actual.data());
            if ((expected != text) || (expectedLength != length)
                || (static_cast<int>(text.size()) != length))
            {
                ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " at precision "
                              << precision << ": " << text << ", expected " << expected;
                if (++mismatches > 20)
                    return;
                continue;
            }
            char viaC[23];
            EXPECT_EQ(length, modp_dtoa3(viaC, precision, value));
            EXPECT_STREQ(expected, viaC);

            const unsigned short digits = (precision > 15) ? 15 : precision;
            const double magnitude = std::fabs(value);
            const bool isFixed = (magnitude <= 2147483647.0)
                && (magnitude >= Reference::inverse_powers10[digits]);
            if (!isFixed)
            {
                EXPECT_EQ(-1, wholeLength) << text;
                if (std::isfinite(value))
                {
                    char general[64];
                    // Negative zero is written as "0".
                    std::snprintf(general, sizeof(general), "%.*g", digits,
                                  (0.0 == value) ? 0.0 : value);
                    EXPECT_STREQ(general, actual.data());
                }
                continue;
            }
            const std::size_t point = text.find('.');
            EXPECT_EQ(static_cast<int>((std::string::npos == point) ? text.size() : point),
                      wholeLength)
                << text;
            const double whole = std::trunc(magnitude);
            const int wholeDigits =
                (0.0 == whole) ? 0 : static_cast<int>(std::to_string(whole).find('.'));
            const int fractionDigits = std::max(0, static_cast<int>(digits) - wholeDigits);
            if (IsClearOfTie(magnitude, fractionDigits))
            {
                EXPECT_EQ(PrintfFixed(value, fractionDigits), text)
                    << std::hexfloat << value << " at precision " << precision;
                ++agreedWithPrintf;
            }
        }
    }
    // The printf oracle must have had most of the fixed road to check, not a few stray values.
    EXPECT_GT(agreedWithPrintf, values.size() * 5);
}

}
