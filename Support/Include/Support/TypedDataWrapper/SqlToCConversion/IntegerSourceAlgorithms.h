// Integer sources (TINYINT to BIGINT, signed and unsigned) into every C type but binary.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_INTEGERSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_INTEGERSOURCEALGORITHMS_H

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/NumberSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

/// The machine type an integer SQL holder keeps.
template <TDWType S>
struct SqlIntegerOf;
// The primary template has no definition, so using an integer algorithm with a source type not
// listed here fails to compile. The type is signed char because the signedness of plain char
// varies by platform.
template <>
struct SqlIntegerOf<TDW_SQL_STINYINT> {
    using Type = signed char;
};
template <>
struct SqlIntegerOf<TDW_SQL_UTINYINT> {
    using Type = unsigned char;
};
template <>
struct SqlIntegerOf<TDW_SQL_SSMALLINT> {
    using Type = short;
};
template <>
struct SqlIntegerOf<TDW_SQL_USMALLINT> {
    using Type = unsigned short;
};
template <>
struct SqlIntegerOf<TDW_SQL_SINTEGER> {
    using Type = int;
};
template <>
struct SqlIntegerOf<TDW_SQL_UINTEGER> {
    using Type = unsigned int;
};
// The type is long long because long has 4 bytes on 64-bit Windows but 8 on 64-bit Linux.
template <>
struct SqlIntegerOf<TDW_SQL_SBIGINT> {
    using Type = long long;
};
template <>
struct SqlIntegerOf<TDW_SQL_UBIGINT> {
    using Type = unsigned long long;
};

namespace IntegerRange {
/// a < b for any two integers, whatever their signs and widths.
template <typename A, typename B>
constexpr bool Less(A in_a, B in_b)
{
    // With equal signedness the built-in comparison is right. With mixed signs it may convert the
    // signed side to unsigned, making -1 < 1u false. So a negative value is decided by its sign
    // first, and only non-negative ones are compared as unsigned: Less(-1, 1u) is true and
    // Less(5u, -1) is false.
    if constexpr (std::is_signed<A>::value == std::is_signed<B>::value)
        return in_a < in_b;
    else if constexpr (std::is_signed<A>::value)
        return (in_a < 0) || (static_cast<std::make_unsigned_t<A>>(in_a) < in_b);
    else
        return (in_b >= 0) && (in_a < static_cast<std::make_unsigned_t<B>>(in_b));
}

/// Whether values of From can lie below, or above, the range of To: only those bounds are
/// tested, so a widening copy costs nothing.
template <typename From, typename To>
constexpr bool CanUnderflow()
{
    // From int to unsigned int this compares -2147483648 with 0 and is true; from signed char to
    // int it compares -128 with -2147483648 and is false.
    return Less(std::numeric_limits<From>::min(), std::numeric_limits<To>::min());
}
template <typename From, typename To>
constexpr bool CanOverflow()
{
    // From unsigned int to int, 2147483647 is less than 4294967295, so the upper bound must be
    // tested. From unsigned short to int, 2147483647 is not less than 65535, so it need not be.
    return Less(std::numeric_limits<To>::max(), std::numeric_limits<From>::max());
}

/// The magnitude of a value; the most negative value of a signed type included.
template <typename V>
constexpr std::uint64_t Magnitude(V in_value)
{
    // The value is cast before it is negated, because negating the most negative signed value
    // would overflow. Unsigned subtraction wraps instead: -128 becomes 2^64 - 128, and 0 minus
    // that is 128.
    if constexpr (std::is_signed<V>::value)
        return (in_value < 0) ? (0 - static_cast<std::uint64_t>(in_value))
                              : static_cast<std::uint64_t>(in_value);
    else
        return static_cast<std::uint64_t>(in_value);
}

/// The decimal text of a value (at most 20 characters, no terminator); returns its length.
template <typename V>
inline std::size_t Format(V in_value, char* out_text)
{
    // The largest unsigned 64-bit value, 18446744073709551615, has exactly 20 digits. A negative
    // value has at most 19, so with its sign it also stays within 20 characters.
    char digits[20];
    char* const end = digits + sizeof(digits);
    // Digits are produced from the last to the first, so their start is known only afterwards. For
    // -42 they fill the last two places, the sign goes to out_text[0], the digits are copied
    // behind it and 3 is returned.
    const char* first = NumberConverter::WriteDigitsBackwards(Magnitude(in_value), end);
    std::size_t length = 0;
    if (Less(in_value, 0))
        out_text[length++] = '-';
    const std::size_t count = static_cast<std::size_t>(end - first);
    std::memcpy(out_text + length, first, count);
    return length + count;
}

/// The number of decimal digits of a magnitude; zero has one.
constexpr int DigitCount(std::uint64_t in_magnitude)
{
    // Starting at 1 gives zero its one digit. For 999 the loop divides to 99 and then 9, ending at
    // 3.
    int digits = 1;
    while (in_magnitude >= 10)
    {
        in_magnitude /= 10;
        ++digits;
    }
    return digits;
}
}

template <TDWType S>
inline typename SqlIntegerOf<S>::Type ReadSqlInteger(const void* in_source)
{
    typename SqlIntegerOf<S>::Type value;
    // Copied rather than read through a cast pointer, which would need the source to be suitably
    // aligned. The source must not be null and must hold a full value: its length is not looked
    // at.
    std::memcpy(&value, in_source, sizeof(value));
    return value;
}

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_CHAR, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    // io_length is output only here; the room comes from the capacity fixed when the functor was
    // built.
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const std::int64_t capacity = NormalizeLength(m_capacity);
        const typename SqlIntegerOf<S>::Type value = ReadSqlInteger<S>(in_source);
        const std::uint64_t magnitude = IntegerRange::Magnitude(value);
        const bool isNegative = IntegerRange::Less(value, 0);
        // The length is known before the text: it is written in place once it fits.
        const std::size_t length =
            (isNegative ? 1 : 0) +
            static_cast<std::size_t>(NumberConverter::DecimalLength(magnitude));
        // Without a target the call just measures: the full length is returned, and nothing is
        // posted however small the capacity is.
        if (nullptr == in_target)
        {
            io_length = static_cast<std::int64_t>(length);
            return;
        }
        // The text is whole or absent: a number cut short is another number.
        if (capacity <= static_cast<std::int64_t>(length))
        {
            // On this path the target is not touched, and the length reported is the capacity, not
            // that of the number's text.
            io_length = capacity;
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        char* target = static_cast<char*>(in_target);
        // Writing ends just before target + length. For -42 the length is 3, so the digits take
        // indexes 2 and 1 and index 0 is left for the sign. This relies on the length having been
        // counted from the same magnitude.
        NumberConverter::WriteDigitsBackwards(magnitude, target + length);
        if (isNegative)
            target[0] = '-';
        // The terminator is the reason a capacity equal to the length is refused: -128 has length
        // 4 and needs 5 bytes. It is not counted in io_length.
        target[length] = '\0';
        io_length = static_cast<std::int64_t>(length);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_WCHAR, S, T> : public SqlToCCapacityField {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCCapacityField(in_context),
          m_cEncoding(in_context.target.GetEncoding())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const std::int64_t capacity = NormalizeLength(m_capacity);
        // Format writes at most 20 characters and adds no terminator, so the length has to be
        // passed along with this buffer.
        char text[21];
        const std::size_t length = IntegerRange::Format(ReadSqlInteger<S>(in_source), text);
        // The length is in bytes: -42 in an encoding with two-byte units gives 3 * 2 = 6. It is
        // set before the fit is known, so an overflow still reports the full length, unlike the
        // narrow conversion.
        io_length =
            static_cast<std::int64_t>(length) * EncodingInfo::GetNumBytesInCodeUnit(m_cEncoding);
        if (nullptr == in_target)
            return;
        // The widening clears the whole buffer when the text and terminator do not fit.
        if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                text, static_cast<int>(length), in_target, ClampToInt(capacity), m_cEncoding, true))
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
    }

private:
    // Sets both the unit size used for the reported length and the form of the text written, so
    // the two agree.
    EncodingType m_cEncoding;
};

/// Integer targets: the same number or nothing.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_INTEGER, S, T> {
public:
    /// Every value fits: nothing is ever posted.
    static constexpr bool NEVER_POSTS =
        !IntegerRange::CanUnderflow<typename SqlIntegerOf<S>::Type, typename CValueOf<T>::Type>() &&
        !IntegerRange::CanOverflow<typename SqlIntegerOf<S>::Type, typename CValueOf<T>::Type>();
    /// The bytes of a value the C value is when both are the same integer: their size, else 0.
    static constexpr std::size_t IMAGE_SIZE =
        ((sizeof(typename SqlIntegerOf<S>::Type) == sizeof(typename CValueOf<T>::Type)) &&
         (std::is_signed_v<typename SqlIntegerOf<S>::Type> ==
          std::is_signed_v<typename CValueOf<T>::Type>))
            ? sizeof(typename CValueOf<T>::Type)
            : 0;

    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using From = typename SqlIntegerOf<S>::Type;
        using To = typename CValueOf<T>::Type;
        // Set ahead of the range tests, so a rejected value still reports the size of the C type.
        io_length = sizeof(To);
        const From value = ReadSqlInteger<S>(in_source);
        // Decided from the types alone: int to unsigned char compiles both tests, unsigned char to
        // short compiles neither and is a plain copy.
        if constexpr (IntegerRange::CanUnderflow<From, To>())
        {
            // For example, -1 into an unsigned type is posted as too small and the target keeps
            // its old bytes.
            if (IntegerRange::Less(value, std::numeric_limits<To>::min()))
            {
                in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                return;
            }
        }
        if constexpr (IntegerRange::CanOverflow<From, To>())
        {
            // For example, 300 into unsigned char is rejected because 255 is less than 300. It is
            // not wrapped to 44.
            if (IntegerRange::Less(std::numeric_limits<To>::max(), value))
            {
                in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
                return;
            }
        }
        // The cast cannot change the number here: each bound was either tested above or ruled out
        // by the types.
        WriteValue(in_target, static_cast<To>(value));
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_BIT, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        const auto value = ReadSqlInteger<S>(in_source);
        // Only 0 and 1 are accepted. A 2 is posted as too large and -1 as too small, and the
        // target is not written in either case.
        if (IntegerRange::Less(value, 0))
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
        else if (IntegerRange::Less(1, value))
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
        else
            WriteValue(in_target, static_cast<unsigned char>(value));
    }
};

/// FLOAT and DOUBLE: the nearest value, never reported as inexact.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_APPROX, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        using To = typename CValueOf<T>::Type;
        io_length = sizeof(To);
        // No range test is needed, since even the largest 64-bit value, about 1.8e19, is far below
        // the float limit of about 3.4e38. Precision can be lost: 16777217 becomes 16777216 as a
        // float, whose significand has 24 bits.
        WriteValue(in_target, static_cast<To>(ReadSqlInteger<S>(in_source)));
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_NUMERIC, S, T> {
public:
    // Both values describe the target. An integer source brings no scale of its own to keep.
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : m_cPrecision(in_context.target.GetPrecision()),
          m_cScale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 19;
        // The integer is first held as an exact number, so it shares the precision and scale
        // handling, and its diagnostics, with the character sources.
        const TDWExactNumericType number(ReadSqlInteger<S>(in_source));
        NumericTypesConversion::ConvertToExactNumeric(&number, in_target, m_cPrecision, m_cScale,
                                                      in_listener);
    }

private:
    std::int16_t m_cPrecision;
    std::int16_t m_cScale;
};

/// The number becomes the one field of the interval, in the target's own unit.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INT_TO_SINGLE_INTERVAL, S, T>
    : public SqlToCIntervalPrecisions {
public:
    using SqlToCIntervalPrecisions::SqlToCIntervalPrecisions;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const auto value = ReadSqlInteger<S>(in_source);
        const std::uint64_t magnitude = IntegerRange::Magnitude(value);
        // Sign and magnitude go separately because the interval structure keeps its sign apart
        // from unsigned fields. The overflow kind follows the magnitude, not the sign: -500 passes
        // OVERFLOW_TOO_LARGE with the negative flag set, and only zero passes OVERFLOW_TOO_SMALL.
        WriteSingleField<T>(in_target, io_length, IntegerRange::Less(value, 0), magnitude,
                            (0 == magnitude) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE,
                            in_listener);
    }
};

}
}

#endif
