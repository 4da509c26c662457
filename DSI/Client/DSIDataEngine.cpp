/*
 * Builds the results of catalog functions for a statement. MakeNewMetadataResult drives the work:
 * it maps the arguments, makes filters and restrictions from them, asks MakeNewMetadataTable for a
 * source, builds the output columns and wraps everything in a filtered result, which is adapted
 * for OLE DB callers where needed. Each stage uses what the previous one produced, so their order
 * matters. API kind and ODBC version are read once at construction, whereas the row-filtering
 * property is read from the driver on each request.
 */
#include "DSI/DSIDataEngine.h"

#include "DSI/DSIEmptyMetadataSource.h"
#include "DSI/DSIMetadataFilterFactory.h"
#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "DSI/DSIOutputMetadataColumn.h"
#include "DSI/DSIOutputMetadataColumnFactory.h"
#include "DSI/FilteredMetadataResult.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/IStatement.h"
#include "MetadataArguments.h"
#include "OLEDB/SchemaResultAdapters.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;
using Support::Variant;

namespace {

IEnvironment* EnvironmentOf(IStatement* in_statement)
{
    QUARN_ASSERT(in_statement);
    return in_statement->GetParentConnection()->GetParentEnvironment();
}

// Owns the filters and columns that no result has taken over yet.
template <typename T>
struct ListGuard {
    // The guard refers to the caller's list rather than copying it. Whoever takes over elements
    // must remove them from that list, or they are deleted here a second time.
    explicit ListGuard(std::vector<T*>& io_list)
        : m_list(io_list)
    {
    }
    ~ListGuard()
    {
        for (T* element : m_list)
            delete element;
    }
    std::vector<T*>& m_list;
};

}

// Any version other than 2 counts as ODBC 3. A later change to either environment property does
// not reach this engine.
DSIDataEngine::DSIDataEngine(IStatement* in_statement)
    : m_statement(in_statement),
      m_isDirectExecute(false),
      m_apiKind(EnvironmentOf(in_statement)->GetProperty(DSI_ENV_API_KIND)->GetInt32Value()),
      m_isODBC3(2 !=
                EnvironmentOf(in_statement)->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value()),
      m_catalogFunctionHelper(in_statement->GetParentConnection())
{
}

DSIDataEngine::~DSIDataEngine() {}

void DSIDataEngine::SetDirectExecute()
{
    m_isDirectExecute = true;
}

const DSIDataEngine::CatalogFunctionHelper& DSIDataEngine::GetCatalogFunctionHelper() const
{
    return m_catalogFunctionHelper;
}

bool DSIDataEngine::IsODBCVersion3()
{
    return m_isODBC3;
}

bool DSIDataEngine::IsDSIFilteringRows()
{
    IDriver* driver = EnvironmentOf(m_statement)->GetParentDriver();
    return 1 == driver->GetProperty(DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY)->GetUInt32Value();
}

AutoPtr<IResult> DSIDataEngine::MakeNewMetadataResult(DSIMetadataTableID in_tableId,
                                                      const std::vector<Variant>& in_arguments,
                                                      const quarn_wstring& in_escapeChar,
                                                      const quarn_wstring& in_identifierQuote,
                                                      bool in_isMetadataId)
{
    // Each guard is declared after its list and so is destroyed before it. Both sit outside the
    // try block and clean up on success and on failure alike.
    DSIMetadataFilterList filters;
    ListGuard<DSIMetadataFilter> filtersGuard(filters);
    std::vector<DSIOutputMetadataColumn*> columns;
    ListGuard<DSIOutputMetadataColumn> columnsGuard(columns);
    try
    {
        // Only a caller that passes identifiers by their OLE DB names gets OLE DB values.
        const std::int32_t apiKind = in_isMetadataId ? m_apiKind : 0;
        // Only type information carries type codes in its arguments; for other tables they pass
        // through unchanged.
        const std::vector<Variant> arguments = (DSI_TYPE_INFO_METADATA == in_tableId)
                                                   ? MapTypeValuesIfNecessary(in_arguments, apiKind)
                                                   : in_arguments;

        IConnection* connection = m_statement->GetParentConnection();
        DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
            arguments, in_tableId, in_escapeChar, in_identifierQuote, in_isMetadataId,
            IsODBCVersion3(), filters, connection);

        // The generator writes into restrictions, which MakeNewMetadataTable then receives. It
        // needs the finished filter list, so the filters come first.
        DSIMetadataRestrictions restrictions;
        DSIMetadataRestrictionGenerator generator(restrictions, IsDSIFilteringRows());
        generator.PopulateDSIInputFilterMap(in_tableId, arguments, filters);

        AutoPtr<DSIMetadataSource> source = MakeNewMetadataTable(
            in_tableId, restrictions, filters, in_escapeChar, in_identifierQuote, in_isMetadataId);

        // This has to happen while source still holds the object, because
        // GetMetadataResultImplementation detaches it.
        DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
            m_statement, in_tableId, DSI_API_KIND_OLEDB == m_apiKind, IsODBCVersion3(), columns,
            m_catalogFunctionHelper, source.Get());

        AutoPtr<IResult> result =
            GetMetadataResultImplementation(in_tableId, restrictions, source, columns, filters);
        // The type-information adapter selects by the caller's own arguments, not the single 0
        // the source was asked with.
        return AdaptResultForAPI(apiKind, in_tableId, in_arguments, std::move(result));
    }
    catch (...)
    {
        // Logging has its own try block, so a failure while logging cannot replace the error being
        // reported.
        try
        {
            QUARN_ERROR_TRACE();
            if (Support::ILogger* log = m_statement->GetLog())
            {
                Support::ErrorException::LogCurrentException(*log, "Quarn::DSI", "DSIDataEngine",
                                                             "MakeNewMetadataResult");
            }
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
        // The inner handler has finished by now, so this rethrows the original exception.
        throw;
    }
}

// Passes the request on without the filters, for engines that have no use for them.
AutoPtr<DSIMetadataSource> DSIDataEngine::MakeNewMetadataTable(
    DSIMetadataTableID in_tableId, DSIMetadataRestrictions& io_restrictions,
    const DSIMetadataFilterList&, const quarn_wstring& in_escapeChar,
    const quarn_wstring& in_identifierQuote, bool in_isMetadataId)
{
    return MakeNewMetadataTable(in_tableId, io_restrictions, in_escapeChar, in_identifierQuote,
                                in_isMetadataId);
}

AutoPtr<DSIMetadataSource> DSIDataEngine::MakeNewMetadataTable(DSIMetadataTableID,
                                                               DSIMetadataRestrictions&,
                                                               const quarn_wstring&,
                                                               const quarn_wstring&, bool)
{
    // An engine that serves catalog functions must supply its own version of one of the two
    // overloads; the request ends here otherwise.
    quarn_abort(__func__, __FILE__, __LINE__, "%s", "Not implemented!");
}

AutoPtr<IResult> DSIDataEngine::GetMetadataResultImplementation(
    DSIMetadataTableID in_tableId, DSIMetadataRestrictions& io_restrictions,
    AutoPtr<DSIMetadataSource>& io_source, std::vector<DSIOutputMetadataColumn*>& io_columns,
    DSIMetadataFilterList& io_filters)
{
    // A null source means that the engine has no data for this table. The caller still gets a
    // result with the right columns, only without rows from a real source.
    if (io_source.IsNull())
    {
        io_source = AutoPtr<DSIMetadataSource>(new DSIEmptyMetadataSource(io_restrictions));
        return AutoPtr<IResult>(new FilteredMetadataResult(
            io_source.Detach(), io_columns, io_filters, m_statement->GetLog(), true));
    }
    // The check comes before Detach, so if it throws, the caller's handle still owns the source.
    CheckMetadataTableID(in_tableId);
    const bool isFilteringRows = IsDSIFilteringRows();
    return AutoPtr<IResult>(new FilteredMetadataResult(io_source.Detach(), io_columns, io_filters,
                                                       m_statement->GetLog(), isFilteringRows));
}

std::vector<Variant>
DSIDataEngine::MapTypeValuesIfNecessary(const std::vector<Variant>& in_arguments,
                                        std::int32_t in_apiKind)
{
    // The caller's arguments are dropped here and a single value is asked for instead;
    // AdaptSchemaResult later narrows the result by the originals.
    if (DSI_API_KIND_OLEDB == in_apiKind)
        return std::vector<Variant>{Variant(std::int16_t(0))};
    std::vector<Variant> mapped;
    mapped.reserve(in_arguments.size());
    for (const Variant& argument : in_arguments)
    {
        // Each argument must already be a 16-bit integer; other types are not converted.
        QUARN_ASSERT(Variant::TYPE_INT16 == argument.GetValueType());
        // Under ODBC 3, 9 becomes 9 + 82 = 91; under ODBC 2, 93 becomes 93 - 82 = 11. Codes
        // outside the two ranges, such as 12, stay as they are.
        std::int16_t type = argument.GetInt16Value();
        // The date and time codes changed between ODBC 2 (9 to 11) and ODBC 3 (91 to 93).
        if (IsODBCVersion3() && (type >= 9) && (type <= 11))
            type = static_cast<std::int16_t>(type + 82);
        else if (!IsODBCVersion3() && (type >= 91) && (type <= 93))
            type = static_cast<std::int16_t>(type - 82);
        mapped.push_back(Variant(type));
    }
    return mapped;
}

AutoPtr<IResult> DSIDataEngine::AdaptResultForAPI(std::int32_t in_apiKind,
                                                  DSIMetadataTableID in_tableId,
                                                  const std::vector<Variant>& in_arguments,
                                                  AutoPtr<IResult> in_result)
{
    // Results for other callers are handed back as they came, with ownership.
    if (DSI_API_KIND_OLEDB != in_apiKind)
        return in_result;
    return AdaptSchemaResult(in_tableId, in_arguments, std::move(in_result));
}

}
}
