/*
 * Turns failed text conversions into ErrorException objects and narrows 64-bit lengths to int. The
 * two ICU errors name encodings through ICUUtils and show the input's first bytes through
 * HexOfLeadingBytes. Their callers do the throwing, whereas CheckedIntLength raises its error
 * itself.
 */
#include "PlatformAbstraction/ICU/TextConversionErrors.h"

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/TypeConverter.h"
#include "Support/quarn_number_cast.h"

#include <climits>

namespace Quarn {
namespace Support {
namespace Impl {

ErrorException SupportKeyError(const wchar_t* in_key)
{
    return ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(in_key));
}

std::string HexOfLeadingBytes(const unsigned char* in_bytes, std::size_t in_available)
{
    // Missing input gives an empty parameter, so an error can still be built when no bytes are at
    // hand.
    if (!in_bytes || 0 == in_available)
        return std::string();
    const std::size_t count = in_available >= 2 ? 2 : 1;
    // Exactly the four digits of two bytes, with no place for a NUL; hence the string below is
    // built with an explicit length. Bytes C3 28 give "C328", a lone C3 gives "C3".
    char text[4] = {0};
    TypeConverter::ConvertToHexString(in_bytes, count, text, false);
    return std::string(text, 2 * count);
}

ErrorException ICUEncodingError(UErrorCode in_status, EncodingType in_source,
                                EncodingType in_target, const unsigned char* in_bytes,
                                std::size_t in_available)
{
    // The 5 given to the builder matches the five AddParameter calls; keep them in step.
    return ErrorException(
        DIAG_GENERAL_ERROR,
        LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"ICUEncodingError"), 5)
            .AddParameter(std::to_string(static_cast<long long>(in_status)))
            .AddParameter(u_errorName(in_status))
            .AddParameter(ICUUtils::GetEncoding(in_source))
            .AddParameter(ICUUtils::GetEncoding(in_target))
            .AddParameter(HexOfLeadingBytes(in_bytes, in_available))
            .Build());
}

ErrorException ICUBadInputError(EncodingType in_source, const unsigned char* in_bytes,
                                std::size_t in_available)
{
    return ErrorException(
        DIAG_GENERAL_ERROR,
        LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"ICUBadInputErr"), 2)
            .AddParameter(ICUUtils::GetEncoding(in_source))
            .AddParameter(HexOfLeadingBytes(in_bytes, in_available))
            .Build());
}

int CheckedIntLength(long long in_value, const char* in_function, const char* in_file, int in_line)
{
    // Both bounds are included: 2147483647 passes, 2147483648 throws with the "maximum bound"
    // text.
    if (in_value >= INT_MIN && in_value <= INT_MAX)
        return static_cast<int>(in_value);
    ThrowNumberCastException(
        in_function, in_line, SourceToStr(in_value).c_str(), "long long", "int", in_file,
        in_value < 0 ? "due to being outside the minimum bound of the new type."
                     : "due to being outside the maximum bound of the new type.");
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
