// Builds the restriction map a driver's metadata source narrows its rows by, from a catalog
// call's filters and the arguments that have none. The map holds each argument's own text
// (patterns with their escapes, the raw table-type list), never SQL: a source that writes SQL
// from it must quote each value as a literal or bind it.
#ifndef QUARN_DSI_DSIMETADATARESTRICTIONGENERATOR_H
#define QUARN_DSI_DSIMETADATARESTRICTIONGENERATOR_H

#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumnTag.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace DSI {

class IDMetadataFilter;
class IsNullOrEmptyMetadataFilter;
class OAMetadataFilter;
class PVMetadataFilter;
class SmallIntMetadataFilter;
class VLMetadataFilter;

class DSIMetadataRestrictionGenerator {
public:
    /// io_restrictions is filled, not copied. in_isDSIFilteringRows (driver property 22 is 1)
    /// leaves patterns with wildcards and the table-type list to the filters.
    DSIMetadataRestrictionGenerator(DSIMetadataRestrictions& io_restrictions,
                                    bool in_isDSIFilteringRows);

    /// A short argument list gets "CatFnTooFewFilters", never a read past its end.
    void PopulateDSIInputFilterMap(DSIMetadataTableID in_tableId,
                                   const std::vector<Support::Variant>& in_arguments,
                                   const DSIMetadataFilterList& in_filters);

    // A null filter throws "InvalidFilterInMetadataRestrictionGenerator".
    void Visit(const IDMetadataFilter* in_filter);
    void Visit(const IsNullOrEmptyMetadataFilter* in_filter);
    void Visit(const OAMetadataFilter* in_filter);
    void Visit(const PVMetadataFilter* in_filter);
    void Visit(const SmallIntMetadataFilter* in_filter);
    void Visit(const VLMetadataFilter* in_filter);

private:
    void SetUInt16Argument(DSIOutputMetadataColumnTag in_tag,
                           const std::vector<Support::Variant>& in_arguments, std::size_t in_index);

    DSIMetadataRestrictions* m_restrictions;
    bool m_isDSIFilteringRows;
};

}
}

#endif
