/*
 * Holds the description of one C type: the constructor sets neutral values, the factory's defaults
 * then overwrite them, and CheckValidity tests the precision.
 */
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

namespace Quarn {
namespace Support {

SqlCTypeMetadata::SqlCTypeMetadata(std::int16_t in_sqlCType, bool in_requiresPrecision)
    : m_sqlCType(in_sqlCType),
      m_fixedOctetLength(0),
      m_lengthOrIntervalPrecision(0),
      m_precision(0),
      m_scale(0),
      m_isFixedLength(false),
      m_isLengthOrIntervalPrecisionDefault(true),
      m_isPrecisionDefault(true),
      m_requiresPrecision(in_requiresPrecision)
{
}

void SqlCTypeMetadata::CheckValidity() const
{
    // Only a negative numeric precision is rejected; zero passes, and other types are not checked.
    if ((SQL_C_NUMERIC == m_sqlCType) && (m_precision < 0))
        QUARN_THROW(BadPrecisionException(SupportError(SI_ERR_PREC_LESS_THAN_ZERO)));
}

}
}
