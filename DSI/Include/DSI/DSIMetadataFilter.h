// One filter made from a catalog-function argument: it belongs to one catalog output column,
// owns the buffer a row's cell of that column is fetched into, and says whether the row passes.
// The restriction generator visits each filter to build the source's restriction map.
#ifndef QUARN_DSI_DSIMETADATAFILTER_H
#define QUARN_DSI_DSIMETADATAFILTER_H

#include "DSI/DSIOutputMetadataColumnTag.h"
#include "Support/AutoPtr.h"

#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
class SqlData;
}

namespace DSI {

class DSIMetadataRestrictionGenerator;

class DSIMetadataFilter {
public:
    virtual ~DSIMetadataFilter() {}

    /// A new filter of the same kind and content, owned by the caller. Kinds that cannot be
    /// copied throw InvalidOperationException (SI_ERR_INVALID_OPR).
    virtual Support::AutoPtr<DSIMetadataFilter> Clone() const;

    /// Whether the cell now in GetSqlData() passes.
    virtual bool Filter() const = 0;

    /// The buffer a row's cell is fetched into; owned by the filter.
    virtual Support::SqlData* GetSqlData() const = 0;

    virtual void LogFilter(Support::ILogger* in_log) const = 0;

    /// Calls the generator's Visit for this filter's own class.
    virtual void Accept(DSIMetadataRestrictionGenerator* in_generator) const = 0;

    DSIOutputMetadataColumnTag GetTag() const { return m_tag; }

protected:
    explicit DSIMetadataFilter(DSIOutputMetadataColumnTag in_tag)
        : m_tag(in_tag)
    {
    }

private:
    DSIMetadataFilter(const DSIMetadataFilter&) = delete;
    DSIMetadataFilter& operator=(const DSIMetadataFilter&) = delete;

    DSIOutputMetadataColumnTag m_tag;
};

// The filters of one catalog call, in argument order; whoever holds the list owns its filters.
typedef std::vector<DSIMetadataFilter*> DSIMetadataFilterList;

}
}

#endif
