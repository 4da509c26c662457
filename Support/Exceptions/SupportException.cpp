/*
 * Builds the exception classes that report errors of the support component. A SupportError
 * supplies the diagnostic state, message key, row and column; MakeDiagnostic() turns the key and
 * optional parameters into a LocalizableDiagnostic, and the ErrorException base receives all of
 * it. The classes add no behaviour here, so their types serve to let handlers choose what to
 * catch.
 */
#include "Support/Exceptions/SupportException.h"

namespace Quarn {
namespace Support {

namespace {

// SUPPORT_ERROR is the component id under which the key is looked up, so keys used here must
// belong to that component's messages.
LocalizableDiagnostic MakeDiagnostic(const SupportError& in_error,
                                     const std::vector<LocalizableString>& in_msgParams)
{
    return LocalizableDiagnostic(SUPPORT_ERROR, in_error.GetMsgKey(), in_msgParams);
}

LocalizableDiagnostic MakeDiagnostic(const SupportError& in_error)
{
    return LocalizableDiagnostic(SUPPORT_ERROR, in_error.GetMsgKey());
}

}

SupportException::SupportException(const SupportError& in_error)
    : ErrorException(in_error.GetDiagState(), MakeDiagnostic(in_error), in_error.GetRowNumber(),
                     in_error.GetColNumber())
{
}

// The parameters fill the message only; state, row and column still come from in_error.
SupportException::SupportException(const SupportError& in_error,
                                   const std::vector<LocalizableString>& in_msgParams)
    : ErrorException(in_error.GetDiagState(), MakeDiagnostic(in_error, in_msgParams),
                     in_error.GetRowNumber(), in_error.GetColNumber())
{
}

InvalidTypeConversionException::InvalidTypeConversionException(
    const SupportError& in_error, const std::vector<LocalizableString>& in_msgParams)
    : SupportException(in_error, in_msgParams)
{
}

// Scale and precision errors derive from this class, so a handler for it catches them as well, and
// a handler for SupportException catches all three.
BadTypeMetadataException::BadTypeMetadataException(const SupportError& in_error)
    : SupportException(in_error)
{
}

BadTypeMetadataException::BadTypeMetadataException(
    const SupportError& in_error, const std::vector<LocalizableString>& in_msgParams)
    : SupportException(in_error, in_msgParams)
{
}

BadScaleException::BadScaleException(const SupportError& in_error)
    : BadTypeMetadataException(in_error)
{
}

BadPrecisionException::BadPrecisionException(const SupportError& in_error)
    : BadTypeMetadataException(in_error)
{
}

BadPrecisionException::BadPrecisionException(const SupportError& in_error,
                                             const std::vector<LocalizableString>& in_msgParams)
    : BadTypeMetadataException(in_error, in_msgParams)
{
}

// Derives from ErrorException directly, so a handler for SupportException does not catch it.
// InvalidOperationException below is placed the same way.
InvalidArgumentException::InvalidArgumentException(const SupportError& in_error)
    : ErrorException(in_error.GetDiagState(), MakeDiagnostic(in_error), in_error.GetRowNumber(),
                     in_error.GetColNumber())
{
}

InvalidArgumentException::InvalidArgumentException(
    const SupportError& in_error, const std::vector<LocalizableString>& in_msgParams)
    : ErrorException(in_error.GetDiagState(), MakeDiagnostic(in_error, in_msgParams),
                     in_error.GetRowNumber(), in_error.GetColNumber())
{
}

// Takes plain texts, which MakeDiagnostic() does not accept, so the diagnostic is built directly
// and its constructor wraps them.
InvalidOperationException::InvalidOperationException(const SupportError& in_error,
                                                     const std::vector<quarn_wstring>& in_msgParams)
    : ErrorException(in_error.GetDiagState(),
                     LocalizableDiagnostic(SUPPORT_ERROR, in_error.GetMsgKey(), in_msgParams),
                     in_error.GetRowNumber(), in_error.GetColNumber())
{
}

InvalidOperationException::InvalidOperationException(
    const SupportError& in_error, const std::vector<LocalizableString>& in_msgParams)
    : ErrorException(in_error.GetDiagState(), MakeDiagnostic(in_error, in_msgParams),
                     in_error.GetRowNumber(), in_error.GetColNumber())
{
}

// With only a key there is no SupportError to supply a state, so DIAG_GENERAL_ERROR is used and no
// row or column is passed on.
ProductException::ProductException(const quarn_wstring& in_msgKey)
    : ErrorException(DIAG_GENERAL_ERROR, LocalizableDiagnostic(SUPPORT_ERROR, in_msgKey))
{
}

// The diagnostic is passed on as it is, so it may be pre-formatted or belong to another component.
ProductException::ProductException(const LocalizableDiagnostic& in_diagnostic)
    : ErrorException(DIAG_GENERAL_ERROR, in_diagnostic)
{
}

// Being a ProductException, it is also caught by handlers for that type, which therefore must come
// after a handler for this one.
StartupInitException::StartupInitException(const quarn_wstring& in_msgKey)
    : ProductException(in_msgKey)
{
}

}
}
