// Process-wide switches of the value conversions, and small routines the converters share. The
// driver sets the switches once while it starts, before any conversion runs; the conversions
// read them on every call.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONUTILITIES_H

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class ConversionResult;
class IWarningListener;

class ConversionUtilities {
public:
    // An exact numeric below one is written with its "0" before the point (false at load).
    static bool s_keepNumstringLeadingZero;
    // Exact numerics are written without trailing fraction zeros (true at load).
    static bool s_numstringTruncateZero;
    // The leading field of an interval is padded with zeros to its precision (false at load).
    static bool s_padIntervalLeadingField;
    // A timestamp with a zero fraction still shows it (false at load).
    static bool s_keepZeroTimestampFraction;
    // A time with a zero fraction still shows it (false at load).
    static bool s_keepZeroTimeFraction;
    // True: text becomes a double through quarn_strtod; false (the state at load): through the
    // faster atod. Both give the nearest double; they differ in the blanks and lengths they take.
    static bool s_UseStdlibStrtod;

    /// Checks the result with throw-on-error set: a warning is posted and false returned; an
    /// error is thrown. The result stays the caller's. Both pointers are required.
    static bool CheckConversionResultUnsafe(IWarningListener* in_listener,
                                            const ConversionResult* in_result,
                                            std::int16_t in_column, std::int64_t in_row);

    /// As above, but takes ownership of the heap result and frees it, also when the check
    /// throws.
    static bool CheckConversionResult(IWarningListener* in_listener, ConversionResult* in_result,
                                      std::int16_t in_column, std::int64_t in_row);

    /// Writes the leading field of an interval (with "-" when negative, zero-padded to
    /// in_leadingPrecision when s_padIntervalLeadingField is set) right-aligned so that it ends
    /// with the NUL in the buffer's last byte, and returns where the text begins. A text that
    /// does not fit the buffer throws NumberConversionInvalidDataException
    /// ("NumToStrConvFailed"); nothing is written outside the buffer.
    static char* GetLeadingIntervalField(std::uint32_t in_value, bool in_isNegative,
                                         std::uint64_t in_leadingPrecision, char* io_buffer,
                                         std::uint16_t in_bufferLength);

    /// Skips leading spaces (the space character only) and one sign; returns false when the
    /// sign was "-".
    static bool LTrimAndGetSign(const char*& io_text, std::size_t& io_length);

private:
    ConversionUtilities() = delete;
};

}
}

#endif
