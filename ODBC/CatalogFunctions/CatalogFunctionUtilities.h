// The checks a catalog function's arguments pass before the statement asks its data engine for
// a metadata result, and the catalog that stands in for a null catalog argument.
#ifndef QUARN_ODBC_CATALOGFUNCTIONUTILITIES_H
#define QUARN_ODBC_CATALOGFUNCTIONUTILITIES_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "DSI/DSIMetadataTableID.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class AttributeData;
}
namespace ODBC {

class Statement;

// What the checks read: the connection's information values, its schema support and the
// statement's attributes. A statement answers it; tests answer it from tables.
class ICatalogFunctionContext {
public:
    virtual ~ICatalogFunctionContext() {}

    // Lent; null when nobody answers the type.
    virtual const Support::AttributeData* GetInfo(std::uint16_t in_infoType) = 0;

    virtual bool HasSchemaSupport() = 0;

    virtual std::uint64_t GetStatementAttribute(std::int32_t in_attribute) = 0;
};

// Arguments: position 0 is the first argument after the statement handle, in ODBC order; a
// null name is a null wide string. Every check throws on the first failure.
class CatalogFunctionUtilities {
public:
    // Null-pointer (HY009) and name-length (HY090, 22019 for a bad escape) checks. in_isMetadataId:
    // SQL_ATTR_METADATA_ID is SQL_TRUE.
    static void
    ValidateParametersForCatalogFunction(Statement* in_statement, CatalogFunctionId in_functionId,
                                         const std::vector<Support::Variant>& in_arguments,
                                         bool in_isMetadataId);
    static void ValidateParametersForCatalogFunction(
        ICatalogFunctionContext& in_context, CatalogFunctionId in_functionId,
        const std::vector<Support::Variant>& in_arguments, bool in_isMetadataId);

    // Catalogs, schemas and bookmarks the data source does not support (HYC00).
    static void CheckOptionalFeaturesSupportedForCatalogFunction(
        Statement* in_statement, CatalogFunctionId in_functionId,
        const std::vector<Support::Variant>& in_arguments);
    static void CheckOptionalFeaturesSupportedForCatalogFunction(
        ICatalogFunctionContext& in_context, CatalogFunctionId in_functionId,
        const std::vector<Support::Variant>& in_arguments);

    // The driver's catalog for a null catalog argument; for a search-pattern argument its
    // escape, "%" and "_" are escaped.
    static Support::quarn_wstring GetFilterForNullCatalog(DSI::DSIMetadataTableID in_tableId,
                                                          Statement* in_statement,
                                                          bool in_isPattern);

    // in_filter with every in_escape doubled and every "%" and "_" escaped.
    static Support::quarn_wstring EscapeSearchPattern(const Support::quarn_wstring& in_filter,
                                                      const Support::quarn_wstring& in_escape);
};

}
}

#endif
