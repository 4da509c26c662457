// Small rules every SQL-to-C algorithm shares: reading a signed length, narrowing a capacity
// for the 32-bit text helpers, and writing a fixed-size C value.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCOUTPUT_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCOUTPUT_H

#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace Quarn {
namespace Support {

/// A negative length stands for its magnitude, except the six reserved indicator values at
/// the bottom of the range, which count as 0.
inline std::int64_t NormalizeLength(std::int64_t in_length)
{
    if (in_length >= 0)
        return in_length;
    if (in_length <= INT64_MIN + 5)
        return 0;
    return -in_length;
}

/// A byte count for the helpers that take an int: larger buffers are used only up to INT_MAX,
/// never handed over as a negative number.
inline int ClampToInt(std::int64_t in_length)
{
    return (in_length > INT_MAX) ? INT_MAX : ((in_length < 0) ? 0 : static_cast<int>(in_length));
}

/// Time and timestamp fractions count nanoseconds: precisions are 0 to 9 digits.
inline std::int16_t ClampTimePrecision(std::int16_t in_precision)
{
    return (in_precision < 0) ? 0 : ((in_precision > 9) ? 9 : in_precision);
}

/// The direction of an overflow of a value of this sign.
inline TypeConversionOverflowSpecifier OverflowBySign(bool in_isPositive)
{
    return in_isPositive ? OVERFLOW_TOO_LARGE : OVERFLOW_TOO_SMALL;
}

/// The direction of a cut toward zero of a value of this sign.
inline TypeConversionFractionalTruncationSpecifier CutBySign(bool in_isPositive)
{
    return in_isPositive ? FRACTIONAL_ROUNDED_DOWN : FRACTIONAL_ROUNDED_UP;
}

/// The machine type of the integer, float and double C types.
template <TDWType T>
struct CValueOf;
template <>
struct CValueOf<TDW_C_STINYINT> {
    using Type = std::int8_t;
};
template <>
struct CValueOf<TDW_C_TINYINT> {
    using Type = std::int8_t;
};
template <>
struct CValueOf<TDW_C_UTINYINT> {
    using Type = std::uint8_t;
};
template <>
struct CValueOf<TDW_C_SSHORT> {
    using Type = std::int16_t;
};
template <>
struct CValueOf<TDW_C_SHORT> {
    using Type = std::int16_t;
};
template <>
struct CValueOf<TDW_C_USHORT> {
    using Type = std::uint16_t;
};
template <>
struct CValueOf<TDW_C_SLONG> {
    using Type = std::int32_t;
};
template <>
struct CValueOf<TDW_C_LONG> {
    using Type = std::int32_t;
};
template <>
struct CValueOf<TDW_C_ULONG> {
    using Type = std::uint32_t;
};
template <>
struct CValueOf<TDW_C_SBIGINT> {
    using Type = std::int64_t;
};
template <>
struct CValueOf<TDW_C_UBIGINT> {
    using Type = std::uint64_t;
};
template <>
struct CValueOf<TDW_C_FLOAT> {
    using Type = float;
};
template <>
struct CValueOf<TDW_C_DOUBLE> {
    using Type = double;
};

/// Copies a fixed-size value into a target that may be null.
template <typename T>
inline void WriteValue(void* in_target, const T& in_value)
{
    if (nullptr != in_target)
        std::memcpy(in_target, &in_value, sizeof(T));
}

/// The SQL_INTERVAL_STRUCT layout, written without the ODBC headers' union.
namespace SqlIntervalStruct {
constexpr std::int64_t SIZE = 28;
constexpr std::size_t TYPE_OFFSET = 0;
constexpr std::size_t SIGN_OFFSET = 4;
constexpr std::size_t FIELDS_OFFSET = 8;

/// Clears the structure and sets its type and sign.
inline void Start(void* in_target, std::uint32_t in_code, bool in_isNegative)
{
    unsigned char* bytes = static_cast<unsigned char*>(in_target);
    std::memset(bytes, 0, SIZE);
    std::memcpy(bytes + TYPE_OFFSET, &in_code, sizeof(in_code));
    const std::int16_t sign = in_isNegative ? 1 : 0;
    std::memcpy(bytes + SIGN_OFFSET, &sign, sizeof(sign));
}

/// Sets field in_index (0 year or day, 1 month or hour, 2 minute, 3 second, 4 fraction).
inline void SetField(void* in_target, std::size_t in_index, std::uint32_t in_value)
{
    std::memcpy(static_cast<unsigned char*>(in_target) + FIELDS_OFFSET + 4 * in_index, &in_value,
                sizeof(in_value));
}

/// The field that holds a single-field interval of SQLINTERVAL code 1 to 6.
constexpr std::size_t FieldOfCode(int in_code)
{
    return (1 == in_code) ? 0 : (2 == in_code) ? 1 : static_cast<std::size_t>(in_code - 3);
}
}

}
}

#endif
