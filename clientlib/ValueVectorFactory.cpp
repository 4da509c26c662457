/*
 * Chooses the vector class for a column from its data mode and minor type, and builds it over the
 * given buffer with the column's value count and, for decimals, its scale. The choice is written
 * once, in makeVector; the maker passed to it decides whether the vector goes on the heap or into
 * storage the caller owns. Columns with no matching class still get a vector,
 * ValueVectorUnimplemented, so callers need no separate path for them.
 */
#include "raziv/ValueVectorFactory.h"

#include <new>

#include "raziv/FieldMetadata.h"
#include "raziv/NullableValueVectorFixed.h"
#include "raziv/NullableValueVectorTyped.h"
#include "raziv/ValueVectorDecimal.h"
#include "raziv/ValueVectorFixed.h"
#include "raziv/ValueVectorNull.h"
#include "raziv/ValueVectorTyped.h"
#include "raziv/ValueVectorVarWidth.h"

namespace Raziv {

namespace {

// Makes each vector with new, the caller's to delete.
struct OnHeap {
  // Vector cannot be deduced from the arguments, so callers name it. They also write the template
  // keyword, because the maker's own type is a template parameter there.
  template <typename Vector, typename... Args>
  ValueVectorBase* make(Args... in_args) const {
    return new Vector(in_args...);
  }
};

// Makes each vector in the storage given; no vector's constructor allocates or throws.
struct InPlace {
  // A reference, so make can be const and still write to the caller's storage. The storage has to
  // outlive the vector built in it.
  ValueVectorStorage& m_storage;

  template <typename Vector, typename... Args>
  ValueVectorBase* make(Args... in_args) const noexcept {
    // Checked at compile time for each vector class makeVector can build, so a class that outgrows
    // the storage stops the build instead of writing past the end.
    static_assert(sizeof(Vector) <= sizeof(ValueVectorStorage::m_bytes),
                  "ValueVectorStorage holds every vector");
    static_assert(alignof(Vector) <= alignof(ValueVectorStorage), "and aligns it");
    // The global placement form is named outright, so an operator new declared by a vector class
    // is not picked up. It allocates nothing: such a vector must not be deleted, and whatever the
    // storage held before is overwritten without its destructor being run.
    return ::new (static_cast<void*>(m_storage.m_bytes)) Vector(in_args...);
  }
};

// A number column: the plain vector, or its nullable sibling.
template <typename T, typename Maker>
ValueVectorBase* makeFixed(const Maker& in_maker, bool in_optional, const SlicedByteBuf* in_buffer,
                           size_t in_count) {
  if (in_optional) {
    return in_maker.template make<NullableValueVectorFixed<T>>(in_buffer, in_count);
  }
  return in_maker.template make<ValueVectorFixed<T>>(in_buffer, in_count);
}

// Any other decoded column: Vector itself, or Vector wrapped behind the null flags.
template <typename Vector, typename ValueType, typename Maker, typename... Extra>
ValueVectorBase* makeTyped(const Maker& in_maker, bool in_optional, const SlicedByteBuf* in_buffer,
                           size_t in_count, Extra... in_extra) {
  // The wrapper takes the same arguments as the plain vector, so a decimal's scale reaches it as
  // well. For types without extra arguments the pack is empty.
  if (in_optional) {
    // The wrapper lists the value type first and the vector second, the reverse of this function's
    // own parameters.
    return in_maker.template make<NullableValueVectorTyped<ValueType, Vector>>(in_buffer, in_count,
                                                                               in_extra...);
  }
  return in_maker.template make<Vector>(in_buffer, in_count, in_extra...);
}

// Both makers instantiate this whole switch, so a class added here must also fit
// ValueVectorStorage, even if it is meant for the heap.
template <typename Maker>
ValueVectorBase* makeVector(const Maker& m, const FieldMetadata& in_field,
                            const SlicedByteBuf* in_buffer) {
  const size_t count = in_field.getValueCount();
  const int32_t scale = in_field.getScale();
  const common::DataMode mode = in_field.getDataMode();
  // The mode is tested before the type: a column that is neither required nor optional becomes
  // ValueVectorUnimplemented even if its type is listed below.
  if (mode != common::DM_REQUIRED && mode != common::DM_OPTIONAL) {
    return m.template make<ValueVectorUnimplemented>(in_buffer, count);
  }
  const bool optional = mode == common::DM_OPTIONAL;
  const SlicedByteBuf* b = in_buffer;

  // The switch works on a plain int and has a default, so a minor type without a case compiles and
  // ends as ValueVectorUnimplemented.
  switch (static_cast<int>(in_field.getMinorType())) {
    case common::TINYINT:
      return makeFixed<signed char>(m, optional, b, count);
    case common::SMALLINT:
      return makeFixed<short>(m, optional, b, count);
    case common::INT:
      return makeFixed<int>(m, optional, b, count);
    case common::BIGINT:
      return makeFixed<long long>(m, optional, b, count);
    // Plain numbers, only unsigned.
    case common::UINT1:
      return makeFixed<unsigned char>(m, optional, b, count);
    case common::UINT2:
      return makeFixed<unsigned short>(m, optional, b, count);
    case common::UINT4:
      return makeFixed<unsigned int>(m, optional, b, count);
    case common::UINT8:
      return makeFixed<unsigned long long>(m, optional, b, count);
    case common::FLOAT4:
      return makeFixed<float>(m, optional, b, count);
    case common::FLOAT8:
      return makeFixed<double>(m, optional, b, count);
    // The two short decimals are held as ordinary integers, int and long long, and only need the
    // scale beside them. The wider ones decode to DecimalValue.
    case common::DECIMAL9:
      return makeTyped<ValueVectorDecimalTrivial<int>, int>(m, optional, b, count, scale);
    case common::DECIMAL18:
      return makeTyped<ValueVectorDecimalTrivial<long long>, long long>(m, optional, b, count,
                                                                        scale);
    // In the four wide decimals the second argument is four times the first (5 and 20, 6 and 24, 3
    // and 12, 4 and 16), and the last is the digit count in the type's name. Keep them in step
    // when changing one.
    case common::DECIMAL28SPARSE:
      return makeTyped<ValueVectorDecimal<5, 20, true, 28>, DecimalValue>(m, optional, b, count,
                                                                          scale);
    case common::DECIMAL38SPARSE:
      return makeTyped<ValueVectorDecimal<6, 24, true, 38>, DecimalValue>(m, optional, b, count,
                                                                          scale);
    case common::DECIMAL28DENSE:
      return makeTyped<ValueVectorDecimal<3, 12, false, 28>, DecimalValue>(m, optional, b, count,
                                                                           scale);
    case common::DECIMAL38DENSE:
      return makeTyped<ValueVectorDecimal<4, 16, false, 38>, DecimalValue>(m, optional, b, count,
                                                                           scale);
    case common::VARDECIMAL:
      // The scale reaches the 64-bit parameter sign-extended.
      return makeTyped<ValueVectorVarDecimal, DecimalValue>(
          m, optional, b, count, static_cast<uint64_t>(static_cast<int64_t>(scale)));
    // DATE, TIME and TIMESTAMP are read as one number, which their holders split into fields: 32
    // bits for TIME, 64 for the other two. The composite types further down hand their holders a
    // pointer to the raw bytes.
    case common::DATE:
      return makeTyped<ValueVectorTyped<DateHolder, long long>, DateHolder>(m, optional, b, count);
    case common::TIME:
      return makeTyped<ValueVectorTyped<TimeHolder, unsigned int>, TimeHolder>(m, optional, b,
                                                                               count);
    case common::TIMESTAMP:
      return makeTyped<ValueVectorTyped<DateTimeHolder, long long>, DateTimeHolder>(m, optional, b,
                                                                                    count);
    case common::TIMESTAMPTZ:
      return makeTyped<ValueVectorTypedComposite<DateTimeTZHolder>, DateTimeTZHolder>(m, optional,
                                                                                      b, count);
    case common::INTERVAL:
      return makeTyped<ValueVectorTypedComposite<IntervalHolder>, IntervalHolder>(m, optional, b,
                                                                                  count);
    case common::INTERVALYEAR:
      return makeTyped<ValueVectorTypedComposite<IntervalYearHolder>, IntervalYearHolder>(
          m, optional, b, count);
    case common::INTERVALDAY:
      return makeTyped<ValueVectorTypedComposite<IntervalDayHolder>, IntervalDayHolder>(m, optional,
                                                                                        b, count);
    case common::BIT:
      return makeTyped<ValueVectorBit, unsigned char>(m, optional, b, count);
    case common::VARCHAR:
      return makeTyped<ValueVectorVarChar, VarWidthHolder>(m, optional, b, count);
    case common::VARBINARY:
      return makeTyped<ValueVectorVarBinary, VarWidthHolder>(m, optional, b, count);
    default:
      return m.template make<ValueVectorUnimplemented>(in_buffer, count);
  }
}

}  // namespace

// The caller owns the result and deletes it. Unlike placeValueVector this is not noexcept, since
// the allocation can fail with an exception.
ValueVectorBase* ValueVectorFactory::allocateValueVector(const FieldMetadata& in_field,
                                                         const SlicedByteBuf* in_buffer) {
  return makeVector(OnHeap(), in_field, in_buffer);
}

// The returned pointer points into out_storage and is valid only while that storage lives and is
// not used for another vector.
ValueVectorBase* ValueVectorFactory::placeValueVector(const FieldMetadata& in_field,
                                                      const SlicedByteBuf* in_buffer,
                                                      ValueVectorStorage& out_storage) noexcept {
  return makeVector(InPlace{out_storage}, in_field, in_buffer);
}

}  // namespace Raziv
