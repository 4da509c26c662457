// SQL-to-SQL converters whose target is text: integers, approximate numbers and decimals into
// narrow text (one ASCII character per byte) or wide text (code units of the target's
// encoding), never terminated. Each asks the target for the room its text needs; a target that
// grants less gets what the number's rules allow: the whole text or none of it for integers
// and special words, and for approximate numbers and decimals the digits before the point
// whole (22003 otherwise) with only fraction digits cut (01S07).
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_TEXTTARGETSQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_TEXTTARGETSQLTOSQLCONVERTERS_H

#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Quarn {
namespace Support {

class IConversionListener;

/// The text writers of each kind of number; the wide ones write into in_encoding.
struct NumberText {
    /// Bytes of room for the longest integer text (20 characters).
    static std::int64_t IntegerNeed(bool in_isWide, EncodingType in_encoding);
    static void WriteInteger(std::int64_t in_value, bool in_isUnsigned, std::uint64_t in_bits,
                             void* in_target, std::int64_t& io_length, bool in_isWide,
                             EncodingType in_encoding, IConversionListener& in_listener);
    static std::int64_t ApproxNeed(double in_value, unsigned short in_digits, bool in_isWide,
                                   EncodingType in_encoding);
    static void WriteApprox(double in_value, unsigned short in_digits, void* in_target,
                            std::int64_t& io_length, bool in_isWide, EncodingType in_encoding,
                            IConversionListener& in_listener);
    static std::int64_t ExactNeed(const TDWExactNumericType& in_value, bool in_isWide,
                                  EncodingType in_encoding);
    static void WriteExact(const TDWExactNumericType& in_value, void* in_target,
                           std::int64_t& io_length, bool in_isWide, EncodingType in_encoding,
                           IConversionListener& in_listener);
};

/// A number (integer, REAL/FLOAT/DOUBLE or decimal) as narrow or wide text.
template <typename S, bool IS_WIDE>
class NumberToTextCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
        if constexpr (std::is_integral<S>::value)
        {
            return ConvertIntoVariableTarget(
                in_source, io_target, NumberText::IntegerNeed(IS_WIDE, encoding),
                [&](void* in_target, std::int64_t& io_length, std::int64_t&,
                    IConversionListener& in_listener) {
                    const S value = ReadSqlValue<S>(in_source);
                    NumberText::WriteInteger(static_cast<std::int64_t>(value),
                                             std::is_unsigned<S>::value,
                                             static_cast<std::uint64_t>(value), in_target,
                                             io_length, IS_WIDE, encoding, in_listener);
                });
        }
        else if constexpr (std::is_floating_point<S>::value)
        {
            constexpr unsigned short DIGITS = std::is_same<S, float>::value ? 7 : 15;
            const double value = in_source.IsNull() ? 0.0 : ReadSqlValue<S>(in_source);
            return ConvertIntoVariableTarget(
                in_source, io_target, NumberText::ApproxNeed(value, DIGITS, IS_WIDE, encoding),
                [&](void* in_target, std::int64_t& io_length, std::int64_t&,
                    IConversionListener& in_listener) {
                    NumberText::WriteApprox(value, DIGITS, in_target, io_length, IS_WIDE, encoding,
                                            in_listener);
                });
        }
        else
        {
            const TDWExactNumericType& value = SqlValueRef<TDWExactNumericType>(in_source);
            return ConvertIntoVariableTarget(
                in_source, io_target,
                in_source.IsNull() ? 0 : NumberText::ExactNeed(value, IS_WIDE, encoding),
                [&](void* in_target, std::int64_t& io_length, std::int64_t&,
                    IConversionListener& in_listener) {
                    NumberText::WriteExact(value, in_target, io_length, IS_WIDE, encoding,
                                           in_listener);
                });
        }
    }
};

template <typename T>
using NumToCharCvt = NumberToTextCvt<T, false>;
template <typename T>
using UNumToCharCvt = NumberToTextCvt<T, false>;
template <typename T>
using NumToWCharCvt = NumberToTextCvt<T, true>;
template <typename T>
using UNumToWCharCvt = NumberToTextCvt<T, true>;
template <typename F>
using ApproxNumToCharCvt = NumberToTextCvt<F, false>;
template <typename F>
using ApproxNumToWCharCvt = NumberToTextCvt<F, true>;
using TAVExactNumToCharCvt = NumberToTextCvt<TDWExactNumericType, false>;
using TAVExactNumToWCharCvt = NumberToTextCvt<TDWExactNumericType, true>;

}
}

#endif
