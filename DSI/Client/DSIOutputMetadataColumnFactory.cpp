/*
 * Builds the columns that the result set of a catalog function exposes, in the order of the layout
 * tables. PopulateDSIOutputMetadataColumnList is the general entry: it checks the table ID, has
 * BuildList append the columns and then installs the replacements of the metadata source. The
 * builders generated by the macros go straight to BuildList with a fixed list. BuildList settles
 * the layout and the naming flags, and CreateDSIMetadataColumn makes each column from its
 * definition. Smart pointers hold every new object until io_columns has taken the raw pointer.
 */
#include "DSI/DSIOutputMetadataColumnFactory.h"

#include "CatalogColumnDefinitions.h"
#include "CatalogColumnLists.h"
#include "DSI/CatalogFunctionHelper.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <utility>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;
using Support::SqlTypeMetadata;
using Support::SqlTypeMetadataFactory;

namespace {

// The attributes every catalog column shares: read-only, not searchable, named.
AutoPtr<DSIColumnMetadata> NewColumnMetadata(const quarn_wstring& in_name, bool in_isNullable,
                                             std::uint32_t in_columnLength)
{
    // Held from the start, so that a string assignment that throws below does not leak the object.
    AutoPtr<DSIColumnMetadata> columnMetadata(new DSIColumnMetadata());
    columnMetadata->m_label = in_name;
    columnMetadata->m_name = in_name;
    columnMetadata->m_unnamed = false;
    columnMetadata->m_autoUnique = false;
    columnMetadata->m_caseSensitive = false;
    // Nullability is decided by the caller, since it can differ from table to table for the same
    // column.
    columnMetadata->m_nullable = in_isNullable ? SQL_NULLABLE : SQL_NO_NULLS;
    columnMetadata->m_searchable = SQL_PRED_NONE;
    columnMetadata->m_updatable = SQL_ATTR_READONLY;
    columnMetadata->m_columnLength = in_columnLength;
    return columnMetadata;
}

// Both holders are taken by value, so the caller has given up the metadata once it calls. C++17
// guarantees that the allocation precedes the evaluation of the constructor arguments.
AutoPtr<DSIOutputMetadataColumn> NewColumn(AutoPtr<SqlTypeMetadata> io_metadata,
                                           AutoPtr<DSIColumnMetadata> io_columnMetadata,
                                           DSIOutputMetadataColumnTag in_columnTag,
                                           DSIDerivedMetadataColumnID in_derivedColumnID)
{
    // The column is allocated before the holders let go, so a failed allocation frees both.
    return AutoPtr<DSIOutputMetadataColumn>(new DSIOutputMetadataColumn(
        io_metadata.Detach(), io_columnMetadata.Detach(), in_columnTag, in_derivedColumnID));
}

// Character columns need their length in two places, the column metadata and the type metadata,
// and both get in_length. The type is a wide one in either case: SQL_WVARCHAR for variable length,
// SQL_WCHAR for fixed.
AutoPtr<DSIOutputMetadataColumn>
CreateStringColumn(SqlTypeMetadataFactory& in_typeFactory, DSIOutputMetadataColumnTag in_columnTag,
                   DSIDerivedMetadataColumnID in_derivedColumnID, std::uint16_t in_length,
                   const quarn_wstring& in_name, bool in_isNullable, bool in_isVariableLength)
{
    AutoPtr<DSIColumnMetadata> columnMetadata =
        NewColumnMetadata(in_name, in_isNullable, in_length);
    AutoPtr<SqlTypeMetadata> metadata = in_typeFactory.CreateNewSqlTypeMetadata(
        in_isVariableLength ? SQL_WVARCHAR : SQL_WCHAR, false, Support::TDW_BUFFER_OWNED);
    // The factory call above takes no length, so it has to be set before the metadata is handed to
    // the column.
    metadata->SetLengthOrIntervalPrecision(in_length);
    return NewColumn(std::move(metadata), std::move(columnMetadata), in_columnTag,
                     in_derivedColumnID);
}

// Marked noreturn so that callers need no return path after it. The message carries the refused ID
// as a number.
[[noreturn]] void ThrowInvalidMetadataTableID(DSIMetadataTableID in_metadataTableID)
{
    QUARN_THROW(DSIException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidMetadataTableID", 1)
            .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_metadataTableID))
            .Build()));
}

// Appends the columns of the list of in_listID, named for in_metadataTableID.
void BuildList(IStatement* in_statement, DSIMetadataTableID in_listID,
               DSIMetadataTableID in_metadataTableID, DSIOutputMetadataColumns& io_columns,
               bool in_isOLEDB, bool in_isODBC3, const CatalogFunctionHelper& in_helper)
{
    // The two IDs play different parts: in_listID picks which columns appear, while
    // in_metadataTableID goes on to CreateDSIMetadataColumn, where it influences names, sizes and
    // nullability. The assertion holds for the general entry because that looks the ID up first.
    const CatalogColumns::Layouts* layouts = CatalogColumns::FindLayouts(in_listID);
    QUARN_ASSERT(layouts);
    // The ODBC layout is the default, and only a table with two layouts can switch to the OLE DB
    // one. The flags are copied because the cases below may override what the caller asked for.
    const CatalogColumns::List* list = &layouts->m_odbc;
    bool isOLEDB = in_isOLEDB;
    bool isODBC3 = in_isODBC3;
    switch (layouts->m_kind)
    {
    case CatalogColumns::TWO_LAYOUTS:
        // The OLE DB layout goes with ODBC 3 naming. A caller passing in_isOLEDB true and
        // in_isODBC3 false therefore has its columns created with both flags true.
        if (in_isOLEDB)
        {
            list = &layouts->m_oledb;
            isODBC3 = true;
        }
        break;
    // The same columns serve both interfaces, but the caller's flags pass through unchanged and
    // can still affect the names.
    case CatalogColumns::ONE_LIST:
        break;
    // JDBC lists have one naming, so both flags are fixed whatever the caller passed. This matters
    // for the general entry, which accepts these table IDs with arbitrary flags.
    case CatalogColumns::JDBC_LIST:
        isOLEDB = false;
        isODBC3 = true;
        break;
    }
    // Layout order is column order: clients address the result columns by position, so entries
    // must not be rearranged here.
    for (std::size_t index = 0; index < list->m_count; ++index)
    {
        const CatalogColumns::ListEntry& entry = list->m_entries[index];
        AutoPtr<DSIOutputMetadataColumn> column =
            DSIOutputMetadataColumnFactory::CreateDSIMetadataColumn(
                in_statement, in_metadataTableID, entry.m_columnTag, entry.m_derivedColumnID,
                in_helper, isOLEDB, isODBC3);
        // The holder lets go only after push_back has succeeded. In the reverse order, a failure
        // to grow the list would leak the column. Columns appended before an exception remain in
        // io_columns.
        io_columns.push_back(column.Get());
        column.Detach();
    }
}

// Installs each replacement the source offers into the first column with its tag; the rest
// die with the maps.
void InstallOverrides(const DSIMetadataSource& in_source, DSIOutputMetadataColumns& io_columns)
{
    // The maps own whatever the source puts in them until Detach hands an entry over.
    DSIOverriddenTypeMetadata typeMetadata;
    DSIOverriddenColumnMetadata columnMetadata;
    in_source.GetOverriddenColumnMetadata(typeMetadata, columnMetadata);
    if (typeMetadata.empty() && columnMetadata.empty())
        return;
    for (DSIOutputMetadataColumn* column : io_columns)
    {
        // Detach gives null for a tag without a replacement, and also for a second column with a
        // tag already served, which so keeps its standard metadata.
        AutoPtr<SqlTypeMetadata> newMetadata(typeMetadata.Detach(column->GetColumnTag()));
        AutoPtr<DSIColumnMetadata> newColumnMetadata(columnMetadata.Detach(column->GetColumnTag()));
        if (newMetadata.IsNull() && newColumnMetadata.IsNull())
            continue;
        // One of the two may still be null, and ReplaceMetadata then keeps that half. It throws on
        // column metadata without a collation, in which case the columns handled earlier keep
        // their replacements.
        column->ReplaceMetadata(std::move(newMetadata), std::move(newColumnMetadata));
    }
}

}

// Makes a single column without adding it to a list; the caller owns the result. The definition
// found by tag supplies the SQL type and sign, while size, name and nullability also depend on the
// table the column appears in.
AutoPtr<DSIOutputMetadataColumn> DSIOutputMetadataColumnFactory::CreateDSIMetadataColumn(
    IStatement* in_statement, DSIMetadataTableID in_metadataTableID,
    DSIOutputMetadataColumnTag in_outputColumnTag, DSIDerivedMetadataColumnID in_derivedColumnID,
    const CatalogFunctionHelper& in_helper, bool in_isOLEDB, bool in_isODBC3)
{
    QUARN_ASSERT(in_statement);
    // The type factory comes from the connection of the statement, so the statement must already
    // belong to one.
    SqlTypeMetadataFactory* typeFactory =
        in_statement->GetParentConnection()->GetSqlTypeMetadataFactory();
    QUARN_ASSERT(typeFactory);

    const std::uint16_t length = in_helper.GetColumnSize(in_outputColumnTag, in_metadataTableID);
    // A tag without a definition gives null and ends in an exception, before any metadata is
    // allocated.
    const CatalogColumns::Definition* definition = CatalogColumns::Find(in_outputColumnTag);
    if (!definition)
        CatalogColumns::ThrowInvalidColumnTag(in_outputColumnTag);

    // ODBC 3 renamed several catalog columns, TABLE_QUALIFIER to TABLE_CAT for instance, which is
    // why the version is among the inputs.
    const quarn_wstring name(CatalogColumns::ChooseName(
        *definition, in_outputColumnTag, in_metadataTableID, in_isOLEDB, in_isODBC3));
    const bool isNullable = CatalogColumns::IsNullable(*definition, in_outputColumnTag,
                                                       in_metadataTableID, in_derivedColumnID);
    // Only the two wide character types take the string path, where the type metadata is given a
    // length. For other types the length goes into the column metadata alone.
    if ((SQL_WVARCHAR == definition->m_sqlType) || (SQL_WCHAR == definition->m_sqlType))
    {
        return CreateStringColumn(*typeFactory, in_outputColumnTag, in_derivedColumnID, length,
                                  name, isNullable, SQL_WVARCHAR == definition->m_sqlType);
    }
    AutoPtr<DSIColumnMetadata> columnMetadata = NewColumnMetadata(name, isNullable, length);
    AutoPtr<SqlTypeMetadata> metadata = typeFactory->CreateNewSqlTypeMetadata(
        definition->m_sqlType, definition->m_isUnsigned, Support::TDW_BUFFER_OWNED);
    return NewColumn(std::move(metadata), std::move(columnMetadata), in_outputColumnTag,
                     in_derivedColumnID);
}

// Appends to io_columns without clearing it. Replacements are then offered to every column in the
// list, including those present before the call, so callers normally pass an empty list.
void DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
    IStatement* in_statement, DSIMetadataTableID in_metadataTableID, bool in_isOLEDB,
    bool in_isODBC3, DSIOutputMetadataColumns& io_columns, const CatalogFunctionHelper& in_helper,
    const DSIMetadataSource* in_source)
{
    // Checked before anything is built, so an unknown ID raises a DSIException and leaves
    // io_columns untouched instead of reaching the assertion in BuildList.
    if (!CatalogColumns::FindLayouts(in_metadataTableID))
        ThrowInvalidMetadataTableID(in_metadataTableID);
    // The list ID and the naming ID are the same here; they can differ only through the generated
    // builders.
    BuildList(in_statement, in_metadataTableID, in_metadataTableID, io_columns, in_isOLEDB,
              in_isODBC3, in_helper);
    // A null source means that the standard metadata stands.
    if (in_source)
        InstallOverrides(*in_source, io_columns);
}

// Each use defines one member function whose list is fixed, while the table ID that names the
// columns still comes from the caller. A table can thus reuse the columns of another list under
// its own names and sizes.
#define QUARN_DSI_DEFINE_LIST_BUILDER(name, list)                                                  \
    void DSIOutputMetadataColumnFactory::name(                                                     \
        IStatement* in_statement, DSIMetadataTableID in_metadataTableID,                           \
        DSIOutputMetadataColumns& io_columns, bool in_isOLEDB, bool in_isODBC3,                    \
        const CatalogFunctionHelper& in_helper)                                                    \
    {                                                                                              \
        BuildList(in_statement, list, in_metadataTableID, io_columns, in_isOLEDB, in_isODBC3,      \
                  in_helper);                                                                      \
    }
// These builders do not look up in_metadataTableID in the layouts and install no overrides; a
// caller that needs either goes through PopulateDSIOutputMetadataColumnList.
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSITableMetadataOutputColumnList, DSI_TABLES_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSICatalogMetadataOutputColumnList, DSI_CATALOG_ONLY_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSISchemaMetadataOutputColumnList, DSI_SCHEMA_ONLY_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSITableTypeMetadataOutputColumnList,
                              DSI_TABLE_TYPE_ONLY_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSITablePrivilegesMetadataOutputColumnList,
                              DSI_TABLE_PRIVILEGES_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIColumnsMetadataOutputColumnList, DSI_COLUMNS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIColumnPrivilegesMetadataOutputColumnList,
                              DSI_COLUMN_PRIVILEGES_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIForeignKeysMetadataOutputColumnList,
                              DSI_FOREIGN_KEYS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIPrimaryKeysMetadataOutputColumnList,
                              DSI_PRIMARY_KEYS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSISpecialColumnsMetadataOutputColumnList,
                              DSI_SPECIAL_COLUMNS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIStatisticsMetadataOutputColumnList,
                              DSI_STATISTICS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIProceduresMetadataOutputColumnList,
                              DSI_PROCEDURES_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSIProcedureColumnsMetadataOutputColumnList,
                              DSI_PROCEDURE_COLUMNS_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSITypeInfoMetadataOutputColumnList, DSI_TYPE_INFO_METADATA)
QUARN_DSI_DEFINE_LIST_BUILDER(PopulateDSICatalogSchemaMetadataOutputColumnList,
                              DSI_CATALOG_SCHEMA_ONLY_METADATA)
#undef QUARN_DSI_DEFINE_LIST_BUILDER

#define QUARN_DSI_DEFINE_JDBC_LIST_BUILDER(name, list)                                             \
    void DSIOutputMetadataColumnFactory::name(IStatement* in_statement,                            \
                                              DSIOutputMetadataColumns& io_columns,                \
                                              const CatalogFunctionHelper& in_helper)              \
    {                                                                                              \
        BuildList(in_statement, list, list, io_columns, false, true, in_helper);                   \
    }
QUARN_DSI_DEFINE_JDBC_LIST_BUILDER(PopulateDSIFunctionsJdbc4MetadataOutputColumnList,
                                   DSI_FUNCTIONS_JDBC4_METADATA)
QUARN_DSI_DEFINE_JDBC_LIST_BUILDER(PopulateDSIFunctionColumnsJdbc4MetadataOutputColumnList,
                                   DSI_FUNCTION_COLUMNS_JDBC4_METADATA)
QUARN_DSI_DEFINE_JDBC_LIST_BUILDER(PopulateDSIPseudoColumnsJdbc41MetadataOutputColumnList,
                                   DSI_PSEUDO_COLUMNS_JDBC41_METADATA)
#undef QUARN_DSI_DEFINE_JDBC_LIST_BUILDER

}
}
