/*
 * Turns ICU and argument failures into exception objects made of a message key and its parameters.
 * Most functions pass the key and a parameter count to LocalizableDiagnosticBuilder, and that
 * count matches the AddParameter calls that follow, so change the two together. The parameters'
 * order is part of the contract with the message text.
 */
#include "PlatformAbstraction/ICU/ICUErrors.h"

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"

#include <string>

namespace Quarn {
namespace Support {
namespace Impl {

// The message has no parameters, so the key is passed without a builder.
ErrorException EncodingNotRecogError()
{
    return ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"EncodingNotRecog"));
}

ErrorException ICUCreateUConverterError(const char* in_encodingName)
{
    return ErrorException(
        DIAG_GENERAL_ERROR,
        LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"ICUCreateUConverterErr"), 1)
            .AddParameter(in_encodingName)
            .Build());
}

// For U_MEMORY_ALLOCATION_ERROR the parameters are "7" and "U_MEMORY_ALLOCATION_ERROR", in that
// order.
ErrorException ICUError(UErrorCode in_status)
{
    // Decimal text of the code; the number converter is not needed for a plain int.
    return ErrorException(DIAG_GENERAL_ERROR,
                          LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"ICUError"), 2)
                              .AddParameter(std::to_string(static_cast<long long>(in_status)))
                              .AddParameter(u_errorName(in_status))
                              .Build());
}

// Unlike ICUError, it gives the status by name only; the first parameter is the failed call.
ErrorException ICUStartupError(const char* in_call, UErrorCode in_status)
{
    return ErrorException(
        DIAG_GENERAL_ERROR,
        LocalizableDiagnosticBuilder(SUPPORT_ERROR, quarn_wstring(L"ICUStartupError"), 2)
            .AddParameter(in_call)
            .AddParameter(u_errorName(in_status))
            .Build());
}

ErrorException ICURegexError(const quarn_wstring& in_pattern)
{
    return ErrorException(DIAG_GENERAL_ERROR, LocalizableDiagnosticBuilder(
                                                  SUPPORT_ERROR, quarn_wstring(L"ICURegexError"), 1)
                                                  .AddParameter(in_pattern)
                                                  .Build());
}

// Returns InvalidArgumentException rather than ErrorException, built from an error code and a bare
// parameter list, hence GetParameters instead of Build.
InvalidArgumentException InvalidLengthError(const char* in_file, int in_line)
{
    return InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG),
                                    LocalizableStringVecBuilder(2)
                                        .AddParameter(in_file)
                                        .AddParameter(std::to_string(in_line))
                                        .GetParameters());
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
