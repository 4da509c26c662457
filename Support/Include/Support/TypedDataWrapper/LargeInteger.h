// The fixed-capacity unsigned integer under every exact numeric value: up to 448 bits
// (135 decimal digits) held in fourteen 32-bit words, with no heap allocation.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGER_H

#include <array>
#include <cstdint>

namespace Quarn {
namespace Support {

/// An unsigned magnitude; the sign and the decimal scale of a NUMERIC value are kept by its
/// owner. Words are stored least significant first; m_wordCount counts the words up to the
/// highest non-zero one, and every word above the count is zero.
class LargeInteger {
public:
    static constexpr uint16_t WORD_ARRAY_SIZE = 14;

    /// Length of the longest digit text: 2^448 - 1 has 135 digits.
    static constexpr int32_t MAX_DIGITS = 135;

    /// Zero.
    constexpr LargeInteger()
        : m_words{},
          m_wordCount(0),
          m_padding(0)
    {
    }

    /// Copies in_wordCount words (the caller passes a count without leading zero words) and
    /// zeroes the rest. A count above WORD_ARRAY_SIZE is a broken invariant.
    LargeInteger(const uint32_t* in_words, uint16_t in_wordCount);

    explicit LargeInteger(const uint8_t& in_value);
    explicit LargeInteger(const uint16_t& in_value);
    explicit LargeInteger(const uint32_t& in_value);
    explicit LargeInteger(const uint64_t& in_value);

    LargeInteger(const LargeInteger&) = default;
    LargeInteger& operator=(const LargeInteger&) = default;

    LargeInteger& operator=(const uint32_t& in_value);
    LargeInteger& operator=(const uint64_t& in_value);

    /// The magnitude of a signed value; the sign is the caller's business.
    LargeInteger& operator=(const int32_t& in_value);
    LargeInteger& operator=(const int64_t& in_value);

    /// Sets the value to zero.
    void Clear();

    /// Replaces the value by the number written in the first in_length characters, which must
    /// all be decimal digits. Throws InvalidArgumentException for an empty text or a non-digit
    /// (the value is then unchanged) and SupportException ("RadixTwoConversion") when the
    /// number does not fit in 448 bits.
    void FromString(const char* in_string, int32_t in_length);

    /// Writes the value as NUL-terminated decimal text with a point placed in_fracDigitCount
    /// digits from the right (no point when the count is 0 or less) and returns the length
    /// without the NUL. out_string needs max(MAX_DIGITS, in_fracDigitCount) + 2 bytes.
    int32_t ToString(char* out_string, int32_t in_fracDigitCount) const;

    /// -1, 0 or 1 as this magnitude is smaller than, equal to or larger than in_other's.
    int Compare(const LargeInteger& in_other) const;

    bool operator>(const LargeInteger& in_other) const;

    /// True when this magnitude is larger than in_value (always for a negative value).
    bool operator>(const int32_t& in_value) const;

    /// Throws SupportException ("Add") when the sum needs more than 448 bits.
    LargeInteger operator+(const LargeInteger& in_other) const;

    /// Throws InvalidArgumentException when in_other is larger than this value.
    LargeInteger operator-(const LargeInteger& in_other) const;

    /// Multiplies by 10^in_exponent, or divides by 10^-in_exponent with truncation, storing the
    /// dropped low part in *out_remainder when it is given. Returns true when a multiplication
    /// does not fit; the value is then meaningless.
    bool ScaleByPow10(int32_t in_exponent, LargeInteger* out_remainder);

    /// As ScaleByPow10, but a division rounds half up on the first dropped digit.
    bool ScaleByPow10AndRound(int32_t in_exponent);

    /// Number of decimal digits; 1 for zero.
    uint16_t DigitCount() const;

    /// Writes the magnitude as the 16 little-endian bytes of SQL_NUMERIC_STRUCT and the digit
    /// count. out_overflow is set when the value needs more than 4 words (nothing else is then
    /// written) or more than 38 digits.
    void GetAsSqlStructArr(uint8_t (&out_bytes)[16], uint8_t& out_precision,
                           bool& out_overflow) const;

    /// The value, negated when in_isNegative; 0 with out_overflow set when out of range.
    int8_t GetInt8(bool in_isNegative, bool& out_overflow) const;
    int16_t GetInt16(bool in_isNegative, bool& out_overflow) const;
    int32_t GetInt32(bool in_isNegative, bool& out_overflow) const;
    int64_t GetInt64(bool in_isNegative, bool& out_overflow) const;

    /// The low bits of the value; out_overflow is set when the value does not fit.
    uint8_t GetUInt8(bool& out_overflow) const;
    uint16_t GetUInt16(bool& out_overflow) const;
    uint32_t GetUInt32(bool& out_overflow) const;
    uint64_t GetUInt64(bool& out_overflow) const;

    /// Turns io_value * 10^in_exponent into T' * 2^(32 * (out_wordExponent + 2 - count(T'))),
    /// exactly or truncated to no fewer than 33 significant bits (19 digits where it divides).
    static void AdjustLargeIntegerToScale(LargeInteger& io_value, int32_t in_exponent,
                                          int16_t& out_wordExponent);

    /// Sets the value to N and returns E such that N * 10^E equals in_mantissa * 2^in_power,
    /// exactly or to at least 19 significant digits.
    int16_t SetValueScaleByPow2(uint64_t in_mantissa, int16_t in_power);

    /// Throws SupportException (SI_ERR_INVALID_NUMERIC) for a word count above
    /// WORD_ARRAY_SIZE, which only bytes that came from outside can hold.
    void Validate() const;

    /// The words, least significant first; all WORD_ARRAY_SIZE of them are readable.
    const uint32_t* GetWords() const { return m_words; }

    uint16_t GetWordCount() const { return m_wordCount; }

    /// 10^(i+1) at index i, up to 10^134.
    static const std::array<LargeInteger, 134> s_powersOfTen;

    /// 5^(i+1) at index i, up to 5^165.
    static const std::array<LargeInteger, 165> s_powersOfFive;

    /// Entry b: the number of decimal digits of 2^b - 1 (1 for b = 0).
    static const std::array<uint8_t, 449> s_maxDigits;

private:
    friend struct LargeIntegerTables;

    uint32_t m_words[WORD_ARRAY_SIZE];
    uint16_t m_wordCount;
    // Named so that it is zeroed: values are copied byte for byte into application buffers.
    [[maybe_unused]] uint16_t m_padding;
};

}
}

#endif
