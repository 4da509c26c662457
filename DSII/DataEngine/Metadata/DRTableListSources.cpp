/*
 * Answers SQLTables from the raziv client library's metadata calls, plus one list of table types
 * held in the driver itself. The catalog, schema and table sources send their request from the
 * constructor through SendRequest, and GetMetadata and GetCustomMetadata later turn the record
 * given by Current into cells. The table type source has no request and no records; it keeps its
 * own cursor, which Move must place on a row before a cell can be read. In every list the column's
 * tag chooses the cell, and a tag the list does not know throws.
 */
#include "DataEngine/Metadata/DRTableListSources.h"

#include "DRShared.h"
#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSI/IStatement.h"
#include "DSII/DRConstants.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "raziv/Metadata.h"

#include <string>
#include <vector>

namespace Quarn {
namespace Orvan {

using namespace DRMetadataCells;

namespace {

// Made on first use, like every table here: loading the library allocates nothing that could
// fail it.
const std::vector<std::string>& RAZIV_TABLE_TYPES()
{
    // One list serves every caller, and a function-local static is initialised once even when
    // threads meet here. The order of the names is the order of the rows; it is alphabetical,
    // which suits the ODBC rule that SQLTables sorts by type first.
    static const Support::NeverDestroyed<std::vector<std::string>> s_value(Support::MADE_BY, [] {
        return std::vector<std::string>{"SYSTEM_TABLE", "SYSTEM_VIEW", "TABLE", "VIEW"};
    });
    return s_value.Get();
}

// Keeps an unset field apart from an empty one: unset becomes NULL, while a set but empty text is
// still written as text. Callers pass the getter's result whatever in_has says, so the getter also
// runs for an unset field and its value is then ignored.
bool OptionalText(bool in_has, const std::string& in_text, Support::SqlData* io_data,
                  std::int64_t in_offset, std::int64_t in_maxSize)
{
    return in_has ? WriteText(in_text, io_data, in_offset, in_maxSize) : WriteNull(io_data);
}

// The lists whose custom columns stay empty write NULL there.
bool NullCustomCell(std::uint16_t in_columnTag, Support::SqlData* io_data)
{
    // Refusing other tags first keeps a wrong column number from looking like an ordinary NULL. No
    // record is consulted, so the answer does not depend on the row.
    if ((TYPE_COLUMN_ID != in_columnTag) && (IS_MUTABLE_COLUMN_ID != in_columnTag))
        ThrowBadColumn(in_columnTag);
    return WriteNull(io_data);
}

}

// Catalogs -----------------------------------------------------------------------------------

DRCatalogOnlyMetadataClientAPI::DRCatalogOnlyMetadataClientAPI(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions, bool)
    : DRClientMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRCatalogOnlyMetadataClientAPI", "DRCatalogOnlyMetadataClientAPI");
    // This list is only asked for with the catalog argument "%".
    SendRequest([this](Raziv::Metadata& io_metadata, void** out_handle) {
        // The library is given this object along with the callback, so the object must stay alive
        // at its address for as long as the callback can still run.
        return io_metadata.getCatalogs("%", &MetadataCallbackListener, this, out_handle);
    });
}

DRCatalogOnlyMetadataClientAPI::~DRCatalogOnlyMetadataClientAPI()
{
    LogEntrance(m_log, "DRCatalogOnlyMetadataClientAPI", "~DRCatalogOnlyMetadataClientAPI");
}

void DRCatalogOnlyMetadataClientAPI::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_statement, io_columns);
}

bool DRCatalogOnlyMetadataClientAPI::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                                 Support::SqlData* io_data, std::int64_t in_offset,
                                                 std::int64_t in_maxSize)
{
    // The record is taken before the tag is looked at, so Current is called even for the columns
    // that end up NULL.
    const Raziv::meta::CatalogMetadata& record = Current();
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_CAT_TAG:
        return WriteText(record.getCatalogName(), io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_SCHEM_TAG:
    case DSI::DSI_TABLE_NAME_TAG:
    case DSI::DSI_TABLE_TYPE_TAG:
        return WriteNull(io_data);
    case DSI::DSI_REMARKS_TAG:
        return OptionalText(record.hasDescription(), record.getDescription(), io_data, in_offset,
                            in_maxSize);
    case DSI::DSI_SCHEMA_OWNER_TAG:
        return OptionalText(record.hasConnect(), record.getConnect(), io_data, in_offset,
                            in_maxSize);
    default:
        // ThrowBadColumn must not return: nothing follows the switch, and a function returning
        // bool may not run off its end.
        ThrowBadColumn(in_columnTag);
    }
}

bool DRCatalogOnlyMetadataClientAPI::GetCustomMetadata(std::uint16_t in_columnTag,
                                                       Support::SqlData* io_data, std::int64_t,
                                                       std::int64_t)
{
    return NullCustomCell(in_columnTag, io_data);
}

// Schemas ------------------------------------------------------------------------------------

DRSchemaOnlyMetadataClientAPI::DRSchemaOnlyMetadataClientAPI(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions, bool)
    : DRClientMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRSchemaOnlyMetadataClientAPI", "DRSchemaOnlyMetadataClientAPI");
    // This list is only asked for with the schema argument "%".
    SendRequest([this](Raziv::Metadata& io_metadata, void** out_handle) {
        // Both patterns are %, so the schemas of every catalog are asked for, yet GetMetadata
        // leaves the catalog column NULL. A row therefore does not tell which catalog its schema
        // belongs to.
        return io_metadata.getSchemas("%", "%", &MetadataCallbackListener, this, out_handle);
    });
}

DRSchemaOnlyMetadataClientAPI::~DRSchemaOnlyMetadataClientAPI()
{
    LogEntrance(m_log, "DRSchemaOnlyMetadataClientAPI", "~DRSchemaOnlyMetadataClientAPI");
}

void DRSchemaOnlyMetadataClientAPI::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_statement, io_columns);
}

bool DRSchemaOnlyMetadataClientAPI::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                                Support::SqlData* io_data, std::int64_t in_offset,
                                                std::int64_t in_maxSize)
{
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_SCHEM_TAG:
        return WriteText(Current().getSchemaName(), io_data, in_offset, in_maxSize);
    // ODBC leaves the other standard columns NULL when SQLTables lists schemas, so these tags are
    // answered without touching the record.
    case DSI::DSI_TABLE_CAT_TAG:
    case DSI::DSI_TABLE_NAME_TAG:
    case DSI::DSI_TABLE_TYPE_TAG:
    case DSI::DSI_REMARKS_TAG:
        return WriteNull(io_data);
    default:
        ThrowBadColumn(in_columnTag);
    }
}

bool DRSchemaOnlyMetadataClientAPI::GetCustomMetadata(std::uint16_t in_columnTag,
                                                      Support::SqlData* io_data,
                                                      std::int64_t in_offset,
                                                      std::int64_t in_maxSize)
{
    const Raziv::meta::SchemaMetadata& record = Current();
    switch (in_columnTag)
    {
    case TYPE_COLUMN_ID:
        // Each field has its own set flag, so one of the two custom cells can be NULL while the
        // other holds text.
        return OptionalText(record.hasType(), record.getType(), io_data, in_offset, in_maxSize);
    case IS_MUTABLE_COLUMN_ID:
        return OptionalText(record.hasMutable(), record.getMutable(), io_data, in_offset,
                            in_maxSize);
    default:
        ThrowBadColumn(in_columnTag);
    }
}

// Tables -------------------------------------------------------------------------------------

DRTableMetadataClientAPI::DRTableMetadataClientAPI(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions,
    bool in_isMetadataId)
    : DRClientMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRTableMetadataClientAPI", "DRTableMetadataClientAPI");
    SendRequest([this, in_isMetadataId](Raziv::Metadata& io_metadata, void** out_handle) {
        const DSI::DSIMetadataRestrictions& restrictions = GetRestrictions();
        // The escape string is the library's own, where the query-based list relies on a fixed
        // backslash; Pattern needs it for the three name arguments.
        const std::string& escape = io_metadata.getSearchEscapeString();
        // The vector lives in the lambda's frame, so the pointer to it passed below is good only
        // until getTables returns.
        std::vector<std::string> types;
        const auto typeList = restrictions.find(DSI::DSI_TABLE_TYPE_TAG);
        // An absent type argument and an empty one are treated alike: the vector stays empty, and
        // getTables receives a null pointer instead of a pointer to an empty list.
        if ((restrictions.end() != typeList) && !typeList->second.IsEmpty())
            types = TableTypes(typeList->second);
        return io_metadata.getTables(
            Pattern(restrictions, DSI::DSI_TABLE_CAT_TAG, in_isMetadataId, escape),
            Pattern(restrictions, DSI::DSI_TABLE_SCHEM_TAG, in_isMetadataId, escape),
            Pattern(restrictions, DSI::DSI_TABLE_NAME_TAG, in_isMetadataId, escape),
            types.empty() ? nullptr : &types, &MetadataCallbackListener, this, out_handle);
    });
}

DRTableMetadataClientAPI::~DRTableMetadataClientAPI()
{
    LogEntrance(m_log, "DRTableMetadataClientAPI", "~DRTableMetadataClientAPI");
}

void DRTableMetadataClientAPI::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_statement, io_columns);
}

bool DRTableMetadataClientAPI::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                           Support::SqlData* io_data, std::int64_t in_offset,
                                           std::int64_t in_maxSize)
{
    const Raziv::meta::TableMetadata& record = Current();
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_CAT_TAG:
        return WriteText(record.getCatalogName(), io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_SCHEM_TAG:
        return WriteText(record.getSchemaName(), io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_NAME_TAG:
        return WriteText(record.getTableName(), io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_TYPE_TAG:
        // The type goes out as the record holds it; the query-based table list instead turns VIEW
        // into TABLE.
        return OptionalText(record.hasType(), record.getType(), io_data, in_offset, in_maxSize);
    case DSI::DSI_REMARKS_TAG:
        return WriteNull(io_data);
    default:
        ThrowBadColumn(in_columnTag);
    }
}

bool DRTableMetadataClientAPI::GetCustomMetadata(std::uint16_t in_columnTag,
                                                 Support::SqlData* io_data, std::int64_t,
                                                 std::int64_t)
{
    return NullCustomCell(in_columnTag, io_data);
}

// Table types --------------------------------------------------------------------------------

DRTableTypeOnlyMetadataClientAPI::DRTableTypeOnlyMetadataClientAPI(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions, bool)
    : DSIMetadataSource(in_restrictions),
      m_statement(in_context.m_statement),
      m_log(in_context.m_statement->GetLog()),
      m_isStarted(false),
      m_position(0)
{
    // The context itself is not kept, only its statement, which the custom columns need, and that
    // statement's log. The statement is already used to initialise m_log, so it must not be null.
    LogEntrance(m_log, "DRTableTypeOnlyMetadataClientAPI", "DRTableTypeOnlyMetadataClientAPI");
}

DRTableTypeOnlyMetadataClientAPI::~DRTableTypeOnlyMetadataClientAPI()
{
    LogEntrance(m_log, "DRTableTypeOnlyMetadataClientAPI", "~DRTableTypeOnlyMetadataClientAPI");
}

void DRTableTypeOnlyMetadataClientAPI::CloseCursor()
{
    LogEntrance(m_log, "DRTableTypeOnlyMetadataClientAPI", "CloseCursor");
    // Clearing the flag is enough: GetMetadata refuses a cursor that is not started, and the next
    // Move sets m_position back to 0 itself.
    m_isStarted = false;
}

void DRTableTypeOnlyMetadataClientAPI::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_statement, io_columns);
}

bool DRTableTypeOnlyMetadataClientAPI::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                                   Support::SqlData* io_data,
                                                   std::int64_t in_offset, std::int64_t in_maxSize)
{
    // Three cases share one error: a column other than the type, a read before the first Move or
    // after CloseCursor, and a read past the last type. The position test also keeps the index
    // below in range.
    if ((DSI::DSI_TABLE_TYPE_TAG != in_columnTag) || !m_isStarted ||
        (m_position >= RAZIV_TABLE_TYPES().size()))
        ThrowBadColumn(in_columnTag);
    return WriteText(RAZIV_TABLE_TYPES()[m_position], io_data, in_offset, in_maxSize);
}

bool DRTableTypeOnlyMetadataClientAPI::GetCustomMetadata(std::uint16_t in_columnTag,
                                                         Support::SqlData* io_data, std::int64_t,
                                                         std::int64_t)
{
    return NullCustomCell(in_columnTag, io_data);
}

bool DRTableTypeOnlyMetadataClientAPI::Move(DSI::DSIDirection, std::int64_t)
{
    // The first call lands on a row without stepping, so calls one to four give positions 0 to 3
    // and return true. The fifth moves to 4, the size of the list, and returns false; further
    // calls stay there until CloseCursor, because the increment is guarded. Direction and offset
    // are ignored, so a call goes forward by one row at most.
    if (!m_isStarted)
    {
        m_position = 0;
        m_isStarted = true;
    }
    else if (m_position < RAZIV_TABLE_TYPES().size())
    {
        ++m_position;
    }
    return m_position < RAZIV_TABLE_TYPES().size();
}

}
}
