// Operations on the word arrays of LargeInteger values, shared by its sources. A word array
// holds LargeInteger::WORD_ARRAY_SIZE words, least significant first; its count names the
// highest non-zero word, and the words above the count are zero.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGERWORDS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGERWORDS_H

#include "Support/TypedDataWrapper/LargeInteger.h"

#include <cstdint>

namespace Quarn {
namespace Support {
namespace LargeIntegerWords {

constexpr uint16_t WORDS = LargeInteger::WORD_ARRAY_SIZE;

// Decimal conversion works on groups of nine digits: 10^9 is the largest power of ten that
// fits a 32-bit word, so every step needs one 64-bit product or dividend.
constexpr uint32_t GROUP_DIGITS = 9;
constexpr uint32_t GROUP_BASE = 1000000000u;
constexpr uint32_t MAX_GROUPS = 15;

constexpr uint32_t SMALL_POWERS_OF_TEN[10] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

/// Throws SupportException (SI_ERR_TDW_NUMERIC_ARITHMETIC) naming the operation.
[[noreturn]] void ThrowArithmeticError(const char* in_operation);

/// Throws InvalidArgumentException (SI_ERR_INVALID_ARG_PARAM) naming the operation, the
/// source and in_line, the caller's line.
[[noreturn]] void ThrowInvalidArgument(const char* in_operation, int in_line);

uint32_t BitLength(uint32_t in_word);
uint32_t BitLength(const uint32_t* in_words, uint16_t in_count);

/// The count without leading zero words.
uint16_t Normalize(const uint32_t* in_words, uint16_t in_count);

/// -1, 0 or 1: word count first, then word by word from the top.
int CompareWords(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b,
                 uint16_t in_bCount);

/// io_words += in_value; throws ("Add") when the sum needs more than 448 bits.
void Add(uint32_t* io_words, uint16_t& io_count, uint64_t in_value);

/// out = a + b; throws ("Add") when the sum needs more than 448 bits. out may be a or b.
void Add(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
         uint32_t* out_words, uint16_t& out_count);

/// out = a - b; throws InvalidArgumentException when b is larger. out may be a or b.
void Subtract(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
              uint32_t* out_words, uint16_t& out_count);

/// out = a * b, exact; throws ("Multiply") when the product needs more than 448 bits. out may
/// be a or b.
void Multiply(const uint32_t* in_a, uint16_t in_aCount, const uint32_t* in_b, uint16_t in_bCount,
              uint32_t* out_words, uint16_t& out_count);

/// io_words *= in_factor; false when the product needs a fifteenth word.
bool MultiplyByWord(uint32_t* io_words, uint16_t& io_count, uint32_t in_factor);

/// io_words /= in_divisor; returns the remainder.
uint32_t DivideByWord(uint32_t* io_words, uint16_t& io_count, uint32_t in_divisor);

/// Multiplies by 10^in_exponent (true when it does not fit) or divides by 10^-in_exponent,
/// truncating, with the dropped part in *out_remainder when it is given.
bool ScaleByPow10(uint32_t* io_words, uint16_t& io_count, int64_t in_exponent,
                  LargeInteger* out_remainder);

/// Decimal digits; 1 for zero.
uint16_t CountDigits(const uint32_t* in_words, uint16_t in_count);

}
}
}

#endif
