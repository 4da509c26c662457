// Exact decimal columns in their five layouts: scaled 32- and 64-bit integers (DECIMAL9,
// DECIMAL18), base-10^9 words (sparse), bit-packed 30-bit groups (dense) and variable-width
// big-endian two's complement (VARDECIMAL). Every vector writes the value as decimal text.
#ifndef RAZIV_VALUEVECTORDECIMAL_H
#define RAZIV_VALUEVECTORDECIMAL_H

#include <boost/multiprecision/cpp_int.hpp>

#include "raziv/ValueVectorFixed.h"
#include "raziv/ValueVectorVarWidth.h"

namespace Raziv {

/// m_unscaledValue × 10^(−m_scale).
struct DecimalValue {
  DecimalValue() : m_unscaledValue(0), m_scale(0) {}

  boost::multiprecision::cpp_int m_unscaledValue;
  int32_t m_scale;
};

/// The sparse form (in_sparse true: little-endian words, the fraction left-aligned on a word
/// boundary) or the intermediate form (big-endian words) of in_words words at in_start.
DecimalValue getDecimalValueFromByteBuf(const SlicedByteBuf& in_buffer, size_t in_start,
                                        int32_t in_words, int32_t in_scale, bool in_sparse);

/// The first in_length bytes of the slice as a big-endian two's complement integer.
DecimalValue getDecimalValueFromByteBuf(const SlicedByteBuf& in_buffer, size_t in_length,
                                        int32_t in_scale);

DecimalValue getDecimalValueFromSparse(const SlicedByteBuf& in_buffer, size_t in_start,
                                       int32_t in_words, int32_t in_scale);
DecimalValue getDecimalValueFromIntermediate(const SlicedByteBuf& in_buffer, size_t in_start,
                                             int32_t in_words, int32_t in_scale);

/// The dense value of in_width bytes at in_start: a sign bit, then (for precision 28) one
/// ignored bit and a 4-bit group, or (for precision 38) a 7-bit group, then 30-bit groups.
DecimalValue getDecimalValueFromDense(const SlicedByteBuf& in_buffer, size_t in_start,
                                      int32_t in_groups, int32_t in_scale, int32_t in_maxPrecision,
                                      int32_t in_width);

/// The decimal text of in_unscaled at in_scale. With in_zeroBeforePoint an empty integer part
/// is written "0" (0.05); without it, nothing (.05). A negative scale appends zeros. Only the
/// first in_limit characters are exact: padding beyond them is left out, so a scale near the
/// 32-bit limit costs no more than the caller's buffer.
std::string decimalText(const boost::multiprecision::cpp_int& in_unscaled, int32_t in_scale,
                        bool in_zeroBeforePoint, size_t in_limit = std::string::npos);

/// DECIMAL9 (T = int) and DECIMAL18 (T = long long): the unscaled value at i × sizeof(T).
template <typename T>
class ValueVectorDecimalTrivial : public ValueVectorFixedWidth {
 public:
  ValueVectorDecimalTrivial(const SlicedByteBuf* in_buffer, size_t in_numRecords, int32_t in_scale)
      : ValueVectorFixedWidth(in_buffer, in_numRecords), m_scale(in_scale) {}

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    const T unscaled = m_pBuffer->template readAt<T>(in_index * sizeof(T));
    copyBounded(decimalText(unscaled, m_scale, false, in_size), out_buffer, in_size);
  }

  uint32_t getSize(size_t /*in_index*/) const override { return sizeof(T); }
  int32_t getScale() const { return m_scale; }

 private:
  int32_t m_scale;
};

/// DECIMAL28DENSE <3, 12, false, 28>, DECIMAL38DENSE <4, 16, false, 38>, DECIMAL28SPARSE
/// <5, 20, true, 28> and DECIMAL38SPARSE <6, 24, true, 38>: WORDS base-10^9 words (for the
/// dense layouts, full 30-bit groups) in WIDTH bytes per value.
template <int WORDS, int WIDTH, bool SPARSE, int MAX_PRECISION>
class ValueVectorDecimal : public ValueVectorFixedWidth {
 public:
  ValueVectorDecimal(const SlicedByteBuf* in_buffer, size_t in_numRecords, int32_t in_scale)
      : ValueVectorFixedWidth(in_buffer, in_numRecords), m_scale(in_scale) {}

  DecimalValue get(size_t in_index) const {
    const size_t start = in_index * WIDTH;
    if (SPARSE) {
      return getDecimalValueFromSparse(*m_pBuffer, start, WORDS, m_scale);
    }
    return getDecimalValueFromDense(*m_pBuffer, start, WORDS, m_scale, MAX_PRECISION, WIDTH);
  }

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    copyBounded(decimalText(get(in_index).m_unscaledValue, m_scale, true, in_size), out_buffer,
                in_size);
  }

  uint32_t getSize(size_t /*in_index*/) const override { return WIDTH; }
  int32_t getScale() const { return m_scale; }

 private:
  int32_t m_scale;
};

/// VARDECIMAL: each value's bytes are the unscaled value in big-endian two's complement.
class ValueVectorVarDecimal : public ValueVectorVarWidth {
 public:
  /// Keeps the low 32 bits of in_scale (a signed scale arrives sign-extended).
  ValueVectorVarDecimal(const SlicedByteBuf* in_buffer, size_t in_numRecords, uint64_t in_scale)
      : ValueVectorVarWidth(in_buffer, in_numRecords),
        m_scale(static_cast<int32_t>(static_cast<uint32_t>(in_scale))) {}

  /// A value of length 0 reads as 0.
  DecimalValue get(size_t in_index) const;
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  int32_t getScale() const { return m_scale; }

 private:
  int32_t m_scale;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORDECIMAL_H
