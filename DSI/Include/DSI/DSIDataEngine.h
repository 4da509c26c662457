// The common base of a driver's data engine: it answers every catalog function, from the call's
// arguments through filters and a restriction map to the driver's metadata source and back as
// a result with the standard catalog columns. A driver adds its SQL preparation and its sources.
#ifndef QUARN_DSI_DSIDATAENGINE_H
#define QUARN_DSI_DSIDATAENGINE_H

#include "DSI/CatalogFunctionHelper.h"
#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/IDataEngine.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

class DSIOutputMetadataColumn;
class IStatement;

class DSIDataEngine : public IDataEngine {
public:
    typedef DSI::CatalogFunctionHelper CatalogFunctionHelper;

    /// Reads the API kind and the ODBC version from the statement's environment once.
    explicit DSIDataEngine(IStatement* in_statement);
    ~DSIDataEngine() override;

    /// On failure everything built so far is freed and the exception passes on.
    Support::AutoPtr<IResult> MakeNewMetadataResult(
        DSIMetadataTableID in_tableId, const std::vector<Support::Variant>& in_arguments,
        const Support::quarn_wstring& in_escapeChar,
        const Support::quarn_wstring& in_identifierQuote, bool in_isMetadataId) override;

    void SetDirectExecute() override;

    /// The driver's source for the catalog question, owned by the caller, or null for none.
    /// This form calls the one without filters.
    virtual Support::AutoPtr<DSIMetadataSource>
    MakeNewMetadataTable(DSIMetadataTableID in_tableId, DSIMetadataRestrictions& io_restrictions,
                         const DSIMetadataFilterList& in_filters,
                         const Support::quarn_wstring& in_escapeChar,
                         const Support::quarn_wstring& in_identifierQuote, bool in_isMetadataId);

    /// Stops the process: a driver overrides one of the two forms.
    virtual Support::AutoPtr<DSIMetadataSource>
    MakeNewMetadataTable(DSIMetadataTableID in_tableId, DSIMetadataRestrictions& io_restrictions,
                         const Support::quarn_wstring& in_escapeChar,
                         const Support::quarn_wstring& in_identifierQuote, bool in_isMetadataId);

    virtual const CatalogFunctionHelper& GetCatalogFunctionHelper() const;

    /// The result over the source (an empty source when io_source is null). Takes the source,
    /// the columns and the filters, also when it throws.
    virtual Support::AutoPtr<IResult> GetMetadataResultImplementation(
        DSIMetadataTableID in_tableId, DSIMetadataRestrictions& io_restrictions,
        Support::AutoPtr<DSIMetadataSource>& io_source,
        std::vector<DSIOutputMetadataColumn*>& io_columns, DSIMetadataFilterList& io_filters);

    virtual bool IsODBCVersion3();

    /// The data-type argument of SQLGetTypeInfo in the application's ODBC version's codes; an
    /// OLE DB host gets the single 0 (every type).
    std::vector<Support::Variant>
    MapTypeValuesIfNecessary(const std::vector<Support::Variant>& in_arguments,
                             std::int32_t in_apiKind);

    /// The result as the API kind presents it: unchanged except for an OLE DB host, which gets
    /// the schema adapter of the catalog result, if it has one.
    Support::AutoPtr<IResult> AdaptResultForAPI(std::int32_t in_apiKind,
                                                DSIMetadataTableID in_tableId,
                                                const std::vector<Support::Variant>& in_arguments,
                                                Support::AutoPtr<IResult> in_result);

protected:
    IStatement* GetStatement() const { return m_statement; }
    bool IsDirectExecute() const { return m_isDirectExecute; }
    std::int32_t GetApiKind() const { return m_apiKind; }

private:
    bool IsDSIFilteringRows();

    IStatement* m_statement;
    bool m_isDirectExecute;
    std::int32_t m_apiKind;
    bool m_isODBC3;
    CatalogFunctionHelper m_catalogFunctionHelper;
};

}
}

#endif
