// The syntax and the end position are decided here; the correctly rounded conversion of the
// digits is the standard library's std::from_chars, which neither reads the locale nor sets
// errno.
#include "Support/quarn_strtod.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

const long EXPONENT_CLAMP = 19999;
const int EXPONENT_SIGNIFICANT_DIGITS_MAX = 8;

// Beyond these decimal orders of magnitude the result is infinity or zero whatever the digits.
const long ORDER_OVERFLOW = 310;
const long ORDER_UNDERFLOW = -326;

// Room for the digits of most texts: the text is rebuilt in canonical form before conversion.
const std::size_t LOCAL_TEXT_MAX = 128;

inline bool IsDigit(char in_c)
{
    return (in_c >= '0') && (in_c <= '9');
}

inline bool IsBlank(char in_c)
{
    return (' ' == in_c) || ((in_c >= '\t') && (in_c <= '\r'));
}

// The parts of an accepted number.
struct DecimalText {
    const char* m_integerBegin;
    const char* m_integerEnd;
    const char* m_fractionBegin;
    const char* m_fractionEnd;
    long m_exponent;
};

// The power of ten of the first non-zero digit; false when every digit is zero.
bool GetOrder(const DecimalText& in_text, long& out_order)
{
    const char* p = in_text.m_integerBegin;
    while ((p < in_text.m_integerEnd) && ('0' == *p))
        ++p;
    if (p < in_text.m_integerEnd)
    {
        out_order = static_cast<long>(in_text.m_integerEnd - p) - 1 + in_text.m_exponent;
        return true;
    }
    for (p = in_text.m_fractionBegin; p < in_text.m_fractionEnd; ++p)
    {
        if ('0' != *p)
        {
            out_order = -static_cast<long>(p - in_text.m_fractionBegin) - 1 + in_text.m_exponent;
            return true;
        }
    }
    return false;
}

// The magnitude of the number, correctly rounded.
double ConvertMagnitude(const DecimalText& in_text)
{
    long order = 0;
    if (!GetOrder(in_text, order))
        return 0.0;
    if (order > ORDER_OVERFLOW)
        return std::numeric_limits<double>::infinity();
    if (order < ORDER_UNDERFLOW)
        return 0.0;

    // "<integer digits or 0>[.<fraction digits>]e<exponent>", the only form given to
    // from_chars, so that its own wider syntax never applies.
    const std::size_t integerLength =
        static_cast<std::size_t>(in_text.m_integerEnd - in_text.m_integerBegin);
    const std::size_t fractionLength =
        static_cast<std::size_t>(in_text.m_fractionEnd - in_text.m_fractionBegin);
    char exponent[24];
    const std::to_chars_result exponentEnd =
        std::to_chars(exponent, exponent + sizeof(exponent), in_text.m_exponent);
    const std::size_t exponentLength = static_cast<std::size_t>(exponentEnd.ptr - exponent);
    const std::size_t length =
        (integerLength ? integerLength : 1) + 1 + fractionLength + 1 + exponentLength;

    char local[LOCAL_TEXT_MAX];
    std::string heap;
    char* canonical = local;
    if (length > sizeof(local))
    {
        heap.resize(length);
        canonical = &heap[0];
    }
    char* out = canonical;
    if (integerLength)
    {
        std::memcpy(out, in_text.m_integerBegin, integerLength);
        out += integerLength;
    }
    else
    {
        *out++ = '0';
    }
    *out++ = '.';
    if (fractionLength)
    {
        std::memcpy(out, in_text.m_fractionBegin, fractionLength);
        out += fractionLength;
    }
    *out++ = 'e';
    std::memcpy(out, exponent, exponentLength);
    out += exponentLength;

    double result = 0.0;
    const std::from_chars_result converted =
        std::from_chars(canonical, out, result, std::chars_format::general);
    if (std::errc::result_out_of_range == converted.ec)
        return (order > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    return result;
}

}

extern "C" double quarn_strtod(const char* in_text, char** out_end)
{
    const int savedErrno = errno;

    const char* p = in_text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (('+' == *p) || ('-' == *p))
    {
        negative = ('-' == *p);
        ++p;
    }

    DecimalText text;
    text.m_integerBegin = p;
    while (IsDigit(*p))
        ++p;
    text.m_integerEnd = p;
    text.m_fractionBegin = p;
    text.m_fractionEnd = p;
    if ('.' == *p)
    {
        text.m_fractionBegin = ++p;
        while (IsDigit(*p))
            ++p;
        text.m_fractionEnd = p;
    }
    if ((text.m_integerBegin == text.m_integerEnd) && (text.m_fractionBegin == text.m_fractionEnd))
    {
        if (out_end)
            *out_end = const_cast<char*>(in_text);
        return 0.0;
    }

    text.m_exponent = 0;
    if (('e' == *p) || ('E' == *p))
    {
        const char* e = p + 1;
        bool exponentNegative = false;
        if (('+' == *e) || ('-' == *e))
        {
            exponentNegative = ('-' == *e);
            ++e;
        }
        if (IsDigit(*e))
        {
            while ('0' == *e)
                ++e;
            const char* significant = e;
            long exponent = 0;
            for (; IsDigit(*e); ++e)
            {
                if (e - significant < EXPONENT_SIGNIFICANT_DIGITS_MAX)
                    exponent = exponent * 10 + (*e - '0');
            }
            if ((e - significant > EXPONENT_SIGNIFICANT_DIGITS_MAX) || (exponent > EXPONENT_CLAMP))
                exponent = EXPONENT_CLAMP;
            text.m_exponent = exponentNegative ? -exponent : exponent;
            p = e;
        }
    }
    if (out_end)
        *out_end = const_cast<char*>(p);

    const double magnitude = ConvertMagnitude(text);
    errno = savedErrno;
    return negative ? -magnitude : magnitude;
}

extern "C" int quarn_nearest_double(const char* in_begin, const char* in_end, double* out_value)
{
    // from_chars takes no sign here, and none of its words for infinity or NaN.
    if ((in_begin == in_end) || !(IsDigit(*in_begin) || ('.' == *in_begin)))
        return 0;
    double value = 0.0;
    const std::from_chars_result converted =
        std::from_chars(in_begin, in_end, value, std::chars_format::general);
    if ((std::errc() != converted.ec) || (in_end != converted.ptr))
        return 0;
    *out_value = value;
    return 1;
}
