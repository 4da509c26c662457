// Exceptions of the support library: the state and key come from a SupportError, the component
// is SUPPORT_ERROR. They add no data, so every catch site handles them as ErrorException.
#ifndef QUARN_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTION_H
#define QUARN_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportError.h"

#include <vector>

namespace Quarn {
namespace Support {

// Sorts failures into types that a handler can tell apart, while the error's details stay in the
// ErrorException base. Bad scale and bad precision are both kinds of bad type metadata, and that
// is a SupportException; invalid argument, invalid operation and product errors derive from
// ErrorException directly, so a handler for SupportException does not see them. Handlers are tried
// in order, so one for a derived type must come before one for its base.
class SupportException : public ErrorException {
public:
    explicit SupportException(const SupportError& in_error);
    SupportException(const SupportError& in_error,
                     const std::vector<LocalizableString>& in_msgParams);
};

// Has no constructor without parameters, so a throw site must supply a vector, even an empty one.
class InvalidTypeConversionException : public SupportException {
public:
    InvalidTypeConversionException(const SupportError& in_error,
                                   const std::vector<LocalizableString>& in_msgParams);
};

class BadTypeMetadataException : public SupportException {
public:
    explicit BadTypeMetadataException(const SupportError& in_error);
    BadTypeMetadataException(const SupportError& in_error,
                             const std::vector<LocalizableString>& in_msgParams);
};

// Takes no message parameters, unlike BadPrecisionException, so its error needs a message that
// stands without them.
class BadScaleException : public BadTypeMetadataException {
public:
    explicit BadScaleException(const SupportError& in_error);
};

class BadPrecisionException : public BadTypeMetadataException {
public:
    explicit BadPrecisionException(const SupportError& in_error);
    BadPrecisionException(const SupportError& in_error,
                          const std::vector<LocalizableString>& in_msgParams);
};

class InvalidArgumentException : public ErrorException {
public:
    explicit InvalidArgumentException(const SupportError& in_error);
    InvalidArgumentException(const SupportError& in_error,
                             const std::vector<LocalizableString>& in_msgParams);
};

class InvalidOperationException : public ErrorException {
public:
    // For parameters that are already plain text. A bare {} as second argument fits both this
    // overload and the next and is ambiguous, so an empty list needs its type written out.
    InvalidOperationException(const SupportError& in_error,
                              const std::vector<quarn_wstring>& in_msgParams);
    // The overload that the TAV_LOCALIZABLE_STRING_VEC macros select, as they yield
    // LocalizableString vectors.
    InvalidOperationException(const SupportError& in_error,
                              const std::vector<LocalizableString>& in_msgParams);
};

// A general error of the product (state DIAG_GENERAL_ERROR).
class ProductException : public ErrorException {
public:
    // Component SUPPORT_ERROR, the key, no parameters.
    explicit ProductException(const quarn_wstring& in_msgKey);
    // Lets the caller choose the component and parameters, or pass a pre-formatted text.
    explicit ProductException(const LocalizableDiagnostic& in_diagnostic);
};

// Accepts only a key; a failure that needs parameters has to be thrown as a ProductException built
// from a diagnostic.
class StartupInitException : public ProductException {
public:
    explicit StartupInitException(const quarn_wstring& in_msgKey);
};

}
}

#endif
