/*
 * Keeps a copy or reference of the restrictions in m_restrictions and gives neutral answers to the
 * optional calls of a metadata source: no custom columns, an unknown row count, no replaced column
 * metadata.
 */
#include "DSI/DSIMetadataSource.h"

#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIExceptionUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Quarn {
namespace DSI {

DSIMetadataSource::DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions)
    : m_restrictions(in_restrictions)
{
}

DSIMetadataSource::~DSIMetadataSource() {}

void DSIMetadataSource::GetCustomColumns(std::vector<DSICustomMetadataColumn*>&) {}

// GetCustomColumns adds no column here, so no column number is valid and a call throws. A source
// that adds custom columns has to override both.
bool DSIMetadataSource::GetCustomMetadata(std::uint16_t, Support::SqlData*, std::int64_t,
                                          std::int64_t)
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

std::uint64_t DSIMetadataSource::GetRowCount()
{
    return ROW_COUNT_UNKNOWN;
}

// Both maps stay as they came; the column factory takes two empty maps to mean that nothing is
// replaced.
void DSIMetadataSource::GetOverriddenColumnMetadata(DSIOverriddenTypeMetadata&,
                                                    DSIOverriddenColumnMetadata&) const
{
}

void DSIMetadataSource::PassdownFilters(std::vector<DSIMetadataFilter*>&) {}

}
}
