/*
 * Converts intervals from and to text, to numbers and to other intervals. Values pass through an
 * IntervalValue, whose fields run from the first to the last of the kind's descriptor, with
 * fraction and sign held apart. The leading field is measured against the interval precision in
 * the metadata, the fraction against the precision. Text conversions check a value before they
 * write it, while integer and interval targets may receive a value that the returned result then
 * reports as out of range. The specializations and the register function at the end connect these
 * functions with the builder table.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/IntervalSqlToSqlConverters.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"
#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/TextSourceSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

namespace Quarn {
namespace Support {

namespace IntervalSqlToSql {
namespace {
using namespace IntervalFields;

// Nine digits. A 32-bit field could hold more, up to 4294967295, but a larger leading value is
// refused.
constexpr std::uint64_t LARGEST_FIELD = 999999999u;

/// The holder's size: its 32-bit fields, the fraction of kinds with seconds, the padded sign.
std::uint64_t HolderSize(const IntervalDescriptor& in_kind)
{
    // Both ends of the range count as fields. Year to month has two, so 8 + 0 + 4 = 12 bytes; day
    // to second has four and a fraction, so 16 + 4 + 4 = 24 bytes.
    return 4u * static_cast<std::uint64_t>(in_kind.last - in_kind.first + 1) +
           (in_kind.HasSeconds() ? 4u : 0u) + 4u;
}

/// The fractional seconds precision of a value's type, or -1 when no 32-bit fraction holds it.
int FractionDigits(SqlData& in_data)
{
    // Nine is the limit because 999999999 fits in 32 bits, while not every ten-digit number does.
    const int digits = in_data.GetMetadata()->GetPrecision();
    return (digits < 0 || digits > 9) ? -1 : digits;
}

bool LeadingFits(std::uint64_t in_leading, SqlData& in_data)
{
    // Two limits apply, the general one of nine digits and the one of the value's type: with an
    // interval precision of 2, 99 fits and 100 does not.
    return (in_leading <= LARGEST_FIELD) && (static_cast<std::uint64_t>(DigitCount(in_leading)) <=
                                             in_data.GetMetadata()->GetLengthOrIntervalPrecision());
}

/// A holder keeps its later fields below their units, its leading field below 10^9 and its
/// fraction within its digits.
bool IsValidValue(const IntervalDescriptor& in_kind, const IntervalValue& in_value,
                  int in_fractionDigits)
{
    if (in_value.field[in_kind.first] > LARGEST_FIELD)
        return false;
    // The leading field is left out on purpose, since it may exceed its usual unit: 90 minutes are
    // valid in an interval of minutes to seconds.
    for (int f = in_kind.first + 1; f <= in_kind.last; ++f)
    {
        // The ratio of neighbouring units is the field's limit, whatever base they are counted in.
        // An hour is 60 minutes, so below an hour field 59 minutes pass and 60 do not.
        const std::uint64_t span =
            UnitOf(in_kind.isYearMonth, f - 1) / UnitOf(in_kind.isYearMonth, f);
        if (in_value.field[f] >= span)
            return false;
    }
    return !in_kind.HasSeconds() ||
           ((in_fractionDigits >= 0) && (in_value.fraction < PowerOfTen(in_fractionDigits)));
}

// The refusal for cases where no direction of overflow is known; where the sign is known,
// OverflowOfSign supplies it.
AutoPtr<ConversionResult> Invalid()
{
    return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OVERFLOW_UNSPECIFIED);
}
}

// Parses text into an interval of the given kind. The holder is written near the end, after all
// the checks, so a refused text leaves the target's buffer untouched.
AutoPtr<ConversionResult> TextToInterval(IntervalType in_kind, bool in_isWide, SqlData& in_source,
                                         SqlData& io_target)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    // The converted length and the null flag are set before the text is read, so they hold for
    // refusals too.
    io_target.SetConvertedLength(HolderSize(kind));
    io_target.SetNull(in_source.IsNull());
    if (in_source.IsNull())
        return AutoPtr<ConversionResult>();
    const SourceText text(in_source, in_isWide);
    if (!text.IsValid())
        return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
    // Kinds without seconds have no fraction, so the precision in their metadata is not consulted.
    const int precision = kind.HasSeconds() ? FractionDigits(io_target) : 0;
    if (precision < 0)
        return Invalid();
    IntervalParserFacade facade;
    IntervalValue value;
    std::int16_t digits = 0;
    const ConversionStatus status = CharToIntervalTypesConversion::ReadInterval(
        text.Data(), text.Length(), in_kind, static_cast<std::int16_t>(precision), facade, value,
        digits);
    switch (status)
    {
    case CONVERSION_INVALID_TEXT:
        return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
    case CONVERSION_FRACTION_OVERFLOW:
        return Invalid();
    // The sign comes from the status here, since the parsed value is not used after such a
    // failure.
    case CONVERSION_LEADING_OVERFLOW_NEGATIVE:
    case CONVERSION_LEADING_OVERFLOW_POSITIVE:
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(
            OverflowOfSign(CONVERSION_LEADING_OVERFLOW_NEGATIVE == status));
    default:
        break;
    }
    // The statuses that get this far came with a value; anything but success means that part of
    // the text has no place in the target.
    const bool lost = (CONVERSION_SUCCESS != status);
    // Fields the target has no place for lose part of the value: nothing is written.
    if (lost && !kind.HasSeconds())
        return Invalid();
    // The fold is formed in 64 bits: a total of ten digits fails here instead of wrapping.
    if (!LeadingFits(value.field[kind.first], io_target))
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(
            OverflowOfSign(value.isNegative));
    // The fraction is still in the digits of the text, so the larger count is the one to check
    // against: 123456 read for a target of precision 3 is valid as six digits, but not as three.
    if (!IsValidValue(kind, value, std::max<int>(digits, precision)))
        return ConversionResult::INVALID_CHAR_VAL_FOR_CAST();
    bool cut = lost;
    if (kind.HasSeconds() && (digits > precision))
    {
        cut = cut || (0 != value.fraction);
        bool dropped = false;
        // Brings the fraction to the target's places: 123456 with 6 digits becomes 123 with 3.
        value.fraction = ScaleFraction(value.fraction, digits, precision, dropped);
    }
    WriteIntervalHolder(in_kind, value, io_target.GetBuffer());
    return cut ? ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                     TruncationOfSign(value.isNegative))
               : AutoPtr<ConversionResult>();
}

// Formats an interval as text. Unlike a number, text that does not fit is cut at a character
// boundary and reported as a truncation.
AutoPtr<ConversionResult> IntervalToText(IntervalType in_kind, bool in_isWide, SqlData& in_source,
                                         SqlData& io_target)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    std::string text;
    // A null source has no holder to read; it goes on to ConvertIntoVariableTarget with an empty
    // text.
    if (!in_source.IsNull())
    {
        const IntervalValue value =
            IntervalToOtherTypesConversion::ReadHolder(in_kind, in_source.GetBuffer());
        const int precision = kind.HasSeconds() ? FractionDigits(in_source) : 0;
        const std::uint64_t leadingPrecision =
            in_source.GetMetadata()->GetLengthOrIntervalPrecision();
        AutoPtr<ConversionResult> refusal;
        // A fraction beyond its digits has no text within the fraction's places.
        if ((precision < 0) || !IsValidValue(kind, value, precision))
            refusal = Invalid();
        else if (static_cast<std::uint64_t>(DigitCount(value.field[kind.first])) > leadingPrecision)
            refusal = ConversionResult::INVALID_LEADING_PRECISION_CONV_RESULT();
        // The source has a value, so the target is marked as not null even though no text is
        // written.
        if (!refusal.IsNull())
        {
            io_target.SetNull(false);
            return refusal;
        }
        text = IntervalToOtherTypesConversion::FormatInterval(in_kind, value, leadingPrecision,
                                                              static_cast<std::int16_t>(precision));
    }
    const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
    const std::int64_t unit = in_isWide ? EncodingInfo::GetNumBytesInCodeUnit(encoding) : 1;
    const std::int64_t characters = static_cast<std::int64_t>(text.size());
    return ConvertIntoVariableTarget(
        in_source, io_target, characters * unit,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            const std::int64_t capacity = io_length;
            // Seven characters into 10 bytes of UTF-16: 10 / 2 keeps 5 characters, out_written is
            // 10, io_length becomes 14 and a truncation is posted.
            const std::int64_t kept = std::min(characters, capacity / unit);
            io_length = characters * unit;
            out_written = kept * unit;
            if (kept < characters)
                in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
            if (0 == kept)
                return;
            if (!in_isWide)
                std::memcpy(in_target, text.data(), static_cast<std::size_t>(kept));
            else
                Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                    text.data(), static_cast<int>(kept), in_target,
                    static_cast<int>(std::min<std::int64_t>(capacity, INT_MAX)), encoding, false);
        });
}

// Stores an interval as a number in its own unit, with the fraction kept only by exact numeric
// targets. Those are checked before they are written; integer targets are written first and
// checked afterwards.
template <typename T>
AutoPtr<ConversionResult> IntervalToNumber(IntervalType in_kind, SqlData& in_source,
                                           SqlData& io_target)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    // Several fields do not make one number, so such kinds are refused before the source is
    // examined, even when it is null. INTERVAL_SECOND is let through by name, its fraction being
    // handled apart from the fields.
    if ((kind.first != kind.last) && !(INTERVAL_SECOND == in_kind))
    {
        io_target.SetConvertedLength(sizeof(T));
        return ConversionResult::INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
    }
    if (!StartFixedTarget<T>(in_source, io_target))
        return AutoPtr<ConversionResult>();
    const IntervalValue value =
        IntervalToOtherTypesConversion::ReadHolder(in_kind, in_source.GetBuffer());
    const std::uint64_t magnitude = value.field[kind.first];
    const bool isNegative = value.isNegative;
    if constexpr (std::is_same<T, TDWExactNumericType>::value)
    {
        const int precision = kind.HasSeconds() ? FractionDigits(in_source) : 0;
        if ((precision < 0) || !IsValidValue(kind, value, precision))
            return Invalid();
        // A negative scale is treated as 0, because the scale serves as a count of digits below.
        const int scale = std::max<int>(io_target.GetMetadata()->GetScale(), 0);
        // Precision less scale is the number of whole digits the target offers: 12345 for
        // precision 6 and scale 2 has five digits against four and is refused.
        if (DigitCount(magnitude) > io_target.GetMetadata()->GetPrecision() - scale)
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OverflowOfSign(isNegative));
        // The fraction's digits in their places, then fitted to the target's scale: zeros
        // added, or digits cut toward zero.
        std::string digits;
        if (0 < precision)
        {
            digits = std::to_string(value.fraction);
            // Restores leading zeros that a number cannot show: fraction 50 at precision 3 means
            // .050. IsValidValue has made sure that the fraction has no more digits than the
            // precision; otherwise this unsigned subtraction would wrap.
            digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        }
        bool cut = false;
        if (static_cast<int>(digits.size()) > scale)
        {
            // Dropped zeros are no loss. For "050" and scale 1 the search from index 1 finds the
            // 5, so cut is set and "0" remains; "500" would become "5" without a cut.
            cut =
                std::string::npos != digits.find_first_not_of('0', static_cast<std::size_t>(scale));
            digits.resize(static_cast<std::size_t>(scale));
        }
        // At most scale digits are left by now, so the count of added zeros cannot wrap.
        digits.append(static_cast<std::size_t>(scale) - digits.size(), '0');
        // The sign goes into the text and not into the magnitude, so that -0.5 keeps it although
        // its whole part is 0.
        std::string text = (isNegative ? "-" : "") + std::to_string(magnitude);
        if (!digits.empty())
            text += "." + digits;
        SqlValueRef<TDWExactNumericType>(io_target).Set(text, false);
        return cut ? ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                         TruncationOfSign(isNegative))
                   : AutoPtr<ConversionResult>();
    }
    else
    {
        // The low-order bits of the signed value are stored before any check.
        const std::uint64_t bits = isNegative ? (0 - magnitude) : magnitude;
        // For example, 300 stores 44 in an unsigned char, and the range test below then reports
        // the overflow.
        WriteSqlValue(io_target, static_cast<T>(bits));
        // A signed type reaches one further below zero: signed char takes -128 but not 128.
        // Unsigned types are ruled out before largest + 1 is formed, which would wrap for the
        // widest of them.
        const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        const bool inRange = isNegative ? (std::is_signed<T>::value && (magnitude <= largest + 1))
                                        : (magnitude <= largest);
        if (!inRange)
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OverflowOfSign(isNegative));
        // Tested after the range, so a value that is too large and also has a fraction is reported
        // as an overflow.
        if (0 != value.fraction)
            return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                TruncationOfSign(isNegative));
        return AutoPtr<ConversionResult>();
    }
}

// Refolds an interval into the fields of another kind. Most problems do not stop it: the folded
// value is written and the result describes what was wrong with it.
AutoPtr<ConversionResult> IntervalToInterval(IntervalType in_from, IntervalType in_to,
                                             SqlData& in_source, SqlData& io_target)
{
    const IntervalDescriptor from = DescriptorOf(in_from);
    const IntervalDescriptor to = DescriptorOf(in_to);
    io_target.SetConvertedLength(HolderSize(to));
    io_target.SetNull(in_source.IsNull());
    if (in_source.IsNull())
        return AutoPtr<ConversionResult>();
    const IntervalValue source =
        IntervalToOtherTypesConversion::ReadHolder(in_from, in_source.GetBuffer());
    IntervalValue value;
    AutoPtr<ConversionResult> result;
    // A true answer from Fold is remembered, not returned at once, so the value is still written
    // below.
    if (Fold(from, source, to, value))
        result = Invalid();
    // A fraction is carried over only when both kinds have seconds.
    const bool withSeconds = from.HasSeconds() && to.HasSeconds();
    const int sourceDigits = withSeconds ? FractionDigits(in_source) : 0;
    const int targetDigits = withSeconds ? FractionDigits(io_target) : 0;
    if (withSeconds)
    {
        if ((sourceDigits < 0) || (targetDigits < 0))
            return Invalid();
        // A fraction wider than its own digits may not fit 32 bits once scaled up.
        const std::uint64_t scaled = static_cast<std::uint64_t>(source.fraction) *
                                     PowerOfTen(std::max(targetDigits - sourceDigits, 0));
        // Fraction 5 with 0 source digits and 9 target digits would be 5000000000, above
        // 4294967295. The fraction is then set to 0, while the other fields are still written.
        if (scaled > UINT32_MAX)
        {
            value.fraction = 0;
            result = Invalid();
        }
        else
        {
            bool cut = false;
            value.fraction = ScaleFraction(source.fraction, sourceDigits, targetDigits, cut);
            if (cut)
                result = ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                    TruncationOfSign(value.isNegative));
        }
    }
    // The leading field keeps the low 32 bits of its 64-bit total, which fails the test below.
    WriteIntervalHolder(in_to, value, io_target.GetBuffer());
    // The test uses the 64-bit total and not the 32 bits stored. Five days as hours are 120: with
    // an interval precision of 2 the holder contains 120 and an overflow is returned.
    const std::uint64_t leading = value.field[to.first];
    if (static_cast<std::uint64_t>(DigitCount(leading)) >
        io_target.GetMetadata()->GetLengthOrIntervalPrecision())
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(
            OverflowOfSign(value.isNegative));
    // Catches a fraction that was too wide for its own digits from the start: 1234 with three
    // digits on both sides needs no scaling and still has four digits.
    if (withSeconds && result.IsNull() && (0 != value.fraction) &&
        (DigitCount(value.fraction) > targetDigits))
        return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
            TruncationOfSign(value.isNegative));
    return result;
}

// The template's body is in this source file, so other translation units can link only to the
// instantiations listed here; a further target type needs its own line.
#define QUARN_INTERVAL_TO_NUMBER(T)                                                                \
    template AutoPtr<ConversionResult> IntervalToNumber<T>(IntervalType, SqlData&, SqlData&);
QUARN_INTERVAL_TO_NUMBER(signed char)
QUARN_INTERVAL_TO_NUMBER(unsigned char)
QUARN_INTERVAL_TO_NUMBER(short)
QUARN_INTERVAL_TO_NUMBER(unsigned short)
QUARN_INTERVAL_TO_NUMBER(int)
QUARN_INTERVAL_TO_NUMBER(unsigned int)
QUARN_INTERVAL_TO_NUMBER(long long)
QUARN_INTERVAL_TO_NUMBER(unsigned long long)
QUARN_INTERVAL_TO_NUMBER(TDWExactNumericType)
#undef QUARN_INTERVAL_TO_NUMBER
}

// The interval side is passed as its type code, which tells one interval kind from another, and
// the text side as a value type.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::CHAR_TO_INTERVAL, S, T> {
    using Type = CharToIntervalCvt<SqlValue<S>, T>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::INTERVAL_TO_VALUE, S, T> {
    using Type = IntervalToValueCvt<S, SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::DAY_TIME_TO_INTERVAL, S, T> {
    using Type = IntervalToIntervalCvt<S, T>;
};
// Both interval families use the same class. They stay separate families, with a specialization
// and a register call for each.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::YEAR_MONTH_TO_INTERVAL, S, T> {
    using Type = IntervalToIntervalCvt<S, T>;
};

// A family whose call is left out here gets no entries from this function, even though its
// specialization exists.
void RegisterIntervalSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::CHAR_TO_INTERVAL>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::INTERVAL_TO_VALUE>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::DAY_TIME_TO_INTERVAL>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::YEAR_MONTH_TO_INTERVAL>(io_table);
}

}
}
