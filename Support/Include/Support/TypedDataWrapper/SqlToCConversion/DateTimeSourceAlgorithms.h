// DATE, TIME and TIMESTAMP sources into text and into the date, time and timestamp structures.
// Dropped parts of a value (a fraction past the precision, a time of day fetched as a date)
// are reported as fractional truncation; the value written stands.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_DATETIMESOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_DATETIMESOURCEALGORITHMS_H

#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <sqltypes.h>

#include <cstddef>
#include <cstring>

namespace Quarn {
namespace Support {

/// The source's value holder, read in place, and its fields as a timestamp (a date has
/// midnight, a time has no date).
template <TDWType S>
struct DateTimeHolderOf;
template <>
struct DateTimeHolderOf<TDW_SQL_TYPE_DATE> {
    using Type = TDWDate;
};
template <>
struct DateTimeHolderOf<TDW_SQL_TYPE_TIME> {
    using Type = TDWTime;
};
template <>
struct DateTimeHolderOf<TDW_SQL_TYPE_TIMESTAMP> {
    using Type = TDWTimestamp;
};

template <TDWType S>
inline TDWTimestamp ReadDateTime(const void* in_source)
{
    typename DateTimeHolderOf<S>::Type holder;
    std::memcpy(&holder, in_source, sizeof(holder));
    TDWTimestamp value{};
    if constexpr (TDW_SQL_TYPE_TIME != S)
    {
        value.m_year = holder.m_year;
        value.m_month = holder.m_month;
        value.m_day = holder.m_day;
    }
    if constexpr (TDW_SQL_TYPE_DATE != S)
    {
        value.m_hour = holder.m_hour;
        value.m_minute = holder.m_minute;
        value.m_second = holder.m_second;
        value.m_fraction = holder.m_fraction;
    }
    return value;
}

/// The fraction digits of both sides (clamped to the 0 to 9 of a nanosecond count) and the
/// encoding of a wide target.
class SqlToCDateTimeFields {
public:
    explicit SqlToCDateTimeFields(const SqlToCBuildContext& in_context)
        : m_sqlPrecision(ClampTimePrecision(in_context.source.GetPrecision())),
          m_cPrecision(ClampTimePrecision(in_context.target.GetPrecision())),
          m_cEncoding(in_context.target.GetEncoding())
    {
    }

protected:
    std::int16_t m_sqlPrecision;
    std::int16_t m_cPrecision;
    EncodingType m_cEncoding;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::DATETIME_TO_CHAR, S, T> : public SqlToCDateTimeFields {
public:
    using SqlToCDateTimeFields::SqlToCDateTimeFields;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        unsigned char* target = static_cast<unsigned char*>(in_target);
        if constexpr (TDW_SQL_TYPE_DATE == S)
        {
            // The date's own holder: a timestamp's would be built and filled for nothing.
            TDWDate date;
            std::memcpy(&date, in_source, sizeof(date));
            DateTimeTypesConversion::ConvertDateToChar(date.m_year, date.m_month, date.m_day,
                                                       target, io_length, in_listener);
            return;
        }
        const TDWTimestamp v = ReadDateTime<S>(in_source);
        if constexpr (TDW_SQL_TYPE_TIME == S)
            DateTimeTypesConversion::ConvertTimeToChar(v.m_hour, v.m_minute, v.m_second,
                                                       v.m_fraction, m_sqlPrecision, target,
                                                       io_length, in_listener);
        else
            DateTimeTypesConversion::ConvertTimestampToChar(
                v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second, v.m_fraction,
                m_sqlPrecision, target, io_length, in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::DATETIME_TO_WCHAR, S, T> : public SqlToCDateTimeFields {
public:
    using SqlToCDateTimeFields::SqlToCDateTimeFields;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const TDWTimestamp v = ReadDateTime<S>(in_source);
        unsigned char* target = static_cast<unsigned char*>(in_target);
        if constexpr (TDW_SQL_TYPE_DATE == S)
            DateTimeTypesConversion::ConvertDateToWChar(v.m_year, v.m_month, v.m_day, target,
                                                        io_length, m_cEncoding, in_listener);
        else if constexpr (TDW_SQL_TYPE_TIME == S)
            DateTimeTypesConversion::ConvertTimeToWChar(v.m_hour, v.m_minute, v.m_second,
                                                        v.m_fraction, m_sqlPrecision, target,
                                                        io_length, m_cEncoding, in_listener);
        else
            DateTimeTypesConversion::ConvertTimestampToWChar(
                v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second, v.m_fraction,
                m_sqlPrecision, target, io_length, m_cEncoding, in_listener);
    }
};

/// SQL_DATE_STRUCT: the date; a timestamp's time of day, when not midnight, is dropped.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::DATETIME_TO_DATE, S, T> {
public:
    /// A date has no time of day to drop.
    static constexpr bool NEVER_POSTS = (TDW_SQL_TYPE_DATE == S);
    /// A date's holder is the structure's bytes: their size, else 0.
    static constexpr std::size_t IMAGE_SIZE =
        (TDW_SQL_TYPE_DATE == S) ? sizeof(SQL_DATE_STRUCT) : 0;

    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        if constexpr (TDW_SQL_TYPE_DATE == S)
        {
            // A date has no time of day to drop, and its holder's bytes are the structure's.
            static_assert((sizeof(TDWDate) == sizeof(SQL_DATE_STRUCT)) &&
                              (offsetof(TDWDate, m_year) == offsetof(SQL_DATE_STRUCT, year)) &&
                              (offsetof(TDWDate, m_month) == offsetof(SQL_DATE_STRUCT, month)) &&
                              (offsetof(TDWDate, m_day) == offsetof(SQL_DATE_STRUCT, day)),
                          "a date holder is laid out as SQL_DATE_STRUCT");
            io_length = sizeof(SQL_DATE_STRUCT);
            if (nullptr != in_target)
                std::memcpy(in_target, in_source, sizeof(SQL_DATE_STRUCT));
            return;
        }
        const TDWTimestamp v = ReadDateTime<S>(in_source);
        io_length = sizeof(SQL_DATE_STRUCT);
        if ((0 != v.m_hour) || (0 != v.m_minute) || (0 != v.m_second) || (0 != v.m_fraction))
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        SQL_DATE_STRUCT date;
        date.year = v.m_year;
        date.month = v.m_month;
        date.day = v.m_day;
        WriteValue(in_target, date);
    }
};

/// SQL_TIME_STRUCT: whole seconds. A time is checked first: the structure has no invalid form.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::DATETIME_TO_TIME, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        const TDWTimestamp v = ReadDateTime<S>(in_source);
        if ((TDW_SQL_TYPE_TIME == S) &&
            !TDWTime::Validate(v.m_hour, v.m_minute, v.m_second, v.m_fraction))
        {
            in_listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        io_length = sizeof(SQL_TIME_STRUCT);
        if (0 != v.m_fraction)
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        SQL_TIME_STRUCT time;
        time.hour = v.m_hour;
        time.minute = v.m_minute;
        time.second = v.m_second;
        WriteValue(in_target, time);
    }
};

/// SQL_TIMESTAMP_STRUCT: a date at midnight; a time on today's date, its fraction cut to the C
/// precision; a timestamp, its fraction cut to the SQL precision.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::DATETIME_TO_TIMESTAMP, S, T>
    : public SqlToCDateTimeFields {
public:
    using SqlToCDateTimeFields::SqlToCDateTimeFields;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        TDWTimestamp v = ReadDateTime<S>(in_source);
        io_length = sizeof(SQL_TIMESTAMP_STRUCT);
        if constexpr (TDW_SQL_TYPE_TIME == S)
        {
            const TDWDate today = DateTimeTypesConversion::Today();
            v.m_year = today.m_year;
            v.m_month = today.m_month;
            v.m_day = today.m_day;
        }
        if constexpr (TDW_SQL_TYPE_DATE != S)
        {
            const std::int16_t precision = (TDW_SQL_TYPE_TIME == S) ? m_cPrecision : m_sqlPrecision;
            if (DateTimeTypesConversion::CutFraction(v.m_fraction, precision))
                in_listener.Post(
                    *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        }
        SQL_TIMESTAMP_STRUCT timestamp;
        timestamp.year = v.m_year;
        timestamp.month = v.m_month;
        timestamp.day = v.m_day;
        timestamp.hour = v.m_hour;
        timestamp.minute = v.m_minute;
        timestamp.second = v.m_second;
        timestamp.fraction = v.m_fraction;
        WriteValue(in_target, timestamp);
    }
};

}
}

#endif
