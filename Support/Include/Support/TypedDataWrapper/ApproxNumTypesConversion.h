// The text of a REAL, FLOAT or DOUBLE value, in both directions: fetched into an application's
// character buffer (with a terminator) and sent from an application's float or double into a
// character column (without one). The text is the shortest that reads back as the same float or
// double. A number's text is whole or refused where a cut would make another number: the digits
// before its point, and the whole of an exponent form. Only the fraction digits of a fixed form
// may be dropped, reported as fractional truncation when sent and as string truncation when
// fetched, as for every other text an application fetches.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_APPROXNUMTYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_APPROXNUMTYPESCONVERSION_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/TypedDataWrapper/TextCutReport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

class IConversionListener;
class quarn_wstring;

/// The machine type of an approximate type, and the significant digits it always keeps (the
/// text of a magnitude from 10^-DIGITS up is in fixed notation).
template <TDWType S>
struct ApproxNumOf;
template <>
struct ApproxNumOf<TDW_SQL_REAL> {
    using Type = float;
    static constexpr unsigned short DIGITS = 7;
};
template <>
struct ApproxNumOf<TDW_SQL_FLOAT> {
    using Type = double;
    static constexpr unsigned short DIGITS = 15;
};
template <>
struct ApproxNumOf<TDW_SQL_DOUBLE> {
    using Type = double;
    static constexpr unsigned short DIGITS = 15;
};
template <>
struct ApproxNumOf<TDW_C_FLOAT> {
    using Type = float;
    static constexpr unsigned short DIGITS = 7;
};
template <>
struct ApproxNumOf<TDW_C_DOUBLE> {
    using Type = double;
    static constexpr unsigned short DIGITS = 15;
};

/// The value an approximate holder keeps, read in place.
template <TDWType S>
inline typename ApproxNumOf<S>::Type ReadApproxAs(const void* in_source)
{
    typename ApproxNumOf<S>::Type value;
    std::memcpy(&value, in_source, sizeof(value));
    return value;
}

/// The same widened to double, which is exact.
template <TDWType S>
inline double ReadApprox(const void* in_source)
{
    return ReadApproxAs<S>(in_source);
}

class ApproxNumTypesConversion {
public:
    /// Room for the longest text (24 characters: -2.2250738585072014e-308) and a terminator.
    static constexpr std::size_t TEXT_BUFFER_SIZE = 32;

    /// The shortest text that reads back as the finite in_value, as a float when in_digits is
    /// 7 or less (a REAL's value widened) and as a double otherwise, into out_text
    /// (TEXT_BUFFER_SIZE bytes, NUL terminated). Fixed notation from 10^-in_digits up to
    /// 2147483647 (and up to 10^in_digits, below it), where that text has at most 24
    /// characters; else the exponent form, every exponent with at least three digits (1e+020,
    /// 1.5e-016). Zero of either sign keeps its sign (0, -0). Returns the length;
    /// out_wholeLength is how many leading characters may not be cut: those before the point
    /// (the sign included), or all of an exponent form.
    static std::size_t FormatNumber(double in_value, unsigned short in_digits, char* out_text,
                                    std::size_t& out_wholeLength);

    /// Whether in_value is neither a NaN nor an infinity: one test of its exponent bits.
    static bool IsFinite(double in_value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &in_value, sizeof(bits));
        return 0x7FF0000000000000ULL != (bits & 0x7FF0000000000000ULL);
    }

    /// The value at in_source as narrow text. io_length: the capacity in (used as given: a
    /// negative capacity holds nothing), the whole text's length out, also when the text was
    /// cut. With IS_TERMINATED a NUL follows the characters written and needs a byte of room.
    /// A cut is fractional truncation, or with AS_FETCHED string truncation.
    template <TDWType S, bool IS_TERMINATED>
    static void ConvertToChar(const void* in_source, std::int64_t, void* in_target,
                              std::int64_t& io_length, IConversionListener& in_listener,
                              TextCutReport in_report = TextCutReport::AS_STORED)
    {
        const double value = ReadApprox<S>(in_source);
        // ConvertNumberToChar's common road, inline, as every fetched value takes it: with room
        // for any text and its terminator, a finite value's text is written in place.
        if (IS_TERMINATED && (nullptr != in_target) &&
            (io_length >= static_cast<std::int64_t>(TEXT_BUFFER_SIZE)) && IsFinite(value))
        {
            std::size_t whole = 0;
            io_length = static_cast<std::int64_t>(
                FormatNumber(value, ApproxNumOf<S>::DIGITS, static_cast<char*>(in_target), whole));
            return;
        }
        ConvertNumberToChar(value, ApproxNumOf<S>::DIGITS, in_target, io_length, in_listener,
                            IS_TERMINATED, in_report);
    }

    /// The same text, one code unit per character, in in_encoding. io_length: the capacity in
    /// bytes (a negative one counts by its magnitude), the bytes written out (without the
    /// terminator); the whole text's bytes when in_target is null or with AS_FETCHED, which
    /// also reports a cut as string truncation.
    template <TDWType S, bool IS_TERMINATED>
    static void ConvertToWChar(const void* in_source, std::int64_t, void* in_target,
                               std::int64_t& io_length, EncodingType in_encoding,
                               IConversionListener& in_listener,
                               TextCutReport in_report = TextCutReport::AS_STORED)
    {
        ConvertNumberToWChar(ReadApprox<S>(in_source), ApproxNumOf<S>::DIGITS, in_target, io_length,
                             in_encoding, in_listener, IS_TERMINATED, in_report);
    }

    /// "NaN", "INFINITY" or "-INFINITY", whole or not at all (22003). io_length: the capacity
    /// in, used as given; the text's length out.
    static void ConvertSpecialToChar(const std::string& in_text, void* in_target,
                                     std::int64_t& io_length, IConversionListener& in_listener,
                                     bool in_terminate);

    /// The same in in_encoding; the capacity counts by its magnitude, the length out is bytes.
    static void ConvertSpecialToWChar(const quarn_wstring& in_text, void* in_target,
                                      std::int64_t& io_length, EncodingType in_encoding,
                                      IConversionListener& in_listener, bool in_terminate);

    /// The routines behind the templates, for a value already widened to double; in_digits
    /// as for FormatNumber.
    static void ConvertNumberToChar(double in_value, unsigned short in_digits, void* in_target,
                                    std::int64_t& io_length, IConversionListener& in_listener,
                                    bool in_terminate,
                                    TextCutReport in_report = TextCutReport::AS_STORED);
    static void ConvertNumberToWChar(double in_value, unsigned short in_digits, void* in_target,
                                     std::int64_t& io_length, EncodingType in_encoding,
                                     IConversionListener& in_listener, bool in_terminate,
                                     TextCutReport in_report = TextCutReport::AS_STORED);

private:
    /// ConvertNumberToChar's road through a buffer of its own, for a target that may be too
    /// short: apart, so that the common road, written in place, does not set the buffer up.
    [[gnu::noinline]] static void
    ConvertNumberToCharThroughBuffer(double in_value, unsigned short in_digits, void* in_target,
                                     std::int64_t& io_length, IConversionListener& in_listener,
                                     bool in_terminate, TextCutReport in_report);
};
}
}

#endif
