// The in-memory layout of the value of one SQL type: its fields, their kinds, offsets and
// sizes, the size of the whole value, and an optional validator of raw values.
#ifndef QUARN_DSI_TYPEDESCRIPTOR_H
#define QUARN_DSI_TYPEDESCRIPTOR_H

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class SqlTypeMetadata;
}
namespace DSI {

enum FieldType : std::int32_t
{
    FIELD_INT8 = 0,
    FIELD_UINT8 = 1,
    FIELD_INT16 = 2,
    FIELD_UINT16 = 3,
    FIELD_INT32 = 4,
    FIELD_UINT32 = 5,
    FIELD_INT64 = 6,
    FIELD_UINT64 = 7,
    FIELD_DOUBLE = 8,
    FIELD_FLOAT = 9,
    FIELD_FIXED_BYTES = 10,
    // Only the field with the highest offset may vary in size.
    FIELD_VAR_BYTES = 11
};

struct Field {
    FieldType m_type;
    std::uint32_t m_offset;
    std::uint32_t m_size;
};

// Checks a raw value (context, value, length in bytes).
typedef void (*TypeValidator)(const void* in_context, const void* in_value,
                              std::uint32_t in_length);

class TypeDescriptor {
public:
    // Throws std::runtime_error when a non-zero type size cannot hold the field.
    TypeDescriptor(const Field& in_field, std::size_t in_typeSize,
                   TypeValidator in_validator = nullptr, const void* in_context = nullptr);

    // Throws std::runtime_error for no fields, overlapping fields, a variable-size field
    // below another, or a non-zero type size too small for the fields.
    TypeDescriptor(const std::vector<Field>& in_fields, std::size_t in_typeSize,
                   TypeValidator in_validator = nullptr, const void* in_context = nullptr);

    // A copy of the layout of a standard SQL type; character and binary types get one
    // variable-size field of their length. Throws std::runtime_error for a custom or unknown
    // type.
    static TypeDescriptor GetDescriptorForStandardType(const Support::SqlTypeMetadata& in_metadata);

    // The layout of TDWExactNumericType, validated by TDWExactNumericType::Validate.
    static TypeDescriptor InitExactNumericDesc();

    // Built once, on first use.
    static const TypeDescriptor& GetExactNumericTypeDesc();

    std::vector<Field> m_fields;
    // 0 for a value of varying size.
    std::uint64_t m_typeSize;
    TypeValidator m_validator;
    const void* m_validatorContext;
};

}
}

#endif
