#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

namespace {

const uint16_t WORDS = LargeInteger::WORD_ARRAY_SIZE;

// Decimal conversion works on groups of nine digits: 10^9 is the largest power of ten that
// fits a 32-bit word, so every step needs one 64-bit product or dividend.
const uint32_t GROUP_DIGITS = 9;
const uint32_t GROUP_BASE = 1000000000u;
const uint32_t MAX_GROUPS = 15;

const uint32_t SMALL_POWERS_OF_TEN[10] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

const char SOURCE_PATH[] = "TypedDataWrapper/LargeInteger";

[[noreturn]] void ThrowArithmeticError(const char* in_operation)
{
    QUARN_THROW(SupportException(
        SupportError(SI_ERR_TDW_NUMERIC_ARITHMETIC), TAV_LOCALIZABLE_STRING_VEC1(in_operation)));
}

[[noreturn]] void ThrowInvalidArgument(const char* in_operation, int in_line)
{
    // The line names the throw site in the message, as the other support throws do.
    const std::string line = std::to_string(in_line);
    QUARN_THROW(InvalidArgumentException(
        SupportError(SI_ERR_INVALID_ARG_PARAM),
        TAV_LOCALIZABLE_STRING_VEC3(in_operation, SOURCE_PATH, line)));
}

uint32_t BitLength(uint32_t in_word)
{
    return (0 == in_word) ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(in_word));
}

uint32_t BitLength(const uint32_t* in_words, uint16_t in_count)
{
    return (0 == in_count) ? 0 : 32 * (in_count - 1u) + BitLength(in_words[in_count - 1]);
}

uint16_t Normalize(const uint32_t* in_words, uint16_t in_count)
{
    while ((in_count > 0) && (0 == in_words[in_count - 1]))
        --in_count;
    return in_count;
}

/// -1, 0 or 1: word count first, then word by word from the top.
int CompareWords(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount)
{
    if (in_aCount != in_bCount)
        return (in_aCount < in_bCount) ? -1 : 1;
    for (int i = in_aCount - 1; i >= 0; --i)
    {
        if (in_a[i] != in_b[i])
            return (in_a[i] < in_b[i]) ? -1 : 1;
    }
    return 0;
}

/// io_words += in_value; the words above the count must be zero.
void Add(uint32_t* io_words, uint16_t& io_count, uint64_t in_value)
{
    uint64_t carry = in_value;
    uint16_t i = 0;
    for (; (0 != carry) && (i < WORDS); ++i)
    {
        const uint64_t sum = static_cast<uint64_t>(io_words[i]) + (carry & 0xFFFFFFFFu);
        io_words[i] = static_cast<uint32_t>(sum);
        carry = (carry >> 32) + (sum >> 32);
    }
    if (0 != carry)
        ThrowArithmeticError("Add");
    io_count = Normalize(io_words, std::max(io_count, i));
}

/// out = a + b. out may be a or b.
void Add(
    const uint32_t* in_a,
    uint16_t in_aCount,
    const uint32_t* in_b,
    uint16_t in_bCount,
    uint32_t* out_words,
    uint16_t& out_count)
{
    const uint16_t n = std::max(in_aCount, in_bCount);
    uint32_t result[WORDS] = {};
    uint64_t carry = 0;
    for (uint16_t i = 0; i < n; ++i)
    {
        const uint64_t sum = static_cast<uint64_t>(in_a[i]) + in_b[i] + carry;
        result[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    uint16_t count = n;
    if (0 != carry)
    {
        if (n >= WORDS)
            ThrowArithmeticError("Add");
        result[n] = static_cast<uint32_t>(carry);
        count = n + 1;
    }
    std::memcpy(out_words, result, sizeof(result));
    out_count = count;
}

/// out = a - b; throws when b is larger than a. out may be a or b.
void Subtract(
    const uint32_t* in_a,
    uint16_t in_aCount,
    const uint32_t* in_b,
    uint16_t in_bCount,
    uint32_t* out_words,
    uint16_t& out_count)
{
    if (in_aCount < in_bCount)
        ThrowInvalidArgument("Subtract", __LINE__);

    uint32_t result[WORDS] = {};
    int64_t borrow = 0;
    for (uint16_t i = 0; i < in_aCount; ++i)
    {
        const int64_t difference = static_cast<int64_t>(in_a[i]) - in_b[i] + borrow;
        result[i] = static_cast<uint32_t>(difference);
        borrow = (difference < 0) ? -1 : 0;
    }
    if (0 != borrow)
        ThrowInvalidArgument("Subtract", __LINE__);

    std::memcpy(out_words, result, sizeof(result));
    out_count = Normalize(result, in_aCount);
}

/// out = a * b, exact; throws when the product needs more than 448 bits. out may be a or b.
void Multiply(
    const uint32_t* in_a,
    uint16_t in_aCount,
    const uint32_t* in_b,
    uint16_t in_bCount,
    uint32_t* out_words,
    uint16_t& out_count)
{
    uint32_t product[2 * WORDS] = {};
    for (uint16_t i = 0; i < in_aCount; ++i)
    {
        if (0 == in_a[i])
            continue;
        uint64_t carry = 0;
        for (uint16_t j = 0; j < in_bCount; ++j)
        {
            const uint64_t cell =
                static_cast<uint64_t>(in_a[i]) * in_b[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(cell);
            carry = cell >> 32;
        }
        product[i + in_bCount] = static_cast<uint32_t>(carry);
    }
    for (uint16_t i = WORDS; i < 2 * WORDS; ++i)
    {
        if (0 != product[i])
            ThrowArithmeticError("Multiply");
    }
    std::memcpy(out_words, product, WORDS * sizeof(uint32_t));
    out_count = Normalize(product, WORDS);
}

/// io_words *= in_factor; false when the product needs a fifteenth word.
bool MultiplyByWord(uint32_t* io_words, uint16_t& io_count, uint32_t in_factor)
{
    uint64_t carry = 0;
    for (uint16_t i = 0; i < io_count; ++i)
    {
        const uint64_t cell = static_cast<uint64_t>(io_words[i]) * in_factor + carry;
        io_words[i] = static_cast<uint32_t>(cell);
        carry = cell >> 32;
    }
    if (0 != carry)
    {
        if (io_count >= WORDS)
            return false;
        io_words[io_count++] = static_cast<uint32_t>(carry);
    }
    return true;
}

/// io_words /= in_divisor by long division from the top word; returns the remainder.
uint32_t DivideByWord(uint32_t* io_words, uint16_t& io_count, uint32_t in_divisor)
{
    uint64_t remainder = 0;
    for (int i = io_count - 1; i >= 0; --i)
    {
        const uint64_t dividend = (remainder << 32) | io_words[i];
        io_words[i] = static_cast<uint32_t>(dividend / in_divisor);
        remainder = dividend % in_divisor;
    }
    io_count = Normalize(io_words, io_count);
    return static_cast<uint32_t>(remainder);
}

/// Multiplies by 10^in_exponent or divides by 10^-in_exponent (truncating); see the class.
bool ScaleByPow10(
    uint32_t* io_words,
    uint16_t& io_count,
    int64_t in_exponent,
    LargeInteger* out_remainder)
{
    if ((0 == in_exponent) || (0 == io_count))
        return false;

    if (in_exponent > 0)
    {
        int64_t e = in_exponent;
        while (e >= GROUP_DIGITS)
        {
            if (!MultiplyByWord(io_words, io_count, GROUP_BASE))
                return true;
            e -= GROUP_DIGITS;
        }
        return (e > 0) && !MultiplyByWord(io_words, io_count, SMALL_POWERS_OF_TEN[e]);
    }

    // The remainder gathers each step's remainder times the power of ten already divided out.
    if (nullptr != out_remainder)
        out_remainder->Clear();
    int64_t e = -in_exponent;
    int32_t dividedOut = 0;
    while ((e > 0) && (0 != io_count))
    {
        const uint32_t digits = (e >= GROUP_DIGITS) ? GROUP_DIGITS : static_cast<uint32_t>(e);
        const uint32_t stepRemainder =
            DivideByWord(io_words, io_count, SMALL_POWERS_OF_TEN[digits]);
        if ((nullptr != out_remainder) && (0 != stepRemainder))
        {
            LargeInteger part(stepRemainder);
            if (0 != dividedOut)
            {
                // The dividend had more than dividedOut digits, so this stays within 135.
                const LargeInteger& power = LargeInteger::s_powersOfTen[dividedOut - 1];
                uint32_t words[WORDS];
                uint16_t count = 0;
                Multiply(part.GetWords(), part.GetWordCount(), power.GetWords(),
                         power.GetWordCount(), words, count);
                part = LargeInteger(words, count);
            }
            *out_remainder = *out_remainder + part;
        }
        dividedOut += digits;
        e -= digits;
    }
    return false;
}

/// Digits of a value of the given words (1 for zero): a table lookup by bit length and at most
/// one comparison with a power of ten.
uint16_t CountDigits(const uint32_t* in_words, uint16_t in_count)
{
    const uint32_t bits = BitLength(in_words, in_count);
    const uint16_t digits = LargeInteger::s_maxDigits[bits];
    if (bits < 4)
        return digits;
    const LargeInteger& power = LargeInteger::s_powersOfTen[digits - 2];
    const bool smaller =
        CompareWords(in_words, in_count, power.GetWords(), power.GetWordCount()) < 0;
    return smaller ? digits - 1 : digits;
}

uint16_t CountUInt32Digits(uint32_t in_value)
{
    const uint16_t digits = CountDigits(&in_value, (0 == in_value) ? 0 : 1);
    QUARN_ASSERT(0 != digits);
    return digits;
}

/// One group of one to nine digit characters.
uint32_t FastStringToInt(const char* in_text, uint32_t in_length)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < in_length; ++i)
        value = value * 10 + static_cast<uint32_t>(in_text[i] - '0');
    return value;
}

} // namespace

// The tables are built by the compiler, so they are ready before any static initialiser that
// might use them runs.
struct LargeIntegerTables
{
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
        uint8_t decimal[140] = {1};
        uint32_t length = 1;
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

LargeInteger::LargeInteger(const uint32_t* in_words, uint16_t in_wordCount) : LargeInteger()
{
    QUARN_ASSERT(in_wordCount <= WORD_ARRAY_SIZE);
    std::memcpy(m_words, in_words, in_wordCount * sizeof(uint32_t));
    m_wordCount = in_wordCount;
}

LargeInteger::LargeInteger(const uint8_t& in_value) : LargeInteger()
{
    *this = static_cast<uint32_t>(in_value);
}

LargeInteger::LargeInteger(const uint16_t& in_value) : LargeInteger()
{
    *this = static_cast<uint32_t>(in_value);
}

LargeInteger::LargeInteger(const uint32_t& in_value) : LargeInteger()
{
    *this = in_value;
}

LargeInteger::LargeInteger(const uint64_t& in_value) : LargeInteger()
{
    *this = in_value;
}

LargeInteger& LargeInteger::operator=(const uint32_t& in_value)
{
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
    m_wordCount = Normalize(m_words, 2);
    return *this;
}

LargeInteger& LargeInteger::operator=(const int32_t& in_value)
{
    // Negating in unsigned arithmetic gives 2^31 for the most negative value.
    const uint32_t magnitude = (in_value < 0) ? 0u - static_cast<uint32_t>(in_value)
                                              : static_cast<uint32_t>(in_value);
    return *this = magnitude;
}

LargeInteger& LargeInteger::operator=(const int64_t& in_value)
{
    const uint64_t magnitude = (in_value < 0) ? 0u - static_cast<uint64_t>(in_value)
                                              : static_cast<uint64_t>(in_value);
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
    for (int32_t i = 0; i < in_length; ++i)
    {
        if ((in_string[i] < '0') || (in_string[i] > '9'))
            ThrowInvalidArgument("FromString", __LINE__);
    }

    // Leading zeros only lower the count; past them, more than 135 digits cannot fit 448 bits
    // (10^135 > 2^448), and the groups below hold at most 135.
    int32_t start = 0;
    while ((start < in_length - 1) && ('0' == in_string[start]))
        ++start;
    const uint32_t length = static_cast<uint32_t>(in_length - start);
    if (length > MAX_GROUPS * GROUP_DIGITS)
        ThrowArithmeticError("RadixTwoConversion");
    const char* digits = in_string + start;

    // Group k (k = 0 rightmost) is multiplied by the words of 10^(9k); the low and high halves
    // of every product go into 64-bit column sums, and one carry pass ends the conversion.
    uint64_t columns[WORDS + 2] = {};
    const uint32_t groupCount = (length + GROUP_DIGITS - 1) / GROUP_DIGITS;
    for (uint32_t k = 0; k < groupCount; ++k)
    {
        const uint32_t end = length - k * GROUP_DIGITS;
        const uint32_t groupLength = std::min(end, GROUP_DIGITS);
        const uint64_t group = FastStringToInt(digits + end - groupLength, groupLength);
        if (0 == group)
            continue;
        if (0 == k)
        {
            columns[0] += group;
            continue;
        }
        const LargeInteger& power = s_powersOfTen[GROUP_DIGITS * k - 1];
        for (uint16_t w = 0; w < power.m_wordCount; ++w)
        {
            const uint64_t product = group * power.m_words[w];
            columns[w] += product & 0xFFFFFFFFu;
            columns[w + 1] += product >> 32;
        }
    }

    LargeInteger result;
    uint64_t carry = 0;
    for (uint16_t i = 0; i < WORDS + 2; ++i)
    {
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

int32_t LargeInteger::ToString(char* out_string, int32_t in_fracDigitCount) const
{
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
    std::memcpy(words, m_words, sizeof(words));
    uint16_t count = m_wordCount;
    while (0 != count)
        groups[groupCount++] = DivideByWord(words, count, GROUP_BASE);

    char digits[MAX_GROUPS * GROUP_DIGITS + 1];
    int32_t digitCount = 0;
    const uint32_t topDigits = CountUInt32Digits(groups[groupCount - 1]);
    for (int32_t g = groupCount - 1; g >= 0; --g)
    {
        uint32_t group = groups[g];
        const uint32_t width = (g == static_cast<int32_t>(groupCount) - 1) ? topDigits
                                                                           : GROUP_DIGITS;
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
        const int32_t zeros = in_fracDigitCount - digitCount;
        std::memset(out, '0', zeros);
        out += zeros;
        std::memcpy(out, digits, digitCount);
        out += digitCount;
    }
    *out = '\0';
    const int32_t length = static_cast<int32_t>(out - out_string);
    QUARN_ASSERT((in_fracDigitCount <= 0) ? (length == digitCount)
                                          : (length == std::max(digitCount, in_fracDigitCount) + 1));
    return length;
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
    return (m_wordCount > 1) || (in_value < 0) ||
           (m_words[0] > static_cast<uint32_t>(in_value));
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

bool LargeInteger::ScaleByPow10(int32_t in_exponent, LargeInteger* out_remainder)
{
    return Support::ScaleByPow10(m_words, m_wordCount, in_exponent,
                                 (in_exponent < 0) ? out_remainder : nullptr);
}

bool LargeInteger::ScaleByPow10AndRound(int32_t in_exponent)
{
    if (in_exponent >= 0)
        return Support::ScaleByPow10(m_words, m_wordCount, in_exponent, nullptr);

    // Only the first dropped digit decides.
    Support::ScaleByPow10(m_words, m_wordCount, static_cast<int64_t>(in_exponent) + 1, nullptr);
    if ((0 != m_wordCount) && (DivideByWord(m_words, m_wordCount, 10) >= 5))
        Add(m_words, m_wordCount, 1);
    return false;
}

uint16_t LargeInteger::DigitCount() const
{
    return CountDigits(m_words, m_wordCount);
}

void LargeInteger::GetAsSqlStructArr(
    uint8_t (&out_bytes)[16],
    uint8_t& out_precision,
    bool& out_overflow) const
{
    if (m_wordCount > 4)
    {
        out_overflow = true;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        for (uint32_t m = 0; m < 4; ++m)
            out_bytes[4 * i + m] = static_cast<uint8_t>(m_words[i] >> (8 * m));
    }
    const uint16_t digits = DigitCount();
    out_precision = static_cast<uint8_t>(digits);
    out_overflow = digits > 38;
}

namespace {

/// The value or its negation when it fits a signed type whose most negative value has the
/// magnitude in_limit; 0 with the flag set otherwise.
int64_t GetSigned(uint64_t in_magnitude, bool in_fits, uint64_t in_limit, bool in_isNegative,
                  bool& out_overflow)
{
    out_overflow = !in_fits || (in_magnitude > in_limit) ||
                   ((in_magnitude == in_limit) && !in_isNegative);
    if (out_overflow)
        return 0;
    // Negating in unsigned arithmetic also reaches the most negative 64-bit value.
    return static_cast<int64_t>(in_isNegative ? 0u - in_magnitude : in_magnitude);
}

} // namespace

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
    const uint64_t low = (static_cast<uint64_t>(m_words[1]) << 32) | m_words[0];
    return GetSigned(low, m_wordCount <= 2, UINT64_C(1) << 63, in_isNegative, out_overflow);
}

uint8_t LargeInteger::GetUInt8(bool& out_overflow) const
{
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

namespace {

// Beyond these decimal exponents the binary exponent of any non-zero value leaves the 16-bit
// range (10^10000 > 2^33000), so the scaling loops need not run.
const int32_t MAX_TOP24_EXPONENT = 10000;

const int32_t KEPT_DIGITS = 19;
const int32_t MAX_SCALED_DIGITS = 134;

int16_t ClampToInt16(int64_t in_value)
{
    return static_cast<int16_t>(std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, in_value)));
}

/// Places the two low words of io_value at the top (value * 2^384).
void MoveLowWordsToTop(LargeInteger& io_value)
{
    const uint32_t low = io_value.GetWords()[0];
    const uint32_t high = io_value.GetWords()[1];
    uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
    words[12] = low;
    words[13] = high;
    io_value = LargeInteger(words, (0 == high) ? 13 : 14);
}

/// The scaling step of GetTop24Bits, with a word exponent that cannot wrap.
void AdjustToScale(LargeInteger& io_value, int64_t in_exponent, int64_t& out_wordExponent)
{
    out_wordExponent = 0;
    if (0 == io_value.GetWordCount())
        return;

    int64_t e = in_exponent;
    int64_t d = io_value.DigitCount();
    if (d > KEPT_DIGITS)
    {
        io_value.ScaleByPow10(static_cast<int32_t>(KEPT_DIGITS - d), nullptr);
        e += d - KEPT_DIGITS;
        d = KEPT_DIGITS;
    }

    if (e >= 0)
    {
        while (d + e > MAX_SCALED_DIGITS)
        {
            const bool overflow =
                io_value.ScaleByPow10(static_cast<int32_t>(MAX_SCALED_DIGITS - d), nullptr);
            QUARN_ASSERT(!overflow);
            const uint16_t count = io_value.GetWordCount();
            out_wordExponent += count - 2;
            io_value = LargeInteger(io_value.GetWords() + count - 2, 2);
            e -= MAX_SCALED_DIGITS - d;
            d = io_value.DigitCount();
        }
        const bool overflow = io_value.ScaleByPow10(static_cast<int32_t>(e), nullptr);
        QUARN_ASSERT(!overflow);
        out_wordExponent += io_value.GetWordCount() - 2;
        return;
    }

    MoveLowWordsToTop(io_value);
    d = io_value.DigitCount();
    while (d + e < KEPT_DIGITS)
    {
        io_value.ScaleByPow10(static_cast<int32_t>(KEPT_DIGITS - d), nullptr);
        out_wordExponent += io_value.GetWordCount() - 14;
        e += d - KEPT_DIGITS;
        MoveLowWordsToTop(io_value);
        d = io_value.DigitCount();
    }
    io_value.ScaleByPow10(static_cast<int32_t>(e), nullptr);
    out_wordExponent += io_value.GetWordCount() - 14;
}

} // namespace

void LargeInteger::AdjustLargeIntegerToScale(
    LargeInteger& io_value,
    int32_t in_exponent,
    int16_t& out_wordExponent)
{
    int64_t wordExponent = 0;
    AdjustToScale(io_value, in_exponent, wordExponent);
    out_wordExponent = ClampToInt16(wordExponent);
}

uint32_t LargeInteger::GetTop24Bits(int32_t in_exponent, int16_t& out_binaryExponent) const
{
    const int16_t SUBNORMAL_EXPONENT = -127;
    if ((0 == m_wordCount) || (in_exponent < -MAX_TOP24_EXPONENT))
    {
        out_binaryExponent = SUBNORMAL_EXPONENT;
        return 0;
    }
    if (in_exponent > MAX_TOP24_EXPONENT)
    {
        out_binaryExponent = INT16_MAX;
        return UINT32_C(1) << 23;
    }

    LargeInteger scaled(*this);
    int64_t topPosition = m_wordCount - 1;
    if (0 != in_exponent)
    {
        int64_t wordExponent = 0;
        AdjustToScale(scaled, in_exponent, wordExponent);
        topPosition = wordExponent + 1;
    }

    const uint16_t count = scaled.m_wordCount;
    const uint32_t top = scaled.m_words[count - 1];
    const uint32_t next = (count > 1) ? scaled.m_words[count - 2] : 0;
    const int32_t topBits = static_cast<int32_t>(BitLength(top));
    int64_t exponent = 32 * topPosition + topBits - 1;

    uint32_t significand = 0;
    uint32_t roundBit = 0;
    if (topBits >= 24)
    {
        significand = top >> (topBits - 24);
        if (topBits > 24)
            roundBit = (top >> (topBits - 25)) & 1u;
        else if (count > 1)
            roundBit = next >> 31;
    }
    else
    {
        const int32_t shift = 24 - topBits;
        significand = (top << shift) | ((count > 1) ? (next >> (32 - shift)) : 0);
        if (count > 1)
            roundBit = (next >> (31 - shift)) & 1u;
    }

    if (exponent >= -126)
    {
        significand += roundBit;
        if (significand == (UINT32_C(1) << 24))
        {
            significand >>= 1;
            ++exponent;
        }
        out_binaryExponent = ClampToInt16(exponent);
        return significand;
    }

    const int64_t shift = -126 - exponent;
    if (shift > 31)
        significand = 0;
    else
    {
        significand >>= (shift - 1);
        significand = (significand >> 1) + (significand & 1u);
    }
    out_binaryExponent = SUBNORMAL_EXPONENT;
    return significand;
}

int16_t LargeInteger::SetValueScaleByPow2(uint64_t in_mantissa, int16_t in_power)
{
    *this = in_mantissa;
    if ((0 == in_mantissa) || (0 == in_power))
        return 0;

    int32_t exponent = 0;
    if (in_power > 0)
    {
        int32_t wordShift = in_power / 32;
        const int32_t bitShift = in_power % 32;
        // N * 2^384 is kept to 19 significant digits until the rest of the shift fits.
        while (wordShift >= 12)
        {
            MoveLowWordsToTop(*this);
            const int32_t digits = DigitCount();
            ScaleByPow10AndRound(KEPT_DIGITS - digits);
            exponent += digits - KEPT_DIGITS;
            wordShift -= 12;
        }
        uint32_t words[WORD_ARRAY_SIZE] = {};
        for (int32_t i = 0; i + wordShift < WORD_ARRAY_SIZE; ++i)
            words[i + wordShift] = m_words[i];
        if (0 != bitShift)
        {
            for (int32_t i = WORD_ARRAY_SIZE - 1; i >= 0; --i)
            {
                const uint32_t below = (i > 0) ? words[i - 1] : 0;
                words[i] = (words[i] << bitShift) | (below >> (32 - bitShift));
            }
        }
        std::memcpy(m_words, words, sizeof(words));
        m_wordCount = Normalize(m_words, WORD_ARRAY_SIZE);
        return static_cast<int16_t>(exponent);
    }

    // m * 2^-i = m * 5^i * 10^-i; 5^165 times a 64-bit value still fits.
    int32_t remaining = -static_cast<int32_t>(in_power);
    const LargeInteger& maxPower = s_powersOfFive.back();
    const int32_t maxPowerIndex = static_cast<int32_t>(s_powersOfFive.size());
    while (remaining > maxPowerIndex)
    {
        Multiply(m_words, m_wordCount, maxPower.m_words, maxPower.m_wordCount, m_words,
                 m_wordCount);
        const int32_t digits = DigitCount();
        ScaleByPow10AndRound(KEPT_DIGITS - digits);
        exponent += (digits - KEPT_DIGITS) - maxPowerIndex;
        remaining -= maxPowerIndex;
    }
    const LargeInteger& power = s_powersOfFive[remaining - 1];
    Multiply(m_words, m_wordCount, power.m_words, power.m_wordCount, m_words, m_wordCount);
    exponent -= remaining;
    return static_cast<int16_t>(exponent);
}

void LargeInteger::Validate() const
{
    if (m_wordCount > WORD_ARRAY_SIZE)
        QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_NUMERIC)));
}

}
}
