#include "raziv/ValueVectorFactory.h"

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

// A number column: the plain vector, or its nullable sibling.
template <typename T>
ValueVectorBase* makeFixed(bool in_optional, const SlicedByteBuf* in_buffer, size_t in_count) {
  if (in_optional) {
    return new NullableValueVectorFixed<T>(in_buffer, in_count);
  }
  return new ValueVectorFixed<T>(in_buffer, in_count);
}

// Any other decoded column: Vector itself, or Vector wrapped behind the null flags.
template <typename Vector, typename ValueType, typename... Extra>
ValueVectorBase* makeTyped(bool in_optional, const SlicedByteBuf* in_buffer, size_t in_count,
                           Extra... in_extra) {
  if (in_optional) {
    return new NullableValueVectorTyped<ValueType, Vector>(in_buffer, in_count, in_extra...);
  }
  return new Vector(in_buffer, in_count, in_extra...);
}

}  // namespace

ValueVectorBase* ValueVectorFactory::allocateValueVector(const FieldMetadata& in_field,
                                                         const SlicedByteBuf* in_buffer) {
  const size_t count = in_field.getValueCount();
  const int32_t scale = in_field.getScale();
  const common::DataMode mode = in_field.getDataMode();
  if (mode != common::DM_REQUIRED && mode != common::DM_OPTIONAL) {
    return new ValueVectorUnimplemented(in_buffer, count);
  }
  const bool optional = mode == common::DM_OPTIONAL;
  const SlicedByteBuf* b = in_buffer;

  switch (static_cast<int>(in_field.getMinorType())) {
    case common::TINYINT:
      return makeFixed<signed char>(optional, b, count);
    case common::SMALLINT:
      return makeFixed<short>(optional, b, count);
    case common::INT:
      return makeFixed<int>(optional, b, count);
    case common::BIGINT:
      return makeFixed<long long>(optional, b, count);
    // Plain numbers, only unsigned.
    case common::UINT1:
      return makeFixed<unsigned char>(optional, b, count);
    case common::UINT2:
      return makeFixed<unsigned short>(optional, b, count);
    case common::UINT4:
      return makeFixed<unsigned int>(optional, b, count);
    case common::UINT8:
      return makeFixed<unsigned long long>(optional, b, count);
    case common::FLOAT4:
      return makeFixed<float>(optional, b, count);
    case common::FLOAT8:
      return makeFixed<double>(optional, b, count);
    case common::DECIMAL9:
      return makeTyped<ValueVectorDecimalTrivial<int>, int>(optional, b, count, scale);
    case common::DECIMAL18:
      return makeTyped<ValueVectorDecimalTrivial<long long>, long long>(optional, b, count, scale);
    case common::DECIMAL28SPARSE:
      return makeTyped<ValueVectorDecimal<5, 20, true, 28>, DecimalValue>(optional, b, count,
                                                                          scale);
    case common::DECIMAL38SPARSE:
      return makeTyped<ValueVectorDecimal<6, 24, true, 38>, DecimalValue>(optional, b, count,
                                                                          scale);
    case common::DECIMAL28DENSE:
      return makeTyped<ValueVectorDecimal<3, 12, false, 28>, DecimalValue>(optional, b, count,
                                                                           scale);
    case common::DECIMAL38DENSE:
      return makeTyped<ValueVectorDecimal<4, 16, false, 38>, DecimalValue>(optional, b, count,
                                                                           scale);
    case common::VARDECIMAL:
      // The scale reaches the 64-bit parameter sign-extended.
      return makeTyped<ValueVectorVarDecimal, DecimalValue>(
          optional, b, count, static_cast<uint64_t>(static_cast<int64_t>(scale)));
    case common::DATE:
      return makeTyped<ValueVectorTyped<DateHolder, long long>, DateHolder>(optional, b, count);
    case common::TIME:
      return makeTyped<ValueVectorTyped<TimeHolder, unsigned int>, TimeHolder>(optional, b, count);
    case common::TIMESTAMP:
      return makeTyped<ValueVectorTyped<DateTimeHolder, long long>, DateTimeHolder>(optional, b,
                                                                                    count);
    case common::TIMESTAMPTZ:
      return makeTyped<ValueVectorTypedComposite<DateTimeTZHolder>, DateTimeTZHolder>(optional, b,
                                                                                      count);
    case common::INTERVAL:
      return makeTyped<ValueVectorTypedComposite<IntervalHolder>, IntervalHolder>(optional, b,
                                                                                  count);
    case common::INTERVALYEAR:
      return makeTyped<ValueVectorTypedComposite<IntervalYearHolder>, IntervalYearHolder>(optional,
                                                                                          b, count);
    case common::INTERVALDAY:
      return makeTyped<ValueVectorTypedComposite<IntervalDayHolder>, IntervalDayHolder>(optional, b,
                                                                                        count);
    case common::BIT:
      return makeTyped<ValueVectorBit, unsigned char>(optional, b, count);
    case common::VARCHAR:
      return makeTyped<ValueVectorVarChar, VarWidthHolder>(optional, b, count);
    case common::VARBINARY:
      return makeTyped<ValueVectorVarBinary, VarWidthHolder>(optional, b, count);
    default:
      return new ValueVectorUnimplemented(in_buffer, count);
  }
}

}  // namespace Raziv
