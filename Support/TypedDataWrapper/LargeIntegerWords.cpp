#include "TypedDataWrapper/LargeIntegerWords.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {
namespace LargeIntegerWords {

static const char SOURCE_PATH[] = "TypedDataWrapper/LargeInteger";

void ThrowInvalidArgument(const char* in_operation, int in_line)
{
    // The caller's line goes into the message so that the failing check can be found.
    const std::string line = std::to_string(in_line);
    QUARN_THROW(
        InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG_PARAM),
                                 TAV_LOCALIZABLE_STRING_VEC3(in_operation, SOURCE_PATH, line)));
}

void ThrowArithmeticError(const char* in_operation)
{
    QUARN_THROW(SupportException(SupportError(SI_ERR_TDW_NUMERIC_ARITHMETIC),
                                 TAV_LOCALIZABLE_STRING_VEC1(in_operation)));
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
void Add(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
         uint32_t* out_words, uint16_t& out_count)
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
void Subtract(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
              uint32_t* out_words, uint16_t& out_count)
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
void Multiply(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
              uint32_t* out_words, uint16_t& out_count)
{
    uint32_t product[2 * WORDS] = {};
    for (uint16_t i = 0; i < in_aCount; ++i)
    {
        if (0 == in_a[i])
            continue;
        uint64_t carry = 0;
        for (uint16_t j = 0; j < in_bCount; ++j)
        {
            const uint64_t cell = static_cast<uint64_t>(in_a[i]) * in_b[j] + product[i + j] + carry;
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
bool ScaleByPow10(uint32_t* io_words, uint16_t& io_count, int64_t in_exponent,
                  LargeInteger* out_remainder)
{
    if ((in_exponent < 0) && (nullptr != out_remainder))
        out_remainder->Clear();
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

}
}
}
