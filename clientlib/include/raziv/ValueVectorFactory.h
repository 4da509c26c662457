// Chooses and makes the value vector of a column from its data mode and minor type.
#ifndef RAZIV_VALUEVECTORFACTORY_H
#define RAZIV_VALUEVECTORFACTORY_H

#include "raziv/ValueVectorBase.h"

namespace Raziv {

class FieldMetadata;

class ValueVectorFactory {
 public:
  /// A new vector, owned by the caller, over in_buffer (lent) with the column's value count
  /// (and scale, for decimals). Columns the client does not decode, and repeated columns, get a
  /// ValueVectorUnimplemented.
  static ValueVectorBase* allocateValueVector(const FieldMetadata& in_field,
                                              const SlicedByteBuf* in_buffer);
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORFACTORY_H
