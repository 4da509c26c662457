/*
 * Converts exact numeric values to C integers and floating point, SQL_NUMERIC_STRUCT, single-field
 * intervals, narrow and wide text, and bits. The value's own getters do the arithmetic; the code
 * here sets the output length, fills the target and reports trouble by posting to the listener. In
 * the number and interval conversions an overflow suppresses the truncation report, so one value
 * gets one post at most. Both text conversions share one writer, which works in ASCII; the wide
 * one lets it fill a work buffer and then converts that to the target encoding.
 */
#include "Support/TypedDataWrapper/NumericTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"

#include <sqltypes.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace Quarn {
namespace Support {

namespace {

/// The largest field a single-field interval takes.
constexpr std::uint32_t MAX_INTERVAL_FIELD = 999999999;

// Zero counts as one digit, so the result is at least 1; 999999999 gives 9.
int DecimalDigits(std::uint64_t in_value)
{
    int digits = 1;
    while (in_value >= 10)
    {
        in_value /= 10;
        ++digits;
    }
    return digits;
}

/// Releases ToCharArray's text on every path.
struct ExactText {
    // The array that ToCharArray returns is owned here from now on, and its length arrives through
    // the reference argument.
    explicit ExactText(const TDWExactNumericType& in_value)
    {
        unsigned long length = 0;
        m_text = in_value.ToCharArray(length, ConversionUtilities::s_keepNumstringLeadingZero);
        m_length = static_cast<std::int64_t>(length);
    }
    ~ExactText() { delete[] m_text; }
    // A copy would hold the same pointer, and both destructors would delete it.
    ExactText(const ExactText&) = delete;
    ExactText& operator=(const ExactText&) = delete;

    // Read by m_length; no reader here relies on a terminator.
    char* m_text;
    std::int64_t m_length;
};

}

// Picks the getter at compile time. The last branch takes each integral type not named before it,
// so a further instantiation needs its own branch unless the unsigned 64-bit getter suits it.
template <typename T>
T NumericTypesConversion::GetInteger(const TDWExactNumericType& in_value, bool& out_overflow)
{
    static_assert(std::is_integral<T>::value, "an integer C type");
    if constexpr (std::is_same<T, std::int8_t>::value)
        return in_value.GetInt8(out_overflow);
    else if constexpr (std::is_same<T, std::uint8_t>::value)
        return in_value.GetUInt8(out_overflow);
    else if constexpr (std::is_same<T, std::int16_t>::value)
        return in_value.GetInt16(out_overflow);
    else if constexpr (std::is_same<T, std::uint16_t>::value)
        return in_value.GetUInt16(out_overflow);
    else if constexpr (std::is_same<T, std::int32_t>::value)
        return in_value.GetInt32(out_overflow);
    else if constexpr (std::is_same<T, std::uint32_t>::value)
        return in_value.GetUInt32(out_overflow);
    else if constexpr (std::is_same<T, std::int64_t>::value)
        return in_value.GetInt64(out_overflow);
    else
        return in_value.GetUInt64(out_overflow);
}

// in_source must point to a TDWExactNumericType, since the cast is unchecked. io_length is output
// only here: it becomes the size of T, also when the value overflows.
template <typename T>
void NumericTypesConversion::ConvertToIntOrApproxNum(const void* in_source, void* in_target,
                                                     std::int64_t& io_length,
                                                     IConversionListener& in_listener)
{
    const TDWExactNumericType& value = *static_cast<const TDWExactNumericType*>(in_source);
    io_length = sizeof(T);
    bool overflow = false;
    T result;
    if constexpr (std::is_floating_point<T>::value)
        result =
            std::is_same<T, float>::value ? value.GetSingle(overflow) : value.GetDouble(overflow);
    else
        result = GetInteger<T>(value, overflow);
    // Written before the checks, so after an out-of-range report the target has been given
    // whatever the getter returned. A dropped fraction is reported for integer types only, and
    // only without overflow: 300.5 into an unsigned 8-bit integer posts just the range error.
    WriteValue(in_target, result);
    if (overflow)
        in_listener.Post(
            *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(value.IsPositive())));
    else if (std::is_integral<T>::value && value.HasFraction())
        in_listener.Post(
            *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(value.IsPositive())));
}

// The template bodies are visible in this unit alone, so other units can link only against the
// types instantiated here. A new C type needs a line below, or the link fails.
#define QUARN_INSTANTIATE_EXACT_TO_NUMBER(T)                                                       \
    template T NumericTypesConversion::GetInteger<T>(const TDWExactNumericType&, bool&);           \
    template void NumericTypesConversion::ConvertToIntOrApproxNum<T>(                              \
        const void*, void*, std::int64_t&, IConversionListener&);
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::int8_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::uint8_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::int16_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::uint16_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::int32_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::uint32_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::int64_t)
QUARN_INSTANTIATE_EXACT_TO_NUMBER(std::uint64_t)
#undef QUARN_INSTANTIATE_EXACT_TO_NUMBER
template void NumericTypesConversion::ConvertToIntOrApproxNum<float>(const void*, void*,
                                                                     std::int64_t&,
                                                                     IConversionListener&);
// Like float, double is instantiated without the macro, because the macro also instantiates
// GetInteger, whose static_assert rejects floating point.
template void NumericTypesConversion::ConvertToIntOrApproxNum<double>(const void*, void*,
                                                                      std::int64_t&,
                                                                      IConversionListener&);

void NumericTypesConversion::ConvertToExactNumeric(const TDWExactNumericType* in_source,
                                                   void* in_target, std::int16_t in_precision,
                                                   std::int16_t in_scale,
                                                   IConversionListener& in_listener)
{
    // Stands in for a null target, so that the conversion still runs and its overflow or
    // truncation is still posted.
    SQL_NUMERIC_STRUCT scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    SQL_NUMERIC_STRUCT& target =
        (nullptr == in_target) ? scratch : *static_cast<SQL_NUMERIC_STRUCT*>(in_target);
    const bool isPositive = in_source->IsPositive();
    bool overflow = false;
    bool truncated = false;
    in_source->ToSqlNumericStruct(target, in_precision, in_scale, overflow, truncated);
    if (overflow)
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(isPositive)));
    else if (truncated)
        in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(isPositive)));
}

void NumericTypesConversion::ConvertExactNumToSingleFieldInterval(
    const TDWExactNumericType* in_source, int in_code, void* in_target, std::int64_t& io_length,
    std::int16_t in_fractionalPrecision, std::uint64_t in_leadingPrecision,
    IConversionListener& in_listener)
{
    // Set before any check, so the caller sees the structure's size even when the value is
    // refused.
    io_length = SqlIntervalStruct::SIZE;
    const bool isPositive = in_source->IsPositive();
    // Code 6 is the one whose fraction is stored, so the fractional precision matters only for it.
    // This refusal comes before the target is touched.
    if ((6 == in_code) && ((in_fractionalPrecision < 0) || (in_fractionalPrecision > 9)))
    {
        // A fraction of that many digits has no place in the structure.
        in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
        return;
    }
    unsigned char scratch[SqlIntervalStruct::SIZE];
    void* target = (nullptr == in_target) ? scratch : in_target;
    // Started with code 0 first: if the integer part is refused below, the target keeps this
    // state, and the real code is set only once the value fits. The sign comes from the source,
    // because an integer part of 0 cannot show that the value was negative.
    SqlIntervalStruct::Start(target, 0, !isPositive);
    bool overflow = false;
    const std::int32_t integer = in_source->GetInt32(overflow);
    // Negated in 64 bits, because the smallest 32-bit integer, -2147483648, has no positive
    // counterpart in 32 bits.
    const std::uint32_t magnitude =
        (integer < 0) ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(integer))
                      : static_cast<std::uint32_t>(integer);
    // With a leading precision of 2, 99 passes and 100 is refused, having three digits. As zero
    // counts as one digit, a leading precision of 0 refuses every value.
    if (overflow || (magnitude > MAX_INTERVAL_FIELD) ||
        (static_cast<std::uint64_t>(DecimalDigits(magnitude)) > in_leadingPrecision))
    {
        in_listener.Post(
            *ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowBySign(isPositive)));
        return;
    }
    SqlIntervalStruct::Start(target, static_cast<std::uint32_t>(in_code), !isPositive);
    SqlIntervalStruct::SetField(target, SqlIntervalStruct::FieldOfCode(in_code), magnitude);
    if (6 != in_code)
    {
        // The other codes have no place for a fraction, so a fraction is dropped and reported.
        if (in_source->HasFraction())
            in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(isPositive)));
        return;
    }
    if (in_source->GetScale() <= 0)
        return;
    bool truncated = false;
    bool fractionOverflow = false;
    const std::uint32_t fraction = in_source->GetFraction(
        truncated, fractionOverflow, static_cast<unsigned short>(in_fractionalPrecision));
    SqlIntervalStruct::SetField(target, 4, fraction);
    // The fraction is cut as a magnitude, so it always moves toward zero's side of the digits.
    if (truncated)
        in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
}

namespace {

/// Writes the decimal text, cut to in_capacity, into in_target (when present). out_kept: the
/// characters written; out_whole: the characters of the whole text. False, after posting
/// 22003, when the sign and whole digits do not fit.
bool WriteExactText(const TDWExactNumericType& in_source, char* in_target, std::int64_t in_capacity,
                    bool in_terminate, IConversionListener& in_listener, std::int64_t& out_kept,
                    std::int64_t& out_whole)
{
    // The sign and whole digits must fit, together with the terminator if one is wanted; only
    // fraction digits may be cut. For -123.45 the precision is 5 and the scale 2, so 1 + 3 + 1 = 5
    // characters are needed, and a capacity of 4 is refused.
    const std::int64_t precision = in_source.GetPrecision();
    const std::int64_t scale = in_source.GetScale();
    const std::int64_t negative = in_source.IsPositive() ? 0 : 1;
    const std::int64_t capacity = in_capacity;
    const std::int64_t terminator = in_terminate ? 1 : 0;
    const std::int64_t wholeDigits = (scale > 0) ? precision - scale : precision;
    if (negative + wholeDigits + terminator > capacity)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return false;
    }
    if (in_source.IsZero())
    {
        // The check above does not cover this: a zero of precision 2 and scale 2 has no whole
        // digits, so a capacity of 1 with a terminator passes there although no digit can be
        // written.
        if ((0 == capacity) || ((1 == capacity) && in_terminate))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return false;
        }
        const std::int64_t room = capacity - terminator;
        std::string text;
        bool cut = false;
        // With this switch a zero is the single character 0 whatever its scale, and no truncation
        // is reported.
        if (ConversionUtilities::s_numstringTruncateZero)
        {
            text = "0";
            out_whole = 1;
        }
        else
        {
            const bool isLeadingZeroKept =
                ConversionUtilities::s_keepNumstringLeadingZero || (scale <= 0);
            // Length of the uncut text: for scale 2 it is 4 (0.00) with the leading zero and 3
            // (.00) without it.
            out_whole = (isLeadingZeroKept ? 1 : 0) + ((scale > 0) ? 1 + scale : 0);
            // With room for one character the digit is written even if leading zeros are off;
            // otherwise the text would be a lone point.
            if (isLeadingZeroKept || (1 == room))
                text = "0";
            if (scale > 0)
            {
                if (static_cast<std::int64_t>(text.size()) < room)
                    text += '.';
                else
                    cut = true;
                // For scale 2, a kept leading zero and room for 3, the text is already "0." here,
                // so one zero is added, giving 0.0, and the cut is reported.
                const std::int64_t zeros =
                    std::min<std::int64_t>(scale, room - static_cast<std::int64_t>(text.size()));
                text.append(static_cast<std::size_t>(std::max<std::int64_t>(zeros, 0)), '0');
                cut = cut || (zeros < scale);
            }
        }
        // A null target skips only the copy; the lengths and the truncation report are still
        // produced.
        if (nullptr != in_target)
        {
            std::memcpy(in_target, text.data(), text.size());
            if (in_terminate)
                in_target[text.size()] = '\0';
        }
        out_kept = static_cast<std::int64_t>(text.size());
        if (cut)
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        return true;
    }
    ExactText text(in_source);
    std::int64_t kept = text.m_length;
    const bool cut = (text.m_length + terminator > capacity);
    if (cut)
    {
        // Fraction digits go first; a cut that would end at the point takes the point too.
        kept = capacity - terminator;
        // Continuing with -123.45 and a terminator: capacity 6 keeps 5 characters, which would end
        // at the point, so 4 remain (-123). Capacity 7 keeps 6 and gives -123.4.
        if ((kept > 0) && ('.' == text.m_text[kept - 1]))
            --kept;
    }
    if (nullptr != in_target)
    {
        std::memcpy(in_target, text.m_text, static_cast<std::size_t>(kept));
        if (in_terminate)
            in_target[kept] = '\0';
    }
    out_kept = kept;
    out_whole = text.m_length;
    if (cut)
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
    return true;
}

}

// On entry io_length is the capacity in characters, counting the terminator if one is wanted. On
// success it is a text length without the terminator: for 123.45 cut to 123, AS_FETCHED gives 6
// and the other reports give 3. When false is returned it is unchanged and the error is already
// posted.
bool NumericTypesConversion::ConvertExactNumericToChar(const TDWExactNumericType* in_source,
                                                       std::int64_t, char* in_target,
                                                       std::int64_t& io_length,
                                                       IConversionListener& in_listener,
                                                       bool in_terminate, TextCutReport in_report)
{
    std::int64_t kept = 0;
    std::int64_t whole = 0;
    if (!WriteExactText(*in_source, in_target, io_length, in_terminate, in_listener, kept, whole))
        return false;
    io_length = (TextCutReport::AS_FETCHED == in_report) ? whole : kept;
    return true;
}

void NumericTypesConversion::ConvertExactNumericToWChar(const TDWExactNumericType* in_source,
                                                        std::int64_t, void* in_target,
                                                        std::int64_t& io_length,
                                                        EncodingType in_encoding,
                                                        IConversionListener& in_listener,
                                                        bool in_terminate, TextCutReport in_report)
{
    // io_length is in bytes here, while the writer counts characters. An odd byte at the end is
    // lost in the division: 9 bytes at 2 per unit leave room for 4 characters.
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    const std::int64_t capacity = io_length;
    // The work buffer is bounded by the longest text this value can have, not by the
    // application's buffer: its characters never exceed sign, point, digits and terminator.
    const std::int64_t longest = 3 + static_cast<std::int64_t>(in_source->GetPrecision()) +
                                 std::abs(static_cast<std::int64_t>(in_source->GetScale()));
    const std::int64_t characters = std::min(capacity / unit, longest);
    // The extra element keeps &work[0] valid when there is room for no characters at all.
    std::string work(static_cast<std::size_t>(std::max<std::int64_t>(characters, 0)) + 1, '\0');
    std::int64_t kept = 0;
    std::int64_t whole = 0;
    if (!WriteExactText(*in_source, &work[0], characters, in_terminate, in_listener, kept, whole))
        return;
    // Back to bytes, without the terminator. This happens before the null check, so a caller
    // without a buffer still learns the length.
    io_length = ((TextCutReport::AS_FETCHED == in_report) ? whole : kept) * unit;
    if (nullptr == in_target)
        return;
    // Only the kept characters are passed on, but the capacity is that of the target in bytes,
    // clamped because the converter takes an int.
    if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
            work.data(), static_cast<int>(kept), in_target, ClampToInt(capacity), in_encoding,
            in_terminate))
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
}

void NumericTypesConversion::ConvertNumToBit(const TDWExactNumericType& in_value,
                                             unsigned char& out_bit,
                                             IConversionListener& in_listener)
{
    if (in_value < 0)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
        return;
    }
    if (in_value >= 2)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
        return;
    }
    out_bit = (in_value >= 1) ? 1 : 0;
    if (!(in_value == 0) && !(in_value == 1))
        in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
}

}
}
