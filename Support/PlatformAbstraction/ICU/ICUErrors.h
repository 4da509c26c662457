// The exceptions that the string and encoding code throws for ICU failures. Each function only
// builds the exception; the throw site throws it through QUARN_THROW so that the trace names it.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ICUERRORS_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ICUERRORS_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/quarn_wstring.h"

#include <unicode/utypes.h>

namespace Quarn {
namespace Support {
namespace Impl {

// "EncodingNotRecog": an encoding name that neither the table nor ICU's aliases know.
ErrorException EncodingNotRecogError();

// "ICUCreateUConverterErr": ICU could not open the converter of the named encoding.
ErrorException ICUCreateUConverterError(const char* in_encodingName);

// "ICUError": a failure status of an ICU conversion, with its code and name.
ErrorException ICUError(UErrorCode in_status);

// "ICUStartupError": ICU's one-time set-up failed in the named call, with ICU's error name; ICU
// keeps that failure for the rest of the process.
ErrorException ICUStartupError(const char* in_call, UErrorCode in_status);

// "ICURegexError": a regular expression that ICU rejected, with the pattern.
ErrorException ICURegexError(const quarn_wstring& in_pattern);

// "InvalidArgument" with the source file and line of the check: a byte length below zero
// other than the NUL-terminated marker.
InvalidArgumentException InvalidLengthError(const char* in_file, int in_line);

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
