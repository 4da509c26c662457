// Exact numeric values read as integers, fractions, binary floating point, key text and
// SQL_NUMERIC_STRUCT.
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <sqltypes.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Quarn {
namespace Support {

namespace {

const int16_t SQL_STRUCT_MAX_PRECISION = 127;

/// Writes the decimal digits of in_value and returns their count.
int32_t WriteDigits(uint32_t in_value, char* out_text)
{
    char reversed[10];
    int32_t count = 0;
    do
    {
        reversed[count++] = static_cast<char>('0' + in_value % 10);
        in_value /= 10;
    } while (0 != in_value);
    for (int32_t i = 0; i < count; ++i)
        out_text[i] = reversed[count - 1 - i];
    return count;
}

/// A decimal's scientific text, [-]digits[e[-]exponent], read as the nearest T by from_chars,
/// which needs none of the checks that text from elsewhere does. Beyond T's values: above them
/// an overflow, below them a zero of the value's sign.
template <typename T>
T ReadScientific(const char* in_text, int32_t in_length, int32_t in_exponent, bool& out_overflow)
{
    T value = 0;
    const std::from_chars_result converted =
        std::from_chars(in_text, in_text + in_length, value, std::chars_format::general);
    if (std::errc::result_out_of_range != converted.ec)
        return value;
    const bool isNegative = ('-' == in_text[0]);
    const char* digitsEnd = std::find(in_text, in_text + in_length, 'e');
    const int64_t digits = digitsEnd - in_text - (isNegative ? 1 : 0);
    out_overflow = (digits - 1 + in_exponent) > 0;
    return (out_overflow || !isNegative) ? T(0) : -T(0);
}

}

bool TDWExactNumericType::GetIntegerPart(LargeInteger& out_value) const
{
    out_value = m_magnitude;
    return !out_value.ScaleByPow10(m_exponent, nullptr);
}

template <typename T>
T TDWExactNumericType::GetSigned(T (LargeInteger::*in_reader)(bool, bool&) const,
                                 bool& out_overflow) const
{
    out_overflow = false;
    if (IsZero())
        return 0;
    LargeInteger integer;
    if (!GetIntegerPart(integer))
    {
        out_overflow = true;
        return 0;
    }
    return (integer.*in_reader)(m_sign < 0, out_overflow);
}

template <typename T>
T TDWExactNumericType::GetUnsigned(T (LargeInteger::*in_reader)(bool&) const,
                                   bool& out_overflow) const
{
    out_overflow = false;
    if (IsZero())
        return 0;
    if (m_sign < 0)
    {
        // A negative value fits only when its integer part is zero: -0.5 reads as 0.
        const int8_t integer = GetInt8(out_overflow);
        out_overflow = out_overflow || (0 != integer);
        return 0;
    }
    LargeInteger integer;
    if (!GetIntegerPart(integer))
    {
        out_overflow = true;
        return 0;
    }
    const T value = (integer.*in_reader)(out_overflow);
    return out_overflow ? 0 : value;
}

int8_t TDWExactNumericType::GetInt8(bool& out_overflow) const
{
    return GetSigned(&LargeInteger::GetInt8, out_overflow);
}

int16_t TDWExactNumericType::GetInt16(bool& out_overflow) const
{
    return GetSigned(&LargeInteger::GetInt16, out_overflow);
}

int32_t TDWExactNumericType::GetInt32(bool& out_overflow) const
{
    return GetSigned(&LargeInteger::GetInt32, out_overflow);
}

int64_t TDWExactNumericType::GetInt64(bool& out_overflow) const
{
    return GetSigned(&LargeInteger::GetInt64, out_overflow);
}

uint8_t TDWExactNumericType::GetUInt8(bool& out_overflow) const
{
    return GetUnsigned(&LargeInteger::GetUInt8, out_overflow);
}

uint16_t TDWExactNumericType::GetUInt16(bool& out_overflow) const
{
    return GetUnsigned(&LargeInteger::GetUInt16, out_overflow);
}

uint32_t TDWExactNumericType::GetUInt32(bool& out_overflow) const
{
    return GetUnsigned(&LargeInteger::GetUInt32, out_overflow);
}

uint64_t TDWExactNumericType::GetUInt64(bool& out_overflow) const
{
    return GetUnsigned(&LargeInteger::GetUInt64, out_overflow);
}

uint32_t TDWExactNumericType::GetFraction(bool& out_truncated, bool& out_overflow,
                                          unsigned short in_digits) const
{
    out_truncated = false;
    out_overflow = false;
    if (m_exponent >= 0)
        return 0;

    LargeInteger scaled = m_magnitude;
    LargeInteger dropped;
    const int32_t shift = m_exponent + in_digits;
    if (scaled.ScaleByPow10(shift, &dropped))
    {
        out_overflow = true;
        return 0;
    }
    out_truncated = (shift < 0) && (0 != dropped.GetWordCount());

    LargeInteger fraction;
    scaled.ScaleByPow10(-static_cast<int32_t>(in_digits), &fraction);
    const uint32_t value = fraction.GetUInt32(out_overflow);
    return out_overflow ? 0 : value;
}

double TDWExactNumericType::GetDouble(bool& out_overflow) const
{
    out_overflow = false;
    // Digits and a power of ten that are both exact doubles: one operation, one correct
    // rounding.
    static const double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int32_t exactPowerMax = 22;
    if ((m_magnitude.GetWordCount() <= 2) && (m_exponent >= -exactPowerMax) &&
        (m_exponent <= exactPowerMax))
    {
        bool isWide = false;
        const uint64_t magnitude = m_magnitude.GetUInt64(isWide);
        if (!isWide && (magnitude <= (UINT64_C(1) << 53)))
        {
            const double digits = static_cast<double>(magnitude);
            const double value = (m_exponent < 0) ? digits / EXACT_POWERS[-m_exponent]
                                                  : digits * EXACT_POWERS[m_exponent];
            return (m_sign < 0) ? -value : value;
        }
    }
    // Any other: its scientific text.
    char text[MAX_SCIENTIFIC_LENGTH];
    const int32_t length = ToCharArrayInScientific(text);
    return ReadScientific<double>(text, length, m_exponent, out_overflow);
}

float TDWExactNumericType::ToSingle(bool& out_overflow) const
{
    out_overflow = false;
    // Digits and a power of ten that are both exact floats: one operation, one correct
    // rounding.
    static const float EXACT_POWERS[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const int32_t exactPowerMax = 10;
    if ((m_magnitude.GetWordCount() <= 1) && (m_exponent >= -exactPowerMax) &&
        (m_exponent <= exactPowerMax))
    {
        bool isWide = false;
        const uint32_t magnitude = m_magnitude.GetUInt32(isWide);
        if (!isWide && (magnitude <= (UINT32_C(1) << 24)))
        {
            const float digits = static_cast<float>(magnitude);
            const float value = (m_exponent < 0) ? digits / EXACT_POWERS[-m_exponent]
                                                 : digits * EXACT_POWERS[m_exponent];
            return (m_sign < 0) ? -value : value;
        }
    }
    // Any other: its scientific text read straight as a float, never through a double, whose
    // own rounding would make a second one.
    char text[MAX_SCIENTIFIC_LENGTH];
    const int32_t length = ToCharArrayInScientific(text);
    return ReadScientific<float>(text, length, m_exponent, out_overflow);
}

int32_t TDWExactNumericType::ToCharArrayInScientific(char* out_text) const
{
    char* out = out_text;
    if (IsZero())
    {
        *out++ = '0';
    }
    else
    {
        if (m_sign < 0)
            *out++ = '-';
        out += m_magnitude.ToString(out, -1);
        if (0 != m_exponent)
        {
            *out++ = 'e';
            if (m_exponent < 0)
                *out++ = '-';
            out += WriteDigits(static_cast<uint32_t>(std::abs(m_exponent)), out);
        }
    }
    *out = '\0';
    return static_cast<int32_t>(out - out_text);
}

int32_t TDWExactNumericType::ToCharKey(char* out_text) const
{
    QUARN_ASSERT(nullptr != out_text);
    if (IsZero())
    {
        std::strcpy(out_text, "0");
        return 1;
    }

    // Equal numbers must share a key, so the trailing zeros of the magnitude go into the
    // exponent before anything is decided: 1.50 and 1.5, 1000 and 1e3 are one key.
    char digits[LargeInteger::MAX_DIGITS + 2];
    int32_t digitCount = m_magnitude.ToString(digits, -1);
    int64_t exponent = m_exponent;
    while ('0' == digits[digitCount - 1])
    {
        --digitCount;
        ++exponent;
    }
    if (std::llabs(exponent) + digitCount + 2 > MAX_DIGITS)
    {
        std::strcpy(out_text, "X");
        return 1;
    }

    char* out = out_text;
    if (m_sign < 0)
        *out++ = '-';
    if (exponent >= 0)
    {
        std::memcpy(out, digits, digitCount);
        out += digitCount;
        std::memset(out, '0', static_cast<size_t>(exponent));
        out += exponent;
    }
    else
    {
        const int32_t fractionDigits = static_cast<int32_t>(-exponent);
        const int32_t integerDigits = std::max(0, digitCount - fractionDigits);
        std::memcpy(out, digits, integerDigits);
        out += integerDigits;
        *out++ = '.';
        const int32_t zeros = fractionDigits - (digitCount - integerDigits);
        std::memset(out, '0', zeros);
        out += zeros;
        std::memcpy(out, digits + integerDigits, digitCount - integerDigits);
        out += digitCount - integerDigits;
    }
    *out = '\0';
    return static_cast<int32_t>(out - out_text);
}

uint64_t TDWExactNumericType::Hash(uint32_t in_seed) const
{
    char key[MAX_KEY_LENGTH];
    const int32_t length = ToCharKey(key);
    return MurmurHashUtility::Hash(reinterpret_cast<const unsigned char*>(key),
                                   static_cast<uint32_t>(length), in_seed);
}

void TDWExactNumericType::ToSqlNumericStruct(tagSQL_NUMERIC_STRUCT& out_value, short in_precision,
                                             short in_scale, bool& out_overflow,
                                             bool& out_truncated) const
{
    const int16_t precision =
        std::max<int16_t>(0, std::min<int16_t>(in_precision, SQL_STRUCT_MAX_PRECISION));
    const int16_t scale = std::max<int16_t>(-128, std::min<int16_t>(in_scale, 127));
    out_overflow = false;
    out_truncated = false;

    TDWExactNumericType value(*this);
    if (value.m_exponent != -scale)
    {
        out_truncated = value.SetScale(scale, out_overflow);
        if (out_overflow)
            return;
    }
    if (value.GetPrecision() > precision)
    {
        out_overflow = true;
        return;
    }
    uint8_t bytes[SQL_MAX_NUMERIC_LEN] = {};
    uint8_t digits = 0;
    value.m_magnitude.GetAsSqlStructArr(bytes, digits, out_overflow);
    if (out_overflow)
        return;

    std::memcpy(out_value.val, bytes, sizeof(bytes));
    out_value.sign = (1 == m_sign) ? 1 : 0;
    out_value.scale = static_cast<SQLSCHAR>(scale);
    out_value.precision = static_cast<SQLCHAR>(precision);
}

}
}
