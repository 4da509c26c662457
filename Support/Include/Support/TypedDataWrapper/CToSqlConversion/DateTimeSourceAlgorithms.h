// Application dates, times and timestamps into text and into the SQL date, time and timestamp
// holders. The text is the one fetching writes, without a terminator; a SQL holder takes the
// fields unchanged, and a field the target cannot keep is refused rather than dropped.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_DATETIMESOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_DATETIMESOURCEALGORITHMS_H

#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <sqltypes.h>

#include <cstring>

namespace Quarn {
namespace Support {

/// The application's structure of a datetime C type, read as a timestamp's fields (a date has
/// midnight, a time no date).
template <TDWType C>
inline TDWTimestamp ReadCDateTime(const void* in_source)
{
    TDWTimestamp value{};
    if constexpr (TDW_C_TYPE_DATE == C)
    {
        SQL_DATE_STRUCT date;
        std::memcpy(&date, in_source, sizeof(date));
        value.m_year = date.year;
        value.m_month = date.month;
        value.m_day = date.day;
    }
    else if constexpr (TDW_C_TYPE_TIME == C)
    {
        SQL_TIME_STRUCT time;
        std::memcpy(&time, in_source, sizeof(time));
        value.m_hour = time.hour;
        value.m_minute = time.minute;
        value.m_second = time.second;
    }
    else
    {
        static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == sizeof(TDWTimestamp), "same layout");
        std::memcpy(&value, in_source, sizeof(value));
    }
    return value;
}

/// The fraction digits of a time's or timestamp's text: a time's come from the low 16 bits of
/// its length, a timestamp's from its precision; both are counted in 0 to 9 digits.
template <TDWType C>
inline std::int16_t CTextPrecision(const SqlCTypeMetadata& in_source)
{
    if constexpr (TDW_C_TYPE_TIME == C)
        return ClampTimePrecision(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(in_source.GetLengthOrIntervalPrecision() & 0xFFFF)));
    else
        return ClampTimePrecision(in_source.GetPrecision());
}

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::DATETIME_TO_TEXT, C, S>
    : public CToSqlEncodedTextTarget<C> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlEncodedTextTarget<C>(in_context),
          m_precision(CTextPrecision<C>(in_context.source))
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        const TDWTimestamp v = ReadCDateTime<C>(in_source);
        unsigned char* target = static_cast<unsigned char*>(in_target);
        const EncodingType* wide = IsWideCharSqlType(S) ? &this->m_encoding : nullptr;
        if constexpr (TDW_C_TYPE_DATE == C)
            DateTimeTypesConversion::ConvertCDateToText(v.m_year, v.m_month, v.m_day, target,
                                                        io_length, wide, in_listener);
        else if constexpr (TDW_C_TYPE_TIME == C)
            DateTimeTypesConversion::ConvertCTimeToText(v.m_hour, v.m_minute, v.m_second,
                                                        m_precision, target, io_length, wide,
                                                        in_listener);
        else
            DateTimeTypesConversion::ConvertCTimestampToText(
                v.m_year, v.m_month, v.m_day, v.m_hour, v.m_minute, v.m_second, v.m_fraction,
                m_precision, target, io_length, wide, in_listener);
    }

private:
    std::int16_t m_precision;
};

/// Into a SQL date, time or timestamp holder. A date becomes midnight of its day unchecked; a
/// time is checked and takes today's local date in a timestamp; a timestamp is checked before
/// it loses its date or time of day, and its fraction must fit the target's precision.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::DATETIME_TO_DATETIME, C, S>
    : public CToSqlFixedTarget<S> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          m_precision(ClampTimePrecision(in_context.target.GetPrecision()))
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWTimestamp v = ReadCDateTime<C>(in_source);
        if constexpr ((TDW_C_TYPE_TIMESTAMP == C) && (TDW_SQL_TYPE_TIMESTAMP == S))
        {
            // Copied as it comes; only a fraction finer than the column is refused.
            WriteValue(in_target, v);
            if (DateTimeTypesConversion::HasDigitsBeyond(v.m_fraction, m_precision))
                in_listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
            return;
        }
        else
        {
            if constexpr (TDW_C_TYPE_TIME == C)
            {
                if (!TDWTime::Validate(v.m_hour, v.m_minute, v.m_second, 0))
                {
                    PostOverflow(in_listener);
                    return;
                }
            }
            if constexpr (TDW_C_TYPE_TIMESTAMP == C)
            {
                const bool isLost =
                    (TDW_SQL_TYPE_DATE == S)
                        ? ((0 != v.m_hour) || (0 != v.m_minute) || (0 != v.m_second) ||
                           (0 != v.m_fraction))
                        : DateTimeTypesConversion::HasDigitsBeyond(v.m_fraction, m_precision);
                if (!TDWTimestamp::Validate(v) || isLost)
                {
                    PostOverflow(in_listener);
                    return;
                }
            }
            if constexpr ((TDW_C_TYPE_TIME == C) && (TDW_SQL_TYPE_TIMESTAMP == S))
            {
                // Read for every value: values on either side of midnight get their own day.
                const TDWDate today = DateTimeTypesConversion::Today();
                v.m_year = today.m_year;
                v.m_month = today.m_month;
                v.m_day = today.m_day;
            }
            if constexpr (TDW_SQL_TYPE_DATE == S)
            {
                TDWDate date;
                date.m_year = v.m_year;
                date.m_month = v.m_month;
                date.m_day = v.m_day;
                WriteValue(in_target, date);
            }
            else if constexpr (TDW_SQL_TYPE_TIME == S)
            {
                TDWTime time;
                time.m_hour = v.m_hour;
                time.m_minute = v.m_minute;
                time.m_second = v.m_second;
                time.m_fraction = v.m_fraction;
                WriteValue(in_target, time);
            }
            else
            {
                WriteValue(in_target, v);
            }
        }
    }

private:
    static void PostOverflow(IConversionListener& in_listener)
    {
        in_listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
    }

    std::int16_t m_precision;
};

}
}

#endif
