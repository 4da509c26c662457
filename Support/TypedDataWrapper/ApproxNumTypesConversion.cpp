#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/InfNanStrings.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/quarn_wstring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Support {

namespace {

/// Room for to_chars's exponent form of a double and its digits alone.
constexpr std::size_t TEXT_BUFFER_MAX = 32;

/// The special text of a value that has no digits, or null.
const std::string* SpecialText(double in_value)
{
    // One test for every finite value.
    if (ApproxNumTypesConversion::IsFinite(in_value))
        return nullptr;
    if (NumberConverter::IsNan(in_value))
        return &NAN_STR;
    if (std::numeric_limits<double>::infinity() == in_value)
        return &POS_INF_STR;
    if (-std::numeric_limits<double>::infinity() == in_value)
        return &NEG_INF_STR;
    return nullptr;
}

const quarn_wstring& WideTwin(const std::string* in_text)
{
    return (&NAN_STR == in_text) ? NAN_WSTR()
                                 : ((&POS_INF_STR == in_text) ? POS_INF_WSTR() : NEG_INF_WSTR());
}

void PostOutOfRange(IConversionListener& in_listener)
{
    in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
}

void PostCut(double in_value, TextCutReport in_report, IConversionListener& in_listener)
{
    if (TextCutReport::AS_FETCHED == in_report)
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
    else
        in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(!(in_value < 0))));
}

/// The longest fixed-notation text: no longer than the exponent form can be.
constexpr std::size_t FIXED_TEXT_MAX = 24;

/// Lays out a value's shortest digits (in_digits, in_count of them, the first not 0) whose first
/// digit stands for 10^in_exponent: fixed notation when in_isFixed and that text is short
/// enough, else the exponent form with at least three exponent digits. Returns the length.
std::size_t LayOut(bool in_isNegative, const char* in_digits, int in_count, int in_exponent,
                   bool in_isFixed, char* out_text, std::size_t& out_wholeLength)
{
    char* out = out_text;
    if (in_isNegative)
        *out++ = '-';
    const std::size_t sign = in_isNegative ? 1 : 0;
    // Digits before the point (at least the one zero), zeros after it, then the rest.
    const int whole = std::max(in_exponent + 1, 0);
    const std::size_t fixedLength =
        sign + static_cast<std::size_t>(std::max(whole, 1)) +
        ((in_count > whole) ? 1 + static_cast<std::size_t>(in_count - in_exponent - 1) : 0);
    if (in_isFixed && (fixedLength <= FIXED_TEXT_MAX))
    {
        if (whole > 0)
        {
            const int shown = std::min(in_count, whole);
            std::memcpy(out, in_digits, static_cast<std::size_t>(shown));
            std::memset(out + shown, '0', static_cast<std::size_t>(whole - shown));
            out += whole;
        }
        else
        {
            *out++ = '0';
        }
        out_wholeLength = static_cast<std::size_t>(out - out_text);
        if (in_count > whole)
        {
            *out++ = '.';
            const int zeros = (whole > 0) ? 0 : -in_exponent - 1;
            std::memset(out, '0', static_cast<std::size_t>(zeros));
            out += zeros;
            const int rest = in_count - whole;
            std::memcpy(out, in_digits + whole, static_cast<std::size_t>(rest));
            out += rest;
        }
        *out = '\0';
        return static_cast<std::size_t>(out - out_text);
    }
    *out++ = in_digits[0];
    if (in_count > 1)
    {
        *out++ = '.';
        std::memcpy(out, in_digits + 1, static_cast<std::size_t>(in_count - 1));
        out += in_count - 1;
    }
    *out++ = 'e';
    *out++ = (in_exponent < 0) ? '-' : '+';
    const int magnitude = std::abs(in_exponent);
    *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    *out = '\0';
    // Cutting an exponent form anywhere makes another number (1.5e-016 into 1.5e-01).
    out_wholeLength = static_cast<std::size_t>(out - out_text);
    return out_wholeLength;
}

/// Writes digits / 10^decimals, its sign first; the text's length.
std::size_t WriteFixedDecimals(std::uint64_t in_digits, int in_decimals, bool in_isNegative,
                               char* out_text, std::size_t& out_wholeLength)
{
    char* out = out_text;
    if (in_isNegative)
        *out++ = '-';
    const std::uint64_t power = NumberConverter::s_powersOfTen[in_decimals];
    const std::uint64_t whole = in_digits / power;
    const int wholeDigits = NumberConverter::DecimalLength(whole);
    NumberConverter::WritePaddedDigits(out, whole, wholeDigits);
    out += wholeDigits;
    out_wholeLength = static_cast<std::size_t>(out - out_text);
    if (0 != in_decimals)
    {
        *out++ = '.';
        NumberConverter::WritePaddedDigits(out, in_digits - whole * power, in_decimals);
        out += in_decimals;
    }
    *out = '\0';
    return static_cast<std::size_t>(out - out_text);
}

/// The common case, without to_chars: a magnitude up to 2147483647 that in_maxDecimals or
/// fewer decimals write exactly enough to read back. Its digits scaled by 10^k and rounded,
/// and 10^k, are exact in T, so one division rounds them as a reader would: the fewest decimals
/// that give the value back are its shortest text. False when none does.
template <typename T>
bool TryWriteFewDecimals(T in_magnitude, bool in_isNegative, int in_maxDecimals, char* out_text,
                         std::size_t& out_length, std::size_t& out_wholeLength)
{
    static constexpr T POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // Below this every whole number is exact.
    constexpr T EXACT = (sizeof(T) == sizeof(float)) ? 16777216.0f : 9007199254740992.0;
    if (!(static_cast<double>(in_magnitude) <= 2147483647.0))
        return false;
    for (int k = 0; k <= in_maxDecimals; ++k)
    {
        const T scaled = in_magnitude * POWERS[k];
        if (!(scaled < EXACT))
            return false;
        // Signed: below EXACT the value fits, and the signed conversion is one instruction.
        const std::uint64_t digits =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + static_cast<T>(0.5)));
        const T rounded = static_cast<T>(static_cast<std::int64_t>(digits));
        // Far from a whole number: not this k (the division below settles the near ones).
        const T distance = std::fabs(scaled - rounded);
        if ((0 == digits) || (distance > scaled * static_cast<T>(1e-5)) ||
            (rounded / POWERS[k] != in_magnitude))
            continue;
        out_length = WriteFixedDecimals(digits, k, in_isNegative, out_text, out_wholeLength);
        return true;
    }
    return false;
}

/// TryWriteFewDecimals<double> with its 8 decimals for a magnitude whose 10^8-fold is below
/// 2^49, in one step: there the 10^8-fold is within 1/8 of a whole number N whenever some k
/// decimals give the value back (N is then their digits followed by 8 - k zeros), so N read back
/// decides for every k at once, and N without its trailing zeros is the fewest decimals. Any
/// other magnitude: NOT_SMALL.
enum class SmallMagnitude
{
    WRITTEN,
    NO_FEW_DECIMALS,
    NOT_SMALL
};

SmallMagnitude TryWriteSmallMagnitude(double in_magnitude, bool in_isNegative, char* out_text,
                                      std::size_t& out_length, std::size_t& out_wholeLength)
{
    const double scaled = in_magnitude * 1e8;
    if (!(scaled < 0x1p49))
        return SmallMagnitude::NOT_SMALL;
    const std::uint64_t digits =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + 0.5));
    if ((0 == digits) ||
        (static_cast<double>(static_cast<std::int64_t>(digits)) / 1e8 != in_magnitude))
        return SmallMagnitude::NO_FEW_DECIMALS;
    // Below 2^49 the whole part has at most 7 digits, and both parts fit 32 bits.
    const std::uint32_t whole = static_cast<std::uint32_t>(digits / 100000000u);
    std::uint32_t decimals = static_cast<std::uint32_t>(digits - whole * std::uint64_t{100000000u});
    char* out = out_text;
    if (in_isNegative)
        *out++ = '-';
    const int wholeDigits = NumberConverter::DecimalLength(whole);
    NumberConverter::WritePaddedDigits(out, whole, wholeDigits);
    out += wholeDigits;
    out_wholeLength = static_cast<std::size_t>(out - out_text);
    if (0 != decimals)
    {
        // Not 0, so at most 7 trailing zeros.
        int count = 8;
        if (0 == decimals % 10000u)
        {
            decimals /= 10000u;
            count -= 4;
        }
        if (0 == decimals % 100u)
        {
            decimals /= 100u;
            count -= 2;
        }
        if (0 == decimals % 10u)
        {
            decimals /= 10u;
            count -= 1;
        }
        *out++ = '.';
        NumberConverter::WritePaddedDigits(out, decimals, count);
        out += count;
    }
    *out = '\0';
    out_length = static_cast<std::size_t>(out - out_text);
    return SmallMagnitude::WRITTEN;
}

/// FormatShortest's road for the values that TryWriteFewDecimals does not write: to_chars
/// gives the shortest digits that read back, in its exponent form, which is laid out anew.
/// Apart, so that the common road does not set up its buffers.
template <typename T>
[[gnu::noinline]] std::size_t FormatThroughToChars(T in_magnitude, bool in_isNegative,
                                                   unsigned short in_digits, char* out_text,
                                                   std::size_t& out_wholeLength)
{
    // Written as d[.ddd]e[+-]xx[x].
    char scientific[TEXT_BUFFER_MAX];
    const std::to_chars_result written = std::to_chars(scientific, scientific + sizeof(scientific),
                                                       in_magnitude, std::chars_format::scientific);
    const char* e =
        static_cast<const char*>(std::memchr(scientific, 'e', written.ptr - scientific));
    char digits[TEXT_BUFFER_MAX];
    int count = 0;
    for (const char* p = scientific; p < e; ++p)
    {
        if ('.' != *p)
            digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(e + ((e[1] == '+') ? 2 : 1), written.ptr, exponent);
    // A float from 10^7 up to 2^31 is whole: its every digit is written, as ever.
    const bool isBelowLimit = (static_cast<double>(in_magnitude) <= 2147483647.0);
    if ((sizeof(T) == sizeof(float)) && (in_magnitude >= static_cast<T>(1e7)) && isBelowLimit)
    {
        const std::to_chars_result whole = std::to_chars(digits, digits + sizeof(digits),
                                                         static_cast<std::uint32_t>(in_magnitude));
        count = static_cast<int>(whole.ptr - digits);
        exponent = count - 1;
        while ((count > 1) && ('0' == digits[count - 1]))
            --count;
    }
    const bool isFixed =
        (exponent >= -static_cast<int>(in_digits)) && (isBelowLimit || (exponent < in_digits));
    return LayOut(in_isNegative, digits, count, exponent, isFixed, out_text, out_wholeLength);
}

/// FormatNumber for a float or a double.
template <typename T>
std::size_t FormatShortest(T in_value, unsigned short in_digits, char* out_text,
                           std::size_t& out_wholeLength)
{
    const bool isNegative = std::signbit(in_value);
    if (0 == in_value)
    {
        std::memcpy(out_text, isNegative ? "-0" : "0", isNegative ? 3 : 2);
        out_wholeLength = isNegative ? 2 : 1;
        return out_wholeLength;
    }
    const T magnitude = isNegative ? -in_value : in_value;
    std::size_t length = 0;
    if constexpr (sizeof(T) == sizeof(double))
    {
        const SmallMagnitude small =
            TryWriteSmallMagnitude(magnitude, isNegative, out_text, length, out_wholeLength);
        if (SmallMagnitude::WRITTEN == small)
            return length;
        if (SmallMagnitude::NO_FEW_DECIMALS == small)
            return FormatThroughToChars(magnitude, isNegative, in_digits, out_text,
                                        out_wholeLength);
    }
    if (TryWriteFewDecimals(magnitude, isNegative, (sizeof(T) == sizeof(float)) ? 7 : 8, out_text,
                            length, out_wholeLength))
        return length;
    return FormatThroughToChars(magnitude, isNegative, in_digits, out_text, out_wholeLength);
}

}

std::size_t ApproxNumTypesConversion::FormatNumber(double in_value, unsigned short in_digits,
                                                   char* out_text, std::size_t& out_wholeLength)
{
    // A REAL's value is a float: its own shortest text, not a double's.
    if (in_digits <= ApproxNumOf<TDW_SQL_REAL>::DIGITS)
        return FormatShortest(static_cast<float>(in_value), in_digits, out_text, out_wholeLength);
    return FormatShortest(in_value, in_digits, out_text, out_wholeLength);
}

void ApproxNumTypesConversion::ConvertNumberToChar(double in_value, unsigned short in_digits,
                                                   void* in_target, std::int64_t& io_length,
                                                   IConversionListener& in_listener,
                                                   bool in_terminate, TextCutReport in_report)
{
    if (const std::string* special = SpecialText(in_value))
    {
        ConvertSpecialToChar(*special, in_target, io_length, in_listener, in_terminate);
        return;
    }
    // With room for any text and its terminator, the text is written in place.
    if (in_terminate && (nullptr != in_target) &&
        (io_length >= static_cast<std::int64_t>(TEXT_BUFFER_SIZE)))
    {
        std::size_t whole = 0;
        io_length = static_cast<std::int64_t>(
            FormatNumber(in_value, in_digits, static_cast<char*>(in_target), whole));
        return;
    }
    ConvertNumberToCharThroughBuffer(in_value, in_digits, in_target, io_length, in_listener,
                                     in_terminate, in_report);
}

void ApproxNumTypesConversion::ConvertNumberToCharThroughBuffer(
    double in_value, unsigned short in_digits, void* in_target, std::int64_t& io_length,
    IConversionListener& in_listener, bool in_terminate, TextCutReport in_report)
{
    char text[TEXT_BUFFER_SIZE];
    std::size_t whole = 0;
    const std::size_t length = FormatNumber(in_value, in_digits, text, whole);
    // The reserved indicator values are negative capacities too: room for nothing.
    const std::int64_t room = (in_terminate && (io_length > INT64_MIN)) ? io_length - 1 : io_length;
    io_length = static_cast<std::int64_t>(length);
    if (nullptr == in_target)
        return;
    if (static_cast<std::int64_t>(whole) > room)
    {
        PostOutOfRange(in_listener);
        return;
    }
    std::size_t count = length;
    if (static_cast<std::int64_t>(length) > room)
    {
        PostCut(in_value, in_report, in_listener);
        count = static_cast<std::size_t>(room);
    }
    char* target = static_cast<char*>(in_target);
    std::memcpy(target, text, count);
    if (in_terminate)
        target[count] = '\0';
}

void ApproxNumTypesConversion::ConvertNumberToWChar(double in_value, unsigned short in_digits,
                                                    void* in_target, std::int64_t& io_length,
                                                    EncodingType in_encoding,
                                                    IConversionListener& in_listener,
                                                    bool in_terminate, TextCutReport in_report)
{
    if (const std::string* special = SpecialText(in_value))
    {
        ConvertSpecialToWChar(WideTwin(special), in_target, io_length, in_encoding, in_listener,
                              in_terminate);
        return;
    }
    const std::int64_t capacity = NormalizeLength(io_length);
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    char text[TEXT_BUFFER_SIZE];
    std::size_t whole = 0;
    const std::size_t length = FormatNumber(in_value, in_digits, text, whole);
    io_length = static_cast<std::int64_t>(length) * unit;
    if (nullptr == in_target)
        return;
    const std::int64_t room = capacity - (in_terminate ? unit : 0);
    if (static_cast<std::int64_t>(whole) * unit > room)
    {
        PostOutOfRange(in_listener);
        return;
    }
    std::int64_t count = static_cast<std::int64_t>(length);
    const bool isCut = (count * unit > room);
    if (isCut)
        count = room / unit;
    if (TextCutReport::AS_STORED == in_report)
        io_length = count * unit;
    if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
            text, static_cast<int>(count), in_target, ClampToInt(capacity), in_encoding,
            in_terminate))
    {
        PostOutOfRange(in_listener);
        return;
    }
    if (isCut)
        PostCut(in_value, in_report, in_listener);
}

void ApproxNumTypesConversion::ConvertSpecialToChar(const std::string& in_text, void* in_target,
                                                    std::int64_t& io_length,
                                                    IConversionListener& in_listener,
                                                    bool in_terminate)
{
    const std::int64_t capacity = io_length;
    const std::int64_t length = static_cast<std::int64_t>(in_text.size());
    io_length = length;
    if (nullptr == in_target)
        return;
    // There is no shortened form of a word.
    if (length + (in_terminate ? 1 : 0) > capacity)
    {
        PostOutOfRange(in_listener);
        return;
    }
    std::memcpy(in_target, in_text.c_str(), in_text.size() + (in_terminate ? 1 : 0));
}

void ApproxNumTypesConversion::ConvertSpecialToWChar(const quarn_wstring& in_text, void* in_target,
                                                     std::int64_t& io_length,
                                                     EncodingType in_encoding,
                                                     IConversionListener& in_listener,
                                                     bool in_terminate)
{
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    const std::int64_t room = NormalizeLength(io_length) - (in_terminate ? unit : 0);
    const std::int64_t needed = static_cast<std::int64_t>(in_text.GetLength()) * unit;
    io_length = needed;
    if (nullptr == in_target)
        return;
    if (needed > room)
    {
        PostOutOfRange(in_listener);
        return;
    }
    unsigned char* target = static_cast<unsigned char*>(in_target);
    bool isTruncated = false;
    const int written = Platform::GetInstance()->GetWStringConverter()->ConvertFromWString(
        in_text, target, ClampToInt(room), in_encoding, isTruncated);
    if (in_terminate)
        std::memset(target + written, 0, static_cast<std::size_t>(unit));
    if (isTruncated)
        PostOutOfRange(in_listener);
}

}
}
