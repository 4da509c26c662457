// Turns a catalog call's arguments into its filters, by the ODBC rules of each argument: which
// column it narrows and whether it is an ordinary value, a pattern, an identifier, a value list
// or a small integer.
#ifndef QUARN_DSI_DSIMETADATAFILTERFACTORY_H
#define QUARN_DSI_DSIMETADATAFILTERFACTORY_H

#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataTableID.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace DSI {

class IConnection;

class DSIMetadataFilterFactory {
public:
    /// Appends the call's filters to io_filters, which keeps them. On failure ("CatFnTooFewFilters",
    /// "InvalidMetadataTableID" or a filter's own error) io_filters is left as it was. The API kind
    /// and the ODBC version come from the connection's environment; in_isODBC3 is not consulted.
    static void PopulateDSIMetadataFilterList(const std::vector<Support::Variant>& in_arguments,
                                              DSIMetadataTableID in_tableId,
                                              const Support::quarn_wstring& in_escape,
                                              const Support::quarn_wstring& in_identifierQuote,
                                              bool in_isMetadataId, bool in_isODBC3,
                                              DSIMetadataFilterList& io_filters,
                                              IConnection* in_parentConnection);

private:
    DSIMetadataFilterFactory() = delete;
};

}
}

#endif
