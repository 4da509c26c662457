// Chooses and makes the value vector of a column from its data mode and minor type.
#ifndef RAZIV_VALUEVECTORFACTORY_H
#define RAZIV_VALUEVECTORFACTORY_H

#include <cstddef>

#include "raziv/ValueVectorBase.h"

namespace Raziv {

class FieldMetadata;

/// Room for any vector the factory makes: a column holds its vector in place, without an
/// allocation of its own.
struct ValueVectorStorage {
  alignas(std::max_align_t) unsigned char m_bytes[192];
};

class ValueVectorFactory {
 public:
  /// A new vector, owned by the caller, over in_buffer (lent) with the column's value count
  /// (and scale, for decimals). Columns the client does not decode, and repeated columns, get a
  /// ValueVectorUnimplemented.
  static ValueVectorBase* allocateValueVector(const FieldMetadata& in_field,
                                              const SlicedByteBuf* in_buffer);

  /// The same vector made in out_storage, which must hold no live vector; the caller ends it
  /// with its destructor, never delete. Allocates nothing.
  static ValueVectorBase* placeValueVector(const FieldMetadata& in_field,
                                           const SlicedByteBuf* in_buffer,
                                           ValueVectorStorage& out_storage) noexcept;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORFACTORY_H
