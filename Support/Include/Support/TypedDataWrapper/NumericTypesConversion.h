// The routines that write an exact number into the application's C types: the numeric
// structure, the integers, float and double, a bit, single-field intervals and decimal text.
// Exact values are never rounded here: they are cut toward zero, and a non-zero cut is reported
// as fractional truncation.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_NUMERICTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_NUMERICTYPESCONVERSION_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TextCutReport.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IConversionListener;

class NumericTypesConversion {
public:
    /// The integer part of the value as T (one of the eight C integer types), cut toward zero;
    /// out_overflow when it does not fit.
    template <typename T>
    static T GetInteger(const TDWExactNumericType& in_value, bool& out_overflow);

    /// The value into a SQL_NUMERIC_STRUCT (scratch when in_target is null) at the precision
    /// and scale: 22003 when the digits do not fit, 01S07 when digits beyond the scale drop.
    static void ConvertToExactNumeric(const TDWExactNumericType* in_source, void* in_target,
                                      std::int16_t in_precision, std::int16_t in_scale,
                                      IConversionListener& in_listener);

    /// The value into the integer type T; io_length becomes sizeof(T).
    template <typename T>
    static void ConvertToIntOrApproxNum(const void* in_source, void* in_target,
                                        std::int64_t& io_length, IConversionListener& in_listener);

    /// The value into a single-field SQL_INTERVAL_STRUCT of code in_code (1 year .. 6 second);
    /// io_length becomes 28. A fractional precision outside 0 to 9 posts 22015.
    static void ConvertExactNumToSingleFieldInterval(const TDWExactNumericType* in_source,
                                                     int in_code, void* in_target,
                                                     std::int64_t& io_length,
                                                     std::int16_t in_fractionalPrecision,
                                                     std::uint64_t in_leadingPrecision,
                                                     IConversionListener& in_listener);

    /// Decimal text into a narrow target; io_length is the capacity in and the length out.
    /// The sign and whole digits are never cut (22003 and nothing written when they do not
    /// fit); fraction digits are (01004). The length out is what was written, or with
    /// AS_FETCHED the whole text's. Returns whether a value was written.
    static bool ConvertExactNumericToChar(const TDWExactNumericType* in_source,
                                          std::int64_t in_sourceLength, char* in_target,
                                          std::int64_t& io_length, IConversionListener& in_listener,
                                          bool in_terminate,
                                          TextCutReport in_report = TextCutReport::AS_STORED);

    /// The same text in a wide encoding; the capacity and length count bytes.
    static void ConvertExactNumericToWChar(const TDWExactNumericType* in_source,
                                           std::int64_t in_sourceLength, void* in_target,
                                           std::int64_t& io_length, EncodingType in_encoding,
                                           IConversionListener& in_listener, bool in_terminate,
                                           TextCutReport in_report = TextCutReport::AS_STORED);

    /// 0 and 1 as themselves; a value in (0, 1) or (1, 2) cut with 01S07; below 0 or 2 and
    /// above 22003, nothing written.
    static void ConvertNumToBit(const TDWExactNumericType& in_value, unsigned char& out_bit,
                                IConversionListener& in_listener);
};

}
}

#endif
