// SQL-to-SQL converters of dates, times and timestamps, into text and into one another, and
// of GUIDs into text. Text is written by the shared date/time text writers; a time's fraction
// is cut to the target's fractional seconds precision, never rounded.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_DATETIMESQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_DATETIMESQLTOSQLCONVERTERS_H

#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

namespace Quarn {
namespace Support {

/// A date, time or timestamp (S) into text (T char* or wchar_t*) or into a date/time type.
template <typename S, typename T>
class DateTimeValueCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
};

template <typename T>
using DateCvt = DateTimeValueCvt<TDWDate, T>;
template <typename T>
using TimeCvt = DateTimeValueCvt<TDWTime, T>;
template <typename T>
using TimestampCvt = DateTimeValueCvt<TDWTimestamp, T>;

/// A GUID as its 36 characters, whole or not at all (22003).
template <typename T>
class GuidToCharCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
};

}
}

#endif
