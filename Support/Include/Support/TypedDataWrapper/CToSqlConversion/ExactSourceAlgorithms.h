// Application integers and SQL_NUMERIC_STRUCT values into text, numbers, bits and
// single-field intervals. Integer bounds are the fetch side's: only the bounds a source can
// cross are tested. The old unsigned-by-default tiny integer fills unsigned targets unchecked.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_EXACTSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_EXACTSOURCEALGORITHMS_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <sqltypes.h>

#include <cstring>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

/// The machine value of an integer C type, or of C FLOAT.
template <TDWType C>
inline typename CValueOf<C>::Type ReadCNumber(const void* in_source)
{
    typename CValueOf<C>::Type value;
    std::memcpy(&value, in_source, sizeof(value));
    return value;
}

/// The exact number of an application value: a NUMERIC structure and the 8- and 16-bit
/// integers at the application's scale (in_applyScale), the wider integers whole. False, after
/// posting 22003, when the structure holds no number at that scale.
template <TDWType C>
inline bool ReadCExact(const void* in_source, std::int16_t in_scale, bool in_applyScale,
                       TDWExactNumericType& out_value, IConversionListener& in_listener)
{
    if constexpr (TDW_C_NUMERIC == C)
    {
        SQL_NUMERIC_STRUCT numeric;
        std::memcpy(&numeric, in_source, sizeof(numeric));
        try
        {
            out_value = TDWExactNumericType(numeric, in_scale);
        }
        catch (const ErrorException&)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return false;
        }
    }
    else
    {
        using Value = typename CValueOf<C>::Type;
        const Value value = ReadCNumber<C>(in_source);
        if constexpr ((sizeof(Value) <= 2) && std::is_signed<Value>::value)
        {
            using Signed = std::conditional_t<1 == sizeof(Value), signed char, short>;
            out_value =
                TDWExactNumericType(static_cast<Signed>(value), in_applyScale ? in_scale : 0);
        }
        else if constexpr (sizeof(Value) <= 2)
            out_value = TDWExactNumericType(value, in_applyScale ? in_scale : 0, 1);
        else if constexpr (std::is_signed<Value>::value)
            out_value = TDWExactNumericType(static_cast<long long>(value));
        else
            out_value = TDWExactNumericType(static_cast<unsigned long long>(value));
    }
    return true;
}

/// The application's scale, which the NUMERIC structure and the narrow integers count in.
class CToSqlExactSource {
public:
    explicit CToSqlExactSource(const CToSqlBuildContext& in_context)
        : m_cScale(in_context.source.GetScale())
    {
    }

protected:
    std::int16_t m_cScale;
};

/// The number's text, without a terminator: the sign and whole digits are never cut (22003),
/// fraction digits are (01004).
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::EXACT_TO_TEXT, C, S> : public CToSqlEncodedTextTarget<C>,
                                                                  public CToSqlExactSource {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlEncodedTextTarget<C>(in_context),
          CToSqlExactSource(in_context)
    {
    }
    using CToSqlEncodedTextTarget<C>::SizeFor;

    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        TDWExactNumericType value;
        if (!ReadCExact<C>(in_source, m_cScale, true, value, in_listener))
            return;
        if constexpr (IsWideCharSqlType(S))
            NumericTypesConversion::ConvertExactNumericToWChar(&value, in_sourceLength, in_target,
                                                               io_length, this->m_encoding,
                                                               in_listener, false);
        else
            NumericTypesConversion::ConvertExactNumericToChar(&value, in_sourceLength,
                                                              static_cast<char*>(in_target),
                                                              io_length, in_listener, false);
    }
};

/// Integers (and a single widened) into integer and approximate targets: the same number or
/// nothing; an approximate target takes the nearest value without a word.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTEGER_TO_NUMBER, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using From = typename CValueOf<C>::Type;
        using To = typename CToSqlValueOf<S>::Type;
        io_length = this->SIZE;
        const From value = ReadCNumber<C>(in_source);
        // The tiny integer of old fills unsigned targets as its byte sign-extended.
        constexpr bool UNCHECKED = std::is_floating_point<To>::value ||
                                   ((TDW_C_TINYINT == C) && std::is_unsigned<To>::value);
        if constexpr (!UNCHECKED)
        {
            if constexpr (IntegerRange::CanUnderflow<From, To>())
            {
                if (IntegerRange::Less(value, std::numeric_limits<To>::min()))
                {
                    in_listener.Post(
                        *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
                    return;
                }
            }
            if constexpr (IntegerRange::CanOverflow<From, To>())
            {
                if (IntegerRange::Less(std::numeric_limits<To>::max(), value))
                {
                    in_listener.Post(
                        *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
                    return;
                }
            }
        }
        WriteValue(in_target, static_cast<To>(value));
    }
};

/// Integers into NUMERIC and DECIMAL at scale 0: a value with more digits than the column's
/// precision is refused, whatever its scale leaves for whole digits.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTEGER_TO_EXACT, C, S> : public CToSqlFixedTarget<S> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          m_precision(in_context.target.GetPrecision())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWExactNumericType value;
        ReadCExact<C>(in_source, 0, false, value, in_listener);
        WriteValue(in_target, value);
        if (value.GetPrecision() > m_precision)
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
    }

private:
    std::int16_t m_precision;
};

/// 0 and 1 are bits; anything else is refused by its side.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTEGER_TO_BIT, C, S> : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        const auto value = ReadCNumber<C>(in_source);
        if ((0 == value) || (1 == value))
        {
            WriteValue(in_target, static_cast<unsigned char>(value));
            return;
        }
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
            IntegerRange::Less(value, 0) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
    }
};

/// A NUMERIC structure into an integer or approximate target: integers take the whole part,
/// cut toward zero without a word; a value beyond the target is refused by its sign.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::NUMERIC_TO_NUMBER, C, S> : public CToSqlFixedTarget<S>,
                                                                      public CToSqlExactSource {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          CToSqlExactSource(in_context)
    {
    }
    using CToSqlFixedTarget<S>::SizeFor;

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using To = typename CToSqlValueOf<S>::Type;
        io_length = this->SIZE;
        TDWExactNumericType value;
        if (!ReadCExact<C>(in_source, m_cScale, true, value, in_listener))
            return;
        bool overflow = false;
        To result;
        if constexpr (std::is_same<To, float>::value)
            result = value.GetSingle(overflow);
        else if constexpr (std::is_same<To, double>::value)
            result = value.GetDouble(overflow);
        else
            result = NumericTypesConversion::GetInteger<To>(value, overflow);
        WriteValue(in_target, result);
        if (overflow)
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(value.IsPositive())));
    }
};

/// A NUMERIC structure into NUMERIC or DECIMAL at the column's scale. A non-zero digit lost
/// to the scale is refused by the sign, as is a NUMERIC column's precision exceeded when it
/// is below the application's.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::NUMERIC_TO_EXACT, C, S> : public CToSqlFixedTarget<S>,
                                                                     public CToSqlExactSource {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          CToSqlExactSource(in_context),
          m_cPrecision(in_context.source.GetPrecision()),
          m_precision(in_context.target.GetPrecision()),
          m_scale(in_context.target.GetScale())
    {
    }
    using CToSqlFixedTarget<S>::SizeFor;

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWExactNumericType value;
        if (!ReadCExact<C>(in_source, m_cScale, true, value, in_listener))
            return;
        const bool isPositive = value.IsPositive();
        bool isRefused = false;
        if (value.GetScale() != m_scale)
        {
            bool overflow = false;
            isRefused = value.SetScale(m_scale, overflow) || overflow;
        }
        WriteValue(in_target, value);
        if ((TDW_SQL_NUMERIC == S) && (m_precision < m_cPrecision) &&
            (value.GetPrecision() > m_precision))
            isRefused = true;
        if (isRefused)
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(isPositive)));
    }

private:
    std::int16_t m_cPrecision;
    std::int16_t m_precision;
    std::int16_t m_scale;
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::NUMERIC_TO_BIT, C, S> : public CToSqlFixedTarget<S>,
                                                                   public CToSqlExactSource {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          CToSqlExactSource(in_context)
    {
    }
    using CToSqlFixedTarget<S>::SizeFor;

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        TDWExactNumericType value;
        if (!ReadCExact<C>(in_source, m_cScale, true, value, in_listener))
            return;
        unsigned char bit = 0;
        NumericTypesConversion::ConvertNumToBit(value, bit, in_listener);
        WriteValue(in_target, bit);
    }
};

/// The number's whole part as a single-field interval's field or an INTERVAL SECOND's seconds,
/// within the leading precision. The whole holder is written, so that a reused one keeps no
/// earlier sign. A NUMERIC structure counts every digit against a single field's precision and
/// keeps its fraction in a SECOND; an integer into SECOND is read whole, without the scale.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::EXACT_TO_INTERVAL, C, S> : public CToSqlFixedTarget<S>,
                                                                      public CToSqlExactSource {
public:
    using Holder =
        std::conditional_t<TDW_SQL_INTERVAL_SECOND == S, TDWSecondInterval, TDWSingleFieldInterval>;

    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          CToSqlExactSource(in_context),
          m_leadingPrecision(in_context.target.GetLengthOrIntervalPrecision()),
          m_fractionalPrecision(ClampTimePrecision(in_context.target.GetPrecision()))
    {
    }
    using CToSqlFixedTarget<S>::SizeFor;

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        constexpr bool IS_SECOND = (TDW_SQL_INTERVAL_SECOND == S);
        constexpr bool WHOLE = IS_SECOND && (TDW_C_NUMERIC != C);
        io_length = this->SIZE;
        TDWExactNumericType value;
        if (!ReadCExact<C>(in_source, m_cScale, !WHOLE, value, in_listener))
            return;
        Holder holder;
        holder.m_isNegative = !value.IsPositive();
        bool overflow = false;
        const std::int32_t whole = value.GetInt32(overflow);
        const std::uint64_t magnitude = IntegerRange::Magnitude(whole);
        // A single field counts the fraction's digits too; a SECOND only its whole digits.
        const std::uint64_t digits =
            (IS_SECOND && !WHOLE) ? static_cast<std::uint64_t>(IntegerRange::DigitCount(magnitude))
                                  : static_cast<std::uint64_t>(value.GetPrecision());
        if (overflow || (magnitude >= TDWSingleFieldInterval::LEADING_LIMIT) ||
            (digits > m_leadingPrecision))
        {
            WriteValue(in_target, holder);
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(
                OverflowBySign(!holder.m_isNegative)));
            return;
        }
        bool isCut = false;
        if constexpr (IS_SECOND)
        {
            holder.m_second = static_cast<std::uint32_t>(magnitude);
            if (!WHOLE && (value.GetScale() > 0))
            {
                bool fractionOverflow = false;
                holder.m_fraction = value.GetFraction(
                    isCut, fractionOverflow, static_cast<unsigned short>(m_fractionalPrecision));
            }
        }
        else
        {
            holder.m_value = static_cast<std::uint32_t>(magnitude);
            isCut = value.HasFraction();
        }
        WriteValue(in_target, holder);
        if (isCut)
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(!holder.m_isNegative)));
    }

private:
    std::uint64_t m_leadingPrecision;
    std::int16_t m_fractionalPrecision;
};

}
}

#endif
