// Exact numeric values against boost's cpp_int: a value is sign * magnitude * 10^exponent.
#ifndef QUARN_TESTS_EXACTNUMERICTESTUTIL_H
#define QUARN_TESTS_EXACTNUMERICTESTUTIL_H

#include "LargeIntegerTestUtil.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include <cstdlib>
#include <string>

namespace ExactNumericTest {

using LargeIntegerTest::cpp_int;
using Quarn::Support::TDWExactNumericType;

struct Decimal
{
    bool m_negative;
    cpp_int m_magnitude;
    int64_t m_exponent;
};

inline cpp_int Pow10(int64_t in_exponent)
{
    return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(in_exponent));
}

/// The holder's state, read from its scientific text; a zero reads its exponent from the scale.
inline Decimal Read(const TDWExactNumericType& in_value)
{
    char text[TDWExactNumericType::MAX_SCIENTIFIC_LENGTH];
    in_value.ToCharArrayInScientific(text);
    Decimal result{false, 0, 0};
    if (in_value.IsZero())
    {
        result.m_exponent = -in_value.GetScale();
        return result;
    }
    const char* digits = text;
    if ('-' == *digits)
    {
        result.m_negative = true;
        ++digits;
    }
    const std::string body(digits);
    const size_t e = body.find('e');
    result.m_magnitude = cpp_int(body.substr(0, e));
    if (std::string::npos != e)
        result.m_exponent = std::atoll(body.c_str() + e + 1);
    return result;
}

/// A holder with exactly this magnitude, exponent (within the 16-bit scale) and sign: with a
/// point at its end the text keeps its trailing zeros.
inline TDWExactNumericType Make(bool in_negative, const cpp_int& in_magnitude, int64_t in_exponent)
{
    // A zero followed by a point would end the text there.
    const std::string text = (in_negative ? "-" : "") + in_magnitude.str() +
                             ((0 == in_magnitude) ? "e" : ".e") + std::to_string(in_exponent);
    return TDWExactNumericType(text.data(), text.size(), true);
}

inline TDWExactNumericType Make(const Decimal& in_value)
{
    return Make(in_value.m_negative, in_value.m_magnitude, in_value.m_exponent);
}

/// A random magnitude of 1 to in_maxDigits digits, with runs of zeros and nines mixed in.
inline cpp_int RandomMagnitude(std::mt19937_64& io_random, int in_maxDigits = 134)
{
    const int digits = 1 + static_cast<int>(io_random() % in_maxDigits);
    std::string text;
    for (int i = 0; i < digits; ++i)
    {
        switch (io_random() % 8)
        {
        case 0: text += '0'; break;
        case 1: text += '9'; break;
        default: text += static_cast<char>('0' + io_random() % 10); break;
        }
    }
    // A leading zero would make cpp_int read the text as octal.
    const size_t first = text.find_first_not_of('0');
    return (std::string::npos == first) ? cpp_int(0) : cpp_int(text.substr(first));
}

/// The exact value as a numerator over 10^shift, for comparisons of values with different
/// exponents; in_shift must be at least -exponent.
inline cpp_int Scaled(const Decimal& in_value, int64_t in_shift)
{
    cpp_int scaled = in_value.m_magnitude * Pow10(in_value.m_exponent + in_shift);
    return in_value.m_negative ? cpp_int(-scaled) : scaled;
}

}

#endif
