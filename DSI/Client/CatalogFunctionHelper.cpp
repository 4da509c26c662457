/*
 * Answers how long each catalog-function result column is. The length comes from the shared column
 * definitions: none, a fixed number, or a limit read from the connection at the time of the call.
 */
#include "DSI/CatalogFunctionHelper.h"

#include "CatalogColumnDefinitions.h"
#include "DSI/IConnection.h"
#include "Support/AttributeData.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

namespace {

// The length a connection without a limit gets.
const std::uint16_t UNLIMITED_NAME_LENGTH = 1024;

}

CatalogFunctionHelper::CatalogFunctionHelper(IConnection* in_connection)
    : m_connection(in_connection)
{
}

std::uint16_t CatalogFunctionHelper::GetColumnSize(DSIOutputMetadataColumnTag in_columnTag,
                                                   DSIMetadataTableID) const
{
    const CatalogColumns::Definition* definition = CatalogColumns::Find(in_columnTag);
    // ThrowInvalidColumnTag must not return, since the definition is dereferenced right after it.
    if (!definition)
        CatalogColumns::ThrowInvalidColumnTag(in_columnTag);
    switch (definition->m_lengthKind)
    {
    case CatalogColumns::NO_LENGTH:
        return 0;
    case CatalogColumns::FIXED_LENGTH:
        return definition->m_fixedLength;
    case CatalogColumns::CONNECTION_LENGTH:
    {
        // Only this kind of length needs a connection, so the constructor accepts a null one
        // unchecked.
        QUARN_ASSERT(m_connection);
        const std::uint16_t length =
            m_connection->GetProperty(definition->m_lengthProperty)->GetUInt16Value();
        // A limit of 0 means no limit: 0 gives 1024, while 128 stays 128.
        return (0 == length) ? UNLIMITED_NAME_LENGTH : length;
    }
    }
    QUARN_INVALID_ENUM(definition->m_lengthKind);
}

}
}
