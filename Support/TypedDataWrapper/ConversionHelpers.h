// Small helpers that several of the typed-data source files share.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONHELPERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONHELPERS_H

#include "Support/NumberConversionExceptions.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

/// The value of a hexadecimal digit, or -1 for any other byte (a blank included).
inline int HexDigitValue(char in_char)
{
    if (('0' <= in_char) && (in_char <= '9'))
        return in_char - '0';
    if (('a' <= in_char) && (in_char <= 'f'))
        return in_char - 'a' + 10;
    if (('A' <= in_char) && (in_char <= 'F'))
        return in_char - 'A' + 10;
    return -1;
}

/// Whether a type code indexes the conversion info's code maps.
inline bool InMapRange(std::int16_t in_code)
{
    return (TypeConversionInfo::C_TYPE_MIN <= in_code) &&
           (TypeConversionInfo::C_TYPE_MAX >= in_code);
}

/// A number's text does not fit its field.
[[noreturn]] inline void ThrowFieldTooLong()
{
    QUARN_THROW(NumberConversionInvalidDataException(quarn_wstring("NumToStrConvFailed")));
}

}
}

#endif
