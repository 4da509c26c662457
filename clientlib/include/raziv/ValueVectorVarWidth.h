// Variable-width columns: n + 1 little-endian 32-bit offsets, then the value bytes. Value i runs
// from offset i to offset i + 1, counted from the first byte after the offsets.
#ifndef RAZIV_VALUEVECTORVARWIDTH_H
#define RAZIV_VALUEVECTORVARWIDTH_H

#include "raziv/ValueVectorBase.h"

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
  ~ValueVectorVarWidth() override;

  /// Copies at most in_size bytes of the value; no terminator, and the rest of the buffer is
  /// left alone.
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  const uint8_t* getRaw(size_t in_index) const override;
  uint32_t getSize(size_t in_index) const override;
  /// The offsets fit, never decrease and stay within the data.
  bool validate(std::string& out_error) const override;

  VarWidthHolder get(size_t in_index) const;

  const SlicedByteBuf* getOffsetArray() const { return m_pOffsetArray; }
  const SlicedByteBuf* getData() const { return m_pData; }

 private:
  /// The value's start and length in the data. A pair of offsets that decreases or runs past
  /// the data reads as an empty value, so no caller is sent outside the body.
  void valueRange(size_t in_index, size_t& out_start, size_t& out_length) const;

  SlicedByteBuf* m_pOffsetArray;
  SlicedByteBuf* m_pData;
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
