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

void Reverse(char* io_begin, char* io_end)
{
    while (io_begin < --io_end)
    {
        const char c = *io_begin;
        *io_begin++ = *io_end;
        *io_end = c;
    }
}

}

extern "C" int modp_dtoa3(char* io_buffer, unsigned short in_precision, double in_value)
{
    using Quarn::Support::NumberConverter;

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
        return static_cast<int>(written.ptr - io_buffer);
    }

    long long whole = static_cast<long long>(magnitude);
    const int wholeDigits =
        (0 == whole) ? 0 : NumberConverter::GetNumberOfDigits<long long>(whole);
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

    // Built backwards, then reversed in place.
    char* out = io_buffer;
    if ((fractionDigits > 0) && (0 != fraction))
    {
        // Trailing zeros two at a time: a short fraction scaled to 15 digits has many.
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
    // Never negative here: unsigned division is the cheaper.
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
