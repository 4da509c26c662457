// Nullable columns of every other decoded type: the null flags, then a wrapped non-nullable
// vector of class VectorType over the values. ValueType only tells the instances apart.
#ifndef RAZIV_NULLABLEVALUEVECTORTYPED_H
#define RAZIV_NULLABLEVALUEVECTORTYPED_H

#include "raziv/NullableValueVectorBase.h"

namespace Raziv {

template <typename ValueType, typename VectorType>
class NullableValueVectorTyped : public NullableValueVectorBase {
 public:
  /// in_extra is what VectorType takes after its slice and count (the decimals' scale).
  template <typename... Extra>
  NullableValueVectorTyped(const SlicedByteBuf* in_buffer, size_t in_numRecords, Extra... in_extra)
      : NullableValueVectorBase(in_buffer, in_numRecords),
        m_valueVector(&m_values, in_numRecords, in_extra...) {}

  /// "NULL" for a null value, else what the wrapped vector writes.
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    if (!writeNullText(in_index, out_buffer, in_size)) {
      m_valueVector.getValueAt(in_index, out_buffer, in_size);
    }
  }

  /// The wrapped vector's size of the value; 0 for a null value.
  uint32_t getSize(size_t in_index) const override {
    return isNull(in_index) ? 0 : m_valueVector.getSize(in_index);
  }

  /// The flags fit and the wrapped vector's values are well formed.
  bool validate(std::string& out_error) const override {
    return NullableValueVectorBase::validate(out_error) && m_valueVector.validate(out_error);
  }

  /// The wrapped vector, for readers that decode the values themselves.
  const VectorType* getVector() const { return &m_valueVector; }

 private:
  // Held in place, over m_values: no allocation of its own.
  VectorType m_valueVector;
};

}  // namespace Raziv

#endif  // RAZIV_NULLABLEVALUEVECTORTYPED_H
