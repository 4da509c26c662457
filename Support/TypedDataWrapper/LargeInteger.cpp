/*
 * Unsigned integer arithmetic on a fixed array of 32-bit words, least significant first, with
 * conversion to and from decimal text, a 16-byte form and the C integer types. A value is the word
 * array plus the count of words in use; a count of 0 means zero, and the sign travels separately
 * as a flag given to the signed getters. Text is handled in groups of nine digits, and parsing
 * multiplies each group by an entry of a power table computed at compile time. Several getters
 * read words without regard to the count, so words above it have to stay zero.
 */
#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "TypedDataWrapper/LargeIntegerWords.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

using namespace LargeIntegerWords;

namespace {

uint16_t CountUInt32Digits(uint32_t in_value)
{
    // Zero goes in with a word count of 0, the form it has throughout this class.
    const uint16_t digits = CountDigits(&in_value, (0 == in_value) ? 0 : 1);
    QUARN_ASSERT(0 != digits);
    return digits;
}

/// One group of one to nine digit characters.
uint32_t FastStringToInt(const char* in_text, uint32_t in_length)
{
    // Nine digits give at most 999999999, which is below 2^32, so the value cannot wrap. The
    // caller has already checked that the characters are digits.
    uint32_t value = 0;
    for (uint32_t i = 0; i < in_length; ++i)
        value = value * 10 + static_cast<uint32_t>(in_text[i] - '0');
    return value;
}

}  // namespace

// The tables are built by the compiler, so they are ready before any static initialiser that
// might use them runs.
struct LargeIntegerTables {
    // Entry i holds in_base^(i + 1): the power 0 is not stored, so a look-up of 10^n uses index n
    // - 1. The largest entries built here, 10^134 (446 bits) and 5^165 (384 bits), still fit the
    // 448-bit array; a larger N has to respect that limit.
    template <size_t N>
    static constexpr std::array<LargeInteger, N> Powers(uint32_t in_base)
    {
        std::array<LargeInteger, N> table{};
        LargeInteger value;
        value.m_words[0] = 1;
        value.m_wordCount = 1;
        for (size_t i = 0; i < N; ++i)
        {
            uint64_t carry = 0;
            for (uint16_t w = 0; w < value.m_wordCount; ++w)
            {
                const uint64_t cell = static_cast<uint64_t>(value.m_words[w]) * in_base + carry;
                value.m_words[w] = static_cast<uint32_t>(cell);
                carry = cell >> 32;
            }
            // The product outgrew its top word, so the carry becomes a new one and the count grows
            // with it.
            if (0 != carry)
                value.m_words[value.m_wordCount++] = static_cast<uint32_t>(carry);
            table[i] = value;
        }
        return table;
    }

    /// Digits of 2^b - 1, counted on a decimal digit array that is doubled b times.
    static constexpr std::array<uint8_t, 449> MaxDigits()
    {
        std::array<uint8_t, 449> table{};
        // Least significant digit first, starting from 2^0 = 1. The largest power reached, 2^448,
        // has 135 digits, so 140 cells are enough.
        uint8_t decimal[140] = {1};
        uint32_t length = 1;
        // No bits can only hold 0, which is counted as one digit.
        table[0] = 1;
        for (uint32_t b = 1; b <= 448; ++b)
        {
            uint32_t carry = 0;
            for (uint32_t i = 0; i < length; ++i)
            {
                const uint32_t digit = decimal[i] * 2u + carry;
                decimal[i] = static_cast<uint8_t>(digit % 10);
                carry = digit / 10;
            }
            if (0 != carry)
                decimal[length++] = static_cast<uint8_t>(carry);
            // 2^b for b >= 1 is never a power of ten, so 2^b - 1 has as many digits.
            table[b] = static_cast<uint8_t>(length);
        }
        return table;
    }
};

namespace {
constexpr std::array<LargeInteger, 134> POWERS_OF_TEN_TABLE = LargeIntegerTables::Powers<134>(10);
constexpr std::array<LargeInteger, 165> POWERS_OF_FIVE_TABLE = LargeIntegerTables::Powers<165>(5);
constexpr std::array<uint8_t, 449> MAX_DIGITS_TABLE = LargeIntegerTables::MaxDigits();
}

const std::array<LargeInteger, 134> LargeInteger::s_powersOfTen = POWERS_OF_TEN_TABLE;
const std::array<LargeInteger, 165> LargeInteger::s_powersOfFive = POWERS_OF_FIVE_TABLE;
const std::array<uint8_t, 449> LargeInteger::s_maxDigits = MAX_DIGITS_TABLE;

// The count is taken as given and not normalised, so a caller whose top words are zero has to pass
// a lower count itself.
LargeInteger::LargeInteger(const uint32_t* in_words, uint16_t in_wordCount)
    : LargeInteger()
{
    QUARN_ASSERT(in_wordCount <= WORD_ARRAY_SIZE);
    std::memcpy(m_words, in_words, in_wordCount * sizeof(uint32_t));
    m_wordCount = in_wordCount;
}

LargeInteger::LargeInteger(const uint8_t& in_value)
    : LargeInteger()
{
    *this = static_cast<uint32_t>(in_value);
}

LargeInteger::LargeInteger(const uint16_t& in_value)
    : LargeInteger()
{
    *this = static_cast<uint32_t>(in_value);
}

LargeInteger::LargeInteger(const uint32_t& in_value)
    : LargeInteger()
{
    *this = in_value;
}

LargeInteger::LargeInteger(const uint64_t& in_value)
    : LargeInteger()
{
    *this = in_value;
}

LargeInteger& LargeInteger::operator=(const uint32_t& in_value)
{
    // Wipes what a longer number left in the higher words; the getters would otherwise read it.
    Clear();
    m_words[0] = in_value;
    m_wordCount = (0 == in_value) ? 0 : 1;
    return *this;
}

LargeInteger& LargeInteger::operator=(const uint64_t& in_value)
{
    Clear();
    m_words[0] = static_cast<uint32_t>(in_value);
    m_words[1] = static_cast<uint32_t>(in_value >> 32);
    // Drops the upper word from the count when it is zero: 5 ends with one word, 2^32 with two.
    m_wordCount = Normalize(m_words, 2);
    return *this;
}

// Only the magnitude is stored: -5 becomes 5, and the caller has to keep the sign.
LargeInteger& LargeInteger::operator=(const int32_t& in_value)
{
    // Negating in unsigned arithmetic gives 2^31 for the most negative value.
    const uint32_t magnitude =
        (in_value < 0) ? 0u - static_cast<uint32_t>(in_value) : static_cast<uint32_t>(in_value);
    return *this = magnitude;
}

// The sign is lost here too; the most negative value becomes 2^63.
LargeInteger& LargeInteger::operator=(const int64_t& in_value)
{
    const uint64_t magnitude =
        (in_value < 0) ? 0u - static_cast<uint64_t>(in_value) : static_cast<uint64_t>(in_value);
    return *this = magnitude;
}

void LargeInteger::Clear()
{
    std::memset(m_words, 0, sizeof(m_words));
    m_wordCount = 0;
}

void LargeInteger::FromString(const char* in_string, int32_t in_length)
{
    if (in_length <= 0)
        ThrowInvalidArgument("FromString", __LINE__);
    // Everything is checked before any arithmetic, so a sign, a point or a blank is refused as an
    // invalid argument.
    for (int32_t i = 0; i < in_length; ++i)
    {
        if ((in_string[i] < '0') || (in_string[i] > '9'))
            ThrowInvalidArgument("FromString", __LINE__);
    }

    // Leading zeros only lower the count; past them, more than 135 digits cannot fit 448 bits
    // (10^135 > 2^448), and the groups below hold at most 135.
    int32_t start = 0;
    // The last character is kept even when it is '0', so "000" still leaves one digit to convert.
    while ((start < in_length - 1) && ('0' == in_string[start]))
        ++start;
    const uint32_t length = static_cast<uint32_t>(in_length - start);
    if (length > MAX_GROUPS * GROUP_DIGITS)
        ThrowArithmeticError("RadixTwoConversion");
    const char* digits = in_string + start;

    // Group k (k = 0 rightmost) is multiplied by the words of 10^(9k); the low and high halves
    // of every product go into 64-bit column sums, and one carry pass ends the conversion.
    uint64_t columns[WORDS + 2] = {};
    // Rounded up, so that a short leftmost group counts: 11 digits make two groups.
    const uint32_t groupCount = (length + GROUP_DIGITS - 1) / GROUP_DIGITS;
    for (uint32_t k = 0; k < groupCount; ++k)
    {
        // Groups are cut from the right. For "12345678901", k = 0 has end 11 and takes
        // "345678901"; k = 1 has end 2 and takes "12".
        const uint32_t end = length - k * GROUP_DIGITS;
        const uint32_t groupLength = std::min(end, GROUP_DIGITS);
        const uint64_t group = FastStringToInt(digits + end - groupLength, groupLength);
        if (0 == group)
            continue;
        // The table has no 10^0, so the rightmost group is added directly; the index below would
        // be -1 for it.
        if (0 == k)
        {
            columns[0] += group;
            continue;
        }
        const LargeInteger& power = s_powersOfTen[GROUP_DIGITS * k - 1];
        for (uint16_t w = 0; w < power.m_wordCount; ++w)
        {
            const uint64_t product = group * power.m_words[w];
            // At most 15 groups each add two 32-bit halves to a column, far from filling 64 bits,
            // so carries can wait for the final pass.
            columns[w] += product & 0xFFFFFFFFu;
            columns[w + 1] += product >> 32;
        }
    }

    // Built aside and assigned last, so a number that proves too large leaves the old value in
    // place.
    LargeInteger result;
    uint64_t carry = 0;
    for (uint16_t i = 0; i < WORDS + 2; ++i)
    {
        // Columns past the last word must come out as zero. The length check alone does not ensure
        // it: 135 nines pass there but exceed 2^448 and are refused here.
        const uint64_t sum = columns[i] + carry;
        if (i < WORDS)
            result.m_words[i] = static_cast<uint32_t>(sum);
        else if (0 != (sum & 0xFFFFFFFFu))
            ThrowArithmeticError("RadixTwoConversion");
        carry = sum >> 32;
    }
    if (0 != carry)
        ThrowArithmeticError("RadixTwoConversion");
    result.m_wordCount = Normalize(result.m_words, WORDS);
    *this = result;
}

// Writes the digits with in_fracDigitCount of them after the point, and returns the length without
// the terminator. No buffer size is taken: the caller provides room for the larger of the digit
// count and in_fracDigitCount, plus two.
int32_t LargeInteger::ToString(char* out_string, int32_t in_fracDigitCount) const
{
    // Zero is written as "0" whatever in_fracDigitCount says.
    if (0 == m_wordCount)
    {
        out_string[0] = '0';
        out_string[1] = '\0';
        return 1;
    }

    // Base 10^9 groups, least significant first.
    uint32_t groups[MAX_GROUPS];
    uint32_t groupCount = 0;
    uint32_t words[WORDS];
    // The division below consumes its operand, so it works on a copy and the number itself stays
    // unchanged.
    std::memcpy(words, m_words, sizeof(words));
    uint16_t count = m_wordCount;
    while (0 != count)
        groups[groupCount++] = DivideByWord(words, count, GROUP_BASE);

    char digits[MAX_GROUPS * GROUP_DIGITS + 1];
    int32_t digitCount = 0;
    // The last remainder taken is the whole of what was left, hence not zero, and it alone is
    // written without padding.
    const uint32_t topDigits = CountUInt32Digits(groups[groupCount - 1]);
    for (int32_t g = groupCount - 1; g >= 0; --g)
    {
        uint32_t group = groups[g];
        // Lower groups keep their leading zeros: 1000000005 splits into 1 and 5 and has to give
        // "1" followed by "000000005".
        const uint32_t width =
            (g == static_cast<int32_t>(groupCount) - 1) ? topDigits : GROUP_DIGITS;
        for (int32_t i = width - 1; i >= 0; --i)
        {
            digits[digitCount + i] = static_cast<char>('0' + group % 10);
            group /= 10;
        }
        digitCount += width;
    }

    char* out = out_string;
    if (in_fracDigitCount <= 0)
    {
        std::memcpy(out, digits, digitCount);
        out += digitCount;
    }
    else if (digitCount > in_fracDigitCount)
    {
        // 12345 with two fraction digits has three integer digits and gives "123.45".
        const int32_t integerDigits = digitCount - in_fracDigitCount;
        std::memcpy(out, digits, integerDigits);
        out += integerDigits;
        *out++ = '.';
        std::memcpy(out, digits + integerDigits, in_fracDigitCount);
        out += in_fracDigitCount;
    }
    else
    {
        *out++ = '.';
        // No digit is left for the integer part, and none is written before the point: 5 with
        // three fraction digits gives ".005".
        const int32_t zeros = in_fracDigitCount - digitCount;
        std::memset(out, '0', zeros);
        out += zeros;
        std::memcpy(out, digits, digitCount);
        out += digitCount;
    }
    *out = '\0';
    const int64_t length = out - out_string;
    QUARN_ASSERT((in_fracDigitCount <= 0)
                     ? (length == digitCount)
                     : (length == int64_t{std::max(digitCount, in_fracDigitCount)} + 1));
    return static_cast<int32_t>(length);
}

int LargeInteger::Compare(const LargeInteger& in_other) const
{
    return CompareWords(m_words, m_wordCount, in_other.m_words, in_other.m_wordCount);
}

bool LargeInteger::operator>(const LargeInteger& in_other) const
{
    return Compare(in_other) > 0;
}

bool LargeInteger::operator>(const int32_t& in_value) const
{
    // A negative right side is below every value of this unsigned type, and testing it first keeps
    // its cast from being compared as a huge number.
    return (m_wordCount > 1) || (in_value < 0) || (m_words[0] > static_cast<uint32_t>(in_value));
}

LargeInteger LargeInteger::operator+(const LargeInteger& in_other) const
{
    LargeInteger result;
    Add(m_words, m_wordCount, in_other.m_words, in_other.m_wordCount, result.m_words,
        result.m_wordCount);
    return result;
}

LargeInteger LargeInteger::operator-(const LargeInteger& in_other) const
{
    LargeInteger result;
    Subtract(m_words, m_wordCount, in_other.m_words, in_other.m_wordCount, result.m_words,
             result.m_wordCount);
    return result;
}

// The remainder exists only when dividing; for an exponent of 0 or more, out_remainder is left
// untouched.
bool LargeInteger::ScaleByPow10(int32_t in_exponent, LargeInteger* out_remainder)
{
    return LargeIntegerWords::ScaleByPow10(m_words, m_wordCount, in_exponent,
                                           (in_exponent < 0) ? out_remainder : nullptr);
}

// Rounds half up when dividing: 12345 by -3 is first cut to 123, then split into 12 and the digit
// 3, giving 12; 12500 leaves the digit 5 and gives 13.
bool LargeInteger::ScaleByPow10AndRound(int32_t in_exponent)
{
    if (in_exponent >= 0)
        return LargeIntegerWords::ScaleByPow10(m_words, m_wordCount, in_exponent, nullptr);

    // Only the first dropped digit decides.
    LargeIntegerWords::ScaleByPow10(m_words, m_wordCount, static_cast<int64_t>(in_exponent) + 1,
                                    nullptr);
    if ((0 != m_wordCount) && (DivideByWord(m_words, m_wordCount, 10) >= 5))
        Add(m_words, m_wordCount, 1);
    // A value divided by at least 10 has room for the added 1, so this path cannot overflow.
    return false;
}

uint16_t LargeInteger::DigitCount() const
{
    return CountDigits(m_words, m_wordCount);
}

void LargeInteger::GetAsSqlStructArr(uint8_t (&out_bytes)[16], uint8_t& out_precision,
                                     bool& out_overflow) const
{
    // Beyond 128 bits only the flag is set; out_bytes and out_precision keep what they held.
    if (m_wordCount > 4)
    {
        out_overflow = true;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Shifting fixes the order as least significant byte first on any host.
        for (uint32_t m = 0; m < 4; ++m)
            out_bytes[4 * i + m] = static_cast<uint8_t>(m_words[i] >> (8 * m));
    }
    const uint16_t digits = DigitCount();
    out_precision = static_cast<uint8_t>(digits);
    // 128 bits can hold some 39-digit values, so the word check is not enough. In that case the
    // bytes and precision are written although the flag is set.
    out_overflow = digits > 38;
}

namespace {

/// The value or its negation when it fits a signed type whose most negative value has the
/// magnitude in_limit; 0 with the flag set otherwise.
int64_t GetSigned(uint64_t in_magnitude, bool in_fits, uint64_t in_limit, bool in_isNegative,
                  bool& out_overflow)
{
    // For 8 bits the limit is 128: with the negative flag it gives -128, without it 128 is an
    // overflow.
    out_overflow =
        !in_fits || (in_magnitude > in_limit) || ((in_magnitude == in_limit) && !in_isNegative);
    if (out_overflow)
        return 0;
    // Negating in unsigned arithmetic also reaches the most negative 64-bit value.
    return static_cast<int64_t>(in_isNegative ? 0u - in_magnitude : in_magnitude);
}

}  // namespace

// Hands over the low word alone; the count test reports whether higher words would be lost.
int8_t LargeInteger::GetInt8(bool in_isNegative, bool& out_overflow) const
{
    return static_cast<int8_t>(
        GetSigned(m_words[0], m_wordCount <= 1, UINT64_C(1) << 7, in_isNegative, out_overflow));
}

int16_t LargeInteger::GetInt16(bool in_isNegative, bool& out_overflow) const
{
    return static_cast<int16_t>(
        GetSigned(m_words[0], m_wordCount <= 1, UINT64_C(1) << 15, in_isNegative, out_overflow));
}

int32_t LargeInteger::GetInt32(bool in_isNegative, bool& out_overflow) const
{
    return static_cast<int32_t>(
        GetSigned(m_words[0], m_wordCount <= 1, UINT64_C(1) << 31, in_isNegative, out_overflow));
}

int64_t LargeInteger::GetInt64(bool in_isNegative, bool& out_overflow) const
{
    // The second word is read even when the count is 0 or 1, which relies on unused words being
    // zero.
    const uint64_t low = (static_cast<uint64_t>(m_words[1]) << 32) | m_words[0];
    return GetSigned(low, m_wordCount <= 2, UINT64_C(1) << 63, in_isNegative, out_overflow);
}

uint8_t LargeInteger::GetUInt8(bool& out_overflow) const
{
    // Unlike the signed getters, an overflow still returns the low bits: 300 gives 44 with the
    // flag set.
    out_overflow = (m_wordCount > 1) || (m_words[0] > UINT8_MAX);
    return static_cast<uint8_t>(m_words[0]);
}

uint16_t LargeInteger::GetUInt16(bool& out_overflow) const
{
    out_overflow = (m_wordCount > 1) || (m_words[0] > UINT16_MAX);
    return static_cast<uint16_t>(m_words[0]);
}

uint32_t LargeInteger::GetUInt32(bool& out_overflow) const
{
    out_overflow = m_wordCount > 1;
    return m_words[0];
}

uint64_t LargeInteger::GetUInt64(bool& out_overflow) const
{
    out_overflow = m_wordCount > 2;
    return (static_cast<uint64_t>(m_words[1]) << 32) | m_words[0];
}

void LargeInteger::Validate() const
{
    // Checks just that the count stays inside the array, not that the top word is non-zero.
    if (m_wordCount > WORD_ARRAY_SIZE)
        QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_NUMERIC)));
}

}
}
