// Reading interval text: an interval literal (INTERVAL '1-6' YEAR TO MONTH, also in ODBC escape
// braces) through the literal parser, or bare fields (1-6, 3 04:05:06.25) through the scanners
// here. Both conversion directions read text with these routines and then fold the fields into
// their own target; nothing here posts an outcome, every routine returns a ConversionStatus.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CHARTOINTERVALTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CHARTOINTERVALTYPESCONVERSION_H

#include "Support/IntervalType.h"
#include "Support/TypedDataWrapper/IntervalFields.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class IntervalParserFacade;
class TDWDaySecondInterval;
class TDWHourSecondInterval;
class TDWMinuteSecondInterval;
class TDWSecondInterval;

/// The result of reading interval text.
enum ConversionStatus : int
{
    CONVERSION_SUCCESS = 0,
    /// Not an interval of the wanted kind.
    CONVERSION_INVALID_TEXT = 1,
    /// Ten or more fraction digits.
    CONVERSION_FRACTION_OVERFLOW = 2,
    /// The leading field has too many digits: negative, positive value.
    CONVERSION_LEADING_OVERFLOW_NEGATIVE = 3,
    CONVERSION_LEADING_OVERFLOW_POSITIVE = 4,
    /// Fields or digits lost: negative, positive value.
    CONVERSION_LOST_NEGATIVE = 5,
    CONVERSION_LOST_POSITIVE = 6
};

/// Bits of the field masks.
enum : std::uint32_t
{
    YEAR_MASK = 1,
    MONTH_MASK = 2,
    DAY_MASK = 1,
    HOUR_MASK = 2,
    MINUTE_MASK = 4,
    SECOND_MASK = 8
};

/// What year-month text says.
struct YearMonthValueStruct {
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    /// The literal's leading precision (2 unless written).
    std::uint32_t leadingPrecision = 2;
    /// Only one number was written; it is in year.
    bool isSingleField = false;
    bool isNegative = false;
    bool isLeadingPrecisionSet = false;
    std::uint32_t fieldMask = 0;
};

/// What day-time text says. The fraction counts units of 10^-fractionDigits: the digits
/// written, or the precision asked for when fewer were written.
struct DaySecondValueStruct {
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t fraction = 0;
    std::uint8_t fieldCount = 0;
    std::uint32_t leadingPrecision = 2;
    std::int16_t fractionalPrecision = 6;
    std::int16_t fractionDigits = 0;
    bool isNegative = false;
    bool isLeadingPrecisionSet = false;
    bool isFractionalPrecisionSet = false;
    std::uint32_t fieldMask = 0;
};

class CharToIntervalTypesConversion {
public:
    /// Reads a year-month literal of kind in_wanted, or bare year-month fields.
    static ConversionStatus CharIntervalLiteralToYearMonthInterval(const char* in_text,
                                                                   std::size_t in_length,
                                                                   YearMonthValueStruct& out_value,
                                                                   IntervalType in_wanted,
                                                                   IntervalParserFacade& io_facade);

    /// Reads a day-time literal of kind in_wanted, or bare day-time fields. A fraction written
    /// with fewer digits than the precision (the literal's own when it gives one, else
    /// in_fractionalPrecision) is scaled up to it.
    static ConversionStatus
    CharIntervalLiteralToDaySecondInterval(const char* in_text, std::size_t in_length,
                                           DaySecondValueStruct& out_value, IntervalType in_wanted,
                                           IntervalParserFacade& io_facade,
                                           std::int16_t in_fractionalPrecision);

    /// The bare year-month scanner: [blanks][sign]Y[-M][blanks].
    static ConversionStatus CharToYearMonthInterval(const char* in_text, std::size_t in_length,
                                                    YearMonthValueStruct& out_value,
                                                    IntervalType in_wanted);

    /// The bare day-time scanner: D, D H, D H:M, D H:M:S, H:M, H:M:S, M:S, S, the seconds with
    /// an optional fraction; a single number or pair is read as in_wanted's fields.
    static ConversionStatus CharToDaySecondInterval(const char* in_text, std::size_t in_length,
                                                    DaySecondValueStruct& out_value,
                                                    IntervalType in_wanted,
                                                    std::int16_t in_fractionalPrecision);

    /// Reads one day-time field at io_cursor: one to nine digits when leading, else one or
    /// two.
    static ConversionStatus ParseIntervalField(const char*& io_cursor, const char* in_end,
                                               bool in_isLeading, bool in_isNegative,
                                               std::uint32_t& out_value);

    /// Reads text as an interval of kind in_kind and folds what it says into the kind's fields
    /// (a fraction, for kinds with seconds, in units of 10^-in_fractionalPrecision). Status:
    /// 3 or 4 for a leading field of ten or more digits or beyond the literal's own leading
    /// precision; 5 or 6 for lost fields (kinds without seconds) or fraction digits cut to the
    /// literal's own fractional precision (kinds with seconds); the digits beyond
    /// in_fractionalPrecision are the caller's to cut (out_fractionDigits tells how many the
    /// fraction has).
    static ConversionStatus ReadInterval(const char* in_text, std::size_t in_length,
                                         IntervalType in_kind, std::int16_t in_fractionalPrecision,
                                         IntervalParserFacade& io_facade,
                                         IntervalFields::IntervalValue& out_value,
                                         std::int16_t& out_fractionDigits);

    /// The seconds routines: ReadInterval into the holder of each kind with seconds, the
    /// fraction cut to in_fractionalPrecision digits. Leading fields of ten or more digits
    /// leave the holder unwritten (status 3 or 4); digits cut give 5 or 6.
    static ConversionStatus CharToSecondsInterval(const char* in_text, std::size_t in_length,
                                                  std::int16_t in_fractionalPrecision,
                                                  TDWSecondInterval& out_value,
                                                  IntervalParserFacade& io_facade);
    static ConversionStatus CharToMinuteToSecondInterval(const char* in_text, std::size_t in_length,
                                                         std::int16_t in_fractionalPrecision,
                                                         TDWMinuteSecondInterval& out_value,
                                                         IntervalParserFacade& io_facade);
    static ConversionStatus CharToHourToSecondInterval(const char* in_text, std::size_t in_length,
                                                       std::int16_t in_fractionalPrecision,
                                                       TDWHourSecondInterval& out_value,
                                                       IntervalParserFacade& io_facade);
    static ConversionStatus CharToDayToSecondInterval(const char* in_text, std::size_t in_length,
                                                      std::int16_t in_fractionalPrecision,
                                                      TDWDaySecondInterval& out_value,
                                                      IntervalParserFacade& io_facade);

    /// Status 3 or 5 for a negative value, 4 or 6 for a positive one.
    static ConversionStatus BySign(ConversionStatus in_positive, bool in_isNegative)
    {
        return in_isNegative ? static_cast<ConversionStatus>(in_positive - 1) : in_positive;
    }

private:
    CharToIntervalTypesConversion() = delete;
};

}
}

#endif
