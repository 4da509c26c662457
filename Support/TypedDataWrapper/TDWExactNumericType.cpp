// Construction, loading and the plain text of exact numeric values.
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sqltypes.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Quarn {
namespace Support {

static_assert(68 == sizeof(TDWExactNumericType), "converters copy the holder as 68 bytes");

namespace {

// Exponents a value may carry: the scale is read as a 16-bit number everywhere.
const int32_t MAX_EXPONENT = 32767;
/// Where reading an exponent's digits stops counting: beyond any exponent held.
const int64_t EXPONENT_PART_CLAMP = 1000000000;

// The most magnitude bytes Set accepts: 55 bytes still fit fourteen words.
const short MAX_BYTE_LENGTH = 55;

// Nine significant decimal digits tell any two floats apart, and seventeen any two doubles;
// FromBinary rounds longer expansions to these counts.
const int32_t SINGLE_KEPT_DIGITS = 9;
const int32_t DOUBLE_KEPT_DIGITS = 17;

[[noreturn]] void ThrowTextError(SupportErrorType in_type, const char* in_text,
                                 unsigned long in_length)
{
    QUARN_THROW(
        SupportException(SupportError(in_type),
                         TAV_LOCALIZABLE_STRING_VEC2(std::string(in_text, in_length), "ToString")));
}

[[noreturn]] void ThrowLengthError(const char* in_reason)
{
    QUARN_THROW(SupportException(SupportError(SI_ERR_TDW_NUMERIC_RANGE),
                                 TAV_LOCALIZABLE_STRING_VEC2(in_reason, "Set")));
}

uint64_t Magnitude(long long in_value)
{
    // Negating in unsigned arithmetic gives 2^63 for the most negative value.
    return (in_value < 0) ? 0u - static_cast<uint64_t>(in_value) : static_cast<uint64_t>(in_value);
}

}

// Gives a valid, positive zero. The other constructors, except the copy constructor, delegate
// here, directly or through another one, so that m_padding is set even though their loaders do not
// touch it.
TDWExactNumericType::TDWExactNumericType()
    : m_exponent(0),
      m_magnitude(),
      m_sign(1),
      m_invalid(false),
      m_padding{0, 0}
{
}

TDWExactNumericType::TDWExactNumericType(signed char in_value)
    : TDWExactNumericType()
{
    // Magnitude widens the value before negating it, so -128 is stored as 128 with sign -1.
    SetInteger(Magnitude(in_value), in_value < 0);
}

TDWExactNumericType::TDWExactNumericType(short in_value)
    : TDWExactNumericType()
{
    SetInteger(Magnitude(in_value), in_value < 0);
}

TDWExactNumericType::TDWExactNumericType(int in_value)
    : TDWExactNumericType()
{
    SetInteger(Magnitude(in_value), in_value < 0);
}

TDWExactNumericType::TDWExactNumericType(long long in_value)
    : TDWExactNumericType()
{
    SetInteger(Magnitude(in_value), in_value < 0);
}

TDWExactNumericType::TDWExactNumericType(unsigned char in_value)
    : TDWExactNumericType()
{
    SetInteger(in_value, false);
}

TDWExactNumericType::TDWExactNumericType(unsigned short in_value)
    : TDWExactNumericType()
{
    SetInteger(in_value, false);
}

TDWExactNumericType::TDWExactNumericType(unsigned int in_value)
    : TDWExactNumericType()
{
    SetInteger(in_value, false);
}

TDWExactNumericType::TDWExactNumericType(unsigned long long in_value)
    : TDWExactNumericType()
{
    SetInteger(in_value, false);
}

TDWExactNumericType::TDWExactNumericType(signed char in_value, int in_scale)
    : TDWExactNumericType(in_value)
{
    // The scale is kept as a negated power of ten: 1234 with scale 2 is 1234e-2, or 12.34. It is
    // set after the delegated constructor, whose SetInteger resets the exponent to 0.
    m_exponent = -in_scale;
}

TDWExactNumericType::TDWExactNumericType(short in_value, int in_scale)
    : TDWExactNumericType(in_value)
{
    m_exponent = -in_scale;
}

TDWExactNumericType::TDWExactNumericType(unsigned char in_value, int in_scale, short in_sign)
    : TDWExactNumericType(static_cast<unsigned long long>(in_value), in_scale, in_sign)
{
}

TDWExactNumericType::TDWExactNumericType(unsigned short in_value, int in_scale, short in_sign)
    : TDWExactNumericType(static_cast<unsigned long long>(in_value), in_scale, in_sign)
{
}

TDWExactNumericType::TDWExactNumericType(unsigned int in_value, int in_scale, short in_sign)
    : TDWExactNumericType(static_cast<unsigned long long>(in_value), in_scale, in_sign)
{
}

// The narrower unsigned overloads end here. Only an in_sign below zero makes the value negative; 0
// counts as positive.
TDWExactNumericType::TDWExactNumericType(unsigned long long in_value, int in_scale, short in_sign)
    : TDWExactNumericType()
{
    SetInteger(in_value, in_sign < 0);
    // Must follow SetInteger, which clears the exponent.
    m_exponent = -in_scale;
}

TDWExactNumericType::TDWExactNumericType(float in_value)
    : TDWExactNumericType()
{
    FromSingle(in_value);
}

TDWExactNumericType::TDWExactNumericType(double in_value)
    : TDWExactNumericType()
{
    FromDouble(in_value);
}

TDWExactNumericType::TDWExactNumericType(const tagSQL_NUMERIC_STRUCT& in_value, short in_scale)
    : TDWExactNumericType()
{
    // In the ODBC struct a sign of 1 means positive. The scale comes from in_scale; the one inside
    // the struct is not read.
    Set(in_value.val, SQL_MAX_NUMERIC_LEN, 1 == in_value.sign, in_scale, true);
}

TDWExactNumericType::TDWExactNumericType(const char* in_text, unsigned long in_length,
                                         bool in_throwOnError)
    : TDWExactNumericType()
{
    Set(in_text, in_length, in_throwOnError);
}

TDWExactNumericType::TDWExactNumericType(const TDWExactNumericType& in_other)
    : m_exponent(in_other.m_exponent),
      m_magnitude(in_other.m_magnitude),
      m_sign(in_other.m_sign),
      m_invalid(false),
      m_padding{0, 0}
{
}

TDWExactNumericType& TDWExactNumericType::operator=(const TDWExactNumericType& in_other)
{
    m_exponent = in_other.m_exponent;
    m_magnitude = in_other.m_magnitude;
    m_sign = in_other.m_sign;
    m_invalid = in_other.m_invalid;
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(signed char in_value)
{
    SetInteger(Magnitude(in_value), in_value < 0);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(short in_value)
{
    SetInteger(Magnitude(in_value), in_value < 0);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(int in_value)
{
    SetInteger(Magnitude(in_value), in_value < 0);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(long long in_value)
{
    SetInteger(Magnitude(in_value), in_value < 0);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(unsigned char in_value)
{
    SetInteger(in_value, false);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(unsigned short in_value)
{
    SetInteger(in_value, false);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(unsigned int in_value)
{
    SetInteger(in_value, false);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(unsigned long long in_value)
{
    SetInteger(in_value, false);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(float in_value)
{
    FromSingle(in_value);
    return *this;
}

TDWExactNumericType& TDWExactNumericType::operator=(double in_value)
{
    FromDouble(in_value);
    return *this;
}

// Rewrites magnitude, sign, exponent and the invalid flag together, so a holder that failed an
// earlier load is usable again after an integer is assigned.
void TDWExactNumericType::SetInteger(uint64_t in_magnitude, bool in_isNegative)
{
    m_magnitude = in_magnitude;
    m_sign = in_isNegative ? -1 : 1;
    m_exponent = 0;
    m_invalid = false;
}

// Reads sign, leading zeros, digits with at most one point, and an exponent part, and stores the
// digits as an integer times a power of ten. For -12.50e3 the digits are 1250, the point gives -2
// and the exponent part 3, so the value held is -1250e1. Any text that does not fit throws.
void TDWExactNumericType::FromString(const char* in_text, unsigned long in_length)
{
    // A holder is reused row after row: a good text makes it valid again.
    m_invalid = false;
    m_sign = 1;
    m_exponent = 0;
    m_magnitude.Clear();
    if (0 == in_length)
        ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);

    unsigned long pos = 0;
    if (('+' == in_text[0]) || ('-' == in_text[0]))
    {
        m_sign = ('-' == in_text[0]) ? -1 : 1;
        ++pos;
    }
    // A sign alone is no number.
    if (pos == in_length)
        ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);

    const unsigned long start = pos;
    // Leading zeros are skipped before counting, so they do not use up the MAX_DIGITS allowance.
    while ((pos < in_length) && ('0' == in_text[pos]))
        ++pos;
    const bool hasLeadingZero = pos > start;
    // -1 stands for no point seen; otherwise this is the index of the point in the text.
    long pointAt = -1;
    unsigned long zerosAfterPoint = 0;
    if ((pos < in_length) && ('.' == in_text[pos]))
    {
        pointAt = static_cast<long>(pos++);
        // Zeros right after this point are not stored as digits but still count in the exponent:
        // 0.0012 keeps the digits 12, and the four characters after the point give 12e-4.
        while ((pos < in_length) && ('0' == in_text[pos]))
        {
            ++pos;
            ++zerosAfterPoint;
        }
    }

    // The run of digits: up to the end or the first character above '9'. Blanks and signs
    // stay in it for the magnitude parser to reject.
    char digits[MAX_DIGITS];
    int32_t digitCount = 0;
    unsigned long runEnd = pos;
    for (; (runEnd < in_length) && (in_text[runEnd] <= '9'); ++runEnd)
    {
        if ('.' == in_text[runEnd])
        {
            // Catches a second point, whether the first was met after the leading zeros or inside
            // this run.
            if (pointAt >= 0)
                ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);
            pointAt = static_cast<long>(runEnd);
            continue;
        }
        // Digits past the buffer are counted but not stored. The count may still fall back to
        // MAX_DIGITS below, when the surplus consists of trailing zeros of an integer.
        if (digitCount < MAX_DIGITS)
            digits[digitCount] = in_text[runEnd];
        ++digitCount;
    }

    if (0 == digitCount)
    {
        // Zeros with or without a point (0, 0., .0, 000.000) are a zero, with the exponent part
        // still to check; a point alone is no number.
        if (!hasLeadingZero && (0 == zerosAfterPoint))
            ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);
    }

    int64_t exponent = 0;
    if (pointAt < 0)
    {
        // Trailing zeros of an integer go into the exponent: 1200 is 12e2.
        while ((digitCount > 1) && ('0' == in_text[runEnd - (exponent + 1)]) &&
               (runEnd - (exponent + 1) > pos))
        {
            // The dropped zeros stay in the buffer; only digitCount shrinks, and the magnitude
            // parser is given that count. The loop keeps at least one digit.
            ++exponent;
            --digitCount;
        }
    }
    // Tested after the trimming, so a long round integer can pass. With a point the trailing zeros
    // remain digits, since they belong to the scale.
    if (digitCount > MAX_DIGITS)
    {
        m_invalid = true;
        ThrowTextError(SI_ERR_TDW_NUMERIC_RANGE, in_text, in_length);
    }
    // Counts the characters between the point and the end of the run: 12.50 gives -2, and 12.
    // gives 0.
    if (pointAt >= 0)
        exponent = -static_cast<int64_t>(runEnd - static_cast<unsigned long>(pointAt) - 1);

    if (runEnd < in_length)
    {
        // e or E, an optional sign and at least one digit; any count of digits is a number.
        unsigned long at = runEnd + 1;
        // The run stopped at a character above '9', and only an exponent mark may stand there.
        if (('e' != in_text[runEnd]) && ('E' != in_text[runEnd]))
            ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);
        const bool isNegativePart = (at < in_length) && ('-' == in_text[at]);
        if ((at < in_length) && (('+' == in_text[at]) || ('-' == in_text[at])))
            ++at;
        // An exponent mark with no digit after it, as in 5e or 5e+, is refused.
        if (at == in_length)
            ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);
        int64_t part = 0;
        for (; at < in_length; ++at)
        {
            // Every character is checked, even after the count has stopped growing, so a bad
            // character at the end of a long exponent is still refused.
            if ((in_text[at] < '0') || (in_text[at] > '9'))
                ThrowTextError(SI_ERR_TDW_NUMERIC_STRING, in_text, in_length);
            // Past this no value is held either way; the count stays far from wrapping.
            if (part < EXPONENT_PART_CLAMP)
                part = part * 10 + (in_text[at] - '0');
        }
        // Adds to what the point or the trimmed zeros gave: 1200e-2 has 2 from its zeros and -2
        // from the text, so it is held as 12e0.
        exponent += isNegativePart ? -part : part;
    }

    // The magnitude was cleared at the start, so a zero needs only its exponent before returning.
    if (0 == digitCount)
    {
        // A zero whatever its exponent (0e99999); one it can hold keeps its scale.
        m_exponent = ((exponent > MAX_EXPONENT) || (exponent < -MAX_EXPONENT))
                         ? 0
                         : static_cast<int32_t>(exponent);
        return;
    }
    if (exponent > MAX_EXPONENT)
    {
        // Beyond every value held: out of range, not a text that is no number.
        m_invalid = true;
        ThrowTextError(SI_ERR_TDW_NUMERIC_RANGE, in_text, in_length);
    }
    if (exponent < -MAX_EXPONENT)
    {
        // Below the smallest power held: the digits that reach it, cut, or else that power
        // itself. Every target rounds such a value as it rounds the text's: a float or a double
        // to zero, an integer or a decimal of any scale as a fraction beyond it.
        const int64_t dropped = -MAX_EXPONENT - exponent;
        // For 123e-32769 two digits are dropped and 1e-32767 remains. For 123e-32770 all three
        // would go, so a single 1 takes their place and the value does not turn into zero.
        if (dropped < digitCount)
        {
            digitCount -= static_cast<int32_t>(dropped);
        }
        else
        {
            digits[0] = '1';
            digitCount = 1;
        }
        exponent = -MAX_EXPONENT;
    }
    m_magnitude.FromString(digits, digitCount);
    m_exponent = static_cast<int32_t>(exponent);
}

// Without throwing, any exception from FromString is turned into m_invalid. The other fields may
// then be partly filled, so the flag has to be checked before they are used.
void TDWExactNumericType::Set(const char* in_text, unsigned long in_length, bool in_throwOnError)
{
    if (in_throwOnError)
    {
        FromString(in_text, in_length);
        return;
    }
    try
    {
        FromString(in_text, in_length);
    }
    catch (...)
    {
        m_invalid = true;
    }
}

void TDWExactNumericType::Set(const std::string& in_text, bool in_throwOnError)
{
    Set(in_text.data(), in_text.size(), in_throwOnError);
}

// Loads a magnitude from bytes, least significant first. A length outside 0 to 55 throws or sets
// only m_invalid, leaving the rest of the holder as it was; a length of 0 reads no byte and gives
// zero.
void TDWExactNumericType::Set(const unsigned char* in_bytes, short in_length, bool in_isPositive,
                              short in_scale, bool in_throwOnError)
{
    if ((in_length < 0) || (in_length > MAX_BYTE_LENGTH))
    {
        if (in_throwOnError)
            ThrowLengthError((in_length < 0) ? "Negative value length"
                                             : "Value length out-of-range");
        m_invalid = true;
        return;
    }

    // The words start at zero because bytes are merged in with OR and the last word may be only
    // partly filled. The bytes 0x39 0x30 make 0x3039, which is 12345.
    uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
    for (short i = 0; i < in_length; ++i)
        words[i / 4] |= static_cast<uint32_t>(in_bytes[i]) << (8 * (i % 4));
    // Rounds up to whole words, so 5 bytes need 2 and 55 need 14. Zero words at the top are then
    // dropped, down to a count of 0 for a zero value.
    uint16_t count = static_cast<uint16_t>((in_length + 3) / 4);
    while ((count > 0) && (0 == words[count - 1]))
        --count;
    m_magnitude = LargeInteger(words, count);
    m_exponent = -in_scale;
    m_sign = in_isPositive ? 1 : -1;
    m_invalid = false;
}

// Splits the float into an integer significand and a power of two. For 1.5 the significand is
// 12582912 and the power -23, since the stored exponent is 127.
void TDWExactNumericType::FromSingle(float in_value)
{
    uint32_t bits = 0;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules that a pointer
    // cast would.
    std::memcpy(&bits, &in_value, sizeof(bits));
    const uint32_t biased = (bits >> 23) & 0xFF;
    const uint64_t fraction = bits & 0x7FFFFF;
    // An all-ones exponent (infinity, NaN) reads as a normal number near 2^128, which every
    // target rejects as out of range.
    const uint64_t significand = (0 == biased) ? fraction : (fraction | (UINT64_C(1) << 23));
    // 150 is the exponent bias 127 plus the 23 fraction bits. A stored exponent of 0 marks a
    // subnormal, which has no implied top bit and shares the power -149 of the smallest normal
    // numbers.
    const int16_t power =
        static_cast<int16_t>((0 == biased) ? -149 : static_cast<int32_t>(biased) - 150);
    FromBinary(significand, power, 0 != (bits >> 31), SINGLE_KEPT_DIGITS);
}

// Does for a double what FromSingle does for a float, with 52 fraction bits and an 11-bit
// exponent.
void TDWExactNumericType::FromDouble(double in_value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &in_value, sizeof(bits));
    const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
    const uint64_t significand = (0 == biased) ? fraction : (fraction | (UINT64_C(1) << 52));
    // 1075 is the bias 1023 plus 52 fraction bits; subnormals use -1074, the power of a stored
    // exponent of 1.
    const int16_t power =
        static_cast<int16_t>((0 == biased) ? -1074 : static_cast<int32_t>(biased) - 1075);
    FromBinary(significand, power, 0 != (bits >> 63), DOUBLE_KEPT_DIGITS);
}

void TDWExactNumericType::FromBinary(uint64_t in_significand, int16_t in_binaryExponent,
                                     bool in_isNegative, int32_t in_keptDigits)
{
    m_magnitude.Clear();
    m_exponent = 0;
    m_invalid = false;
    m_sign = 1;
    // Both floating-point zeros end here as a positive zero with exponent 0, so the sign of -0.0
    // is not kept.
    if (0 == in_significand)
        return;

    m_sign = in_isNegative ? -1 : 1;
    m_exponent = m_magnitude.SetValueScaleByPow2(in_significand, in_binaryExponent);
    const int32_t digits = m_magnitude.DigitCount();
    if (digits > in_keptDigits)
    {
        // Digits cut from the magnitude are given back to the exponent. With 27 digits and a limit
        // of 9, the magnitude is scaled by 10^-18 and the exponent rises by 18, so the value
        // changes only by the rounding.
        m_magnitude.ScaleByPow10AndRound(in_keptDigits - digits);
        m_exponent += digits - in_keptDigits;
    }
}

// Writes plain decimal text without an exponent part. The caller owns the returned array and must
// free it with delete[]; out_length does not count the terminator.
char* TDWExactNumericType::ToCharArray(unsigned long& out_length, bool in_leadingZero) const
{
    const int32_t digitCount = m_magnitude.DigitCount();
    const int32_t absExponent = std::abs(m_exponent);
    // The magnitude writer needs room for all its digits whatever the exponent.
    const size_t size = static_cast<size_t>(absExponent) + LargeInteger::MAX_DIGITS + 4;
    // Holds the buffer until release, so it is freed if writing the digits throws.
    std::unique_ptr<char[]> text(new char[size]);
    char* out = text.get();

    // A zero is written without a sign but with its scale: exponent -2 gives 0.00, and an exponent
    // of 0 or more gives 0. in_leadingZero has no effect on it.
    if (IsZero())
    {
        *out++ = '0';
        if (m_exponent < 0)
        {
            *out++ = '.';
            std::memset(out, '0', absExponent);
            out += absExponent;
        }
        *out = '\0';
    }
    else
    {
        if (m_sign < 0)
            *out++ = '-';
        if (m_exponent < 0)
        {
            // With no more digits than decimal places there is no integer part: 12e-3 is written
            // as 0.012, or as .012 without the leading zero. 125e-2 has a digit before the point
            // and needs none.
            if (in_leadingZero && (digitCount <= absExponent))
                *out++ = '0';
            out += m_magnitude.ToString(out, absExponent);
        }
        else
        {
            out += m_magnitude.ToString(out, -1);
            // A positive exponent becomes trailing zeros, so 12e2 reads 1200.
            std::memset(out, '0', m_exponent);
            out += m_exponent;
            *out = '\0';
        }
    }
    out_length = static_cast<unsigned long>(out - text.get());
    return text.release();
}

// Checks a raw image of a holder before it is used as one. The first argument is unused, and the
// length must equal the size of the holder.
void TDWExactNumericType::Validate(const void*, const void* in_data, unsigned int in_length)
{
    QUARN_ASSERT(nullptr != in_data);
    QUARN_ASSERT(sizeof(TDWExactNumericType) == in_length);
    // The image may come from any buffer, aligned or not: its fields are copied out.
    const unsigned char* image = static_cast<const unsigned char*>(in_data);
    LargeInteger magnitude;
    // Works on a local copy, because calling Validate through a pointer into the image would need
    // correct alignment.
    std::memcpy(static_cast<void*>(&magnitude), image + offsetof(TDWExactNumericType, m_magnitude),
                sizeof(magnitude));
    int8_t sign = 0;
    std::memcpy(&sign, image + offsetof(TDWExactNumericType, m_sign), sizeof(sign));
    magnitude.Validate();
    // Only 1 and -1 are valid signs, so an image of all zero bytes is refused.
    if ((1 != sign) && (-1 != sign))
        QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_NUMERIC)));
}

}
}
