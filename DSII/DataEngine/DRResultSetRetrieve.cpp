// Reading one value of the current row from the current batch: fixed-width numbers straight
// from the vector's bytes, decimals through their text, dates and times through the client's
// holders, intervals from their fields, and character and binary values by address inside the
// batch (or, for a vector without value addresses, through a per-column buffer that a value
// read in pieces fills once).
#include "DataEngine/DRResultSet.h"

#include "DRShared.h"
#include "DSII/Settings.h"
#include "DSI/IColumn.h"
#include "DataEngine/DRResultSetInternals.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"
#include "Types.pb.h"
#include "raziv/FieldMetadata.h"
#include "raziv/NullableValueVectorBase.h"
#include "raziv/NullableValueVectorTyped.h"
#include "raziv/RecordBatch.h"
#include "raziv/ValueVectorTypedHolders.h"
#include "raziv/ValueVectorVarWidth.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;
using namespace ResultSetDetail;

namespace {

// Signed 64-bit, so that dividing a time before the epoch keeps its sign: SplitMillis relies on a
// negative remainder to know that it has to borrow a second.
const std::int64_t MILLIS_PER_SECOND = 1000;
const std::int64_t MILLIS_PER_DAY = 86400000;
// Turns a holder's 0 to 999 milliseconds into the fraction of a time or timestamp, which counts
// billionths of a second: 999 gives 999000000, which still fits 32 bits.
const std::uint32_t NANOS_PER_MILLI = 1000000;

// Reads element in_row of a packed array of T, so row 3 of an 8-byte column starts at byte 24. The
// value leaves through memcpy, so out_value needs no alignment for T, and callers name unsigned
// types of the right width since only the bits travel: a float read as a uint32_t arrives
// unchanged.
template <typename T>
void ReadFixed(const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row, unsigned char* out_value)
{
    const T value = in_bytes.readAt<T>(static_cast<std::size_t>(in_row * sizeof(T)));
    std::memcpy(out_value, &value, sizeof(T));
}

// Copies one number of in_width bytes (1, 2, 4 or 8), its holder being the batch's own bytes.
[[gnu::always_inline]] inline void ReadNumberBytes(std::uint32_t in_width,
                                                   const Raziv::SlicedByteBuf& in_bytes,
                                                   std::uint64_t in_row, unsigned char* out_value)
{
    // A BIGINT's and a DOUBLE's, the numbers most read, with one test.
    if (8 == in_width)
    {
        ReadFixed<std::uint64_t>(in_bytes, in_row, out_value);
        return;
    }
    switch (in_width)
    {
    case 1:
        ReadFixed<std::uint8_t>(in_bytes, in_row, out_value);
        return;
    case 2:
        ReadFixed<std::uint16_t>(in_bytes, in_row, out_value);
        return;
    case 4:
        ReadFixed<std::uint32_t>(in_bytes, in_row, out_value);
        return;
    // Width 8 has returned above, so widths 1, 2, 4 and 8 do not come here. A width of 0 would
    // read eight bytes, which is why ReadNumber tests for it first and ChooseRoad gives
    // ROAD_NUMBER only to a column whose width is not 0.
    default:
        ReadFixed<std::uint64_t>(in_bytes, in_row, out_value);
        return;
    }
}

// The numbers whose holder is the batch's own value (a BIT is one bit of the batch).
inline bool ReadNumber(std::int16_t in_sqlType, const Raziv::SlicedByteBuf& in_bytes,
                       std::uint64_t in_row, unsigned char* out_value)
{
    // NumberWidth says 1 for a BIT because its holder is a byte, but the batch packs eight rows
    // into a byte. Treating it as width 0 makes this return false, and ReadFixedSizeValue then
    // picks the single bit out in its own case.
    const std::uint32_t width = (SQL_BIT == in_sqlType) ? 0 : NumberWidth(in_sqlType);
    if (0 == width)
        return false;
    ReadNumberBytes(width, in_bytes, in_row, out_value);
    return true;
}

// Whole seconds rounded down and the milliseconds 0 to 999 past them.
void SplitMillis(std::int64_t in_millis, std::int64_t& out_seconds, std::uint32_t& out_millis)
{
    // Division truncates toward zero, so a negative remainder has to borrow one second. For -1500
    // it gives -1 and -500, which become -2 seconds and 500 milliseconds; for -1 it gives 0 and
    // -1, which become -1 and 999.
    out_seconds = in_millis / MILLIS_PER_SECOND;
    std::int64_t rest = in_millis % MILLIS_PER_SECOND;
    if (rest < 0)
    {
        rest += MILLIS_PER_SECOND;
        --out_seconds;
    }
    out_millis = static_cast<std::uint32_t>(rest);
}

// The absolute value as an unsigned number. The subtraction is done unsigned because negating the
// smallest int64_t would overflow: for it this gives 2^63, one more than the largest int64_t.
std::uint64_t Magnitude(std::int64_t in_value)
{
    return (in_value < 0) ? 0 - static_cast<std::uint64_t>(in_value)
                          : static_cast<std::uint64_t>(in_value);
}

// An integer of any width and sign as a sign and a magnitude.
void ReadInteger(const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row, int in_minorType,
                 bool& out_isNegative, std::uint64_t& out_magnitude)
{
    // The width is that of the batch's type, not of the column the value ends up in, as the two
    // may differ when a value is converted. in_minorType must read as an integer type; the
    // conversion roads come here only with one.
    const std::uint32_t width = NumberWidth(ReadableSqlType(in_minorType));
    const std::size_t at = static_cast<std::size_t>(in_row * width);
    out_isNegative = false;
    if (IsUnsignedMinorType(in_minorType))
    {
        // The branches share the type uint64_t, so a narrower value is extended with zeros: the
        // byte 0xFF gives 255.
        out_magnitude = (1 == width)   ? in_bytes.readAt<std::uint8_t>(at)
                        : (2 == width) ? in_bytes.readAt<std::uint16_t>(at)
                        : (4 == width) ? in_bytes.readAt<std::uint32_t>(at)
                                       : in_bytes.readAt<std::uint64_t>(at);
        return;
    }
    // Here the shared type is int64_t and the sign is extended: the byte 0xFF gives -1, which
    // leaves as negative with magnitude 1. Carrying sign and magnitude apart lets one pair of
    // values cover both the int64_t and the uint64_t range.
    const std::int64_t value = (1 == width)   ? in_bytes.readAt<std::int8_t>(at)
                               : (2 == width) ? in_bytes.readAt<std::int16_t>(at)
                               : (4 == width) ? in_bytes.readAt<std::int32_t>(at)
                                              : in_bytes.readAt<std::int64_t>(at);
    out_isNegative = value < 0;
    out_magnitude = Magnitude(value);
}

// Must not return: SetDaySecond goes on to narrow the day count to 32 bits on the strength of this
// check.
[[noreturn]] void ThrowLeadingPrecision(const std::string& in_text)
{
    QUARN_THROW(
        Support::SupportException(Support::SupportError(Support::SI_ERR_LEADING_PRECISION_EXCEEDED),
                                  std::vector<Support::LocalizableString>{
                                      Support::LocalizableString(quarn_wstring(in_text))}));
}

// A signed count of milliseconds as a day-second interval whose fraction counts milliseconds
// (the columns' fractional precision is 3).
void SetDaySecond(std::int64_t in_millis, Support::TDWDaySecondInterval& out_interval)
{
    // Works on the magnitude and records the sign once, so the fields stay unsigned. For -90061001
    // ms: 1 day leaves 3661001, which gives hour 1, minute 61 % 60 = 1, second 3661 % 60 = 1 and
    // fraction 1, with the interval marked negative.
    std::uint64_t rest = Magnitude(in_millis);
    const std::uint64_t days = rest / MILLIS_PER_DAY;
    rest %= MILLIS_PER_DAY;
    // Tested before out_interval is touched, so a refused value leaves the caller's interval as it
    // was.
    if (days >= Support::TDWDaySecondInterval::LEADING_LIMIT)
        ThrowLeadingPrecision(std::to_string(in_millis) + " ms");
    out_interval = Support::TDWDaySecondInterval();
    out_interval.m_isNegative = (in_millis < 0);
    out_interval.m_day = static_cast<std::uint32_t>(days);
    // No remainder is taken for the hours: what is left is less than a day, so the quotient is 0
    // to 23 already.
    out_interval.m_hour = static_cast<std::uint32_t>(rest / 3600000);
    out_interval.m_minute = static_cast<std::uint32_t>(rest / 60000 % 60);
    out_interval.m_second = static_cast<std::uint32_t>(rest / 1000 % 60);
    out_interval.m_fraction = static_cast<std::uint32_t>(rest % 1000);
}

// Copies the holder's bytes out of the slice; a value not wholly inside reads as zeros.
template <std::size_t SIZE>
void CopyElement(const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row,
                 std::uint8_t (&out_element)[SIZE])
{
    std::memset(out_element, 0, SIZE);
    // This product may wrap for a huge row number, which does no harm as it is used only after the
    // next test: the row limit there rules a wrap out, and contains() then checks that all SIZE
    // bytes lie inside the slice.
    const std::uint64_t start = in_row * SIZE;
    if ((in_row < (UINT64_MAX / SIZE)) && in_bytes.contains(static_cast<std::size_t>(start), SIZE))
        std::memcpy(out_element, in_bytes.getAt(static_cast<std::size_t>(start)), SIZE);
}

// Raised when the SQL type is known but the batch's minor type is not one its reader can lay out.
// The readers count on it not returning; ReadTimestamp, for one, would otherwise go on with its
// milliseconds unset.
[[noreturn]] void ThrowUnknownSourceType(const char* in_sqlTypeName)
{
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_GENERAL_ERROR, DR_ERROR,
        quarn_wstring(
            (std::string("DRResultSet RetrieveData: Unknown type for ") + in_sqlTypeName + ".")
                .c_str())));
}

// Room for the text of most decimals, on the stack.
const std::size_t DECIMAL_TEXT_LOCAL = 160;

// The longest decimal text the exact numeric type can read: its digits and as many zeros as its
// exponent range (32767 either way) puts before or after them.
const std::size_t DECIMAL_TEXT_MAX = 32767 + 2 * Support::TDWExactNumericType::MAX_DIGITS + 8;

// The second message argument is the limit, MAX_DIGITS. The first is the count of significant
// digits when FitDecimalText refuses a value, and the length of the text when ReadDecimal finds
// that it fills even the larger buffer.
[[noreturn]] void ThrowDecimalBeyondRange(std::size_t in_digits)
{
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_NUMERIC_VAL_OUT_OF_RANGE, DR_ERROR, quarn_wstring(L"DRDecimalBeyondRange"),
        std::vector<quarn_wstring>{
            quarn_wstring(std::to_string(in_digits)),
            quarn_wstring(std::to_string(Support::TDWExactNumericType::MAX_DIGITS))}));
}

// The length of a decimal text whose value the exact numeric type can hold. It counts the
// digits from the first that is not zero to the end; a text with more than it holds loses the
// zeros that end its fraction, which leaves the value as it was, and one whose digits between
// the first and the last that are not zero are still too many is refused.
std::size_t FitDecimalText(const char* in_text, std::size_t in_length)
{
    // Suppose the type held 5 digits. "0012.3400" has 6 digits from its first non-zero one, but
    // only 4 up to the last non-zero one, so the length returned is 7 and "0012.34" is read.
    // "120000.000" is cut at its point instead, to "120000", since the zeros before the point
    // count toward the value.
    const char* end = in_text + in_length;
    const char* point = static_cast<const char*>(std::memchr(in_text, '.', in_length));
    const char* first = in_text;
    // Skips a sign, a point and leading zeros alike, as none of them is a digit from 1 to 9. In a
    // text of zeros first reaches the end, both counts are 0 and the whole length is returned.
    while ((first < end) && !(('1' <= *first) && (*first <= '9')))
        ++first;
    const char* last = end;
    while ((last > first) && !(('1' <= last[-1]) && (last[-1] <= '9')))
        --last;
    // Counts the characters of a range and takes one off when the point lies inside it: "10.01" is
    // 5 characters and 4 digits.
    auto digitsBetween = [point](const char* in_begin, const char* in_end) {
        const bool hasPoint = (nullptr != point) && (point > in_begin) && (point < in_end);
        return static_cast<std::size_t>(in_end - in_begin) - (hasPoint ? 1 : 0);
    };
    const std::size_t significant = digitsBetween(first, last);
    const std::size_t held = static_cast<std::size_t>(Support::TDWExactNumericType::MAX_DIGITS);
    if (significant > held)
        ThrowDecimalBeyondRange(significant);
    // Without a point the type itself moves the zeros that end an integer into its exponent.
    if ((nullptr == point) || (digitsBetween(first, end) <= held))
        return in_length;
    // The cut is never placed before the point: digits left of it give the value its size, whereas
    // zeros after the last non-zero digit of the fraction do not. When the fraction is all zeros
    // the point goes too.
    return static_cast<std::size_t>(((last > point) ? last : point) - in_text);
}

// A decimal of any of the server's decimal kinds, through its whole text: the client writes at
// most the room it is given, so a text that fills the room is read again with room for any it
// could be.
void ReadDecimal(const Raziv::ValueVectorBase& in_vector, std::size_t in_row, int in_sourceType,
                 unsigned char* out_value)
{
    if (!Raziv::isDecimal(in_sourceType))
        ThrowUnknownSourceType("SQL_DECIMAL");
    char local[DECIMAL_TEXT_LOCAL];
    // The text is measured with strnlen because one that fills the room may have no terminator. A
    // text of 159 characters is taken from here; one that measures 160 may have been cut short and
    // is read again below.
    in_vector.getValueAt(in_row, local, sizeof(local));
    const char* text = local;
    std::size_t length = ::strnlen(local, sizeof(local));
    std::string heap;
    if (sizeof(local) == length)
    {
        // One byte more than the longest readable text, so that such a text still leaves a
        // terminator inside the room. A second read that fills even this buffer is longer than
        // anything the numeric type can read, and is refused. The string is declared outside this
        // block because text points into it until Set has run.
        heap.resize(DECIMAL_TEXT_MAX + 1);
        in_vector.getValueAt(in_row, &heap[0], heap.size());
        length = ::strnlen(heap.data(), heap.size());
        if (heap.size() == length)
            ThrowDecimalBeyondRange(length);
        text = heap.data();
    }
    // A text no longer than MAX_DIGITS cannot hold more digits than that, so most values skip the
    // count. A longer one may still fit, as its sign, point and leading zeros are part of the
    // length.
    if (length > static_cast<std::size_t>(Support::TDWExactNumericType::MAX_DIGITS))
        length = FitDecimalText(text, length);
    // Set is a member call, so out_value must be the address of a TDWExactNumericType that already
    // exists; the converters pass that of a local one.
    reinterpret_cast<Support::TDWExactNumericType*>(out_value)->Set(
        text, static_cast<unsigned long>(length), true);
}

// A date or time the ODBC structures cannot hold: their year is a 16-bit number.
[[noreturn]] void ThrowDateTimeOutOfRange(const char* in_typeName, std::int64_t in_millis)
{
    // The message carries the raw milliseconds, because the value has no calendar form that the
    // structures could show.
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_DATETIME_FIELD_OVERFLOW, DR_ERROR, quarn_wstring(L"DRDateTimeOutOfRange"),
        std::vector<quarn_wstring>{quarn_wstring(in_typeName),
                                   quarn_wstring(std::to_string(in_millis))}));
}

// Has to run before the year is narrowed to 16 bits: 32767 passes, while 32768 would turn into
// -32768 if it were stored unchecked. The year comes in as 64 bits so that callers can add to it
// without overflow.
inline void CheckYear(std::int64_t in_year, const char* in_typeName, std::int64_t in_millis)
{
    if ((in_year < INT16_MIN) || (in_year > INT16_MAX))
        ThrowDateTimeOutOfRange(in_typeName, in_millis);
}

// Inline into RetrieveData, where a DATE's call and frame cost as much as the rest of its read.
[[gnu::always_inline]] inline void ReadDateInPlace(const Raziv::SlicedByteBuf& in_bytes,
                                                   std::size_t in_row, unsigned char* out_value)
{
    // A date takes 8 bytes per row, a count of milliseconds that split() breaks into calendar
    // fields. The fields are held in 32 bits until CheckYear has passed, so an out-of-range date
    // throws before anything is written to out_value.
    const std::int64_t millis = in_bytes.readAt<std::int64_t>(in_row * 8);
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    Raziv::DateHolder::split(millis, year, month, day);
    CheckYear(year, "DATE", millis);
    Support::TDWDate* date = reinterpret_cast<Support::TDWDate*>(out_value);
    date->m_year = static_cast<std::int16_t>(year);
    date->m_month = static_cast<std::uint16_t>(month);
    date->m_day = static_cast<std::uint16_t>(day);
}

// The same read as an ordinary function, for ReadFixedSizeValue, ConvertValue and FormatValue,
// where the cost of a call matters less than repeating the inlined code.
void ReadDate(const Raziv::SlicedByteBuf& in_bytes, std::size_t in_row, unsigned char* out_value)
{
    ReadDateInPlace(in_bytes, in_row, out_value);
}

void ReadTime(const Raziv::SlicedByteBuf& in_bytes, std::size_t in_row, int in_sourceType,
              unsigned char* out_value)
{
    // The offsets below assume 4 bytes per row, which holds for this minor type only. A time with
    // a zone is laid out differently and is read by ReadTimestamp.
    if (common::TIME != in_sourceType)
        ThrowUnknownSourceType("SQL_TYPE_TIME");
    // A time of day: milliseconds since midnight, before the next one.
    const std::int32_t millis = in_bytes.readAt<std::int32_t>(in_row * 4);
    // 86400000 itself is refused, as it would be hour 24. Negative values must be caught before
    // the cast to unsigned below, which would turn -1 into a huge time of day.
    if ((millis < 0) || (millis >= MILLIS_PER_DAY))
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_DATETIME_FIELD_OVERFLOW, DR_ERROR,
            quarn_wstring(L"DRTimeOfDayOutOfRange"),
            std::vector<quarn_wstring>{quarn_wstring(std::to_string(millis))}));
    Raziv::TimeHolder holder(static_cast<std::uint32_t>(millis));
    Support::TDWTime* time = reinterpret_cast<Support::TDWTime*>(out_value);
    time->m_hour = static_cast<std::uint16_t>(holder.m_hour);
    time->m_minute = static_cast<std::uint16_t>(holder.m_minute);
    time->m_second = static_cast<std::uint16_t>(holder.m_second);
    time->m_fraction = holder.m_msec * NANOS_PER_MILLI;
}

// Milliseconds since the epoch as the local time of this process.
void SetLocalTimestamp(std::int64_t in_millis, Support::TDWTimestamp& out_stamp)
{
    // Rounding down matters before the epoch: localtime_r takes whole seconds and the fraction
    // cannot be negative, so -1500 ms is passed as second -2 with a fraction of 500 ms.
    std::int64_t seconds;
    std::uint32_t rest;
    SplitMillis(in_millis, seconds, rest);
    const std::time_t when = static_cast<std::time_t>(seconds);
    // localtime_r fills this structure of the caller's instead of one shared by the process, so
    // fetches on several threads do not overwrite each other's result. It returns null when the
    // year does not fit the structure, which is reported like a year beyond 16 bits.
    struct tm local = {};
    if (nullptr == ::localtime_r(&when, &local))
        ThrowDateTimeOutOfRange("TIMESTAMP", in_millis);
    // tm_year counts from 1900 and is widened before the addition, so a year near the limit of int
    // cannot overflow. After this check the same sum fits 16 bits. tm_mon counts from 0, hence the
    // 1 added to the month.
    CheckYear(static_cast<std::int64_t>(local.tm_year) + 1900, "TIMESTAMP", in_millis);
    out_stamp.m_year = static_cast<std::int16_t>(local.tm_year + 1900);
    out_stamp.m_month = static_cast<std::uint16_t>(local.tm_mon + 1);
    out_stamp.m_day = static_cast<std::uint16_t>(local.tm_mday);
    out_stamp.m_hour = static_cast<std::uint16_t>(local.tm_hour);
    out_stamp.m_minute = static_cast<std::uint16_t>(local.tm_min);
    out_stamp.m_second = static_cast<std::uint16_t>(local.tm_sec);
    out_stamp.m_fraction = rest * NANOS_PER_MILLI;
}

// Milliseconds since the epoch as UTC.
void SetUtcTimestamp(std::int64_t in_millis, Support::TDWTimestamp& out_stamp)
{
    // The holder breaks the count into UTC fields, without asking the process's time zone. Its
    // year is checked before the first field is stored, as in SetLocalTimestamp.
    Raziv::DateTimeHolder holder(in_millis);
    CheckYear(holder.m_year, "TIMESTAMP", in_millis);
    out_stamp.m_year = static_cast<std::int16_t>(holder.m_year);
    out_stamp.m_month = static_cast<std::uint16_t>(holder.m_month);
    out_stamp.m_day = static_cast<std::uint16_t>(holder.m_day);
    out_stamp.m_hour = static_cast<std::uint16_t>(holder.m_hour);
    out_stamp.m_minute = static_cast<std::uint16_t>(holder.m_minute);
    out_stamp.m_second = static_cast<std::uint16_t>(holder.m_second);
    out_stamp.m_fraction = holder.m_msec * NANOS_PER_MILLI;
}

// A timestamp, or a time or timestamp with a zone, which in_settings may show in local time.
void ReadTimestamp(const Raziv::SlicedByteBuf& in_bytes, std::size_t in_row, int in_sourceType,
                   const Settings* in_settings, unsigned char* out_value)
{
    Support::TDWTimestamp* stamp = reinterpret_cast<Support::TDWTimestamp*>(out_value);
    std::int64_t millis;
    bool isLocal = false;
    // A timestamp without a zone leaves isLocal false, so its fields come out as stored whatever
    // the display setting and the time zone of the process.
    if (common::TIMESTAMP == in_sourceType)
    {
        millis = in_bytes.readAt<std::int64_t>(in_row * 8);
    }
    else if ((common::TIMETZ == in_sourceType) || (common::TIMESTAMPTZ == in_sourceType))
    {
        // 8 bytes of milliseconds, then a zone index that the display ignores.
        const std::size_t width = Raziv::DateTimeTZHolder::size();
        // The row stride is the holder's full size, zone index included; a stride of 8 would drift
        // into the neighbours' bytes from row 1 on.
        millis = in_bytes.readAt<std::int64_t>(in_row * width);
        // The one place where in_settings is read, so it must not be null for the two types with a
        // zone.
        isLocal = !in_settings->m_displayTimestampTZInUtc;
    }
    else
    {
        ThrowUnknownSourceType("SQL_TYPE_TIMESTAMP");
    }
    if (isLocal)
        SetLocalTimestamp(millis, *stamp);
    else
        SetUtcTimestamp(millis, *stamp);
}

// The value is one signed count of months. -14 gives a magnitude of 14, so 1 year and 2 months
// with the sign set once for both.
void ReadYearMonthInterval(const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row,
                           unsigned char* out_value)
{
    // The element's size is also the row stride, because CopyElement multiplies the row by it: 4
    // bytes here, 16 for INTERVAL and 12 for INTERVALDAY. A wrong size would misread every row
    // after the first.
    std::uint8_t element[4];
    CopyElement(in_bytes, in_row, element);
    const Raziv::IntervalYearHolder holder(element);
    const std::uint64_t months = Magnitude(holder.m_month);
    Support::TDWYearMonthInterval* interval =
        reinterpret_cast<Support::TDWYearMonthInterval*>(out_value);
    *interval = Support::TDWYearMonthInterval();
    interval->m_isNegative = (holder.m_month < 0);
    interval->m_year = static_cast<std::uint32_t>(months / 12);
    interval->m_month = static_cast<std::uint32_t>(months % 12);
}

void ReadDaySecondInterval(const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row,
                           int in_sourceType, unsigned char* out_value)
{
    Support::TDWDaySecondInterval* interval =
        reinterpret_cast<Support::TDWDaySecondInterval*>(out_value);
    if (common::INTERVAL == in_sourceType)
    {
        // Months count 30.436875 days each; the whole days of months and days, toward
        // zero, then the time of day. The sign comes from the fields, never from text.
        std::uint8_t element[16];
        CopyElement(in_bytes, in_row, element);
        const Raziv::IntervalHolder holder(element);
        // 1 month and 2 days make 32.436875 days, of which 32 are kept; -1 month makes -30.436875,
        // kept as -30. The fraction of a day is dropped and not carried into the time of day.
        const double days =
            static_cast<double>(holder.m_month) * 30.436875 + static_cast<double>(holder.m_day);
        const std::int64_t wholeDays = static_cast<std::int64_t>(std::trunc(days));
        // Days and milliseconds are added into one signed total before it is split, so fields of
        // opposite sign settle against each other: 1 day and -1 ms give 0 days 23:59:59.999.
        SetDaySecond(wholeDays * MILLIS_PER_DAY + holder.m_ms, *interval);
    }
    else if (common::INTERVALDAY == in_sourceType)
    {
        std::uint8_t element[12];
        CopyElement(in_bytes, in_row, element);
        const Raziv::IntervalDayHolder holder(element);
        // One signed total here as well: -1 day and 1000 ms make -86399000 ms, which is a negative
        // interval of 23:59:59.
        SetDaySecond(static_cast<std::int64_t>(holder.m_day) * MILLIS_PER_DAY + holder.m_ms,
                     *interval);
    }
    else
    {
        ThrowUnknownSourceType("SQL_INTERVAL_DAY_TO_SECOND");
    }
}

// The legacy retrieval copies into the target's own buffer. Its first read delivers the whole
// value, whatever the maximum size, so the application learns the whole length at once, as it
// always has; a read from a later offset delivers the next piece of at most in_maxSize bytes
// (-1: the rest) and tells whether bytes remain after it, so that no piece is lost.
bool CopyLegacyValue(const Raziv::ValueVectorBase& in_vector,
                     const Raziv::ValueVectorVarWidth* in_values, std::size_t in_row,
                     Support::SqlData* io_data, std::int64_t in_offset, std::int64_t in_maxSize)
{
    // SetLength comes before GetBuffer here and below: the address is asked for only once the
    // target knows how many bytes it has to hold. The result is false because the whole value has
    // been delivered and nothing remains.
    if (in_offset <= 0)
    {
        const std::uint32_t size = in_vector.getSize(in_row);
        io_data->SetLength(size);
        in_vector.getValueAt(in_row, reinterpret_cast<char*>(io_data->GetBuffer()), size);
        return false;
    }
    // Without value addresses the holder stays empty, and the size is asked of the vector itself.
    const Raziv::VarWidthHolder value =
        (nullptr != in_values) ? in_values->get(in_row) : Raziv::VarWidthHolder();
    const std::uint32_t size = (nullptr != in_values) ? value.m_length : in_vector.getSize(in_row);
    // An offset at or past the end is brought back to the size, so the rest is 0 and the read
    // delivers an empty last piece. For a value of 10 bytes read 3 at a time, offset 4 delivers 3
    // of the remaining 6 and returns true; offset 7 delivers the last 3 and returns false.
    const std::uint32_t start = (static_cast<std::uint64_t>(in_offset) < size)
                                    ? static_cast<std::uint32_t>(in_offset)
                                    : size;
    const std::uint32_t rest = size - start;
    // A negative maximum counts as 0 so that it cannot turn into a huge unsigned limit; -1 is told
    // apart by the next line and means no limit.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(in_maxSize, 0));
    const bool isCut = (-1 != in_maxSize) && (rest > limit);
    const std::uint32_t length = isCut ? static_cast<std::uint32_t>(limit) : rest;
    if (nullptr != in_values)
    {
        io_data->SetLength(length);
        // An empty value may come without an address, so nothing is copied for it.
        if (0 != length)
            std::memcpy(io_data->GetBuffer(), value.m_data + start, length);
        return isCut;
    }
    // A vector without value addresses reads only whole values: the piece moves to the front.
    io_data->SetLength(size);
    // The buffer is first sized for the whole value, as getValueAt fills all of it. The piece may
    // overlap the place it moves to, hence memmove, and only then is the length reduced to the
    // piece.
    char* bytes = reinterpret_cast<char*>(io_data->GetBuffer());
    in_vector.getValueAt(in_row, bytes, size);
    std::memmove(bytes, bytes + start, length);
    io_data->SetLength(length);
    return isCut;
}

}

// The byte belongs to no value: the address is handed out together with a length of 0.
const unsigned char ResultSetDetail::EMPTY_VALUE[1] = {0};

// Tries the plain numbers first and then goes by SQL type. The source type is passed along for
// those SQL types that more than one minor type can feed, each with its own row width. It returns
// false without writing anything for the remaining types, and RetrieveData then reads the value as
// characters or bytes.
bool ResultSetDetail::ReadFixedSizeValue(std::int16_t in_sqlType, int in_sourceType,
                                         const Raziv::ValueVectorBase& in_vector,
                                         const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row,
                                         const Settings* in_settings, unsigned char* out_value)
{
    const std::size_t at = static_cast<std::size_t>(in_row);
    if (ReadNumber(in_sqlType, in_bytes, in_row, out_value))
        return true;
    switch (in_sqlType)
    {
    // Rows are packed lowest bit first: row 10 is bit 2 of byte 1. The mask leaves 0 or 1 in the
    // one-byte holder.
    case SQL_BIT:
        *out_value = static_cast<unsigned char>((in_bytes.getByte(at / 8) >> (at % 8)) & 1u);
        return true;
    case SQL_DECIMAL:
        ReadDecimal(in_vector, at, in_sourceType, out_value);
        return true;
    case SQL_TYPE_DATE:
        ReadDate(in_bytes, at, out_value);
        return true;
    case SQL_TYPE_TIME:
        ReadTime(in_bytes, at, in_sourceType, out_value);
        return true;
    case SQL_TYPE_TIMESTAMP:
        ReadTimestamp(in_bytes, at, in_sourceType, in_settings, out_value);
        return true;
    case SQL_INTERVAL_YEAR_TO_MONTH:
        ReadYearMonthInterval(in_bytes, in_row, out_value);
        return true;
    case SQL_INTERVAL_DAY_TO_SECOND:
        ReadDaySecondInterval(in_bytes, in_row, in_sourceType, out_value);
        return true;
    default:
        return false;
    }
}

namespace {
// A column no field of the batch names.
const std::size_t UNNAMED_COLUMN_FIELD = static_cast<std::size_t>(-1);
}

// Drops both shortcuts of ResolveBatchColumns: without a resolved batch the current one no longer
// counts as done, and with empty descriptions TakeOverResolution refuses. The next read therefore
// matches the columns by name again. The stored field count may stay, since the empty descriptions
// are tested before it.
void DRResultSet::ForgetResolution()
{
    SetResolvedBatch(nullptr);
    m_resolvedDefs.clear();
    m_resolvedFields.clear();
    m_resolvedAccess.clear();
    m_resolvedMissing.clear();
}

// Finds out once, with dynamic casts, how a vector gives up its values, so that ValuesBy and
// BytesBy can use static casts. The exact type is kept with the answer, because those casts hold
// only for a vector of that very type.
DRResultSet::VectorAccess DRResultSet::AccessOf(const Raziv::ValueVectorBase& in_vector)
{
    VectorAccess access{&typeid(in_vector), VALUES_NONE,
                        nullptr != dynamic_cast<const Raziv::NullableValueVectorBase*>(&in_vector)};
    if (nullptr != dynamic_cast<const Raziv::ValueVectorVarWidth*>(&in_vector))
        access.m_values = VALUES_ITSELF;
    else if (nullptr != dynamic_cast<const Raziv::NullableValueVectorTyped<
                            Raziv::VarWidthHolder, Raziv::ValueVectorVarChar>*>(&in_vector))
        access.m_values = VALUES_NULLABLE_TEXT;
    else if (nullptr != dynamic_cast<const Raziv::NullableValueVectorTyped<
                            Raziv::VarWidthHolder, Raziv::ValueVectorVarBinary>*>(&in_vector))
        access.m_values = VALUES_NULLABLE_BINARY;
    return access;
}

// in_access must come from AccessOf on a vector of the same exact type; TakeOverResolution
// compares the types before it calls this. A null result means the vector has no value addresses,
// and its values have to be copied out with getValueAt.
const Raziv::ValueVectorVarWidth* DRResultSet::ValuesBy(const VectorAccess& in_access,
                                                        const Raziv::ValueVectorBase& in_vector)
{
    switch (in_access.m_values)
    {
    case VALUES_ITSELF:
        return static_cast<const Raziv::ValueVectorVarWidth*>(&in_vector);
    case VALUES_NULLABLE_TEXT:
        return static_cast<const Raziv::NullableValueVectorTyped<Raziv::VarWidthHolder,
                                                                 Raziv::ValueVectorVarChar>*>(
                   &in_vector)
            ->getVector();
    case VALUES_NULLABLE_BINARY:
        return static_cast<const Raziv::NullableValueVectorTyped<Raziv::VarWidthHolder,
                                                                 Raziv::ValueVectorVarBinary>*>(
                   &in_vector)
            ->getVector();
    default:
        return nullptr;
    }
}

// A nullable vector keeps its values in an inner buffer apart from its NULL flags, so that one is
// asked for; another vector's own buffer holds the values directly. Row offsets are counted from
// the start of the buffer returned.
const Raziv::SlicedByteBuf* DRResultSet::BytesBy(const VectorAccess& in_access,
                                                 const Raziv::ValueVectorBase& in_vector)
{
    return in_access.m_isNullable
               ? static_cast<const Raziv::NullableValueVectorBase*>(&in_vector)->getValues()
               : in_vector.getBuffer();
}

// The short way for a batch whose descriptions equal those of the last full resolution: roads,
// widths and source types carry over and only what belongs to the vectors is replaced. The size
// checks make index i valid in all three lists, and the equal field count makes each stored field
// number valid in this batch.
bool DRResultSet::TakeOverResolution()
{
    if (m_resolvedDefs.empty() || (m_currentBatch->getNumFields() != m_resolvedFieldCount) ||
        (m_currentBatch->getSharedColumnDefs() != m_resolvedDefs) ||
        (m_resolvedFields.size() != m_batchColumns.size()) ||
        (m_resolvedAccess.size() != m_batchColumns.size()))
        return false;
    const std::vector<Raziv::FieldBatch*>& fields = m_currentBatch->getFields();
    for (std::size_t i = 0; i < m_resolvedFields.size(); ++i)
    {
        const std::size_t field = m_resolvedFields[i];
        // A column that had no field before has none now either, as the descriptions are the same,
        // so its entry is left alone.
        if (UNNAMED_COLUMN_FIELD == field)
            continue;
        const Raziv::ValueVectorBase* vector = fields[field]->getVector();
        if (nullptr == vector)
            return false;
        // The same descriptions make vectors of the same types; another type is resolved anew.
        const VectorAccess& access = m_resolvedAccess[i];
        // Returning false here may leave some columns already pointing at the new batch. That is
        // harmless, because the batch is not yet marked as resolved and ResolveBatchColumns goes
        // on to rebuild every entry.
        if (typeid(*vector) != *access.m_type)
            return false;
        BatchColumn& column = m_batchColumns[i];
        column.m_vector = vector;
        column.m_bytes = BytesBy(access, *vector);
        column.m_values = ValuesBy(access, *vector);
        column.m_canHoldNulls = vector->canHoldNulls();
        // Worked out after the other fields, since PeekOf draws on the column itself and whether
        // NULLs are possible can differ from one batch to the next.
        column.m_peek = column.PeekOf();
    }
    SetResolvedBatch(m_currentBatch);
    // Posted again for each batch taken over, just as a full resolution posts it for its own
    // batch.
    if (!m_resolvedMissing.empty())
        PostWarning("DRColumnsMissing", FromUtf8(m_resolvedMissing));
    return true;
}

// Ties each result column to a field of the current batch and picks the road its values are read
// by. The work is done once per batch; later calls return at the first test. An exception leaves
// the batch unmarked, so the next read tries again and does not use half-built columns.
void DRResultSet::ResolveBatchColumns()
{
    if ((nullptr == m_currentBatch) || (m_resolvedBatch == m_currentBatch))
        return;
    if (TakeOverResolution())
        return;
    // Cleared before anything can throw: otherwise a failed resolution would leave old
    // descriptions beside new columns, and a later batch could take that mixture over.
    m_resolvedDefs.clear();
    const std::size_t columns =
        std::min<std::size_t>(m_columns.GetColumnCount(), m_sqlTypes.size());
    const auto& defs = *m_currentBatch->getColumnDefs();
    const std::size_t fields = std::min(m_currentBatch->getNumFields(), defs.size());
    // Each column starts without a vector and keeps that entry if the batch has no field for it.
    m_batchColumns.assign(m_sqlTypes.size(),
                          BatchColumn{nullptr, nullptr, nullptr, 0, ROAD_ANY, false, 0, 0, 0});
    // Records which fields have been used, so that the search by name passes over them, and so
    // that a field no column has claimed is found at the end.
    std::vector<bool> isMatched(fields, false);
    std::vector<std::size_t> fieldOf(m_sqlTypes.size(), UNNAMED_COLUMN_FIELD);
    std::vector<VectorAccess> accessOf(m_sqlTypes.size(),
                                       VectorAccess{nullptr, VALUES_NONE, false});
    // Only a resolution whose every named field has a vector is taken over.
    bool isKeepable = true;
    std::string missing;
    for (std::size_t i = 0; i < columns; ++i)
    {
        // By name: the field in the column's place when it has the name, else the first other
        // one that has it.
        std::size_t field = fields;
        // The value fields stands for "none yet". For columns (a, b) and a batch laid out as (b,
        // a), column 0 does not match in place and finds field 1, and column 1 then finds field 0.
        if ((i < fields) && (defs[i]->getName() == m_columnNames[i]))
            field = i;
        for (std::size_t j = 0; (field == fields) && (j < fields); ++j)
        {
            if (!isMatched[j] && (defs[j]->getName() == m_columnNames[i]))
                field = j;
        }
        if (field == fields)
        {
            // A missing column is no error: the names are gathered for one warning, and the
            // column's entry in fieldOf stays UNNAMED_COLUMN_FIELD, which is what
            // TakeOverResolution skips.
            missing += (missing.empty() ? "" : ", ") + m_columnNames[i];
            continue;
        }
        isMatched[field] = true;
        const Raziv::FieldMetadata& def = *defs[field];
        const int minorType = static_cast<int>(def.getMinorType());
        const std::int16_t batchType = ReadableSqlType(minorType);
        if (!IsReadableMode(static_cast<int>(def.getDataMode())) || (0 == batchType))
            ThrowUnsupportedColumn(i, def);
        const Raziv::ValueVectorBase* vector = m_currentBatch->getFields()[field]->getVector();
        if (nullptr == vector)
        {
            // The column keeps its empty entry for this batch. The resolution must not be reused,
            // because its field would be recorded as unnamed and a later batch that does have the
            // vector would go unread.
            isKeepable = false;
            continue;
        }
        fieldOf[i] = field;
        accessOf[i] = AccessOf(*vector);
        const std::uint16_t index = static_cast<std::uint16_t>(i);
        const Support::SqlTypeMetadata* type = m_columns.GetColumn(index)->GetMetadata();
        // The entry mixes two sources on purpose: SQL type and width are the column's, which the
        // application was told, while the minor type is the batch's. The converters read by the
        // one and write by the other.
        BatchColumn column{
            vector,   BytesBy(accessOf[i], *vector), ValuesBy(accessOf[i], *vector), m_sqlTypes[i],
            ROAD_ANY, vector->canHoldNulls(),        NumberWidth(m_sqlTypes[i]),     minorType,
            index};
        // A decimal of another precision or scale is read at the column's, as a converted
        // value: its digits may not fit it.
        const bool isOtherDecimal =
            (SQL_DECIMAL == batchType) &&
            ((def.getPrecision() != type->GetPrecision()) || (def.getScale() != type->GetScale()));
        // Three differences lead away from the direct roads: another SQL type, a decimal of
        // another precision or scale, and an integer of the same width but the other signedness.
        // The last matters because an unsigned 4-byte 4294967295 copied as it stands into a signed
        // INTEGER would read as -1.
        if ((batchType != m_sqlTypes[i]) || isOtherDecimal ||
            (IsIntegerSqlType(batchType) && (type->IsUnsigned() != IsUnsignedMinorType(minorType))))
        {
            // The text of a value goes through the column's buffer, which the legacy
            // retrieval does not use.
            if (CanConvertValue(batchType, m_sqlTypes[i]))
                column.m_road = ROAD_CONVERT;
            else if (CanConvertToText(batchType, m_sqlTypes[i]) && !IsLegacyRetrieval() &&
                     (i < m_hasColumnBuffer.size()) && m_hasColumnBuffer[i])
                column.m_road = ROAD_TEXT;
            else
                ThrowColumnTypeChanged(i, def, *type);
        }
        else
        {
            // Only a column whose batch type agrees with its own gets here, so the bytes may be
            // handed over without conversion.
            column.m_road = ChooseRoad(index, column);
        }
        column.m_peek = column.PeekOf();
        m_batchColumns[i] = column;
    }
    // This can be judged only after every column has chosen its field. It throws before the batch
    // is marked as resolved, so a batch with an added field delivers no values.
    for (std::size_t j = 0; j < fields; ++j)
    {
        if (!isMatched[j])
        {
            QUARN_THROW(Support::ErrorException(
                Support::DIAG_GENERAL_ERROR, DR_ERROR, quarn_wstring(L"DRColumnAdded"),
                std::vector<quarn_wstring>{quarn_wstring(std::to_string(j + 1)),
                                           FromUtf8(defs[j]->getName())}));
        }
    }
    SetResolvedBatch(m_currentBatch);
    if (isKeepable)
    {
        // Kept for TakeOverResolution. The two lists were sized like m_batchColumns, which is what
        // its size checks expect, and they are swapped in as they are not needed here any more;
        // the missing names are copied because the warning below still uses them.
        m_resolvedDefs = m_currentBatch->getSharedColumnDefs();
        m_resolvedFieldCount = m_currentBatch->getNumFields();
        m_resolvedFields.swap(fieldOf);
        m_resolvedAccess.swap(accessOf);
        m_resolvedMissing = missing;
    }
    if (!missing.empty())
        PostWarning("DRColumnsMissing", FromUtf8(missing));
}

// Names the column by its 1-based position and its name, then the type it was described with and
// the type the batch now brings.
void DRResultSet::ThrowColumnTypeChanged(std::size_t in_index, const Raziv::FieldMetadata& in_field,
                                         const Support::SqlTypeMetadata& in_type)
{
    std::string typeName = MinorTypeName(static_cast<int>(in_field.getMinorType()));
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_GENERAL_ERROR, DR_ERROR, quarn_wstring(L"DRColumnTypeChanged"),
        std::vector<quarn_wstring>{quarn_wstring(std::to_string(in_index + 1)),
                                   FromUtf8(m_columnNames[in_index]), in_type.GetTypeName(),
                                   FromUtf8(typeName)}));
}

// in_value is the text of the value as read from the batch or held by the converter, so the
// message shows what did not fit beside the type it was meant for.
void DRResultSet::ThrowConvertedOutOfRange(const BatchColumn& in_batchColumn,
                                           const std::string& in_value) const
{
    const Support::SqlTypeMetadata* type =
        m_columns.GetColumn(in_batchColumn.m_index)->GetMetadata();
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_NUMERIC_VAL_OUT_OF_RANGE, DR_ERROR,
        quarn_wstring(L"DRConvertedValueOutOfRange"),
        std::vector<quarn_wstring>{quarn_wstring(std::to_string(in_batchColumn.m_index + 1)),
                                   FromUtf8(m_columnNames[in_batchColumn.m_index]),
                                   FromUtf8(in_value), type->GetTypeName()}));
}

// A timestamp column is put on the conversion road only for a batch of dates, as CanConvertValue
// allows nothing else into it; every other target is a number.
void DRResultSet::ConvertValue(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                               unsigned char* out_value) const
{
    if (SQL_TYPE_TIMESTAMP != in_batchColumn.m_sqlType)
    {
        ConvertNumber(in_batchColumn, in_row, out_value);
        return;
    }
    // A date: midnight of its day.
    Support::TDWDate date;
    ReadDate(*in_batchColumn.m_bytes, static_cast<std::size_t>(in_row),
             reinterpret_cast<unsigned char*>(&date));
    Support::TDWTimestamp* stamp = reinterpret_cast<Support::TDWTimestamp*>(out_value);
    // All fields are written, the zero ones too, since the target may still hold the previous
    // row's value.
    stamp->m_year = date.m_year;
    stamp->m_month = date.m_month;
    stamp->m_day = date.m_day;
    stamp->m_hour = 0;
    stamp->m_minute = 0;
    stamp->m_second = 0;
    stamp->m_fraction = 0;
}

// Serves both text conversions, to exact and to approximate numbers. With value addresses the text
// is copied straight from the batch, otherwise through getValueAt; an empty value skips the copy
// in both cases, as there may be no address to copy from.
std::string DRResultSet::ReadNumberText(const BatchColumn& in_batchColumn,
                                        std::uint64_t in_row) const
{
    const std::size_t row = static_cast<std::size_t>(in_row);
    std::string text;
    if (nullptr != in_batchColumn.m_values)
    {
        const Raziv::VarWidthHolder value = in_batchColumn.m_values->get(row);
        if (0 != value.m_length)
            text.assign(reinterpret_cast<const char*>(value.m_data), value.m_length);
    }
    else
    {
        text.resize(in_batchColumn.m_vector->getSize(row));
        if (!text.empty())
            in_batchColumn.m_vector->getValueAt(row, &text[0], text.size());
    }
    // Blanks around the number are no part of it.
    const std::size_t first = text.find_first_not_of(' ');
    // A text of blanks comes back empty, like an empty one. Otherwise "  42 " has its first
    // character at 2 and its last at 3, so 3 + 1 - 2 = 2 characters are kept. Only spaces are
    // taken off: a tab stays and is left to the parser.
    if (std::string::npos == first)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

void DRResultSet::ThrowNotANumber(const BatchColumn& in_batchColumn,
                                  const std::string& in_text) const
{
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_INVALID_CHAR_VAL_FOR_CAST, DR_ERROR,
        quarn_wstring(L"DRConvertedValueNotANumber"),
        std::vector<quarn_wstring>{
            quarn_wstring(std::to_string(in_batchColumn.m_index + 1)),
            FromUtf8(m_columnNames[in_batchColumn.m_index]), FromUtf8(in_text),
            m_columns.GetColumn(in_batchColumn.m_index)->GetMetadata()->GetTypeName()}));
}

// Used for integer and decimal targets, where the exact type loses nothing; REAL and DOUBLE go
// through ConvertTextToApprox instead.
Support::TDWExactNumericType DRResultSet::ParseNumber(const BatchColumn& in_batchColumn,
                                                      std::uint64_t in_row) const
{
    const std::string text = ReadNumberText(in_batchColumn, in_row);
    // An empty or blank text is refused here as no number, before the parser sees it, and does not
    // become 0.
    if (text.empty())
        ThrowNotANumber(in_batchColumn, text);
    Support::TDWExactNumericType number;
    try
    {
        // A failure is thrown by the parser, and the state it leaves in number tells the two
        // causes apart. Either way its exception is replaced by one that names the column and
        // quotes the text.
        number.FromString(text.data(), static_cast<unsigned long>(text.size()));
    }
    catch (...)
    {
        // A literal beyond every value held does not fit; any other text is no number.
        if (!number.IsValid())
            ThrowConvertedOutOfRange(in_batchColumn, text);
        ThrowNotANumber(in_batchColumn, text);
    }
    return number;
}

void DRResultSet::ConvertTextToApprox(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                                      unsigned char* out_value) const
{
    // Read as the column's own type at once: through a decimal or a double a float would be
    // rounded twice.
    const std::string text = ReadNumberText(in_batchColumn, in_row);
    const bool isDouble = (SQL_DOUBLE == in_batchColumn.m_sqlType);
    double value = 0.0;
    // The reader is told the target type and rounds to it once, though it returns the result in a
    // double. For a REAL the double then holds a float's value exactly, so the cast further down
    // changes nothing.
    switch (Support::StringTypesConversion::ReadApproxLiteral(text.data(), text.size(), isDouble,
                                                              value))
    {
    // Both refusals throw, so neither case runs on into the next.
    case Support::StringTypesConversion::LiteralReading::NOT_A_NUMBER:
        ThrowNotANumber(in_batchColumn, text);
    case Support::StringTypesConversion::LiteralReading::BEYOND:
        ThrowConvertedOutOfRange(in_batchColumn, text);
    default:
        break;
    }
    if (isDouble)
    {
        std::memcpy(out_value, &value, sizeof(value));
        return;
    }
    const float single = static_cast<float>(value);
    std::memcpy(out_value, &single, sizeof(single));
}

// Gives the text of a value whose column is described as characters while this batch brings
// another type. Decimals and integers build their string directly and return; the others write
// into the local room through the converters and share the check and the copy at the end.
void DRResultSet::FormatValue(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                              std::string& out_text) const
{
    const Raziv::SlicedByteBuf& bytes = *in_batchColumn.m_bytes;
    const int source = in_batchColumn.m_sourceType;
    // Taken from the batch's type, because the column's own SQL type is VARCHAR on this road.
    const std::int16_t sqlType = ReadableSqlType(source);
    const std::size_t row = static_cast<std::size_t>(in_row);
    // Times and timestamps are described with milliseconds.
    const std::int16_t precision = 3;
    char text[64];
    // Goes in as the room there is and comes back as the length of the text, which the last line
    // uses.
    std::int64_t length = sizeof(text);
    unsigned char* target = reinterpret_cast<unsigned char*>(text);
    // Collects what a converter has to report instead of throwing it, so a single test after the
    // switch covers all the types that write into the room.
    Support::SingleRowConversionListener listener;
    switch (sqlType)
    {
    case SQL_REAL:
        Support::ApproxNumTypesConversion::ConvertNumberToChar(
            bytes.readAt<float>(row * 4), Support::ApproxNumOf<Support::TDW_SQL_REAL>::DIGITS, text,
            length, listener, true);
        break;
    case SQL_DOUBLE:
        Support::ApproxNumTypesConversion::ConvertNumberToChar(
            bytes.readAt<double>(row * 8), Support::ApproxNumOf<Support::TDW_SQL_DOUBLE>::DIGITS,
            text, length, listener, true);
        break;
    case SQL_DECIMAL:
    {
        Support::TDWExactNumericType decimal;
        ReadDecimal(*in_batchColumn.m_vector, row, source,
                    reinterpret_cast<unsigned char*>(&decimal));
        unsigned long decimalLength = 0;
        // ToCharArray hands over an array that the caller must free and sets the length beside it;
        // the text is copied by that length, not up to a terminator.
        std::unique_ptr<char[]> decimalText(decimal.ToCharArray(
            decimalLength, Support::ConversionUtilities::s_keepNumstringLeadingZero));
        out_text.assign(decimalText.get(), decimalLength);
        return;
    }
    case SQL_TYPE_DATE:
    {
        Support::TDWDate date;
        ReadDate(bytes, row, reinterpret_cast<unsigned char*>(&date));
        Support::DateTimeTypesConversion::ConvertDateToChar(date.m_year, date.m_month, date.m_day,
                                                            target, length, listener);
        break;
    }
    case SQL_TYPE_TIME:
    {
        Support::TDWTime time;
        ReadTime(bytes, row, source, reinterpret_cast<unsigned char*>(&time));
        Support::DateTimeTypesConversion::ConvertTimeToChar(time.m_hour, time.m_minute,
                                                            time.m_second, time.m_fraction,
                                                            precision, target, length, listener);
        break;
    }
    case SQL_TYPE_TIMESTAMP:
    {
        Support::TDWTimestamp stamp;
        // Uses the same settings as a direct read, so a value with a zone shows the same hour in
        // its text as it would in a timestamp column.
        ReadTimestamp(bytes, row, source, m_settings, reinterpret_cast<unsigned char*>(&stamp));
        Support::DateTimeTypesConversion::ConvertTimestampToChar(
            stamp.m_year, stamp.m_month, stamp.m_day, stamp.m_hour, stamp.m_minute, stamp.m_second,
            stamp.m_fraction, precision, target, length, listener);
        break;
    }
    default:
    {
        // An integer.
        bool isNegative = false;
        std::uint64_t magnitude = 0;
        // Sign and magnitude print the whole of both 64-bit ranges: 18446744073709551615 for an
        // unsigned column and -9223372036854775808 for a signed one.
        ReadInteger(bytes, in_row, source, isNegative, magnitude);
        out_text = (isNegative ? "-" : "") + std::to_string(magnitude);
        return;
    }
    }
    // The room holds every text whole; a value without one (a year past 9999) is refused as
    // its own column refuses it, never given as the room's bytes.
    if (nullptr != listener.GetResult())
        ThrowValueHasNoText(in_batchColumn, sqlType);
    // A negative length counts as 0; cast as it is, it would ask for an enormous string.
    out_text.assign(text, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
}

void DRResultSet::ThrowValueHasNoText(const BatchColumn& in_batchColumn,
                                      std::int16_t in_sqlType) const
{
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_DATETIME_FIELD_OVERFLOW, DR_ERROR,
        quarn_wstring(L"DRConvertedValueHasNoText"),
        std::vector<quarn_wstring>{quarn_wstring(std::to_string(in_batchColumn.m_index + 1)),
                                   FromUtf8(m_columnNames[in_batchColumn.m_index]),
                                   quarn_wstring((SQL_TYPE_DATE == in_sqlType)   ? "DATE"
                                                 : (SQL_TYPE_TIME == in_sqlType) ? "TIME"
                                                                                 : "TIMESTAMP")}));
}

// Goes by the source first and the target second: text into REAL or DOUBLE, then decimals and
// other text through the exact type, then floating-point sources, and last the integers. The order
// matters because each block returns, and the code at the end takes for granted that the source is
// an integer.
void DRResultSet::ConvertNumber(const BatchColumn& in_batchColumn, std::uint64_t in_row,
                                unsigned char* out_value) const
{
    const Raziv::SlicedByteBuf& bytes = *in_batchColumn.m_bytes;
    const int source = in_batchColumn.m_sourceType;
    const std::int16_t sourceSqlType = ReadableSqlType(source);
    const std::int16_t target = in_batchColumn.m_sqlType;
    const Support::SqlTypeMetadata* type =
        m_columns.GetColumn(in_batchColumn.m_index)->GetMetadata();
    bool isNegative = false;
    std::uint64_t magnitude = 0;
    if ((SQL_VARCHAR == sourceSqlType) && ((SQL_REAL == target) || (SQL_DOUBLE == target)))
    {
        ConvertTextToApprox(in_batchColumn, in_row, out_value);
        return;
    }
    if ((SQL_DECIMAL == sourceSqlType) || (SQL_VARCHAR == sourceSqlType))
    {
        Support::TDWExactNumericType decimal;
        if (SQL_VARCHAR == sourceSqlType)
            decimal = ParseNumber(in_batchColumn, in_row);
        else
            ReadDecimal(*in_batchColumn.m_vector, static_cast<std::size_t>(in_row), source,
                        reinterpret_cast<unsigned char*>(&decimal));
        unsigned long textLength = 0;
        // Makes the text for an error message, and only when one is raised, so a value that
        // converts does not pay for it.
        const auto exactText = [&decimal, &textLength]() {
            std::unique_ptr<char[]> text(decimal.ToCharArray(textLength, true));
            return std::string(text.get(), textLength);
        };
        if (SQL_DECIMAL == target)
        {
            // Exact: the digits before the point within the column's precision less its
            // scale, none lost after it.
            const int scale = std::max<int>(type->GetScale(), 0);
            // For a column of precision 5 and scale 2, 12.345 is refused because a digit would be
            // cut, 1234.5 becomes 1234.50 and is refused for its 6 digits, and 123.4 becomes
            // 123.40 and fits. A precision of 0 or less sets no bound on the digits.
            bool isOverflow = false;
            const bool isCut = decimal.SetScale(static_cast<short>(scale), isOverflow);
            if (isOverflow || isCut ||
                ((0 < type->GetPrecision()) && (decimal.GetPrecision() > type->GetPrecision())))
                ThrowConvertedOutOfRange(in_batchColumn, exactText());
            *reinterpret_cast<Support::TDWExactNumericType*>(out_value) = decimal;
            return;
        }
        if (IsIntegerSqlType(target))
        {
            // A whole number only: a fraction would be lost.
            if (decimal.HasFraction())
                ThrowConvertedOutOfRange(in_batchColumn, exactText());
            bool isOverflow = false;
            // The two getters cover different halves of the range: the unsigned one reaches 2^64 -
            // 1 for an unsigned BIGINT, the signed one goes down to -2^63. They report only what
            // exceeds 64 bits; WriteInteger then checks the column's own width and sign.
            isNegative = !decimal.IsPositive();
            if (isNegative)
                magnitude = Magnitude(decimal.GetInt64(isOverflow));
            else
                magnitude = decimal.GetUInt64(isOverflow);
            if (isOverflow)
                ThrowConvertedOutOfRange(in_batchColumn, exactText());
            WriteInteger(in_batchColumn, isNegative, magnitude, out_value);
            return;
        }
        // Into a REAL or a DOUBLE: the nearest one, correctly rounded from the exact value.
        bool isOverflow = false;
        if (SQL_REAL == target)
        {
            const float value = decimal.ToSingle(isOverflow);
            std::memcpy(out_value, &value, sizeof(value));
        }
        else
        {
            const double value = decimal.GetDouble(isOverflow);
            std::memcpy(out_value, &value, sizeof(value));
        }
        if (isOverflow)
            ThrowConvertedOutOfRange(in_batchColumn, exactText());
        return;
    }
    if ((SQL_REAL == sourceSqlType) || (SQL_DOUBLE == sourceSqlType))
    {
        // Every float is exactly a double, so widening a REAL here loses nothing and both sources
        // can share the code below.
        const double value =
            (SQL_REAL == sourceSqlType)
                ? static_cast<double>(bytes.readAt<float>(static_cast<std::size_t>(in_row * 4)))
                : bytes.readAt<double>(static_cast<std::size_t>(in_row * 8));
        if (SQL_DOUBLE == target)
        {
            std::memcpy(out_value, &value, sizeof(value));
            return;
        }
        // Into a REAL: the nearest one, a subnormal or zero below the normal floats, 22003 where
        // it is beyond the largest; an infinity or a NaN stays what it is.
        const float single = static_cast<float>(value);
        // A finite value that turns infinite was too large: 1e39 is refused, while an infinity
        // from the server passes through.
        if (std::isfinite(value) && std::isinf(single))
        {
            char text[32];
            // 17 significant digits are enough to tell any double from its neighbours, and with
            // sign, point and exponent the text stays well within 32 characters.
            std::snprintf(text, sizeof(text), "%.17g", value);
            ThrowConvertedOutOfRange(in_batchColumn, text);
        }
        std::memcpy(out_value, &single, sizeof(single));
        return;
    }
    ReadInteger(bytes, in_row, source, isNegative, magnitude);
    // Serves the error message and, further down, the count of whole digits, from which the minus
    // sign is taken off.
    const std::string text = (isNegative ? "-" : "") + std::to_string(magnitude);
    // Into a REAL or a DOUBLE: one rounding of the magnitude to the nearest, never out of range.
    if (SQL_DOUBLE == target)
    {
        // Rounding the magnitude and setting the sign afterwards treats both signs alike:
        // 9007199254740993 becomes 9007199254740992 as a DOUBLE, and its negative becomes the
        // negative of that.
        const double value = static_cast<double>(magnitude);
        const double signedValue = isNegative ? -value : value;
        std::memcpy(out_value, &signedValue, sizeof(signedValue));
        return;
    }
    if (SQL_REAL == target)
    {
        // Straight from the integer to float: going through double first could round twice and
        // miss the nearest float. Even the largest 64-bit magnitude is far below a float's limit,
        // so there is no range check.
        const float value = static_cast<float>(magnitude);
        const float signedValue = isNegative ? -value : value;
        std::memcpy(out_value, &signedValue, sizeof(signedValue));
        return;
    }
    if (SQL_DECIMAL == target)
    {
        // Exact, at the column's scale; the column's precision bounds the digits before the
        // point.
        Support::TDWExactNumericType value(static_cast<unsigned long long>(magnitude), 0,
                                           static_cast<short>(isNegative ? -1 : 1));
        const int scale = std::max<int>(type->GetScale(), 0);
        const int wholeDigits = static_cast<int>(text.size()) - (isNegative ? 1 : 0);
        bool isOverflow = false;
        // For precision 5 and scale 2 three digits may stand before the point: 999 becomes 999.00,
        // and 1234 is refused. Zero is exempt because its text has one digit, which would fail
        // where precision and scale are equal and no whole digit is allowed.
        if ((0 < type->GetPrecision()) && (0 != magnitude) &&
            (wholeDigits > type->GetPrecision() - scale))
            isOverflow = true;
        else if (0 != scale)
            value.SetScale(static_cast<short>(scale), isOverflow);
        if (isOverflow)
            ThrowConvertedOutOfRange(in_batchColumn, text);
        *reinterpret_cast<Support::TDWExactNumericType*>(out_value) = value;
        return;
    }
    WriteInteger(in_batchColumn, isNegative, magnitude, out_value);
}

// The last step for every integer target: checks the range by the column's width and signedness,
// then stores the value. The column must be an integer type, as a width of 0 would make the shifts
// below meaningless.
void DRResultSet::WriteInteger(const BatchColumn& in_batchColumn, bool in_isNegative,
                               std::uint64_t in_magnitude, unsigned char* out_value) const
{
    const Support::SqlTypeMetadata* type =
        m_columns.GetColumn(in_batchColumn.m_index)->GetMetadata();
    // Drops the sign of zero. The decimal path marks everything not positive as negative, and a
    // zero marked so would otherwise be refused by an unsigned column.
    const bool isNegative = in_isNegative && (0 != in_magnitude);
    const std::uint64_t magnitude = in_magnitude;
    const std::string text = (isNegative ? "-" : "") + std::to_string(magnitude);
    const std::uint32_t targetWidth = in_batchColumn.m_width;
    const unsigned bits = 8 * targetWidth;
    // For one byte, a signed column takes magnitudes up to 128 when negative and 127 otherwise,
    // and an unsigned one takes 0 to 255. The 64-bit unsigned case is tested first because
    // shifting a 64-bit number by 64 is undefined.
    const bool fits =
        type->IsUnsigned()
            ? (!isNegative && ((64 == bits) || (magnitude < (std::uint64_t(1) << bits))))
            : (isNegative ? (magnitude <= (std::uint64_t(1) << (bits - 1)))
                          : (magnitude < (std::uint64_t(1) << (bits - 1))));
    if (!fits)
        ThrowConvertedOutOfRange(in_batchColumn, text);
    // Two's complement of the magnitude, cut to the target's width: little-endian hosts only
    // read their first bytes.
    const std::uint64_t bitsOfValue = isNegative ? (0 - magnitude) : magnitude;
    switch (targetWidth)
    {
    case 1:
    {
        const std::uint8_t value = static_cast<std::uint8_t>(bitsOfValue);
        std::memcpy(out_value, &value, 1);
        return;
    }
    case 2:
    {
        const std::uint16_t value = static_cast<std::uint16_t>(bitsOfValue);
        std::memcpy(out_value, &value, 2);
        return;
    }
    case 4:
    {
        const std::uint32_t value = static_cast<std::uint32_t>(bitsOfValue);
        std::memcpy(out_value, &value, 4);
        return;
    }
    default:
        std::memcpy(out_value, &bitsOfValue, 8);
        return;
    }
}

// Decides once per batch what would otherwise be tested for each cell. ROAD_ANY is the general
// answer: RetrieveData then tries ReadFixedSizeValue and after it RetrieveCharacterOrBinary.
DRResultSet::CellRoad DRResultSet::ChooseRoad(std::uint16_t in_index,
                                              const BatchColumn& in_batchColumn) const
{
    // A BIT has a width of 1 but no byte of its own in the batch, so it must not be read as a
    // number and takes the general road.
    if ((SQL_BIT != in_batchColumn.m_sqlType) && (0 != in_batchColumn.m_width))
        return ROAD_NUMBER;
    switch (in_batchColumn.m_sqlType)
    {
    case SQL_TYPE_DATE:
        return ROAD_DATE;
    case SQL_VARCHAR:
    case SQL_VARBINARY:
        // What RetrieveCharacterOrBinary would find for every row of the batch.
        return ((nullptr != in_batchColumn.m_values) && !IsLegacyRetrieval() &&
                (in_index < m_hasColumnBuffer.size()) && m_hasColumnBuffer[in_index])
                   ? ROAD_BY_ADDRESS
                   : ROAD_ANY;
    default:
        return ROAD_ANY;
    }
}

// Delivers one cell of the current row and returns true only when bytes remain after the piece
// delivered. Fixed-size values ignore the offset and the maximum size and come whole; the text and
// by-address roads and the character and binary values honour both.
bool DRResultSet::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                               std::int64_t in_offset, std::int64_t in_maxSize)
{
    const BatchColumn* column = FindBatchColumn(in_column);
    const std::size_t row = static_cast<std::size_t>(m_currentRecord);
    if ((nullptr == column) || column->IsNull(row))
    {
        io_data->SetNull(true);
        return false;
    }
    // Cleared before the value is written, since the same holder may still be marked NULL from an
    // earlier row.
    io_data->SetNull(false);
    switch (column->m_road)
    {
    case ROAD_CONVERT:
        ConvertValue(*column, row, io_data->GetBuffer());
        return false;
    case ROAD_NUMBER:
        ReadNumberBytes(column->m_width, *column->m_bytes, row, io_data->GetBuffer());
        return false;
    case ROAD_DATE:
        ReadDateInPlace(*column->m_bytes, row, io_data->GetBuffer());
        return false;
    case ROAD_TEXT:
    {
        // Once per row: the value may be read in pieces.
        std::string& buffer = m_columnBuffers[in_column];
        // m_rowKey identifies the row whose value the buffer holds. A second piece of the same row
        // finds the key unchanged and reads on in the same text.
        if (m_bufferedRows[in_column] != m_rowKey)
        {
            FormatValue(*column, row, buffer);
            m_bufferedLengths[in_column] = static_cast<std::uint32_t>(buffer.size());
            // Set last: if FormatValue throws, the buffer is not taken for this row's value on the
            // next call.
            m_bufferedRows[in_column] = m_rowKey;
        }
        // The holder is pointed at the column's buffer, not given a copy, so the piece lasts until
        // that buffer is filled for another row.
        return AttachPiece(reinterpret_cast<const unsigned char*>(buffer.data()),
                           m_bufferedLengths[in_column], io_data, in_offset, in_maxSize);
    }
    case ROAD_BY_ADDRESS:
    {
        // The batch stays current while the row is read, in as many pieces as it takes.
        const Raziv::VarWidthHolder value = column->m_values->get(row);
        return AttachPiece((0 == value.m_length) ? EMPTY_VALUE : value.m_data, value.m_length,
                           io_data, in_offset, in_maxSize);
    }
    default:
        break;
    }
    // By the batch's own type: a later batch may lay the same SQL type out otherwise.
    const int sourceType = column->m_sourceType;
    if (ReadFixedSizeValue(column->m_sqlType, sourceType, *column->m_vector, *column->m_bytes, row,
                           m_settings, io_data->GetBuffer()))
        return false;
    return RetrieveCharacterOrBinary(in_column, *column, io_data, in_offset, in_maxSize);
}

// Every lent cell passes here, so the common roads (a resolved batch, a column without NULL
// flags, a number or a value by address) call nothing and need no frame; the rest is apart.
bool DRResultSet::PeekCell(std::uint16_t in_column, DSI::CellValue& out_cell)
{
    // No columns are peekable without a resolved batch: none without a current one either.
    if ((m_resolvedBatch != m_currentBatch) || (in_column >= m_peekableColumns))
        return PeekCellOfNewBatch(in_column, out_cell);
    // The index was checked against m_peekableColumns above, so no lookup is needed. PEEK_APART
    // marks a column that needs more than the short path does, such as a test for NULL or a date
    // to be taken apart.
    const BatchColumn& column = m_batchColumns[in_column];
    if (PEEK_APART == column.m_peek)
        return PeekCellApart(column, out_cell);
    return PeekPresentCell(column.m_peek, column, out_cell);
}

// Taken when the batch has not been resolved yet or the column is beyond the peekable ones.
// FindBatchColumn does the lookup, and a column it does not find is not lent.
[[gnu::noinline]] bool DRResultSet::PeekCellOfNewBatch(std::uint16_t in_column,
                                                       DSI::CellValue& out_cell)
{
    const BatchColumn* column = FindBatchColumn(in_column);
    return (nullptr != column) && PeekCellApart(*column, out_cell);
}

[[gnu::noinline]] bool DRResultSet::PeekCellApart(const BatchColumn& in_column,
                                                  DSI::CellValue& out_cell)
{
    // False says that no cell is lent, for a NULL as well as for a road that cannot be peeked;
    // out_cell is then left as it was.
    const std::size_t row = static_cast<std::size_t>(m_currentRecord);
    if (in_column.IsNull(row))
        return false;
    if (ROAD_DATE == in_column.m_road)
    {
        static_assert(sizeof(Support::TDWDate) <= sizeof(out_cell.m_held), "a date is held");
        ReadDateInPlace(*in_column.m_bytes, row, out_cell.m_held);
        // The bytes point into out_cell itself, so they last only as long as that object and are
        // overwritten by the next value held in it.
        out_cell.m_bytes = out_cell.m_held;
        out_cell.m_length = static_cast<std::uint32_t>(sizeof(Support::TDWDate));
        return true;
    }
    // The row has been found to be not NULL, so the road is translated as for a value that is
    // present.
    return PeekPresentCell(BatchColumn::PresentPeekOf(in_column.m_road), in_column, out_cell);
}

[[gnu::always_inline]] inline bool DRResultSet::PeekPresentCell(PeekRoad in_road,
                                                                const BatchColumn& in_column,
                                                                DSI::CellValue& out_cell)
{
    switch (in_road)
    {
    case PEEK_NUMBER:
        PeekNumber(in_column, out_cell);
        return true;
    case PEEK_BY_ADDRESS:
        PeekByAddress(in_column, out_cell);
        return true;
    default:
        return false;
    }
}

// The caller must have ruled out NULL, as no flag is looked at here. The number is copied into the
// cell's own room, so m_held needs space for 8 bytes.
[[gnu::always_inline]] inline void DRResultSet::PeekNumber(const BatchColumn& in_column,
                                                           DSI::CellValue& out_cell)
{
    ReadNumberBytes(in_column.m_width, *in_column.m_bytes,
                    static_cast<std::size_t>(m_currentRecord), out_cell.m_held);
    out_cell.m_bytes = out_cell.m_held;
    out_cell.m_length = in_column.m_width;
}

// Lends the batch's own bytes without a copy, so they are valid only while that batch is kept. An
// empty value gets EMPTY_VALUE with length 0 in place of an address that may be null.
[[gnu::always_inline]] inline void DRResultSet::PeekByAddress(const BatchColumn& in_column,
                                                              DSI::CellValue& out_cell)
{
    const Raziv::VarWidthHolder value =
        in_column.m_values->get(static_cast<std::size_t>(m_currentRecord));
    out_cell.m_bytes = (0 == value.m_length) ? EMPTY_VALUE : value.m_data;
    out_cell.m_length = value.m_length;
}

bool DRResultSet::RetrieveCharacterOrBinary(std::uint16_t in_column,
                                            const BatchColumn& in_batchColumn,
                                            Support::SqlData* io_data, std::int64_t in_offset,
                                            std::int64_t in_maxSize)
{
    const Raziv::ValueVectorBase* vector = in_batchColumn.m_vector;
    const std::size_t row = static_cast<std::size_t>(m_currentRecord);
    // Asked first, because this mode copies into the target's own buffer and needs no column
    // buffer.
    if (IsLegacyRetrieval())
        return CopyLegacyValue(*vector, in_batchColumn.m_values, row, io_data, in_offset,
                               in_maxSize);
    // A column that was given no buffer is delivered as NULL, even where the vector could lend the
    // value by address.
    if ((in_column >= m_hasColumnBuffer.size()) || !m_hasColumnBuffer[in_column])
    {
        io_data->SetNull(true);
        return false;
    }
    const unsigned char* bytes;
    std::uint32_t length;
    if (nullptr != in_batchColumn.m_values)
    {
        const Raziv::VarWidthHolder value = in_batchColumn.m_values->get(row);
        bytes = (0 == value.m_length) ? EMPTY_VALUE : value.m_data;
        length = value.m_length;
    }
    else
    {
        // BufferValue has to run before the address is taken, since it may replace the string's
        // storage.
        length = BufferValue(in_column, *vector, row);
        bytes = reinterpret_cast<const unsigned char*>(m_columnBuffers[in_column].data());
    }
    return AttachPiece(bytes, length, io_data, in_offset, in_maxSize);
}

// Points the holder at part of a value without copying it, so in_bytes must outlive the holder's
// use of it. With 10 bytes and a maximum of 4, offset 4 gives 4 bytes and true, and offset 8 gives
// the last 2 and false. An offset of 0 or less starts at the front, and one past the end gives an
// empty piece.
bool DRResultSet::AttachPiece(const unsigned char* in_bytes, std::uint32_t in_length,
                              Support::SqlData* io_data, std::int64_t in_offset,
                              std::int64_t in_maxSize)
{
    std::uint32_t start = 0;
    if (in_offset > 0)
    {
        start = (static_cast<std::uint64_t>(in_offset) < in_length)
                    ? static_cast<std::uint32_t>(in_offset)
                    : in_length;
    }
    const std::uint32_t remaining = in_length - start;
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(in_maxSize, 0));
    // A maximum of 0 delivers nothing but still returns true while bytes remain, so the caller
    // learns that there is more to read.
    const bool isCut = (-1 != in_maxSize) && (remaining > limit);
    const std::uint32_t delivered = isCut ? static_cast<std::uint32_t>(limit) : remaining;
    // Only read through: the converters take their sources as constant bytes.
    io_data->AttachBuffer(const_cast<unsigned char*>(in_bytes) + start, delivered);
    return isCut;
}

std::uint32_t DRResultSet::BufferValue(std::uint16_t in_column,
                                       const Raziv::ValueVectorBase& in_vector, std::size_t in_row)
{
    std::string& buffer = m_columnBuffers[in_column];
    std::uint32_t length;
    // Later pieces of the same row take the length noted earlier. The buffer's own size will not
    // do, as it may be larger than this value.
    if (m_bufferedRows[in_column] == m_rowKey)
    {
        length = m_bufferedLengths[in_column];
    }
    else
    {
        // The whole value: the described column length tells the application what to expect,
        // it is no limit on the data, which the ODBC layer hands out in pieces.
        length = in_vector.getSize(in_row);
        // The buffer only grows, so a shorter value reuses the room a longer one left behind, and
        // a column of similar values soon stops allocating.
        if (buffer.size() < length)
        {
            // The old bytes are overwritten anyway: dropping them first keeps one copy of the
            // largest value, not the old and the new together or a grown string's spare room.
            std::string().swap(buffer);
            buffer.resize(length);
        }
        // The client bounds the copy by the value's own bytes within the batch.
        in_vector.getValueAt(in_row, &buffer[0], length);
        m_bufferedLengths[in_column] = length;
        // The key goes in after the bytes and the length, so the buffer counts as this row's only
        // once it is complete.
        m_bufferedRows[in_column] = m_rowKey;
    }
    return length;
}
}
}
