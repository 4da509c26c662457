// BIT, NUMERIC and DECIMAL sources into every C type but binary.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_NUMBERSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_NUMBERSOURCEALGORITHMS_H

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include <sqltypes.h>

#include <cstring>

namespace Quarn {
namespace Support {

/// A numeric value into a multi-field interval: always refused, nothing written.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::REFUSE_MULTI_INTERVAL, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void*, std::int64_t, void*, std::int64_t&,
                    IConversionListener& in_listener)
    {
        in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
    }
};

/// The leading (and fractional) precision of an interval C type.
class SqlToCIntervalPrecisions {
public:
    explicit SqlToCIntervalPrecisions(const SqlToCBuildContext& in_context)
        : m_cLeadingPrecision(in_context.target.GetLengthOrIntervalPrecision()),
          m_cPrecision(in_context.target.GetPrecision())
    {
    }

protected:
    /// Writes a magnitude as the one field of the single-field interval T. The structure gets
    /// its type and sign first; a magnitude with more digits than the leading precision posts
    /// 22015 (in_tooManyDigits) and one beyond the field's nine digits 22015 by sign, and
    /// leaves the field 0. A null target only reports.
    template <TDWType T>
    void WriteSingleField(void* in_target, std::int64_t& io_length, bool in_isNegative,
                          std::uint64_t in_magnitude,
                          TypeConversionOverflowSpecifier in_tooManyDigits,
                          IConversionListener& in_listener) const
    {
        constexpr int CODE = SingleFieldIntervalCode(T);
        io_length = SqlIntervalStruct::SIZE;
        if (nullptr != in_target)
            SqlIntervalStruct::Start(in_target, CODE, in_isNegative);
        std::uint64_t digits = 1;
        for (std::uint64_t rest = in_magnitude; rest >= 10; rest /= 10)
            ++digits;
        if (digits > m_cLeadingPrecision)
        {
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(in_tooManyDigits));
            return;
        }
        if (in_magnitude > 999999999u)
        {
            in_listener.Post(
                *ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowBySign(!in_isNegative)));
            return;
        }
        if (nullptr != in_target)
        {
            SqlIntervalStruct::SetField(in_target, SqlIntervalStruct::FieldOfCode(CODE),
                                        static_cast<std::uint32_t>(in_magnitude));
        }
    }

    std::uint64_t m_cLeadingPrecision;
    std::int16_t m_cPrecision;
};

// BIT.

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BIT_TO_CHAR, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        if (m_capacity < 2)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        if (nullptr == in_target)
            return;
        char* text = static_cast<char*>(in_target);
        text[0] = (0 != *static_cast<const unsigned char*>(in_source)) ? '1' : '0';
        text[1] = '\0';
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BIT_TO_WCHAR, S, T> : public SqlToCDriverManagerText {
public:
    using SqlToCDriverManagerText::SqlToCDriverManagerText;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const std::int64_t capacity = NormalizeLength(m_capacity);
        io_length = EncodingInfo::GetNumBytesInCodeUnit(m_encoding);
        if (nullptr == in_target)
            return;
        const char text = (0 != *static_cast<const unsigned char*>(in_source)) ? '1' : '0';
        // The widening clears the whole buffer when the digit and terminator do not fit.
        if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                &text, 1, in_target, ClampToInt(capacity), m_encoding, true))
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BIT_TO_BIT, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = 1;
        WriteValue(in_target, *static_cast<const unsigned char*>(in_source));
    }
};

/// Writes the bit as a number: the numeric structure, an integer, float or double.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BIT_TO_FIXED, S, T> : public SqlToCCapacityField {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCCapacityField(in_context),
          m_cPrecision(in_context.target.GetPrecision()),
          m_cScale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const unsigned char bit = *static_cast<const unsigned char*>(in_source);
        if constexpr (TDW_C_NUMERIC == T)
        {
            io_length = sizeof(SQL_NUMERIC_STRUCT);
            if (Refused(sizeof(SQL_NUMERIC_STRUCT), in_listener))
                return;
            // At the described precision and scale, as every other number is.
            const TDWExactNumericType number(bit);
            NumericTypesConversion::ConvertToExactNumeric(&number, in_target, m_cPrecision,
                                                          m_cScale, in_listener);
        }
        else
        {
            using Value = typename CValueOf<T>::Type;
            io_length = sizeof(Value);
            if (!Refused(sizeof(Value), in_listener))
                WriteValue(in_target, static_cast<Value>(bit));
        }
    }

private:
    bool Refused(std::size_t in_size, IConversionListener& in_listener) const
    {
        if (m_capacity >= static_cast<std::int64_t>(in_size))
            return false;
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return true;
    }

    std::int16_t m_cPrecision;
    std::int16_t m_cScale;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BIT_TO_SINGLE_INTERVAL, S, T>
    : public SqlToCIntervalPrecisions {
public:
    using SqlToCIntervalPrecisions::SqlToCIntervalPrecisions;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        // The bit has one digit.
        WriteSingleField<T>(in_target, io_length, false,
                            *static_cast<const unsigned char*>(in_source), OVERFLOW_TOO_LARGE,
                            in_listener);
    }
};

// NUMERIC and DECIMAL.

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_CHAR, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToChar(
            static_cast<const TDWExactNumericType*>(in_source), in_sourceLength,
            static_cast<char*>(in_target), io_length, in_listener, true, TextCutReport::AS_FETCHED);
    }
};

/// The C type's encoding, in which the wide text of numbers and dates is written.
class SqlToCTargetEncoding {
public:
    explicit SqlToCTargetEncoding(const SqlToCBuildContext& in_context)
        : m_cEncoding(in_context.target.GetEncoding())
    {
    }

protected:
    EncodingType m_cEncoding;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_WCHAR, S, T> : public SqlToCTargetEncoding {
public:
    using SqlToCTargetEncoding::SqlToCTargetEncoding;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToWChar(
            static_cast<const TDWExactNumericType*>(in_source), in_sourceLength, in_target,
            io_length, m_cEncoding, in_listener, true, TextCutReport::AS_FETCHED);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_BIT, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        unsigned char scratch = 0;
        NumericTypesConversion::ConvertNumToBit(
            *static_cast<const TDWExactNumericType*>(in_source),
            (nullptr == in_target) ? scratch : *static_cast<unsigned char*>(in_target),
            in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_NUMERIC, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : m_sqlPrecision(in_context.source.GetPrecision()),
          m_cPrecision(in_context.target.GetPrecision()),
          m_cScale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 19;
        NumericTypesConversion::ConvertToExactNumeric(
            static_cast<const TDWExactNumericType*>(in_source), in_target, m_cPrecision, m_cScale,
            in_listener);
    }

private:
    std::int16_t m_sqlPrecision;
    std::int16_t m_cPrecision;
    std::int16_t m_cScale;
};

/// Integers, float and double.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_INTEGER, S, T> : public SqlToCTargetEncoding {
public:
    using SqlToCTargetEncoding::SqlToCTargetEncoding;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        NumericTypesConversion::ConvertToIntOrApproxNum<typename CValueOf<T>::Type>(
            in_source, in_target, io_length, in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_APPROX, S, T>
    : public SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_INTEGER, S, T> {
public:
    using SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_INTEGER, S, T>::SqlToCAlgorithmImpl;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::EXACT_TO_SINGLE_INTERVAL, S, T>
    : public SqlToCIntervalPrecisions {
public:
    using SqlToCIntervalPrecisions::SqlToCIntervalPrecisions;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        NumericTypesConversion::ConvertExactNumToSingleFieldInterval(
            static_cast<const TDWExactNumericType*>(in_source), SingleFieldIntervalCode(T),
            in_target, io_length, m_cPrecision, m_cLeadingPrecision, in_listener);
    }
};

}
}

#endif
