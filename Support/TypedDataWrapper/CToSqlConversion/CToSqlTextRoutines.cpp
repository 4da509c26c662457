// The text routines only parameters use: exact-number text at a target's scale, and
// hexadecimal text as bytes.
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/Exceptions/ErrorException.h"
#include "TypedDataWrapper/ConversionHelpers.h"

#include <algorithm>

namespace Quarn {
namespace Support {

// Parses the text and then fits the number to the column. A result of false means that parsing
// failed or a digit was lost; out_value may have been changed by then and is not to be used.
template <TDWType S>
bool StringTypesConversion::ConvertCCharToSqlExactNumeric(
    const char* in_text, std::uint64_t in_length, std::int16_t in_precision, std::int16_t in_scale,
    TDWExactNumericType& out_value, IConversionListener& in_listener)
{
    // A length above INT64_MAX would turn negative in the cast, so it is held at the maximum.
    const std::int64_t length = (in_length > static_cast<std::uint64_t>(INT64_MAX))
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(in_length);
    if (!DoConvertCharToSqlExactNumeric(in_text, length, out_value, in_listener))
        return false;
    // The sign is read before Adjust or SetScale can change the number, because the result posted
    // below must tell the direction in which the original value overflowed.
    const bool isPositive = out_value.IsPositive();
    bool lostDigits = false;
    try
    {
        if constexpr (TDW_SQL_NUMERIC == S)
        {
            // A negative precision describes no column; it holds no digit.
            out_value.Adjust(static_cast<unsigned short>(std::max<std::int16_t>(in_precision, 0)),
                             in_scale, &lostDigits);
        }
        else if (out_value.GetScale() != in_scale)
        {
            // DECIMAL keeps its digits whatever the declared precision: only the scale holds.
            lostDigits = out_value.SetScale(in_scale);
        }
    }
    catch (const ErrorException&)
    {
        // A scale or precision the number type rejects ends like a lost digit: a posted result and
        // false, with no exception of this type reaching the caller.
        lostDigits = true;
    }
    if (!lostDigits)
        return true;
    // A parameter's digit is never dropped silently: the value does not fit its column.
    in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(isPositive)));
    return false;
}

template bool StringTypesConversion::ConvertCCharToSqlExactNumeric<TDW_SQL_NUMERIC>(
    const char*, std::uint64_t, std::int16_t, std::int16_t, TDWExactNumericType&,
    IConversionListener&);
template bool StringTypesConversion::ConvertCCharToSqlExactNumeric<TDW_SQL_DECIMAL>(
    const char*, std::uint64_t, std::int16_t, std::int16_t, TDWExactNumericType&,
    IConversionListener&);

// io_length is set only when the digits were converted. A bad digit leaves it at its incoming
// value, and so does a call without a target, which just checks the digits.
void StringTypesConversion::ConvertHexaStringToBinary(const char* in_text, std::int64_t in_length,
                                                      void* in_target, std::int64_t& io_length,
                                                      bool in_fullLength,
                                                      IConversionListener& in_listener)
{
    const char* text = in_text;
    std::size_t length = (in_length < 0) ? 0 : static_cast<std::size_t>(in_length);
    // The prefix needs at least one character behind it, so a bare "0x" is not stripped and is
    // read as a pair of digits.
    if ((length >= 3) && ('0' == text[0]) && (('x' == text[1]) || ('X' == text[1])))
    {
        text += 2;
        length -= 2;
    }
    // Trailing blanks are padding: "0x4A  " is left with "4A", one pair.
    while ((length > 0) && (' ' == text[length - 1]))
        --length;
    const std::size_t pairs = length / 2;
    if (nullptr == in_target)
    {
        for (std::size_t i = 0; i < 2 * pairs; ++i)
        {
            if (HexDigitValue(text[i]) < 0)
            {
                in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                return;
            }
        }
        return;
    }
    const std::uint64_t capacity = static_cast<std::uint64_t>(NormalizeLength(io_length));
    // Pairs beyond the capacity are neither converted nor checked, so a bad digit there goes
    // unreported and only the truncation is posted.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(pairs, capacity));
    unsigned char* bytes = static_cast<unsigned char*>(in_target);
    for (std::size_t i = 0; i < count; ++i)
    {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        // The bytes before the bad pair are already in the target at this point.
        if ((high < 0) || (low < 0))
        {
            in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        // The first digit is the high half: '4' and 'A' give 0x40 | 0x0A = 0x4A.
        bytes[i] = static_cast<unsigned char>((high << 4) | low);
    }
    if (pairs > count)
    {
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        // With five pairs and room for three, io_length becomes 5 when the full length is wanted
        // and otherwise -3, the negative sign marking a count that was cut.
        io_length =
            in_fullLength ? static_cast<std::int64_t>(pairs) : -static_cast<std::int64_t>(count);
        return;
    }
    io_length = static_cast<std::int64_t>(pairs);
}

}
}
