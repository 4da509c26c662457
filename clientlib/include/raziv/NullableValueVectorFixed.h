// Nullable TINYINT, SMALLINT, INT, BIGINT, FLOAT4 and FLOAT8 columns: value i at byte
// n + i × sizeof(T) of the column.
#ifndef RAZIV_NULLABLEVALUEVECTORFIXED_H
#define RAZIV_NULLABLEVALUEVECTORFIXED_H

#include "raziv/NullableValueVectorBase.h"
#include "raziv/ValueVectorFixed.h"

namespace Raziv {

template <typename T>
class NullableValueVectorFixed : public NullableValueVectorBase {
 public:
  using NullableValueVectorBase::NullableValueVectorBase;

  /// The stored number; meaningful for a present value only.
  T get(size_t in_index) const { return m_values.template readAt<T>(in_index * sizeof(T)); }

  /// The number text, or "NULL" for a null value.
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    if (!writeNullText(in_index, out_buffer, in_size)) {
      copyBounded(numberText(get(in_index)), out_buffer, in_size);
    }
  }

  /// sizeof(T); 0 for a null value.
  uint32_t getSize(size_t in_index) const override { return isNull(in_index) ? 0 : sizeof(T); }

  /// The slice holds exactly the flags and n values.
  bool validate(std::string& out_error) const override {
    return requireExactBytes(m_numRecords, 1 + sizeof(T), 0, out_error);
  }
};

}  // namespace Raziv

#endif  // RAZIV_NULLABLEVALUEVECTORFIXED_H
