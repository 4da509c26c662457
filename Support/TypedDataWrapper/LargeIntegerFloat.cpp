// The operations that link exact numerics with binary floating point.
#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/QuarnAbort.h"
#include "TypedDataWrapper/LargeIntegerWords.h"

#include <algorithm>
#include <cstring>

namespace Quarn {
namespace Support {

using namespace LargeIntegerWords;

namespace {

// Beyond these decimal exponents the binary exponent of any non-zero value leaves the 16-bit
// range (10^10000 > 2^33000), so the scaling loops need not run.

const int32_t KEPT_DIGITS = 19;
// Any 134-digit number is below 10^134 and so fits 448 bits; a 135-digit one may not.
const int32_t MAX_SCALED_DIGITS = 134;

int16_t ClampToInt16(int64_t in_value)
{
    // An exponent out of range saturates instead of wrapping to the opposite sign.
    return static_cast<int16_t>(
        std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, in_value)));
}

/// Places the two low words of io_value at the top (value * 2^384).
void MoveLowWordsToTop(LargeInteger& io_value)
{
    // Higher words are discarded, so the value must have at most two words. It must also be
    // non-zero, or the count of 13 would cover a zero top word.
    const uint32_t low = io_value.GetWords()[0];
    const uint32_t high = io_value.GetWords()[1];
    uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
    words[12] = low;
    words[13] = high;
    io_value = LargeInteger(words, (0 == high) ? 13 : 14);
}

/// The scaling step of AdjustLargeIntegerToScale, with a word exponent that cannot wrap.
void AdjustToScale(LargeInteger& io_value, int64_t in_exponent, int64_t& out_wordExponent)
{
    out_wordExponent = 0;
    if (0 == io_value.GetWordCount())
        return;

    int64_t e = in_exponent;
    int64_t d = io_value.DigitCount();
    if (d > KEPT_DIGITS)
    {
        // 19 digits stay below 2^64, so the two-word steps that follow lose nothing more here.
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
            // Scaled to 134 digits the value fills 14 words; keeping the top two drops 12, which
            // the word exponent takes over.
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

    // Shifting up by 12 words first gives the division digits to consume, so small results keep
    // their precision.
    MoveLowWordsToTop(io_value);
    d = io_value.DigitCount();
    while (d + e < KEPT_DIGITS)
    {
        io_value.ScaleByPow10(static_cast<int32_t>(KEPT_DIGITS - d), nullptr);
        // The 19 digits left occupy two words, so this subtracts 12, matching the shift that the
        // next move applies.
        out_wordExponent += io_value.GetWordCount() - 14;
        e += d - KEPT_DIGITS;
        MoveLowWordsToTop(io_value);
        d = io_value.DigitCount();
    }
    io_value.ScaleByPow10(static_cast<int32_t>(e), nullptr);
    out_wordExponent += io_value.GetWordCount() - 14;
}

}  // namespace

// Leaves io_value such that its top two words, read as one 64-bit number, times 2^(32 *
// out_wordExponent) approximate the input times 10^in_exponent. The value 5 with exponent 0 gives
// -1, because its single word is the upper of the pair. Zero gives 0.
void LargeInteger::AdjustLargeIntegerToScale(LargeInteger& io_value, int32_t in_exponent,
                                             int16_t& out_wordExponent)
{
    int64_t wordExponent = 0;
    AdjustToScale(io_value, in_exponent, wordExponent);
    out_wordExponent = ClampToInt16(wordExponent);
}

// Sets this to a value that, times 10 to the returned exponent, equals in_mantissa * 2^in_power,
// rounded only for large powers. A mantissa of 3 with power -2 gives 3 * 25 = 75 and returns -2.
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
        // At most 11 words and 31 bits of shift remain, so a 64-bit value ends within 447 bits.
        uint32_t words[WORD_ARRAY_SIZE] = {};
        for (int32_t i = 0; i + wordShift < WORD_ARRAY_SIZE; ++i)
            words[i + wordShift] = m_words[i];
        if (0 != bitShift)
        {
            // Runs from the top down so that the word below is still unshifted when its high bits
            // are taken. A bitShift of 0 is skipped because shifting by 32 is undefined.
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
    // Stops with 1 to 165 left, so the index remaining - 1 below stays inside the table.
    while (remaining > maxPowerIndex)
    {
        Multiply(m_words, m_wordCount, maxPower.m_words, maxPower.m_wordCount, m_words,
                 m_wordCount);
        const int32_t digits = DigitCount();
        ScaleByPow10AndRound(KEPT_DIGITS - digits);
        // Rounding away digits raises the exponent, while the factor 10^-165 paired with 5^165
        // lowers it.
        exponent += (digits - KEPT_DIGITS) - maxPowerIndex;
        remaining -= maxPowerIndex;
    }
    const LargeInteger& power = s_powersOfFive[remaining - 1];
    Multiply(m_words, m_wordCount, power.m_words, power.m_wordCount, m_words, m_wordCount);
    exponent -= remaining;
    return static_cast<int16_t>(exponent);
}

}
}
