// The catalog-function step shared by every state that runs catalog functions.
#include "Statement/StatementStateSupport.h"

#include "Attributes/StatementAttributes.h"
#include "CatalogFunctions/CatalogFunctionInfo.h"
#include "CatalogFunctions/CatalogFunctionUtilities.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "QueryManager/CatalogQueryManager.h"
#include "Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Exact comparison: an SQL NULL argument is never the empty string.
bool Is(const Variant& in_argument, const wchar_t* in_text)
{
    const quarn_wstring& value = in_argument.GetWStringValue();
    return !value.IsNull() && (value == quarn_wstring(in_text));
}

// The special forms of SQLTables that list catalogs, schemas or table types.
CatalogFunctionId ResolveTablesForm(const std::vector<Variant>& in_arguments)
{
    // The tests below index slots 0 to 3, so a shorter list is treated as an ordinary table search
    // instead of being read past its end.
    if (in_arguments.size() < 4)
        return CATALOG_FUNCTION_TABLES;
    const Variant& catalog = in_arguments[0];
    const Variant& schema = in_arguments[1];
    const Variant& table = in_arguments[2];
    const Variant& tableType = in_arguments[3];
    // The three forms exclude each other, because a catalog cannot equal both "%" and "". Catalog
    // "%" with schema "" and table "" lists the catalogs whatever the table type says; the same
    // call with an SQL NULL table matches no form and stays an ordinary search.
    if (Is(catalog, L"%") && Is(schema, L"") && Is(table, L""))
        return CATALOG_FUNCTION_TABLES_CATALOGS;
    if (Is(catalog, L"") && Is(schema, L"%") && Is(table, L""))
        return CATALOG_FUNCTION_TABLES_SCHEMAS;
    // This is the one form that looks at the table type: all three names must be empty and the
    // type must be "%".
    if (Is(catalog, L"") && Is(schema, L"") && Is(table, L"") && Is(tableType, L"%"))
        return CATALOG_FUNCTION_TABLES_TABLE_TYPES;
    return CATALOG_FUNCTION_TABLES;
}

// Reads a connection info value as text. A missing value, one of another type or a null string
// pointer all give empty text, so the caller needs no null check. The type is tested before the
// string is read.
quarn_wstring GetInfoText(Statement& in_statement, std::uint16_t in_infoType)
{
    const AttributeData* value = in_statement.GetConnectionInfo(in_infoType);
    if ((nullptr == value) || (ATTR_WSTRING != value->GetType()) ||
        (nullptr == value->GetWStringValue()))
        return quarn_wstring(L"");
    return *value->GetWStringValue();
}

}

// Checks the request, picks the metadata table, asks the data engine for a result and installs it
// on the statement through a new query manager. There is no return code: failures leave as
// exceptions, and the caller has to turn them into a state.
void StatementStateSupport::ExecuteCatalogFunction(Statement& in_statement,
                                                   CatalogFunctionId in_functionId,
                                                   const std::vector<Variant>& in_arguments)
{
    std::uint64_t metadataId = 0;
    in_statement.GetAttributes()->GetAttribute(SQL_ATTR_METADATA_ID, &metadataId, 0, nullptr);
    const bool isMetadataId = (1 == metadataId);

    // Both checks run before the query manager is replaced further down, so a request they reject
    // does not cost the statement its current one.
    CatalogFunctionUtilities::ValidateParametersForCatalogFunction(&in_statement, in_functionId,
                                                                   in_arguments, isMetadataId);
    CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
        &in_statement, in_functionId, in_arguments);

    // A result made without the server (a filter that matches nothing, the types, an empty
    // list) would answer a dead connection with success: an application that pings with one
    // would take it for alive.
    DSI::IConnection* connection = in_statement.GetDSIStatement()->GetParentConnection();
    // A connection that does not supply this property counts as alive; only the value SQL_CD_TRUE
    // stops the call.
    const AttributeData* dead = connection->GetProperty(DSI::DSI_CONN_CONNECTION_DEAD);
    if ((nullptr != dead) && (SQL_CD_TRUE == dead->GetUInt32Value()))
    {
        // The cause the connection kept, as a query on it would name it.
        const quarn_wstring cause = connection->GetLostConnectionCause();
        if (cause.IsEmpty())
            QUARN_THROW(ErrorException(DIAG_COMM_LINK_FAILURE, ODBC_ERROR, L"ConnectionIsDead"));
        QUARN_THROW(ErrorException(DIAG_COMM_LINK_FAILURE, ODBC_ERROR,
                                   quarn_wstring(L"ConnectionIsDeadCause"), {cause}));
    }

    CatalogFunctionId functionId = in_functionId;
    // With SQL_ATTR_METADATA_ID on, the arguments are identifiers and not search patterns, so "%"
    // has no special meaning and the listing forms do not apply.
    if ((CATALOG_FUNCTION_TABLES == functionId) && !isMetadataId)
        functionId = ResolveTablesForm(in_arguments);
    const DSI::DSIMetadataTableID tableId =
        CatalogFunctionInfo::GetInstance().GetDSIMetadataTableIdForCatalogFunctionId(functionId);

    // The old query manager goes before the new result is requested. A throw from here on leaves
    // the statement without it.
    in_statement.ReplaceQueryManager(nullptr);
    DSI::IStatement* dsiStatement = in_statement.GetDSIStatement();
    // The data engine is made on first need and kept on the statement, so later calls use the same
    // one.
    if (nullptr == in_statement.GetDataEngine())
        in_statement.SetDataEngine(dsiStatement->CreateDataEngine());

    const quarn_wstring escape = GetInfoText(in_statement, SQL_SEARCH_PATTERN_ESCAPE);
    const quarn_wstring quote = GetInfoText(in_statement, SQL_IDENTIFIER_QUOTE_CHAR);

    // A cancel that has already arrived ends the call here, before the data engine is asked for
    // the result.
    in_statement.CheckAndThrowCanceledOperation();

    AutoPtr<DSI::IResult> result;
    if (DSI::DSI_SCHEMA_ONLY_METADATA == tableId)
    {
        // The schema list takes its catalog filter from the helper in place of the caller's first
        // argument. The caller's list is const, hence the copy. When this table comes from the
        // schema form of SQLTables, ResolveTablesForm has seen at least four arguments, so slot 0
        // exists.
        std::vector<Variant> arguments(in_arguments);
        arguments[0] =
            CatalogFunctionUtilities::GetFilterForNullCatalog(tableId, &in_statement, false);
        result = in_statement.GetDataEngine()->MakeNewMetadataResult(tableId, arguments, escape,
                                                                     quote, isMetadataId);
    }
    else
    {
        result = in_statement.GetDataEngine()->MakeNewMetadataResult(tableId, in_arguments, escape,
                                                                     quote, isMetadataId);
    }
    // The row descriptor is filled while the AutoPtr still holds the result: a throw here releases
    // it, and after Detach the AutoPtr could no longer be used to reach the columns.
    in_statement.GetIRD()->PopulateRecords(result->GetSelectColumns());
    in_statement.ReplaceQueryManager(new CatalogQueryManager(result.Detach(), &in_statement));
    // These rows do not come from prepared text. With the flag off, closing the cursor leads to S1
    // instead of S3, and SQLExecute on the open cursor is refused as a sequence error.
    in_statement.SetPreparedBySQLPrepare(false);
}

}
}
