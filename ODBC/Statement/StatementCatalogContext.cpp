// The catalog checks of CatalogFunctionUtilities for a statement: the statement answers what
// the checks read, so this half lives with it.
#include "CatalogFunctions/CatalogFunctionUtilities.h"

#include "Attributes/StatementAttributes.h"
#include "DSI/DSIPropertyUtilities.h"
#include "DSI/ODBCSemantics.h"
#include "Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/QuarnAbort.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Adapts a live statement to the interface through which the catalog checks read connection info,
// schema support and statement attributes. The Statement overloads below each build one on the
// stack and hand it on, so the checks themselves need no Statement. It holds only a reference and
// must not outlive the statement.
class StatementContext : public ICatalogFunctionContext {
public:
    explicit StatementContext(Statement& in_statement)
        : m_statement(in_statement)
    {
    }

    const AttributeData* GetInfo(std::uint16_t in_infoType) override
    {
        return m_statement.GetConnectionInfo(in_infoType);
    }

    bool HasSchemaSupport() override
    {
        return DSI::DSIPropertyUtilities::HasSchemaSupport(&m_statement.GetDSIConnection());
    }

    // The looked-up attribute is dereferenced unchecked, so in_attribute must be one the statement
    // holds, with an unsigned integer value.
    std::uint64_t GetStatementAttribute(std::int32_t in_attribute) override
    {
        return m_statement.GetAttributes()->GetAttribute(in_attribute)->GetUIntNativeValue();
    }

private:
    Statement& m_statement;
};

}

void CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
    Statement* in_statement, CatalogFunctionId in_functionId,
    const std::vector<Variant>& in_arguments, bool in_isMetadataId)
{
    StatementContext context(*in_statement);
    // The context as first argument selects the other overload, so this does not call itself.
    ValidateParametersForCatalogFunction(context, in_functionId, in_arguments, in_isMetadataId);
}

void CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
    Statement* in_statement, CatalogFunctionId in_functionId,
    const std::vector<Variant>& in_arguments)
{
    StatementContext context(*in_statement);
    CheckOptionalFeaturesSupportedForCatalogFunction(context, in_functionId, in_arguments);
}

// Returns the filter that stands in for a null catalog, escaped when the caller will use it as a
// search pattern.
quarn_wstring CatalogFunctionUtilities::GetFilterForNullCatalog(DSI::DSIMetadataTableID in_tableId,
                                                                Statement* in_statement,
                                                                bool in_isPattern)
{
    const quarn_wstring filter = in_statement->GetODBCSemantics().GetFilterForNullCatalog(
        in_tableId, *in_statement->GetDSIStatement());
    // An empty filter has nothing to escape, and a plain argument is compared literally, where
    // added escape characters would spoil the match.
    if (filter.IsEmpty() || !in_isPattern)
        return filter;
    StatementContext context(*in_statement);
    // In a pattern, _ and % are wildcards: unescaped, my_db would also match myXdb.
    const AttributeData* escape = context.GetInfo(SQL_SEARCH_PATTERN_ESCAPE);
    QUARN_ASSERT(nullptr != escape);
    QUARN_ASSERT(nullptr != escape->GetWStringValue());
    return EscapeSearchPattern(filter, *escape->GetWStringValue());
}

}
}
