// Variable-width columns: n + 1 little-endian 32-bit offsets, then the value bytes. Value i runs
// from offset i to offset i + 1, counted from the first byte after the offsets.
#ifndef RAZIV_VALUEVECTORVARWIDTH_H
#define RAZIV_VALUEVECTORVARWIDTH_H

#include "raziv/ValueVectorBase.h"

#include <algorithm>
#include <limits>

namespace Raziv {

/// One value of a variable-width column: its bytes inside the batch body and their number.
struct VarWidthHolder {
  const uint8_t* m_data;
  uint32_t m_length;
};

class ValueVectorVarWidth : public ValueVectorBase {
 public:
  /// Splits the slice into the offsets (4 × (count + 1) bytes, or what there is of them) and
  /// the data (the rest).
  ValueVectorVarWidth(const SlicedByteBuf* in_buffer, size_t in_numRecords);

  /// Copies at most in_size bytes of the value; no terminator, and the rest of the buffer is
  /// left alone.
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  const uint8_t* getRaw(size_t in_index) const override;
  uint32_t getSize(size_t in_index) const override;
  /// The offsets fit, start at 0, never decrease and end where the data does.
  bool validate(std::string& out_error) const override;

  /// Inline: fetches read every character or binary value through it.
  VarWidthHolder get(size_t in_index) const {
    size_t start;
    size_t length;
    valueRange(in_index, start, length);
    return VarWidthHolder{m_data.getAt(start), static_cast<uint32_t>(length)};
  }

  const SlicedByteBuf* getOffsetArray() const { return &m_offsetArray; }
  const SlicedByteBuf* getData() const { return &m_data; }

 private:
  /// The value's start and length in the data. A pair of offsets that decreases or runs past
  /// the data reads as an empty value, so no caller is sent outside the body.
  void valueRange(size_t in_index, size_t& out_start, size_t& out_length) const {
    out_start = 0;
    out_length = 0;
    if (in_index >= std::numeric_limits<size_t>::max() / 4 - 1) {
      return;
    }
    const size_t at = 4 * in_index;
    size_t start;
    size_t end;
    if (m_offsetArray.contains(at, 8)) {
      // Both offsets inside: read without checking each again.
      start = m_offsetArray.readInside<uint32_t>(at);
      end = m_offsetArray.readInside<uint32_t>(at + 4);
    } else {
      start = m_offsetArray.getUint32(at);
      end = m_offsetArray.getUint32(at + 4);
    }
    const size_t dataLength = m_data.getLength();
    out_start = std::min(start, dataLength);
    if (start <= end && end <= dataLength) {
      out_length = end - start;
    }
  }

  // Held in the vector: a column of a batch costs no allocation for its parts.
  const SlicedByteBuf m_offsetArray;
  const SlicedByteBuf m_data;
};

/// VARCHAR columns.
class ValueVectorVarChar : public ValueVectorVarWidth {
 public:
  using ValueVectorVarWidth::ValueVectorVarWidth;
};

/// VARBINARY columns.
class ValueVectorVarBinary : public ValueVectorVarWidth {
 public:
  using ValueVectorVarWidth::ValueVectorVarWidth;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORVARWIDTH_H
