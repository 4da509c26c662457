// The filter factory every connection has unless its driver makes another: the standard filter
// kinds on the connection's type factories. The table id plays no part.
#ifndef QUARN_DSI_DSIDEFAULTMETADATAFILTERFACTORY_H
#define QUARN_DSI_DSIDEFAULTMETADATAFILTERFACTORY_H

#include "DSI/IMetadataFilterFactory.h"

namespace Quarn {
namespace DSI {

// Turns one argument of a catalog function into a filter object that the caller owns, with a
// separate method for each way an argument can be matched. The four text methods have identical
// parameter lists, so calling the wrong one still compiles and only the matching differs. The sole
// state is the borrowed connection, which must therefore outlive the factory.
class DSIDefaultMetadataFilterFactory : public IMetadataFilterFactory {
public:
    /// in_connection is borrowed and must not be null.
    explicit DSIDefaultMetadataFilterFactory(IConnection* in_connection);

    Support::AutoPtr<DSIMetadataFilter> CreateOrdinaryFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) override;

    Support::AutoPtr<DSIMetadataFilter> CreatePatternValueFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) override;

    Support::AutoPtr<DSIMetadataFilter> CreateIdentifierFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) override;

    Support::AutoPtr<DSIMetadataFilter> CreateValueListFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) override;

    // Takes neither escape nor quote, since a number has no text to interpret; the value comes
    // last here, not first.
    Support::AutoPtr<DSIMetadataFilter> CreateSmallIntFilter(DSIMetadataTableID in_tableId,
                                                             DSIOutputMetadataColumnTag in_tag,
                                                             std::int16_t in_value) override;

private:
    // Not owned: DSIConnection holds its filter factory in an AutoPtr, so owning the connection
    // here would make a cycle.
    IConnection* m_connection;
};

}
}

#endif
