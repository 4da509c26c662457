// Columns without readable values: all-null columns and types the client does not decode.
#ifndef RAZIV_VALUEVECTORNULL_H
#define RAZIV_VALUEVECTORNULL_H

#include "raziv/ValueVectorBase.h"

namespace Raziv {

/// A column that has no data: every value, at any index, is null.
class ValueVectorNull : public ValueVectorBase {
 public:
  using ValueVectorBase::ValueVectorBase;

  bool isNull(size_t in_index) const override;
  bool canHoldNulls() const override { return true; }
  void markNulls(size_t in_first, size_t in_count, int64_t in_nullMark, int64_t in_presentMark,
                 int64_t* out_marks) const override;
  /// Writes one zero byte (nothing when in_size is 0).
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  uint32_t getSize(size_t in_index) const override;
};

/// A column of a type or data mode the client does not decode: never null, empty text.
class ValueVectorUnimplemented : public ValueVectorBase {
 public:
  using ValueVectorBase::ValueVectorBase;

  /// Writes one zero byte (nothing when in_size is 0).
  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override;
  uint32_t getSize(size_t in_index) const override;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORNULL_H
