// The part every nullable column shares: n null-flag bytes (0 = null), then the values laid out
// as a non-nullable column of the same type with n values.
#ifndef RAZIV_NULLABLEVALUEVECTORBASE_H
#define RAZIV_NULLABLEVALUEVECTORBASE_H

#include "raziv/ValueVectorBase.h"

namespace Raziv {

class NullableValueVectorBase : public ValueVectorBase {
 public:
  /// Splits the slice into the flags (bytes 0 to n - 1) and the values (the rest). A slice
  /// shorter than n keeps what there is as flags and leaves the values empty.
  NullableValueVectorBase(const SlicedByteBuf* in_buffer, size_t in_numRecords);

  /// True when the value's flag byte is 0; an index past the flags reads as null.
  bool isNull(size_t in_index) const override;
  bool canHoldNulls() const override { return true; }
  void markNulls(size_t in_first, size_t in_count, int64_t in_nullMark, int64_t in_presentMark,
                 int64_t* out_marks) const override;
  /// The slice holds the n flag bytes.
  bool validate(std::string& out_error) const override;

  const SlicedByteBuf* getNullFlags() const { return &m_nullFlags; }
  const SlicedByteBuf* getValues() const { return &m_values; }

 protected:
  /// Writes "NULL" for a null value with the bounded copy; false when the value is present.
  bool writeNullText(size_t in_index, char* out_buffer, size_t in_size) const;

  // Held in the vector: a column of a batch costs no allocation for its parts.
  const SlicedByteBuf m_nullFlags;
  const SlicedByteBuf m_values;
};

}  // namespace Raziv

#endif  // RAZIV_NULLABLEVALUEVECTORBASE_H
