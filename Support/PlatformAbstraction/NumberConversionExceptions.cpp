/*
 * Passes a message key or a ready diagnostic up through a common conversion exception to
 * ProductException, adding no state on the way. Catching the common type covers both bad text and
 * range failures, while the two derived types let a handler tell them apart.
 */
#include "Support/NumberConversionExceptions.h"

namespace Quarn {
namespace Support {

NumberConversionException::NumberConversionException(const quarn_wstring& in_msgKey)
    : ProductException(in_msgKey)
{
}

NumberConversionException::NumberConversionException(const LocalizableDiagnostic& in_diagnostic)
    : ProductException(in_diagnostic)
{
}

NumberConversionInvalidDataException::NumberConversionInvalidDataException(
    const quarn_wstring& in_msgKey)
    : NumberConversionException(in_msgKey)
{
}

NumberConversionInvalidDataException::NumberConversionInvalidDataException(
    const LocalizableDiagnostic& in_diagnostic)
    : NumberConversionException(in_diagnostic)
{
}

NumberConversionOutOfRangeException::NumberConversionOutOfRangeException(
    const LocalizableDiagnostic& in_diagnostic)
    : NumberConversionException(in_diagnostic)
{
}

}
}
