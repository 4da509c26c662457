// Interval values read from their holders and written as text or as the ODBC interval
// structure: one text form and one structure layout for every interval kind.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALTOOTHERTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALTOOTHERTYPESCONVERSION_H

#include "Support/EncodingType.h"
#include "Support/IntervalType.h"
#include "Support/TypedDataWrapper/IntervalFields.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class IConversionListener;

class IntervalToOtherTypesConversion {
public:
    /// The value of the interval holder of kind in_kind at in_holder (its fields, unsigned
    /// 32-bit in order, then the sign byte).
    static IntervalFields::IntervalValue ReadHolder(IntervalType in_kind, const void* in_holder);

    /// Writes the value as the ODBC SQL_INTERVAL_STRUCT of kind in_kind: cleared, then type,
    /// sign and the kind's fields (leading fields beyond 32 bits are the caller's to refuse).
    static void WriteCInterval(IntervalType in_kind, const IntervalFields::IntervalValue& in_value,
                               void* out_target);

    /// The text of an interval: the leading field (sign, digits, zero-padded to
    /// in_leadingPrecision when the switch asks for it), then the later fields as two digits
    /// each after " ", ":" or "-", then "." and in_fractionalPrecision fraction digits when
    /// the kind has seconds and that precision is above 0. A field with more digits than its
    /// place (the leading one beyond in_leadingPrecision + 1 characters with its sign, a later
    /// one of 100 or more, a fraction beyond its digits) throws
    /// NumberConversionInvalidDataException ("NumToStrConvFailed").
    static std::string FormatInterval(IntervalType in_kind,
                                      const IntervalFields::IntervalValue& in_value,
                                      std::uint64_t in_leadingPrecision,
                                      std::int16_t in_fractionalPrecision);

    /// Interval text into a narrow buffer of io_length bytes. A text that does not fit with
    /// its terminator is refused with 22003, except that fraction digits are cut, with 01004,
    /// when all before the point fits; the length is the whole text's either way. A null
    /// target only reports. A fractional precision outside 0 to 9 is 22015.
    static void ConvertToChar(IntervalType in_kind, const IntervalFields::IntervalValue& in_value,
                              std::uint64_t in_leadingPrecision,
                              std::int16_t in_fractionalPrecision, void* in_target,
                              std::int64_t& io_length, IConversionListener& in_listener);

    /// The same text in in_encoding's code units: the rules of ConvertToChar counted in
    /// units, a cut text written as whole characters and a terminator.
    static void ConvertToWChar(IntervalType in_kind, const IntervalFields::IntervalValue& in_value,
                               std::uint64_t in_leadingPrecision,
                               std::int16_t in_fractionalPrecision, EncodingType in_encoding,
                               void* in_target, std::int64_t& io_length,
                               IConversionListener& in_listener);

private:
    IntervalToOtherTypesConversion() = delete;
};

/// Writes an interval value into the SQL holder of its kind: the kind's fields as 32-bit
/// numbers in order (the low 32 bits of each), the fraction for kinds with seconds, then the
/// sign.
void WriteIntervalHolder(IntervalType in_kind, const IntervalFields::IntervalValue& in_value,
                         void* out_holder);

}
}

#endif
