/*
 * Converts dates, times, timestamps and GUIDs to text, and date/time values to one another.
 * Date/time text goes through WriteDateTimeText, which lets a writer of DateTimeTypesConversion
 * fill a local buffer and copies the characters without their terminator. Date/time targets are
 * filled field by field: a missing date becomes today, a missing time midnight, and a lost time of
 * day or fraction is returned as a truncation. The source and target types decide at compile time
 * which branch of Convert exists, and the SqlToSqlClassOf specializations connect those types with
 * the builder table.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/DateTimeSqlToSqlConverters.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <climits>
#include <cstring>
#include <vector>

namespace Quarn {
namespace Support {

namespace {
/// Room for the longest date/time text (-9999-12-31 23:59:59.123456789) and a terminator.
constexpr std::int64_t LONGEST_TEXT = 32;

/// Fields wider than their slots in the text (hour 100, a year past 9999) have no text.
bool FitsText(const TDWTime& in_time)
{
    // The limits are those of the digit slots, not of the clock: hour 75 passes, hour 100 does
    // not. Nine places hold a fraction up to 999999999.
    return (in_time.m_hour < 100) && (in_time.m_minute < 100) && (in_time.m_second < 100) &&
           (in_time.m_fraction < 1000000000u);
}
/// Nor has year 0, as for a date.
bool FitsText(const TDWTimestamp& in_value)
{
    // The year is signed, so both ends are tested. Month 13 passes, since the width of the field
    // is all that counts here.
    return (0 != in_value.m_year) && (in_value.m_year >= -9999) && (in_value.m_year <= 9999) &&
           (in_value.m_month < 100) && (in_value.m_day < 100) && (in_value.m_hour < 100) &&
           (in_value.m_minute < 100) && (in_value.m_second < 100) &&
           (in_value.m_fraction < 1000000000u);
}

/// The characters before the terminator the writer put in the granted bytes.
std::int64_t TextBytes(const unsigned char* in_text, std::int64_t in_capacity, std::int64_t in_unit)
{
    // Steps by whole code units, because a single zero byte does not end wide text: the digit 1 in
    // UTF-16 has one zero byte and one that is not. When no zero unit is found, all the granted
    // bytes count as text.
    for (std::int64_t at = 0; at + in_unit <= in_capacity; at += in_unit)
    {
        bool zero = true;
        for (std::int64_t b = 0; b < in_unit; ++b)
            zero = zero && (0 == in_text[at + b]);
        if (zero)
            return at;
    }
    return in_capacity;
}

/// Writes the source's text through the writer; the target keeps the characters written
/// without the writer's terminator, and its converted length is the whole text's.
template <typename Write>
AutoPtr<ConversionResult> WriteDateTimeText(SqlData& in_source, SqlData& io_target, bool in_isWide,
                                            Write&& in_write)
{
    const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
    // LONGEST_TEXT counts characters, so the size passed on is that count times the bytes of a
    // code unit: 32 for narrow text, 64 for UTF-16.
    const std::int64_t unit = in_isWide ? EncodingInfo::GetNumBytesInCodeUnit(encoding) : 1;
    return ConvertIntoVariableTarget(
        in_source, io_target, LONGEST_TEXT * unit,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            // The writers end the text with a terminator, which a SQL value does not hold:
            // they write into a local buffer one unit larger than the room granted.
            const std::int64_t capacity = std::min(io_length, LONGEST_TEXT * unit);
            // The zero fill lets TextBytes stop right behind the characters written. A room of 10
            // narrow bytes gives a buffer of 11, in which a ten-character date and its terminator
            // both fit.
            std::vector<unsigned char> local(static_cast<std::size_t>(capacity + unit), 0);
            io_length = capacity + unit;
            // The outcome is caught locally because it decides how many bytes are kept; it is
            // passed on to the caller's listener at the end.
            SingleRowConversionListener outcome;
            in_write(local.data(), io_length, encoding, outcome);
            AutoPtr<ConversionResult> result = outcome.TakeResult();
            // Text that was cut, or whose fraction was cut, is still usable and is kept. Any other
            // result counts as a failure and stores no bytes, whatever the writer left in the
            // buffer.
            const bool failed = !result.IsNull() &&
                                (CONV_STRING_TRUNCATION != result->conversionState) &&
                                (CONV_FRACTIONAL_TRUNCATION != result->conversionState);
            out_written = failed ? 0 : TextBytes(local.data(), capacity, unit);
            if (0 != out_written)
                std::memcpy(in_target, local.data(), static_cast<std::size_t>(out_written));
            // The writers count the wide text's terminator in what a cut-off text needs.
            if (in_isWide && failed && (io_length > capacity))
                io_length -= unit;
            if (!result.IsNull())
                in_listener.Post(*result);
        });
}

template <typename T>
constexpr bool IsText()
{
    return std::is_same<T, char*>::value || std::is_same<T, wchar_t*>::value;
}
}

// One body serves the different pairs of types. The if constexpr tests are needed, not just
// quicker: a date has no m_hour, so a plain if would fail to compile for it.
template <typename S, typename T>
AutoPtr<ConversionResult> DateTimeValueCvt<S, T>::Convert(SqlData& in_source, SqlData& io_target)
{
    constexpr bool IS_WIDE = std::is_same<T, wchar_t*>::value;
    if constexpr (IsText<T>())
    {
        // This only binds a reference. For times and timestamps the null test further down comes
        // before the first look at the fields.
        const S& value = SqlValueRef<S>(in_source);
        if constexpr (std::is_same<S, TDWDate>::value)
        {
            return WriteDateTimeText(
                in_source, io_target, IS_WIDE,
                [&](unsigned char* in_target, std::int64_t& io_length, EncodingType in_encoding,
                    IConversionListener& in_listener) {
                    if (IS_WIDE)
                        DateTimeTypesConversion::ConvertDateToWChar(
                            value.m_year, value.m_month, value.m_day, in_target, io_length,
                            in_encoding, in_listener);
                    else
                        DateTimeTypesConversion::ConvertDateToChar(value.m_year, value.m_month,
                                                                   value.m_day, in_target,
                                                                   io_length, in_listener);
                });
        }
        else
        {
            // A null source has no fields to judge and goes on to WriteDateTimeText. A value too
            // wide for its slots ends here, before a writer is called, with a target that is
            // marked as not null.
            if (!in_source.IsNull() && !FitsText(value))
            {
                io_target.SetNull(false);
                return ConversionResult::DATETIME_FIELD_OVERFLOW_CONV_RESULT();
            }
            // The source's precision goes to the writers, since a text target has no fractional
            // seconds of its own.
            const std::int16_t precision = in_source.GetMetadata()->GetPrecision();
            return WriteDateTimeText(
                in_source, io_target, IS_WIDE,
                [&](unsigned char* in_target, std::int64_t& io_length, EncodingType in_encoding,
                    IConversionListener& in_listener) {
                    if constexpr (std::is_same<S, TDWTime>::value)
                    {
                        if (IS_WIDE)
                            DateTimeTypesConversion::ConvertTimeToWChar(
                                value.m_hour, value.m_minute, value.m_second, value.m_fraction,
                                precision, in_target, io_length, in_encoding, in_listener);
                        else
                            DateTimeTypesConversion::ConvertTimeToChar(
                                value.m_hour, value.m_minute, value.m_second, value.m_fraction,
                                precision, in_target, io_length, in_listener);
                    }
                    else
                    {
                        if (IS_WIDE)
                            DateTimeTypesConversion::ConvertTimestampToWChar(
                                value.m_year, value.m_month, value.m_day, value.m_hour,
                                value.m_minute, value.m_second, value.m_fraction, precision,
                                in_target, io_length, in_encoding, in_listener);
                        else
                            DateTimeTypesConversion::ConvertTimestampToChar(
                                value.m_year, value.m_month, value.m_day, value.m_hour,
                                value.m_minute, value.m_second, value.m_fraction, precision,
                                in_target, io_length, in_listener);
                    }
                });
        }
    }
    else
    {
        // A false answer ends the conversion without a result, so the fields below are touched
        // only after a true one.
        if (!StartFixedTarget<T>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const S& value = SqlValueRef<S>(in_source);
        T& target = SqlValueRef<T>(io_target);
        // Starting from a default value keeps members that no branch below assigns from holding
        // old content.
        target = T();
        bool cut = false;
        if constexpr (std::is_same<T, TDWDate>::value)
        {
            // Only a timestamp becomes a date; its time of day is lost.
            target.m_year = value.m_year;
            target.m_month = value.m_month;
            target.m_day = value.m_day;
            // Midnight loses nothing: 2024-05-01 00:00:00 gives its date without a result, while
            // 2024-05-01 00:00:01 gives the same date and a truncation.
            cut = (0 != value.m_hour) || (0 != value.m_minute) || (0 != value.m_second) ||
                  (0 != value.m_fraction);
        }
        else
        {
            // The date part. Dates and timestamps hand theirs to a timestamp target; a time target
            // has no place for it, and the date dropped there does not count as a cut.
            if constexpr (!std::is_same<S, TDWTime>::value)
            {
                if constexpr (std::is_same<T, TDWTimestamp>::value)
                {
                    target.m_year = value.m_year;
                    target.m_month = value.m_month;
                    target.m_day = value.m_day;
                }
            }
            else if constexpr (std::is_same<T, TDWTimestamp>::value)
            {
                // A time of day becomes a timestamp of today.
                const TDWDate today = DateTimeTypesConversion::Today();
                // The three fields come from one reading of the clock, so they belong to the same
                // day even when the conversion runs around midnight.
                target.m_year = today.m_year;
                target.m_month = today.m_month;
                target.m_day = today.m_day;
            }
            if constexpr (!std::is_same<S, TDWDate>::value)
            {
                target.m_hour = value.m_hour;
                target.m_minute = value.m_minute;
                target.m_second = value.m_second;
                target.m_fraction = value.m_fraction;
                // The target's precision applies here, not the source's. The copied fraction is
                // cut in the target itself, and the answer decides whether a truncation is
                // returned.
                cut = DateTimeTypesConversion::CutFraction(target.m_fraction,
                                                           io_target.GetMetadata()->GetPrecision());
            }
            else
            {
                // A date has no time of day, so the timestamp starts at midnight and nothing is
                // cut.
                target.m_hour = 0;
                target.m_minute = 0;
                target.m_second = 0;
                target.m_fraction = 0;
            }
        }
        // Lost digits are dropped without a carry into the seconds: 23:59:59.9 for a target
        // without fraction digits becomes 23:59:59 and stays on its day.
        return cut ? ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(FRACTIONAL_ROUNDED_DOWN)
                   : AutoPtr<ConversionResult>();
    }
}

// Writes a GUID as text, whole or not at all: a target without room for all TEXT_LENGTH characters
// gets an out-of-range result instead of a shortened text.
template <typename T>
AutoPtr<ConversionResult> GuidToCharCvt<T>::Convert(SqlData& in_source, SqlData& io_target)
{
    constexpr bool IS_WIDE = std::is_same<T, wchar_t*>::value;
    const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
    const std::int64_t unit = IS_WIDE ? EncodingInfo::GetNumBytesInCodeUnit(encoding) : 1;
    const std::int64_t size = static_cast<std::int64_t>(TDWGuid::TEXT_LENGTH) * unit;
    return ConvertIntoVariableTarget(
        in_source, io_target, size,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            const std::int64_t capacity = io_length;
            // Set before the room is tested, so that a refusal also reports the length needed.
            io_length = size;
            // The extra element is for the terminator, which is not part of the SQL value and is
            // not counted in size.
            char text[TDWGuid::TEXT_LENGTH + 1];
            SqlValueRef<TDWGuid>(in_source).ToCharArray(text, true);
            // The order of the tests matters. The room comes first, so the wide converter runs
            // only when the whole text fits; narrow text skips the converter and is copied further
            // down.
            const bool fits =
                (capacity >= size) &&
                (!IS_WIDE ||
                 Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                     text, static_cast<int>(TDWGuid::TEXT_LENGTH), in_target,
                     static_cast<int>(std::min<std::int64_t>(capacity, INT_MAX)), encoding, false));
            // A failed wide conversion is treated like a lack of room: whatever it may have left
            // in the target, zero bytes are reported as written.
            if (!fits)
            {
                out_written = 0;
                in_listener.Post(
                    *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
                return;
            }
            // Wide text is already in place by now, written while fits was worked out.
            if (!IS_WIDE)
                std::memcpy(in_target, text, TDWGuid::TEXT_LENGTH);
        });
}

// Both value types are passed on, because Convert chooses its branches by the pair.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::DATETIME_TO_VALUE, S, T> {
    using Type = DateTimeValueCvt<SqlValue<S>, SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::GUID_TO_TEXT, S, T> {
    using Type = GuidToCharCvt<SqlValue<T>>;
};

// These calls have to follow the specializations above, which must be declared before anything
// instantiates SqlToSqlClassOf for their families.
void RegisterDateTimeSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::DATETIME_TO_VALUE>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::GUID_TO_TEXT>(io_table);
}

}
}
