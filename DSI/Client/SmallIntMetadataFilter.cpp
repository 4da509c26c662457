/*
 * Filters rows by comparing a small integer cell with a fixed value. The filter owns a
 * SQL_SMALLINT value and its metadata, both created through the connection's factories, and Filter
 * judges whatever that value currently holds. Most columns need an exact match, while the scope
 * column takes anything at or above the value.
 */
#include "DSI/DSIMetadataFilters.h"

#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "DSI/IConnection.h"
#include "MetadataFilterLog.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>

#include <cstring>
#include <string>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;

SmallIntMetadataFilter::SmallIntMetadataFilter(IConnection* in_connection,
                                               DSIOutputMetadataColumnTag in_tag,
                                               std::int16_t in_value)
    : DSIMetadataFilter(in_tag),
      m_value(in_value),
      m_type(nullptr),
      m_data(nullptr),
      m_connection(in_connection)
{
    QUARN_ASSERT(in_connection);
    AutoPtr<Support::SqlTypeMetadata> type =
        in_connection->GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            SQL_SMALLINT, false, Support::TDW_BUFFER_OWNED);
    // Both objects stay in AutoPtrs until the two creations have succeeded, so the metadata is
    // released if this one throws.
    AutoPtr<Support::SqlData> data =
        in_connection->GetSqlDataFactory()->CreateNewSqlData(type.Get());
    m_data = data.Detach();
    m_type = type.Detach();
}

SmallIntMetadataFilter::~SmallIntMetadataFilter()
{
    // The value goes before the metadata it was created from.
    delete m_data;
    delete m_type;
}

AutoPtr<DSIMetadataFilter> SmallIntMetadataFilter::Clone() const
{
    // The copy creates its own value and metadata; the connection pointer is shared.
    return AutoPtr<DSIMetadataFilter>(new SmallIntMetadataFilter(m_connection, GetTag(), m_value));
}

bool SmallIntMetadataFilter::Filter() const
{
    // Scope is the one "at least" column: a row usable for a longer scope serves a shorter one.
    if (DSI_SCOPE_TAG == GetTag() && m_data->IsNull())
        return true;
    // A null scope has already passed above; in any other column null matches nothing. Either way
    // the buffer is not read for a null cell.
    if (m_data->IsNull())
        return false;
    std::int16_t cell = 0;
    std::memcpy(&cell, m_data->GetBuffer(), sizeof(cell));
    // With a filter value of 1, a scope cell of 2 passes and 0 does not; in another column just 1
    // passes.
    return (DSI_SCOPE_TAG == GetTag()) ? (cell >= m_value) : (cell == m_value);
}

void SmallIntMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    LogFilterText(in_log, "SmallIntMetadataFilter", "Filter value is " + std::to_string(m_value));
}

void SmallIntMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    in_generator->Visit(this);
}

}
}
