/*
 * Builds the INFORMATION_SCHEMA queries behind SQLTables' catalog, schema and table lists and maps
 * each requested column to a cell of the current row. A constructor assembles its whole query and
 * runs it through ExecuteQuery, so a finished source stands before its first row and Move has to
 * come before the cells are read. The schema settings narrow the schema and table lists through
 * SchemaConditions, while the catalog list ignores them. Cells are read by position, which ties
 * each GetMetadata to the column order of its own query.
 */
#include "DataEngine/Metadata/DRQueryTableListSources.h"

#include "DRShared.h"
#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSII/DRConstants.h"
#include "DSII/Settings.h"
#include "Support/ILogger.h"

namespace Quarn {
namespace Orvan {

using namespace DRMetadataCells;

namespace {

// " ( C = 'a' OR C = 'b' ) " for the items of in_list.
std::string AnyOf(const std::string& in_column, const std::vector<std::string>& in_items)
{
    // The parentheses hold the alternatives together once the clause is joined to others, because
    // AND binds tighter than OR in SQL. The clause brings its own outer spaces.
    std::string clause = " ( ";
    for (std::size_t i = 0; i < in_items.size(); ++i)
        clause += (0 == i ? "" : " OR ") + in_column + " = '" +
                  DRQueryMetadataSource::Quote(in_items[i]) + "'";
    return clause + " ) ";
}

// The conditions the schema settings put on in_column: the included schemas when any are
// set, else one inequality per excluded schema.
std::vector<std::string> SchemaConditions(const Settings& in_settings, const std::string& in_column)
{
    // Included schemas take precedence: while that setting holds text, the excluded ones are not
    // looked at. The result is then a single element, so "sales, hr" on TABLE_SCHEMA gives (
    // TABLE_SCHEMA = 'sales' OR TABLE_SCHEMA = 'hr' ).
    if (!in_settings.m_includedSchemas.empty())
        return {AnyOf(in_column,
                      DRQueryMetadataSource::SplitSchemaList(in_settings.m_includedSchemas))};
    std::vector<std::string> conditions;
    // Exclusions stay separate elements because the callers join them with AND, and a schema must
    // differ from each of them: "tmp, old" gives two conditions, <> 'tmp' and <> 'old'.
    for (const std::string& item :
         DRQueryMetadataSource::SplitSchemaList(in_settings.m_excludedSchemas))
        conditions.push_back(in_column + " <> '" + DRQueryMetadataSource::Quote(item) + "'");
    return conditions;
}

std::string Join(const std::vector<std::string>& in_parts, const char* in_separator)
{
    std::string joined;
    for (std::size_t i = 0; i < in_parts.size(); ++i)
        joined += (0 == i ? "" : in_separator) + in_parts[i];
    return joined;
}

}

DRCatalogOnlyMetadataSource::DRCatalogOnlyMetadataSource(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions)
    : DRQueryMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRCatalogOnlyMetadataSource", "DRCatalogOnlyMetadataSource");
    // The pattern % matches each catalog name that is not NULL. A failing query throws out of the
    // constructor, so no source exists afterwards and the destructor's log line is not written.
    ExecuteQuery(
        "select * from INFORMATION_SCHEMA.CATALOGS WHERE CATALOG_NAME LIKE '%' ESCAPE '\\'",
        "DRCatalogOnlyMetadataSource");
}

DRCatalogOnlyMetadataSource::~DRCatalogOnlyMetadataSource()
{
    LogEntrance(m_log, "DRCatalogOnlyMetadataSource", "~DRCatalogOnlyMetadataSource");
}

void DRCatalogOnlyMetadataSource::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_context.m_statement, io_columns);
}

bool DRCatalogOnlyMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                              Support::SqlData* io_data, std::int64_t in_offset,
                                              std::int64_t in_maxSize)
{
    if (DSI::DSI_TABLE_CAT_TAG != in_columnTag)
        ThrowBadColumn(in_columnTag);
    // With select *, position 0 depends on the column order of the CATALOGS view.
    return CopyText(0, io_data, in_offset, in_maxSize);
}

bool DRCatalogOnlyMetadataSource::GetCustomMetadata(std::uint16_t in_columnTag,
                                                    Support::SqlData* io_data, std::int64_t,
                                                    std::int64_t)
{
    // The tag is checked before the NULL is written, so an unknown custom column raises an error
    // instead of passing for an empty cell.
    if ((TYPE_COLUMN_ID != in_columnTag) && (IS_MUTABLE_COLUMN_ID != in_columnTag))
        ThrowBadColumn(in_columnTag);
    return WriteNull(io_data);
}

DRSchemaOnlyMetadataSource::DRSchemaOnlyMetadataSource(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions, bool)
    : DRQueryMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRSchemaOnlyMetadataSource", "DRSchemaOnlyMetadataSource");
    std::string query =
        "select * from INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME LIKE '%' ESCAPE '\\'";
    const std::vector<std::string> conditions =
        SchemaConditions(*m_context.m_settings, "SCHEMA_NAME");
    // An inclusion clause begins with a space of its own, hence the bare AND; the plain
    // inequalities need one added. SchemaConditions returns exactly one element in the first case,
    // so front() is the whole of it.
    if (!m_context.m_settings->m_includedSchemas.empty())
        query += " AND" + conditions.front();
    else
        for (const std::string& condition : conditions)
            query += " AND " + condition;
    ExecuteQuery(query, "DRSchemaOnlyMetadataSource");
}

DRSchemaOnlyMetadataSource::~DRSchemaOnlyMetadataSource()
{
    LogEntrance(m_log, "DRSchemaOnlyMetadataSource", "~DRSchemaOnlyMetadataSource");
}

void DRSchemaOnlyMetadataSource::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_context.m_statement, io_columns);
}

bool DRSchemaOnlyMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                             Support::SqlData* io_data, std::int64_t in_offset,
                                             std::int64_t in_maxSize)
{
    if (DSI::DSI_TABLE_SCHEM_TAG != in_columnTag)
        ThrowBadColumn(in_columnTag);
    // The query selects *, so position 1 here and positions 3 and 4 in GetCustomMetadata follow
    // the column order of SCHEMATA; a narrower select list would have to change them too.
    return CopyText(1, io_data, in_offset, in_maxSize);
}

bool DRSchemaOnlyMetadataSource::GetCustomMetadata(std::uint16_t in_columnTag,
                                                   Support::SqlData* io_data,
                                                   std::int64_t in_offset, std::int64_t in_maxSize)
{
    switch (in_columnTag)
    {
    case TYPE_COLUMN_ID:
        return CopyText(3, io_data, in_offset, in_maxSize);
    case IS_MUTABLE_COLUMN_ID:
        return CopyText(4, io_data, in_offset, in_maxSize);
    default:
        ThrowBadColumn(in_columnTag);
    }
}

DRTablesMetadataSource::DRTablesMetadataSource(const DRMetadataContext& in_context,
                                               const DSI::DSIMetadataRestrictions& in_restrictions,
                                               bool in_isMetadataId)
    : DRQueryMetadataSource(in_context, in_restrictions)
{
    LogEntrance(m_log, "DRTablesMetadataSource", "DRTablesMetadataSource");
    // The CASE changes only what is listed. The WHERE conditions below see the stored TABLE_TYPE,
    // so a call asking for just TABLE does not match views, while one asking for VIEW gets them
    // back labelled TABLE.
    std::string query = "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CASE TABLE_TYPE WHEN "
                        "'VIEW' THEN 'TABLE' ELSE TABLE_TYPE END as TABLE_TYPE from "
                        "INFORMATION_SCHEMA.`TABLES`";
    std::vector<std::string> conditions =
        Conditions({DSI::DSI_TABLE_CAT_TAG, DSI::DSI_TABLE_SCHEM_TAG, DSI::DSI_TABLE_NAME_TAG},
                   in_isMetadataId);
    const auto types = GetRestrictions().find(DSI::DSI_TABLE_TYPE_TAG);
    if ((GetRestrictions().end() != types) && !types->second.IsEmpty())
        // Each piece unquoted and trimmed, then quoted again: "TABLE, VIEW" finds views too.
        conditions.push_back(AnyOf("TABLE_TYPE", TableTypes(types->second)));
    // The settings are added to the call's own schema argument, not put in its place: asking for
    // schema tmp while only sales is included yields two conditions that cannot both hold, and so
    // no rows.
    for (const std::string& condition : SchemaConditions(*m_context.m_settings, "TABLE_SCHEMA"))
        conditions.push_back(condition);
    if (!conditions.empty())
        query += " WHERE " + Join(conditions, " AND ");
    // ODBC defines the rows of SQLTables as ordered by type, catalog, schema and name, so the
    // server is asked to sort them.
    query += "ORDER BY TABLE_TYPE, TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME";
    ExecuteQuery(query, "DRTablesMetadataSource");
}

DRTablesMetadataSource::~DRTablesMetadataSource()
{
    LogEntrance(m_log, "DRTablesMetadataSource", "~DRTablesMetadataSource");
}

void DRTablesMetadataSource::GetCustomColumns(
    std::vector<DSI::DSICustomMetadataColumn*>& io_columns)
{
    AppendTypeAndMutableColumns(m_context.m_statement, io_columns);
}

bool DRTablesMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                         Support::SqlData* io_data, std::int64_t in_offset,
                                         std::int64_t in_maxSize)
{
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_CAT_TAG:
    case DSI::DSI_TABLE_SCHEM_TAG:
    case DSI::DSI_TABLE_NAME_TAG:
    case DSI::DSI_TABLE_TYPE_TAG:
        // The tag's number doubles as the column position, so the select list in the constructor
        // has to keep catalog, schema, name and type in the order of their tags.
        return CopyText(static_cast<std::uint16_t>(in_columnTag), io_data, in_offset, in_maxSize);
    case DSI::DSI_REMARKS_TAG:
        return WriteNull(io_data);
    default:
        ThrowBadColumn(in_columnTag);
    }
}

bool DRTablesMetadataSource::GetCustomMetadata(std::uint16_t in_columnTag,
                                               Support::SqlData* io_data, std::int64_t,
                                               std::int64_t)
{
    if ((TYPE_COLUMN_ID != in_columnTag) && (IS_MUTABLE_COLUMN_ID != in_columnTag))
        ThrowBadColumn(in_columnTag);
    return WriteNull(io_data);
}

}
}
