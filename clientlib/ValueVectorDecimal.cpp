/*
 * Decodes stored decimal columns into an arbitrary-precision unscaled integer with a scale, and
 * writes such a pair as text. The sparse and intermediate layouts go through one decoder that
 * reads base-1000000000 words; the dense layout is first unpacked into the intermediate one and
 * then takes the same path. Variable-width values are two's complement bytes instead and have
 * their own decoder.
 */
#include "raziv/ValueVectorDecimal.h"

#include <algorithm>
#include <vector>

namespace Raziv {

namespace {

typedef boost::multiprecision::cpp_int BigInt;

const uint32_t SIGN_BIT = 0x80000000u;
const uint32_t BILLION = 1000000000u;

// Returns the word as getUint32 gives it when in_littleEndian is set, and with its bytes reversed
// otherwise, so 0x01000000 becomes 1.
uint32_t readWord(const SlicedByteBuf& in_buffer, size_t in_index, bool in_littleEndian) {
  const uint32_t word = in_buffer.getUint32(in_index);
  if (in_littleEndian) {
    return word;
  }
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

DecimalValue makeValue(BigInt in_unscaled, int32_t in_scale) {
  DecimalValue value;
  value.m_unscaledValue = std::move(in_unscaled);
  value.m_scale = in_scale;
  return value;
}

}  // namespace

// The value is sign and magnitude: the top bit of the first word is the sign, and its other 31
// bits and the later words are digits in base 1000000000, highest first. Words 1 and 5 give
// 1000000005.
DecimalValue getDecimalValueFromByteBuf(const SlicedByteBuf& in_buffer, size_t in_start,
                                        int32_t in_words, int32_t in_scale, bool in_sparse) {
  const uint32_t first = readWord(in_buffer, in_start, in_sparse);
  BigInt unscaled = first & ~SIGN_BIT;
  for (int32_t k = 1; k < in_words; ++k) {
    unscaled =
        unscaled * BILLION + readWord(in_buffer, in_start + 4 * static_cast<size_t>(k), in_sparse);
  }
  // With scale 2 the divisor is 10^7, so a last word of 250000000 leaves 25. A scale that is a
  // multiple of nine uses its last word in full and needs no division.
  if (in_sparse && in_scale > 0 && in_scale % 9 != 0) {
    // The last fraction word is filled with zeros to its nine digits.
    unscaled /= boost::multiprecision::pow(BigInt(10), 9 - in_scale % 9);
  }
  if ((first & SIGN_BIT) != 0) {
    unscaled = -unscaled;
  }
  return makeValue(std::move(unscaled), in_scale);
}

// Big-endian two's complement: the bytes are gathered as an unsigned number, and 2^(8 * length) is
// taken off when the top bit is set. FF 38 gives 65336 - 65536 = -200; no bytes give zero.
DecimalValue getDecimalValueFromByteBuf(const SlicedByteBuf& in_buffer, size_t in_length,
                                        int32_t in_scale) {
  BigInt unscaled = 0;
  for (size_t i = 0; i < in_length; ++i) {
    unscaled = (unscaled << 8) | in_buffer.getByte(i);
  }
  if (in_length != 0 && (in_buffer.getByte(0) & 0x80) != 0) {
    unscaled -= BigInt(1) << (8 * in_length);
  }
  return makeValue(std::move(unscaled), in_scale);
}

DecimalValue getDecimalValueFromSparse(const SlicedByteBuf& in_buffer, size_t in_start,
                                       int32_t in_words, int32_t in_scale) {
  return getDecimalValueFromByteBuf(in_buffer, in_start, in_words, in_scale, true);
}

DecimalValue getDecimalValueFromIntermediate(const SlicedByteBuf& in_buffer, size_t in_start,
                                             int32_t in_words, int32_t in_scale) {
  return getDecimalValueFromByteBuf(in_buffer, in_start, in_words, in_scale, false);
}

// After a first byte with the sign and the leading digits, the dense form packs 30-bit groups with
// no gaps. Each group is spread over a 32-bit word whose top two bits stay zero.
DecimalValue getDecimalValueFromDense(const SlicedByteBuf& in_buffer, size_t in_start,
                                      int32_t in_groups, int32_t in_scale, int32_t in_maxPrecision,
                                      int32_t in_width) {
  static const uint8_t MASK[4] = {0x03, 0x0F, 0x3F, 0xFF};
  static const uint8_t REVERSE_MASK[4] = {0xFC, 0xF0, 0xC0, 0x00};

  // Unpack into the intermediate form: one group right-aligned in each big-endian word.
  std::vector<uint8_t> words(4 * (static_cast<size_t>(in_groups) + 1), 0);
  size_t position = 3;
  const uint8_t first = in_buffer.getByte(in_start);
  int mask;
  int shift;
  // Low bits of the last byte read, already shifted to their place in the next output byte.
  unsigned carry;
  if (in_maxPrecision == 38) {
    mask = 0;
    shift = 6;
    carry = 0;
    words[position] = first & 0x7F;
  } else {
    mask = 1;
    shift = 4;
    carry = ((first & 0x03u) << 4) & 0xFFu;
    words[position] = static_cast<uint8_t>((first & 0x3Cu) >> 2);
  }
  position = 4;
  for (int32_t k = 1; k < in_width && position < words.size(); ++k) {
    const unsigned byte = in_buffer.getByte(in_start + static_cast<size_t>(k));
    words[position] = static_cast<uint8_t>(carry | ((byte & REVERSE_MASK[mask]) >> (8 - shift)));
    carry = ((byte & MASK[mask]) << shift) & 0xFFu;
    ++position;
    // Four output bytes complete a group. The next word again starts with two empty bits, so the
    // carry moves down two places and the split point inside later bytes moves too; shift runs 6,
    // 4, 2, 0 when in_maxPrecision is 38.
    if (k % 4 == 0 && mask < 3) {
      carry >>= 2;
      ++mask;
      shift -= 2;
    }
  }
  // Each input byte after the first fills one output byte, which leaves the final carry over. For
  // four groups in 16 bytes the loop fills 4 to 18 and this writes 19.
  if (position < words.size()) {
    words[position] = static_cast<uint8_t>(carry);
  }
  if ((first & 0x80) != 0) {
    words[0] |= 0x80;
  }
  const SlicedByteBuf intermediate(words.data(), 0, words.size());
  return getDecimalValueFromIntermediate(intermediate, 0, in_groups + 1, in_scale);
}

// Places the point by counting in_scale digits from the right: 12345 with scale 2 is 123.45, and 5
// with scale 3 is 0.005 when in_zeroBeforePoint is set.
std::string decimalText(const BigInt& in_unscaled, int32_t in_scale, bool in_zeroBeforePoint,
                        size_t in_limit) {
  std::string text = in_unscaled.str();
  if (in_scale <= 0) {
    // A negative scale appends zeros, so 7 with scale -2 is 700, while zero stays a single 0.
    // Widening before the negation keeps the lowest int32_t from overflowing.
    if (in_scale < 0 && in_unscaled != 0) {
      text.append(std::min(static_cast<size_t>(-static_cast<int64_t>(in_scale)), in_limit), '0');
    }
    return text;
  }
  const size_t scale = static_cast<size_t>(in_scale);
  const bool negative = text[0] == '-';
  if (negative) {
    text.erase(0, 1);
  }
  if (text.size() < scale) {
    // Everything before the point is at most the sign, so the zeros start the text within
    // two characters; those past in_limit are never seen.
    const size_t zeros = scale - text.size();
    if (zeros > in_limit) {
      return std::string(negative ? "-." : (in_zeroBeforePoint ? "0." : ".")) +
             std::string(in_limit, '0');
    }
    text.insert(0, zeros, '0');
  }
  if (negative) {
    text.insert(0, 1, '-');
  }
  const size_t integerDigits = text.size() - scale;
  std::string integerPart = text.substr(0, integerDigits);
  if (integerDigits == 0 && in_zeroBeforePoint) {
    integerPart = "0";
  }
  return integerPart + "." + text.substr(integerDigits);
}

DecimalValue ValueVectorVarDecimal::get(size_t in_index) const {
  const uint32_t length = getSize(in_index);
  const SlicedByteBuf bytes(getRaw(in_index), 0, length);
  return getDecimalValueFromByteBuf(bytes, length, m_scale);
}

void ValueVectorVarDecimal::getValueAt(size_t in_index, char* out_buffer, size_t in_size) const {
  copyBounded(decimalText(get(in_index).m_unscaledValue, m_scale, true, in_size), out_buffer,
              in_size);
}

}  // namespace Raziv
