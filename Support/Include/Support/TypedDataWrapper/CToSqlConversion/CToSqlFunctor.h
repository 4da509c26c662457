// The conversion of one application C value into one SQL value. Every supported pair
// (source C type, target SQL type) has a functor CToSqlFunctor<C, S>; the pair catalogue below
// names the algorithm that converts it, and the algorithm, one template for all its pairs,
// holds the fields its builder copies out of the two type descriptions.
//
// Each functor offers two calls, the same for every pair:
//   SizeFor(sourceLength): the number of bytes the converter sizes the SQL value to before the
//     conversion (a per-value length that some pairs keep is worked out here);
//   functor(source, sourceLength, target, io_targetLength, listener)
// source: the application's value; sourceLength: its bytes (read by the character and binary
// sources only); target: the SQL value's buffer, or null to ask for the length only;
// io_targetLength: the bytes the SQL value was given in, the bytes the value takes out (a
// text that does not fit reports the bytes it needs, or minus the bytes kept after a cut);
// listener: where the outcomes are posted. Bad data is posted, never thrown.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLFUNCTOR_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLFUNCTOR_H

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCTypeMetadata;
class SqlTypeMetadata;

/// What a builder hands a functor to copy its fields from.
struct CToSqlBuildContext {
    const SqlCTypeMetadata& source;
    const SqlTypeMetadata& target;
};

/// The algorithms; each converts a family of pairs alike.
enum class CToSqlAlgorithm
{
    NONE,
    // C and SQL representations are the same: a plain copy.
    COPY,
    // Application text into SQL values other than text.
    CHAR_TO_INTEGER,
    CHAR_TO_APPROX,
    CHAR_TO_EXACT,
    CHAR_TO_BIT,
    CHAR_TO_GUID,
    CHAR_TO_BINARY,
    CHAR_TO_DATE,
    CHAR_TO_TIME,
    CHAR_TO_TIMESTAMP,
    CHAR_TO_INTERVAL,
    // Binary values.
    BINARY_TO_BYTES,
    BINARY_TO_IMAGE,
    // Bit values.
    BIT_TO_CHAR,
    BIT_TO_NUMBER,
    BIT_TO_INTERVAL,
    // GUID values.
    GUID_TO_GUID,
    GUID_TO_CHAR,
    GUID_TO_WCHAR,
    // Floats and doubles.
    APPROX_TO_TEXT,
    APPROX_TO_BIT,
    APPROX_TO_INTEGER,
    APPROX_TO_REAL,
    APPROX_TO_EXACT,
    APPROX_TO_INTERVAL,
    // Dates, times and timestamps.
    DATETIME_TO_TEXT,
    DATETIME_TO_DATETIME,
    // Integers and NUMERIC structures.
    EXACT_TO_TEXT,
    EXACT_TO_INTERVAL,
    INTEGER_TO_NUMBER,
    INTEGER_TO_EXACT,
    INTEGER_TO_BIT,
    NUMERIC_TO_NUMBER,
    NUMERIC_TO_EXACT,
    NUMERIC_TO_BIT,
    // Intervals.
    INTERVAL_TO_TEXT,
    INTERVAL_TO_INTERVAL,
    INTERVAL_TO_INTEGER,
    INTERVAL_TO_EXACT
};

constexpr bool IsSingleFieldIntervalSqlType(TDWType in_type)
{
    return (TDW_SQL_INTERVAL_DAY == in_type) || (TDW_SQL_INTERVAL_HOUR == in_type) ||
           (TDW_SQL_INTERVAL_MINUTE == in_type) || (TDW_SQL_INTERVAL_MONTH == in_type) ||
           (TDW_SQL_INTERVAL_SECOND == in_type) || (TDW_SQL_INTERVAL_YEAR == in_type);
}
/// The SQL types whose values have one size.
constexpr bool IsFixedLengthSqlType(TDWType in_type)
{
    return (TDW_SQL_BIT == in_type) || ((TDW_SQL_NUMERIC <= in_type) && (in_type <= TDW_SQL_GUID));
}

/// The bytes of the value holder of a fixed-length SQL type: what the SQL value is sized to.
/// The binary image a fetch hands out leaves the time holder's padding out; the holder has it.
constexpr std::int64_t SqlRepresentationSize(TDWType in_type)
{
    return (TDW_SQL_TYPE_TIME == in_type) ? 12 : SqlValueImageSize(in_type);
}

/// The pairs whose C value is the SQL value's representation.
constexpr bool IsSameRepresentation(TDWType in_source, TDWType in_target)
{
    switch (in_source)
    {
    case TDW_C_BIT:
        return TDW_SQL_BIT == in_target;
    case TDW_C_STINYINT:
        return TDW_SQL_STINYINT == in_target;
    // The old unsigned-by-default tiny integer is taken as a byte, unchecked.
    case TDW_C_UTINYINT:
    case TDW_C_TINYINT:
        return TDW_SQL_UTINYINT == in_target;
    case TDW_C_SSHORT:
    case TDW_C_SHORT:
        return TDW_SQL_SSMALLINT == in_target;
    case TDW_C_USHORT:
        return TDW_SQL_USMALLINT == in_target;
    case TDW_C_SLONG:
    case TDW_C_LONG:
        return TDW_SQL_SINTEGER == in_target;
    case TDW_C_ULONG:
        return TDW_SQL_UINTEGER == in_target;
    case TDW_C_SBIGINT:
        return TDW_SQL_SBIGINT == in_target;
    case TDW_C_UBIGINT:
        return TDW_SQL_UBIGINT == in_target;
    case TDW_C_FLOAT:
        return TDW_SQL_REAL == in_target;
    case TDW_C_DOUBLE:
        return (TDW_SQL_FLOAT == in_target) || (TDW_SQL_DOUBLE == in_target);
    case TDW_C_TYPE_DATE:
        return TDW_SQL_TYPE_DATE == in_target;
    default:
        return false;
    }
}

/// The non-text targets of an application interval: intervals of its own family, and numbers
/// for a single field.
constexpr CToSqlAlgorithm CIntervalAlgorithmOf(TDWType in_source, TDWType in_target)
{
    const IntervalFields::IntervalDescriptor from =
        IntervalFields::DescriptorOf(IntervalFields::KindOfCType(in_source));
    const IntervalType to = IntervalFields::KindOfSqlType(in_target);
    if (INTERVAL_INVALID != to)
        return (IntervalFields::DescriptorOf(to).isYearMonth == from.isYearMonth)
                   ? CToSqlAlgorithm::INTERVAL_TO_INTERVAL
                   : CToSqlAlgorithm::NONE;
    if (from.first != from.last)
        return CToSqlAlgorithm::NONE;
    if (IsIntegerSqlType(in_target))
        return CToSqlAlgorithm::INTERVAL_TO_INTEGER;
    return IsExactSqlType(in_target) ? CToSqlAlgorithm::INTERVAL_TO_EXACT : CToSqlAlgorithm::NONE;
}

/// The pair catalogue: the algorithm of each supported pair, NONE for the rest. The
/// text-to-text pairs are chosen by encodings instead (their own builder).
constexpr CToSqlAlgorithm CToSqlAlgorithmOf(TDWType in_source, TDWType in_target)
{
    if (IsSameRepresentation(in_source, in_target))
        return CToSqlAlgorithm::COPY;
    const bool narrowText = IsNarrowCharSqlType(in_target);
    const bool wideText = IsWideCharSqlType(in_target);
    switch (in_source)
    {
    case TDW_C_CHAR:
    case TDW_C_WCHAR:
        if (IsIntegerSqlType(in_target))
            return CToSqlAlgorithm::CHAR_TO_INTEGER;
        if (IsApproxSqlType(in_target))
            return CToSqlAlgorithm::CHAR_TO_APPROX;
        if (IsExactSqlType(in_target))
            return CToSqlAlgorithm::CHAR_TO_EXACT;
        if (IsBinarySqlType(in_target))
            return CToSqlAlgorithm::CHAR_TO_BINARY;
        if (IsIntervalSqlType(in_target))
            return CToSqlAlgorithm::CHAR_TO_INTERVAL;
        switch (in_target)
        {
        case TDW_SQL_BIT:
            return CToSqlAlgorithm::CHAR_TO_BIT;
        case TDW_SQL_GUID:
            return CToSqlAlgorithm::CHAR_TO_GUID;
        case TDW_SQL_TYPE_DATE:
            return CToSqlAlgorithm::CHAR_TO_DATE;
        case TDW_SQL_TYPE_TIME:
            return CToSqlAlgorithm::CHAR_TO_TIME;
        case TDW_SQL_TYPE_TIMESTAMP:
            return CToSqlAlgorithm::CHAR_TO_TIMESTAMP;
        default:
            return CToSqlAlgorithm::NONE;
        }
    case TDW_C_BINARY:
        if (narrowText || wideText || IsBinarySqlType(in_target))
            return CToSqlAlgorithm::BINARY_TO_BYTES;
        return IsFixedLengthSqlType(in_target) ? CToSqlAlgorithm::BINARY_TO_IMAGE
                                               : CToSqlAlgorithm::NONE;
    case TDW_C_BIT:
        if (narrowText || wideText)
            return CToSqlAlgorithm::BIT_TO_CHAR;
        if (IsExactSqlType(in_target) || IsIntegerSqlType(in_target) || IsApproxSqlType(in_target))
            return CToSqlAlgorithm::BIT_TO_NUMBER;
        return IsSingleFieldIntervalSqlType(in_target) ? CToSqlAlgorithm::BIT_TO_INTERVAL
                                                       : CToSqlAlgorithm::NONE;
    case TDW_C_FLOAT:
    case TDW_C_DOUBLE:
        if (narrowText || wideText)
            return CToSqlAlgorithm::APPROX_TO_TEXT;
        if (TDW_SQL_BIT == in_target)
            return CToSqlAlgorithm::APPROX_TO_BIT;
        if (IsIntegerSqlType(in_target))
            return CToSqlAlgorithm::APPROX_TO_INTEGER;
        if (IsExactSqlType(in_target))
            return CToSqlAlgorithm::APPROX_TO_EXACT;
        if (IsSingleFieldIntervalSqlType(in_target))
            return CToSqlAlgorithm::APPROX_TO_INTERVAL;
        if ((TDW_C_DOUBLE == in_source) && (TDW_SQL_REAL == in_target))
            return CToSqlAlgorithm::APPROX_TO_REAL;
        // A single widened into FLOAT or DOUBLE is exact, as an integer's copy is.
        return ((TDW_C_FLOAT == in_source) && IsApproxSqlType(in_target))
                   ? CToSqlAlgorithm::INTEGER_TO_NUMBER
                   : CToSqlAlgorithm::NONE;
    case TDW_C_NUMERIC:
        if (narrowText || wideText)
            return CToSqlAlgorithm::EXACT_TO_TEXT;
        if (IsSingleFieldIntervalSqlType(in_target))
            return CToSqlAlgorithm::EXACT_TO_INTERVAL;
        if (TDW_SQL_BIT == in_target)
            return CToSqlAlgorithm::NUMERIC_TO_BIT;
        if (IsExactSqlType(in_target))
            return CToSqlAlgorithm::NUMERIC_TO_EXACT;
        return (IsIntegerSqlType(in_target) || IsApproxSqlType(in_target))
                   ? CToSqlAlgorithm::NUMERIC_TO_NUMBER
                   : CToSqlAlgorithm::NONE;
    case TDW_C_STINYINT:
    case TDW_C_UTINYINT:
    case TDW_C_TINYINT:
    case TDW_C_SBIGINT:
    case TDW_C_UBIGINT:
    case TDW_C_SSHORT:
    case TDW_C_USHORT:
    case TDW_C_SHORT:
    case TDW_C_SLONG:
    case TDW_C_ULONG:
    case TDW_C_LONG:
        if (narrowText || wideText)
            return CToSqlAlgorithm::EXACT_TO_TEXT;
        if (IsSingleFieldIntervalSqlType(in_target))
            return CToSqlAlgorithm::EXACT_TO_INTERVAL;
        if (TDW_SQL_BIT == in_target)
            return CToSqlAlgorithm::INTEGER_TO_BIT;
        if (IsExactSqlType(in_target))
            return CToSqlAlgorithm::INTEGER_TO_EXACT;
        return (IsIntegerSqlType(in_target) || IsApproxSqlType(in_target))
                   ? CToSqlAlgorithm::INTEGER_TO_NUMBER
                   : CToSqlAlgorithm::NONE;
    case TDW_C_TYPE_DATE:
    case TDW_C_TYPE_TIME:
    case TDW_C_TYPE_TIMESTAMP:
        if (narrowText || wideText)
            return CToSqlAlgorithm::DATETIME_TO_TEXT;
        switch (in_target)
        {
        // A date has no time of day, a time no date, to give a date.
        case TDW_SQL_TYPE_DATE:
            return (TDW_C_TYPE_TIMESTAMP == in_source) ? CToSqlAlgorithm::DATETIME_TO_DATETIME
                                                       : CToSqlAlgorithm::NONE;
        case TDW_SQL_TYPE_TIME:
            return (TDW_C_TYPE_DATE != in_source) ? CToSqlAlgorithm::DATETIME_TO_DATETIME
                                                  : CToSqlAlgorithm::NONE;
        case TDW_SQL_TYPE_TIMESTAMP:
            return CToSqlAlgorithm::DATETIME_TO_DATETIME;
        default:
            return CToSqlAlgorithm::NONE;
        }
    case TDW_C_GUID:
        if (narrowText)
            return CToSqlAlgorithm::GUID_TO_CHAR;
        if (wideText)
            return CToSqlAlgorithm::GUID_TO_WCHAR;
        return (TDW_SQL_GUID == in_target) ? CToSqlAlgorithm::GUID_TO_GUID : CToSqlAlgorithm::NONE;
    default:
        if (!IsIntervalCType(in_source))
            return CToSqlAlgorithm::NONE;
        if (narrowText || wideText)
            return CToSqlAlgorithm::INTERVAL_TO_TEXT;
        return CIntervalAlgorithmOf(in_source, in_target);
    }
}

/// One algorithm for all its pairs; specialised in the algorithm headers.
template <CToSqlAlgorithm A, TDWType C, TDWType S>
class CToSqlAlgorithmImpl;

/// The functor of one pair: the catalogue's algorithm with the pair fixed. Held by value
/// inside its converter and called directly.
template <TDWType C, TDWType S>
class CToSqlFunctor : public CToSqlAlgorithmImpl<CToSqlAlgorithmOf(C, S), C, S> {
public:
    explicit CToSqlFunctor(const CToSqlBuildContext& in_context)
        : CToSqlAlgorithmImpl<CToSqlAlgorithmOf(C, S), C, S>(in_context)
    {
    }
};

/// The base of the functors of fixed-length targets: the SQL value takes its holder's size.
template <TDWType S>
class CToSqlFixedTarget {
public:
    static constexpr std::int64_t SIZE = SqlRepresentationSize(S);
    static_assert(SIZE > 0, "a fixed-length target");

    explicit CToSqlFixedTarget(const CToSqlBuildContext&) {}
    std::int64_t SizeFor(std::int64_t) const { return SIZE; }
};

/// The machine type of the integer and approximate SQL types' holders.
template <TDWType S>
struct CToSqlValueOf;
template <>
struct CToSqlValueOf<TDW_SQL_STINYINT> {
    using Type = std::int8_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_UTINYINT> {
    using Type = std::uint8_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_SSMALLINT> {
    using Type = std::int16_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_USMALLINT> {
    using Type = std::uint16_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_SINTEGER> {
    using Type = std::int32_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_UINTEGER> {
    using Type = std::uint32_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_SBIGINT> {
    using Type = std::int64_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_UBIGINT> {
    using Type = std::uint64_t;
};
template <>
struct CToSqlValueOf<TDW_SQL_REAL> {
    using Type = float;
};
template <>
struct CToSqlValueOf<TDW_SQL_FLOAT> {
    using Type = double;
};
template <>
struct CToSqlValueOf<TDW_SQL_DOUBLE> {
    using Type = double;
};

/// The bytes a character SQL value of this pair is given before a value of C is written into
/// it (the target capacity of its functor); 0 for the pairs that size their value otherwise.
/// A SQL length of 0 gives 0.
std::int64_t CToSqlTextTargetCapacity(TDWType in_source, const SqlCTypeMetadata& in_cType,
                                      const SqlTypeMetadata& in_sqlType);

/// The base of the functors of character targets sized by their C type's longest text.
template <TDWType C>
class CToSqlTextTarget {
public:
    explicit CToSqlTextTarget(const CToSqlBuildContext& in_context)
        : m_capacity(CToSqlTextTargetCapacity(C, in_context.source, in_context.target))
    {
    }
    std::int64_t SizeFor(std::int64_t) const { return m_capacity; }

protected:
    std::int64_t m_capacity;
};

/// The same, for the functors that write the text in the column's encoding.
template <TDWType C>
class CToSqlEncodedTextTarget : public CToSqlTextTarget<C> {
public:
    explicit CToSqlEncodedTextTarget(const CToSqlBuildContext& in_context)
        : CToSqlTextTarget<C>(in_context),
          m_encoding(in_context.target.GetEncoding())
    {
    }

protected:
    EncodingType m_encoding;
};

/// The cap on the bytes of one value of the text-to-binary and binary pairs: the SQL length in
/// bytes (in code units of its encoding for a character target); 0 means no cap.
std::int64_t CToSqlByteCap(const SqlTypeMetadata& in_sqlType);

/// Byte counts from 64-bit lengths saturate rather than wrap.
inline std::uint64_t SaturatingProduct(std::uint64_t in_a, std::uint64_t in_b)
{
    return ((0 != in_b) && (in_a > UINT64_MAX / in_b)) ? UINT64_MAX : in_a * in_b;
}
inline std::int64_t ToSignedLength(std::uint64_t in_bytes)
{
    return (in_bytes > static_cast<std::uint64_t>(INT64_MAX)) ? INT64_MAX
                                                              : static_cast<std::int64_t>(in_bytes);
}

/// A byte count the SQL value can be sized to: lengths are 32-bit.
inline std::uint32_t ClampToSqlLength(std::int64_t in_length)
{
    return (in_length < 0) ? 0
           : (in_length > static_cast<std::int64_t>(UINT32_MAX))
               ? UINT32_MAX
               : static_cast<std::uint32_t>(in_length);
}

}
}

#endif
