/*
 * Ties a data pointer, offset, converted length and null flag to the metadata of one C type, and
 * lets an existing view be re-typed instead of rebuilt.
 */
#include "Support/TypedDataWrapper/SqlCData.h"

#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

namespace Quarn {
namespace Support {

SqlCData::SqlCData(SqlCTypeMetadataFactory& in_metadataFactory, std::int16_t in_sqlCType)
    : m_metadata(in_metadataFactory.CreateNewSqlCTypeMetadata(in_sqlCType)),
      m_data(nullptr),
      m_length(0),
      m_offset(0),
      m_convertedLength(0),
      m_isNull(false),
      m_metadataFactory(in_metadataFactory)
{
}

void SqlCData::SetSqlCType(std::int16_t in_sqlCType)
{
    m_data = nullptr;
    m_offset = 0;
    m_convertedLength = 0;
    m_isNull = false;
    // An unchanged type reuses the metadata object in place; another type replaces it.
    if (in_sqlCType == m_metadata->GetSqlCType())
        m_metadataFactory.ResetTypeDefaults(m_metadata.Get());
    else
        m_metadata = m_metadataFactory.CreateNewSqlCTypeMetadata(in_sqlCType);
}

}
}
