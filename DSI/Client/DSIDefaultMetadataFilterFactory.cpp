/*
 * Answers each request for a metadata filter with a new object of the matching filter class, owned
 * by the returned AutoPtr. The creators differ in which arguments they pass on: parameters left
 * unnamed play no part in the filter. The null-or-empty creator is defined on the interface and
 * takes its connection from the caller, while the others use the one given to the constructor.
 */
#include "DSI/DSIDefaultMetadataFilterFactory.h"

#include "DSI/DSIMetadataFilters.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;

AutoPtr<DSIMetadataFilter>
IMetadataFilterFactory::CreateIsNullOrEmptyFilter(IConnection& in_connection, DSIMetadataTableID,
                                                  DSIOutputMetadataColumnTag in_tag, bool in_isWide)
{
    return AutoPtr<DSIMetadataFilter>(
        new IsNullOrEmptyMetadataFilter(&in_connection, in_tag, in_isWide));
}

DSIDefaultMetadataFilterFactory::DSIDefaultMetadataFilterFactory(IConnection* in_connection)
    : m_connection(in_connection)
{
    // Null is checked here once, since the creators pass the pointer on without looking at it
    // again.
    QUARN_ASSERT(m_connection);
}

AutoPtr<DSIMetadataFilter> DSIDefaultMetadataFilterFactory::CreateOrdinaryFilter(
    const quarn_wstring& in_value, const quarn_wstring&, const quarn_wstring&, DSIMetadataTableID,
    DSIOutputMetadataColumnTag in_tag, bool in_isWide)
{
    return AutoPtr<DSIMetadataFilter>(
        new OAMetadataFilter(m_connection, in_value, in_tag, in_isWide));
}

AutoPtr<DSIMetadataFilter> DSIDefaultMetadataFilterFactory::CreatePatternValueFilter(
    const quarn_wstring& in_value, const quarn_wstring& in_escape, const quarn_wstring&,
    DSIMetadataTableID, DSIOutputMetadataColumnTag in_tag, bool in_isWide)
{
    // The escape goes along because a pattern may contain escaped wildcards; the identifier quote
    // does not apply.
    return AutoPtr<DSIMetadataFilter>(
        new PVMetadataFilter(m_connection, in_value, in_escape, in_tag, in_isWide));
}

AutoPtr<DSIMetadataFilter> DSIDefaultMetadataFilterFactory::CreateIdentifierFilter(
    const quarn_wstring& in_value, const quarn_wstring&, const quarn_wstring& in_identifierQuote,
    DSIMetadataTableID, DSIOutputMetadataColumnTag in_tag, bool in_isWide)
{
    // The reverse of the pattern case: the quote is needed and the escape is dropped.
    return AutoPtr<DSIMetadataFilter>(
        new IDMetadataFilter(m_connection, in_value, in_identifierQuote, in_tag, in_isWide));
}

AutoPtr<DSIMetadataFilter> DSIDefaultMetadataFilterFactory::CreateValueListFilter(
    const quarn_wstring& in_value, const quarn_wstring&, const quarn_wstring& in_identifierQuote,
    DSIMetadataTableID, DSIOutputMetadataColumnTag in_tag, bool in_isWide)
{
    return AutoPtr<DSIMetadataFilter>(
        new VLMetadataFilter(m_connection, in_value, in_identifierQuote, in_tag, in_isWide));
}

AutoPtr<DSIMetadataFilter> DSIDefaultMetadataFilterFactory::CreateSmallIntFilter(
    DSIMetadataTableID, DSIOutputMetadataColumnTag in_tag, std::int16_t in_value)
{
    // A number has no width or quoting, so only the tag and the value are passed.
    return AutoPtr<DSIMetadataFilter>(new SmallIntMetadataFilter(m_connection, in_tag, in_value));
}

}
}
