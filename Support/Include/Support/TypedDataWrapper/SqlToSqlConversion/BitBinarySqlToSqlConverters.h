// SQL-to-SQL converters of BIT and binary values: numbers into BIT, BIT into numbers, text and
// binary, binary as hexadecimal text, hexadecimal text as binary, and the byte image of every
// fixed-size value. A text or binary target that grants less than asked keeps what fits.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_BITBINARYSQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_BITBINARYSQLTOSQLCONVERTERS_H

#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <cmath>
#include <type_traits>

namespace Quarn {
namespace Support {

/// The one-byte BIT of a decimal: 0 and 1 as themselves, a fraction between cut (01S07),
/// below 0 or from 2 on 22003.
AutoPtr<ConversionResult> NumToBitHelper(const TDWExactNumericType& in_value, short,
                                         unsigned char& out_bit);

/// An integer or decimal into BIT.
template <typename T>
class NumToBitCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<unsigned char>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        unsigned char bit = 0;
        if constexpr (std::is_same<T, TDWExactNumericType>::value)
        {
            AutoPtr<ConversionResult> result =
                NumToBitHelper(SqlValueRef<TDWExactNumericType>(in_source), 0, bit);
            if (result.IsNull() || (CONV_FRACTIONAL_TRUNCATION == result->conversionState))
                WriteSqlValue(io_target, bit);
            return result;
        }
        else
        {
            const T value = ReadSqlValue<T>(in_source);
            if (IntegerRange::Less(1, value))
                return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_LARGE);
            if (IntegerRange::Less(value, 0))
                return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_SMALL);
            WriteSqlValue(io_target, static_cast<unsigned char>(value));
            return AutoPtr<ConversionResult>();
        }
    }
};

/// REAL, FLOAT or DOUBLE into BIT; NaN, like any value that is not 0 or 1, is a cut 1.
template <typename F>
class ApproxNumToBitCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<unsigned char>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const F value = ReadSqlValue<F>(in_source);
        if (value >= F(2))
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_LARGE);
        if (value < F(0))
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_SMALL);
        WriteSqlValue(io_target, static_cast<unsigned char>((value < F(1)) ? 0 : 1));
        if ((value == F(0)) || (value == F(1)))
            return AutoPtr<ConversionResult>();
        return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(FRACTIONAL_ROUNDED_DOWN);
    }
};

/// Writes BIT values into variable targets; T is char* (narrow "0"/"1"), wchar_t* (one code
/// unit) or unsigned char* (the byte).
AutoPtr<ConversionResult> ConvertBitIntoVariable(SqlData& in_source, SqlData& io_target,
                                                 int in_kind);

/// BIT into a number, a decimal, text or binary: the byte's own value, not normalised.
template <typename T>
class BitCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if constexpr (std::is_same<T, char*>::value)
            return ConvertBitIntoVariable(in_source, io_target, 0);
        else if constexpr (std::is_same<T, wchar_t*>::value)
            return ConvertBitIntoVariable(in_source, io_target, 1);
        else if constexpr (std::is_same<T, unsigned char*>::value)
            return ConvertBitIntoVariable(in_source, io_target, 2);
        else
        {
            if (StartFixedTarget<T>(in_source, io_target))
            {
                const unsigned char bit = ReadSqlValue<unsigned char>(in_source);
                if constexpr (std::is_same<T, TDWExactNumericType>::value)
                    SqlValueRef<TDWExactNumericType>(io_target) = bit;
                else
                    WriteSqlValue(io_target, static_cast<T>(bit));
            }
            return AutoPtr<ConversionResult>();
        }
    }
};

/// Binary as two upper-case hexadecimal digits per byte; a target that grants less keeps the
/// digits of the whole bytes that fit (01004).
AutoPtr<ConversionResult> ConvertBinaryToHex(SqlData& in_source, SqlData& io_target,
                                             bool in_isWide);

template <typename T>
class BinaryCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        return ConvertBinaryToHex(in_source, io_target, std::is_same<T, wchar_t*>::value);
    }
};

/// The bytes of a fixed-size value (the time packed without its padding) into binary.
AutoPtr<ConversionResult> ConvertImageToBinary(SqlData& in_source, SqlData& io_target,
                                               const unsigned char* in_image, std::int64_t in_size);

template <typename T>
class FixedToBinaryCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (in_source.IsNull())
            return ConvertImageToBinary(in_source, io_target, nullptr, 0);
        if constexpr (std::is_same<T, TDWTime>::value)
        {
            const TDWTime& time = SqlValueRef<TDWTime>(in_source);
            unsigned char image[10];
            std::memcpy(image, &time.m_hour, 2);
            std::memcpy(image + 2, &time.m_minute, 2);
            std::memcpy(image + 4, &time.m_second, 2);
            std::memcpy(image + 6, &time.m_fraction, 4);
            return ConvertImageToBinary(in_source, io_target, image, sizeof(image));
        }
        else
        {
            return ConvertImageToBinary(in_source, io_target, in_source.GetBuffer(), sizeof(T));
        }
    }
};

/// Hexadecimal text (pairs of digits, an odd last one ignored) into binary; any other
/// character is 22018. in_text is ASCII.
AutoPtr<ConversionResult> ConvertToBinary(const char* in_text, std::uint32_t in_length,
                                          SqlData& io_target);

/// Narrow or wide hexadecimal text into binary.
AutoPtr<ConversionResult> ConvertTextToBinary(SqlData& in_source, SqlData& io_target,
                                              bool in_isWide);

template <typename T>
class VarLenToBinCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        return ConvertTextToBinary(in_source, io_target, std::is_same<T, wchar_t*>::value);
    }
};

}
}

#endif
