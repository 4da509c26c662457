#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/InfNanStrings.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/modp_dtoa3.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <limits>

namespace Quarn {
namespace Support {

namespace {

/// The special text of a value that has no digits, or null.
const std::string* SpecialText(double in_value)
{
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
    return (&NAN_STR == in_text) ? NAN_WSTR
                                 : ((&POS_INF_STR == in_text) ? POS_INF_WSTR : NEG_INF_WSTR);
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

/// "%.*g"'s text made the driver's: every exponent gets three digits (e+20 becomes e+020).
/// Returns its length; out_wholeLength: the characters that may not be cut.
std::size_t FinishGeneralText(char* io_text, std::size_t in_length, std::size_t& out_wholeLength)
{
    std::size_t length = in_length;
    if ((length >= 5) && ('e' == io_text[length - 4]))
    {
        std::memmove(io_text + length - 1, io_text + length - 2, 3);
        io_text[length - 2] = '0';
        ++length;
    }
    if (nullptr != std::memchr(io_text, 'e', length))
    {
        // Cutting an exponent form anywhere makes another number (1.5e-016 into 1.5e-01).
        out_wholeLength = length;
    }
    else
    {
        const void* point = std::memchr(io_text, '.', length);
        out_wholeLength = (nullptr == point)
                              ? length
                              : static_cast<std::size_t>(static_cast<const char*>(point) - io_text);
    }
    return length;
}

}

std::size_t ApproxNumTypesConversion::FormatNumber(double in_value, unsigned short in_digits,
                                                   char* out_text, std::size_t& out_wholeLength)
{
    int fixedWhole = 0;
    const std::size_t length =
        static_cast<std::size_t>(WriteShortDecimal(out_text, in_digits, in_value, fixedWhole));
    if (fixedWhole >= 0)
    {
        out_wholeLength = static_cast<std::size_t>(fixedWhole);
        return length;
    }
    return FinishGeneralText(out_text, length, out_wholeLength);
}

void ApproxNumTypesConversion::ConvertNumberToChar(double in_value, unsigned short in_digits,
                                                   void* in_target, std::int64_t& io_length,
                                                   IConversionListener& in_listener,
                                                   bool in_terminate, TextCutReport in_report)
{
    if (TryWriteFixedInPlace(in_value, in_digits, in_target, io_length, in_terminate))
        return;
    if (const std::string* special = SpecialText(in_value))
    {
        ConvertSpecialToChar(*special, in_target, io_length, in_listener, in_terminate);
        return;
    }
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
