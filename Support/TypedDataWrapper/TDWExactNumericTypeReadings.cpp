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
#include <type_traits>

namespace Quarn {
namespace Support {

namespace {

// Converts a decimal, held as sign, magnitude and power-of-ten exponent, into other
// representations without changing it. Integer readings cut the fraction off through
// GetIntegerPart and then let a LargeInteger reader check the target's range. Floating-point
// readings try a single exact multiplication or division first and otherwise write scientific text
// for from_chars to parse. Hash runs over the text from ToCharKey, which is the same for equal
// numbers however they are scaled. Readings that may not fit report it through an overflow flag
// instead of throwing.
const int16_t SQL_STRUCT_MAX_PRECISION = 127;

/// Writes the decimal digits of in_value and returns their count.
int32_t WriteDigits(uint32_t in_value, char* out_text)
{
    // Ten places hold the largest uint32_t, 4294967295. The do-while makes zero produce one digit,
    // and no terminator is written.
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

/// in_magnitude * 10^in_exponent in one operation, one correct rounding, when the digits and the
/// power of ten are both exact in T; false otherwise.
template <typename T>
bool TryExactOperation(const LargeInteger& in_magnitude, int32_t in_exponent, T& out_value)
{
    constexpr bool IS_DOUBLE = std::is_same<T, double>::value;
    static constexpr T EXACT_POWERS[] = {T(1e0),  T(1e1),  T(1e2),  T(1e3),  T(1e4),  T(1e5),
                                         T(1e6),  T(1e7),  T(1e8),  T(1e9),  T(1e10), T(1e11),
                                         T(1e12), T(1e13), T(1e14), T(1e15), T(1e16), T(1e17),
                                         T(1e18), T(1e19), T(1e20), T(1e21), T(1e22)};
    // Powers of ten stay exact while their factor of five fits the significand: 5^22 is below 2^53
    // and 5^10 is below 2^24. The float table's entries past 10 are inexact, and this limit keeps
    // them from being used.
    constexpr int32_t EXACT_POWER_MAX = IS_DOUBLE ? 22 : 10;
    constexpr uint64_t EXACT_DIGITS_MAX = UINT64_C(1) << (IS_DOUBLE ? 53 : 24);
    if ((in_magnitude.GetWordCount() > 2) || (in_exponent < -EXACT_POWER_MAX) ||
        (in_exponent > EXACT_POWER_MAX))
        return false;
    bool isWide = false;
    const uint64_t magnitude = in_magnitude.GetUInt64(isWide);
    if (isWide || (magnitude > EXACT_DIGITS_MAX))
        return false;
    const T digits = static_cast<T>(magnitude);
    // Divides by the exact power, since 0.1 and its like have no exact binary form: 15e-1 is 15 /
    // 10, rounded once.
    out_value = (in_exponent < 0) ? digits / EXACT_POWERS[-in_exponent]
                                  : digits * EXACT_POWERS[in_exponent];
    return true;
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
    // When the result is out of range, from_chars leaves value unmodified, so the text itself must
    // show which end was passed.
    if (std::errc::result_out_of_range != converted.ec)
        return value;
    const bool isNegative = ('-' == in_text[0]);
    const char* digitsEnd = std::find(in_text, in_text + in_length, 'e');
    const int64_t digits = digitsEnd - in_text - (isNegative ? 1 : 0);
    // The sign of the decimal order of magnitude decides: 12e400 gives 1 + 400, an overflow, while
    // 5e-400 gives -400, a zero. This needs in_exponent to be the exponent written in the text.
    out_overflow = (digits - 1 + in_exponent) > 0;
    return (out_overflow || !isNegative) ? T(0) : -T(0);
}

}

// Returns true on success, the reverse of ScaleByPow10. The fraction is discarded without
// rounding, so 1999e-3 gives 1.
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
    // Leaving early keeps a zero with a very large exponent from being scaled and reported as an
    // overflow.
    if (IsZero())
        return 0;
    LargeInteger integer;
    if (!GetIntegerPart(integer))
    {
        out_overflow = true;
        return 0;
    }
    // The reader needs the sign as well as the magnitude because signed ranges are uneven: 128
    // fits an int8_t only as -128.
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
        // -3 reads as -3 and is flagged here; -500 has already overflowed int8_t.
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

// Returns the first in_digits decimal places as an integer, without sign or leading zeros: 1.05 at
// two digits gives 5. Nine digits always fit a uint32_t, while ten may overflow.
uint32_t TDWExactNumericType::GetFraction(bool& out_truncated, bool& out_overflow,
                                          unsigned short in_digits) const
{
    out_truncated = false;
    out_overflow = false;
    if (m_exponent >= 0)
        return 0;

    LargeInteger scaled = m_magnitude;
    LargeInteger dropped;
    // 1.256 at two digits is 1256e-3 with shift -1: scaled becomes 125 and the dropped 6 sets
    // out_truncated.
    const int32_t shift = m_exponent + in_digits;
    if (scaled.ScaleByPow10(shift, &dropped))
    {
        out_overflow = true;
        return 0;
    }
    out_truncated = (shift < 0) && (0 != dropped.GetWordCount());

    LargeInteger fraction;
    // Splits off the integer part, so 125 leaves a remainder of 25, the value returned.
    scaled.ScaleByPow10(-static_cast<int32_t>(in_digits), &fraction);
    const uint32_t value = fraction.GetUInt32(out_overflow);
    return out_overflow ? 0 : value;
}

double TDWExactNumericType::GetDouble(bool& out_overflow) const
{
    out_overflow = false;
    double value = 0.0;
    if (TryExactOperation(m_magnitude, m_exponent, value))
        return (m_sign < 0) ? -value : value;
    // Any other: its scientific text.
    char text[MAX_SCIENTIFIC_LENGTH];
    // Reached for 1e23, for example, whose exponent is past the exact powers, or for a magnitude
    // above 2^53.
    const int32_t length = ToCharArrayInScientific(text);
    return ReadScientific<double>(text, length, m_exponent, out_overflow);
}

float TDWExactNumericType::ToSingle(bool& out_overflow) const
{
    out_overflow = false;
    float value = 0.0f;
    if (TryExactOperation(m_magnitude, m_exponent, value))
        return (m_sign < 0) ? -value : value;
    // Any other: its scientific text read straight as a float, never through a double, whose
    // own rounding would make a second one.
    char text[MAX_SCIENTIFIC_LENGTH];
    const int32_t length = ToCharArrayInScientific(text);
    return ReadScientific<float>(text, length, m_exponent, out_overflow);
}

// Writes no decimal point, so -1.5 becomes -15e-1. A zero is a bare 0 with neither sign nor
// exponent. The returned length leaves out the terminator.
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
    // Stops at the latest on the leading digit, which is not zero because zero values have already
    // returned.
    while ('0' == digits[digitCount - 1])
    {
        --digitCount;
        ++exponent;
    }
    // Numbers too long to write out all share the key X, so equal keys do not prove equal numbers.
    // Testing after the zeros are stripped gives equal numbers the same outcome; the 2 leaves room
    // for sign and point.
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
        // Fills the gap between the point and the first digit: 5e-3 has three fraction digits and
        // one digit to write, so two zeros give .005. For 15e-1 there is no gap and the key is
        // 1.5.
        const int32_t zeros = fractionDigits - (digitCount - integerDigits);
        std::memset(out, '0', zeros);
        out += zeros;
        std::memcpy(out, digits + integerDigits, digitCount - integerDigits);
        out += digitCount - integerDigits;
    }
    *out = '\0';
    return static_cast<int32_t>(out - out_text);
}

// Numbers that compare equal hash equally for the same seed, as the key depends on the value and
// not on its scale. Values with the key X all collide.
uint64_t TDWExactNumericType::Hash(uint32_t in_seed) const
{
    char key[MAX_KEY_LENGTH];
    const int32_t length = ToCharKey(key);
    return MurmurHashUtility::Hash(reinterpret_cast<const unsigned char*>(key),
                                   static_cast<uint32_t>(length), in_seed);
}

// Fills out_value only when everything fits; on overflow it is left untouched, and out_truncated
// may be set as well. For -12.34 at precision 4 and scale 1, the copy becomes 123e-1,
// out_truncated is set and sign is 0.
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
    // Checked after rescaling, since the scale changes the digits needed: 12 at scale 2 is 1200e-2
    // and needs precision 4.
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
    // Stores the requested precision after clamping, not the number of digits the value uses.
    out_value.precision = static_cast<SQLCHAR>(precision);
}

}
}
