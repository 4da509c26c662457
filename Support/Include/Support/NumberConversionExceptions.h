// The failures of the number conversions. The subclasses tell text that is not a number from a
// number outside the target range; a caller that tolerates a bad number catches the base.
#ifndef QUARN_SUPPORT_NUMBERCONVERSIONEXCEPTIONS_H
#define QUARN_SUPPORT_NUMBERCONVERSIONEXCEPTIONS_H

#include "Support/Exceptions/SupportException.h"

namespace Quarn {
namespace Support {

// State DIAG_GENERAL_ERROR, component SUPPORT_ERROR.
class NumberConversionException : public ProductException {
public:
    // The key and no parameters.
    explicit NumberConversionException(const quarn_wstring& in_msgKey);
    explicit NumberConversionException(const LocalizableDiagnostic& in_diagnostic);
};

// The text is not a number, or a number does not fit the caller's buffer.
class NumberConversionInvalidDataException : public NumberConversionException {
public:
    explicit NumberConversionInvalidDataException(const quarn_wstring& in_msgKey);
    explicit NumberConversionInvalidDataException(const LocalizableDiagnostic& in_diagnostic);
};

// The text is a number outside the range of the target type.
class NumberConversionOutOfRangeException : public NumberConversionException {
public:
    explicit NumberConversionOutOfRangeException(const LocalizableDiagnostic& in_diagnostic);
};

}
}

#endif
