// Date, time, timestamp and interval columns: one fixed-width value per index, handed out as a
// holder that decodes it.
#ifndef RAZIV_VALUEVECTORTYPED_H
#define RAZIV_VALUEVECTORTYPED_H

#include "raziv/ValueVectorFixed.h"
#include "raziv/ValueVectorTypedHolders.h"

namespace Raziv {

/// DATE <DateHolder, long long>, TIMESTAMP <DateTimeHolder, long long> and
/// TIME <TimeHolder, unsigned int>: value i is the Stored integer at i × sizeof(Stored).
template <typename Holder, typename Stored>
class ValueVectorTyped : public ValueVectorFixedWidth {
 public:
  using ValueVectorFixedWidth::ValueVectorFixedWidth;

  /// A value past the slice reads as 0 (the epoch).
  Holder get(size_t in_index) const {
    return Holder(m_pBuffer->template readAt<Stored>(in_index * sizeof(Stored)));
  }

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    copyBounded(get(in_index).toString(), out_buffer, in_size);
  }

  uint32_t getSize(size_t /*in_index*/) const override { return sizeof(Stored); }
};

/// TIMESTAMPTZ, INTERVAL, INTERVALDAY and INTERVALYEAR: value i is the Holder::size() bytes
/// from i × Holder::size().
template <typename Holder>
class ValueVectorTypedComposite : public ValueVectorFixedWidth {
 public:
  using ValueVectorFixedWidth::ValueVectorFixedWidth;

  /// A value that does not lie wholly inside the slice reads as all zero bytes.
  Holder get(size_t in_index) const {
    static const uint8_t ZEROS[16] = {};
    static_assert(sizeof(ZEROS) >= 16, "room for the largest holder");
    const size_t size = Holder::size();
    if (in_index > m_pBuffer->getLength() / size || !m_pBuffer->contains(in_index * size, size)) {
      return Holder(ZEROS);
    }
    return Holder(m_pBuffer->getAt(in_index * size));
  }

  void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const override {
    copyBounded(get(in_index).toString(), out_buffer, in_size);
  }

  uint32_t getSize(size_t /*in_index*/) const override { return Holder::size(); }
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORTYPED_H
