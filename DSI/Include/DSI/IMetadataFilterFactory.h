// Makes the filters that narrow a catalog call's rows; each connection owns one. A driver may
// hand out filter kinds of its own through it.
#ifndef QUARN_DSI_IMETADATAFILTERFACTORY_H
#define QUARN_DSI_IMETADATAFILTERFACTORY_H

#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataTableID.h"
#include "Support/AutoPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// Declared only by name, since the interface just passes a reference to it; an implementation that
// calls into the connection must include its full definition.
class IConnection;

// A concrete factory must supply the five pure makers; the null-or-empty one has a default body
// that it may inherit or override.
class IMetadataFilterFactory {
public:
    // Virtual so that deleting a factory through this interface also runs the derived destructor.
    virtual ~IMetadataFilterFactory() {}

    // The caller owns the returned filter. The three strings are adjacent and of one type, so
    // swapping value, escape and quote still compiles.
    virtual Support::AutoPtr<DSIMetadataFilter> CreateOrdinaryFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) = 0;

    // Takes the same parameters as the ordinary, identifier and value-list makers, so the compiler
    // cannot catch a call to the wrong one.
    virtual Support::AutoPtr<DSIMetadataFilter> CreatePatternValueFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) = 0;

    virtual Support::AutoPtr<DSIMetadataFilter> CreateIdentifierFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) = 0;

    virtual Support::AutoPtr<DSIMetadataFilter> CreateValueListFilter(
        const Support::quarn_wstring& in_value, const Support::quarn_wstring& in_escape,
        const Support::quarn_wstring& in_identifierQuote, DSIMetadataTableID in_tableId,
        DSIOutputMetadataColumnTag in_tag, bool in_isWide) = 0;

    // Compares with a number, so it needs no escape, quote or width flag. A wider argument narrows
    // silently to 16 bits: 65537 would arrive as 1.
    virtual Support::AutoPtr<DSIMetadataFilter>
    CreateSmallIntFilter(DSIMetadataTableID in_tableId, DSIOutputMetadataColumnTag in_tag,
                         std::int16_t in_value) = 0;

    /// A new IsNullOrEmptyMetadataFilter.
    virtual Support::AutoPtr<DSIMetadataFilter>
    CreateIsNullOrEmptyFilter(IConnection& in_connection, DSIMetadataTableID in_tableId,
                              DSIOutputMetadataColumnTag in_tag, bool in_isWide);
};

}
}

#endif
