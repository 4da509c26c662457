#include "Support/modp_dtoa3.h"

#include "Support/NumberConverter.h"

#include <charconv>
#include <cstdint>

namespace {

const double powers10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

const double inverse_powers10[16] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                     1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

const unsigned short MAX_PRECISION = 15;

// The longest text of a finite double under "%.*g" at precision 15, and its NUL.
const std::size_t GENERAL_TEXT_MAX = 23;

// Drops the trailing zeros of a non-zero fraction of io_digits digits: at most 15, so four
// tests of 8, 4, 2 and 1 zeros strip any run.
inline void StripTrailingZeros(std::uint64_t& io_fraction, int& io_digits)
{
    if (0 == io_fraction % 100000000)
    {
        io_fraction /= 100000000;
        io_digits -= 8;
    }
    if (0 == io_fraction % 10000)
    {
        io_fraction /= 10000;
        io_digits -= 4;
    }
    if (0 == io_fraction % 100)
    {
        io_fraction /= 100;
        io_digits -= 2;
    }
    if (0 == io_fraction % 10)
    {
        io_fraction /= 10;
        --io_digits;
    }
}

}

namespace Quarn {
namespace Support {

int WriteShortDecimal(char* io_buffer, unsigned short in_precision, double in_value,
                      int& out_wholeLength)
{
    double value = in_value;
    if (0.0 == value)
        value = 0.0;
    const bool negative = value < 0.0;
    const double magnitude = negative ? -value : value;
    const unsigned short precision = (in_precision > MAX_PRECISION) ? MAX_PRECISION : in_precision;

    // Written so that a NaN also takes the library's road instead of the integer conversions.
    // The library's "%.*g", but never in the host's LC_NUMERIC: a comma locale would write
    // 1,5e+20.
    if (!((magnitude <= 2147483647.0) && (magnitude >= inverse_powers10[precision])))
    {
        const std::to_chars_result written =
            std::to_chars(io_buffer, io_buffer + GENERAL_TEXT_MAX - 1, value,
                          std::chars_format::general, static_cast<int>(precision));
        *written.ptr = '\0';
        out_wholeLength = -1;
        return static_cast<int>(written.ptr - io_buffer);
    }

    std::uint32_t whole = static_cast<std::uint32_t>(magnitude);
    // Zero has no significant digit.
    const int wholeDigits = (0 == whole) ? 0 : NumberConverter::DecimalLength(whole);
    int fractionDigits = (precision > wholeDigits) ? (precision - wholeDigits) : 0;

    const double scaled = (magnitude - static_cast<double>(whole)) * powers10[fractionDigits];
    std::uint64_t fraction = static_cast<std::uint64_t>(scaled);
    const double remainder = scaled - static_cast<double>(fraction);
    if ((remainder > 0.5) || ((0.5 == remainder) && ((0 == fraction) || (fraction & 1))))
    {
        ++fraction;
        if (fraction >= NumberConverter::s_powersOfTen[fractionDigits])
        {
            fraction = 0;
            ++whole;
        }
    }

    // Written forward in place: the carry above adds a whole digit only at a power of ten,
    // and zero is still one digit.
    char* out = io_buffer;
    if (negative)
        *out++ = '-';
    int shownWholeDigits =
        wholeDigits + ((whole >= NumberConverter::s_powersOfTen[wholeDigits]) ? 1 : 0);
    if (0 == shownWholeDigits)
        shownWholeDigits = 1;
    NumberConverter::WritePaddedDigits(out, whole, shownWholeDigits);
    out += shownWholeDigits;
    out_wholeLength = static_cast<int>(out - io_buffer);
    if ((fractionDigits > 0) && (0 != fraction))
    {
        StripTrailingZeros(fraction, fractionDigits);
        *out++ = '.';
        NumberConverter::WritePaddedDigits(out, fraction, fractionDigits);
        out += fractionDigits;
    }
    *out = '\0';
    return static_cast<int>(out - io_buffer);
}

}
}

extern "C" int modp_dtoa3(char* io_buffer, unsigned short in_precision, double in_value)
{
    int wholeLength = 0;
    return Quarn::Support::WriteShortDecimal(io_buffer, in_precision, in_value, wholeLength);
}
