/*
 * Presents one result column by combining its SQL type metadata with its descriptive column
 * metadata. Nearly all methods read straight from these two objects on each call and keep no
 * copies, so a change made through GetMetadata or GetColumnMetadata shows up in later answers.
 * Both objects must exist, and a collation must be set, when the column is built.
 */
#include "DSI/DSIColumn.h"

#include "DSI/DSIHasherFactory.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <string>

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;

DSIColumn::DSIColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata)
    : m_metadata(in_metadata),
      m_dsiColumnMetadata(in_columnMetadata)
{
    QUARN_ASSERT(in_metadata);
    QUARN_ASSERT(in_columnMetadata);
    // The default collation is filled in by the metadata's own constructor, so a null here means
    // that it was cleared later. Refusing it spares users of GetCollation a null handle at the
    // start.
    if (m_dsiColumnMetadata->m_collation.IsNull())
    {
        QUARN_THROW(
            Support::InvalidArgumentException(Support::SupportError(Support::SI_ERR_INVALID_ARG),
                                              Support::LocalizableStringVecBuilder(2)
                                                  .AddParameter(__FILE__)
                                                  .AddParameter(std::to_string(__LINE__))
                                                  .GetParameters()));
    }
}

// The type metadata works out the size; the column length is only its input.
std::uint64_t DSIColumn::GetColumnSize() const
{
    return m_metadata->GetColumnSize(
        static_cast<std::uint64_t>(m_dsiColumnMetadata->m_columnLength));
}

int DSIColumn::GetSearchable() const
{
    return m_dsiColumnMetadata->m_searchable;
}

void DSIColumn::GetLabel(quarn_wstring& out_label) const
{
    out_label = m_dsiColumnMetadata->m_label;
}

// Falls back to the column name only when no base name was set. The test is for null, not for
// empty text.
quarn_wstring DSIColumn::GetBaseName() const
{
    return m_dsiColumnMetadata->m_baseName.IsNull() ? m_dsiColumnMetadata->m_name
                                                    : m_dsiColumnMetadata->m_baseName;
}

void DSIColumn::GetName(quarn_wstring& out_name) const
{
    out_name = m_dsiColumnMetadata->m_name;
}

// Same rule as for the base name: a null base table name yields the table name.
quarn_wstring DSIColumn::GetBaseTableName() const
{
    return m_dsiColumnMetadata->m_baseTableName.IsNull() ? m_dsiColumnMetadata->m_tableName
                                                         : m_dsiColumnMetadata->m_baseTableName;
}

void DSIColumn::GetTableName(quarn_wstring& out_tableName) const
{
    out_tableName = m_dsiColumnMetadata->m_tableName;
}

void DSIColumn::GetCatalogName(quarn_wstring& out_catalogName) const
{
    out_catalogName = m_dsiColumnMetadata->m_catalogName;
}

void DSIColumn::GetSchemaName(quarn_wstring& out_schemaName) const
{
    out_schemaName = m_dsiColumnMetadata->m_schemaName;
}

Support::SqlTypeMetadata* DSIColumn::GetMetadata() const
{
    return m_metadata.Get();
}

// The pointer is borrowed and stays valid only while the column holds the metadata. It is writable
// although the method is const.
DSIColumnMetadata* DSIColumn::GetColumnMetadata() const
{
    return m_dsiColumnMetadata.Get();
}

int DSIColumn::GetUpdatable() const
{
    return m_dsiColumnMetadata->m_updatable;
}

void DSIColumn::LogColumn(Support::ILogger* in_log) const
{
    QUARN_ASSERT(in_log);
    QUARN_TRACE(4, "%s", "Entering function");
    // The level check covers only the entry message; the name and type lines are built and passed
    // to the log at any level.
    if (in_log->GetLogLevel() >= Support::LOG_TRACE)
        in_log->LogFunctionEntrance("Quarn::DSI", "DSIColumn", "LogColumn");
    const std::string name = "\tName: " + m_dsiColumnMetadata->m_name.GetAsUTF8();
    // The name goes in as an argument, not as the format, so a '%' in a column name is not read as
    // a conversion.
    in_log->LogTrace("Quarn::DSI", "DSIColumn", "LogColumn", "%s", name.c_str());
    const std::string type = "\tType: " + m_metadata->GetTypeName().GetAsUTF8();
    in_log->LogTrace("Quarn::DSI", "DSIColumn", "LogColumn", "%s", type.c_str());
}

bool DSIColumn::IsAutoUnique() const
{
    return m_dsiColumnMetadata->m_autoUnique;
}

bool DSIColumn::IsCaseSensitive() const
{
    return m_dsiColumnMetadata->m_caseSensitive;
}

int DSIColumn::IsNullable() const
{
    return m_dsiColumnMetadata->m_nullable;
}

bool DSIColumn::IsUnnamed() const
{
    return m_dsiColumnMetadata->m_unnamed;
}

bool DSIColumn::IsSortable() const
{
    return m_dsiColumnMetadata->m_sortable;
}

int DSIColumn::GetCollatingCoercibility() const
{
    return m_dsiColumnMetadata->m_collatingCoercibility;
}

Support::SharedPtr<ICollation> DSIColumn::GetCollation() const
{
    return m_dsiColumnMetadata->m_collation;
}

// The factory receives the whole column, so it can take both type and collation into account.
Support::AutoPtr<Support::IHasher> DSIColumn::CreateHasher(std::uint32_t in_seed) const
{
    return DSIHasherFactory::CreateHasher(*this, in_seed);
}

}
}
