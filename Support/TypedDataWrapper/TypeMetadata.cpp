/*
 * Holds the out-of-line parts of a type description: its blank starting state, the reset of its
 * ten classification flags, and its answers on custom fields. It supports no custom fields, so the
 * map of them is one shared empty object, while reading or writing a single field throws.
 */
#include "Support/TypedDataWrapper/TypeMetadata.h"

#include "Exceptions/UsageErrors.h"
#include "Support/AutoPtr.h"
#include "Support/NeverDestroyed.h"

namespace Quarn {
namespace Support {

namespace {

// Never destroyed: type information read at process exit still finds it.
const NeverDestroyed<std::map<std::int16_t, AttributeType>> EMPTY_CUSTOM_FIELDS;

const char TYPE_METADATA_PATH[] = "TypedDataWrapper/TypeMetadata";

}

// A new description has no type, an invalid encoding and no flag set, so it describes nothing
// until it is filled in.
TypeMetadata::TypeMetadata()
    : m_tdwType(TDW_SQL_NOTYPE),
      m_numPrecRadix(0),
      m_octetLength(0),
      m_encoding(ENC_INVALID),
      m_isApproximateNumericType(false),
      m_isBinaryType(false),
      m_isCharacterType(false),
      m_isDatetimeType(false),
      m_isExactNumericType(false),
      m_isIntegerType(false),
      m_isIntervalType(false),
      m_isLOBType(false),
      m_isTimeType(false),
      m_isWideCharacterType(false)
{
}

void TypeMetadata::SetField(std::int16_t, AttributeData* in_value)
{
    // Takes ownership before the throw, so that the refused value is freed during unwinding and
    // the caller need not delete it.
    AutoPtr<AttributeData> owned(in_value);
    Impl::ThrowInvalidOperation("TypeMetadata::SetField", TYPE_METADATA_PATH, __LINE__);
}

AttributeData* TypeMetadata::GetField(std::int16_t) const
{
    Impl::ThrowInvalidOperation("TypeMetadata::GetField", TYPE_METADATA_PATH, __LINE__);
}

const std::map<std::int16_t, AttributeType>& TypeMetadata::GetCustomFields() const
{
    return EMPTY_CUSTOM_FIELDS.Get();
}

// Resets only the classification flags; type, radix, octet length and encoding keep their values.
// A flag added to the class needs a line here and in the constructor.
void TypeMetadata::ClearTypeFlags()
{
    m_isApproximateNumericType = false;
    m_isBinaryType = false;
    m_isCharacterType = false;
    m_isDatetimeType = false;
    m_isExactNumericType = false;
    m_isIntegerType = false;
    m_isIntervalType = false;
    m_isLOBType = false;
    m_isTimeType = false;
    m_isWideCharacterType = false;
}

}
}
