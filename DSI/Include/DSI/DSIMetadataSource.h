// The rows of one catalog question, which a driver writes: it walks them and hands out the
// value of any catalog column of the current row by its tag.
#ifndef QUARN_DSI_DSIMETADATASOURCE_H
#define QUARN_DSI_DSIMETADATASOURCE_H

#include "DSI/DSIOutputMetadataColumnTag.h"
#include "DSI/DSIResultTypes.h"
#include "Support/AutoValueMap.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Quarn {
namespace Support {
class SqlData;
class SqlTypeMetadata;
}
namespace DSI {

class DSIColumnMetadata;
class DSICustomMetadataColumn;
class DSIMetadataFilter;

// What the catalog call's arguments restrict, by column tag; a NULL value asks for NULL or
// empty cells.
typedef std::map<DSIOutputMetadataColumnTag, Support::quarn_wstring> DSIMetadataRestrictions;

typedef Support::AutoValueMap<DSIOutputMetadataColumnTag, Support::SqlTypeMetadata>
    DSIOverriddenTypeMetadata;
typedef Support::AutoValueMap<DSIOutputMetadataColumnTag, DSIColumnMetadata>
    DSIOverriddenColumnMetadata;

class DSIMetadataSource {
public:
    // Keeps a copy of the restrictions.
    explicit DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions);

    virtual ~DSIMetadataSource();

    DSIMetadataSource(const DSIMetadataSource&) = delete;
    DSIMetadataSource& operator=(const DSIMetadataSource&) = delete;

    // Releases whatever the open cursor holds.
    virtual void CloseCursor() = 0;

    // Appends the columns this source adds after the standard ones; the caller owns them.
    // None here.
    virtual void GetCustomColumns(std::vector<DSICustomMetadataColumn*>& io_columns);

    // Writes the current row's cell of the tag's column into io_data from in_offset, at most
    // in_maxSize bytes (-1 for all), or marks it NULL; true when more of it remains.
    virtual bool GetMetadata(DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                             std::int64_t in_offset, std::int64_t in_maxSize) = 0;

    // The same for a custom column. Here: DSIException ("FuncNotSupported").
    virtual bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                                   std::int64_t in_offset, std::int64_t in_maxSize);

    // ROW_COUNT_UNKNOWN here.
    virtual std::uint64_t GetRowCount();

    // Puts replacement descriptions of standard columns into the maps, keyed by tag; the
    // caller installs them. None here.
    virtual void GetOverriddenColumnMetadata(DSIOverriddenTypeMetadata& io_typeMetadata,
                                             DSIOverriddenColumnMetadata& io_columnMetadata) const;

    // May take filters it applies itself out of the list. Takes none here.
    virtual void PassdownFilters(std::vector<DSIMetadataFilter*>& io_filters);

    // Moves to the next row; false when none is left.
    virtual bool Move(DSIDirection in_direction, std::int64_t in_offset) = 0;

protected:
    const DSIMetadataRestrictions& GetRestrictions() const { return m_restrictions; }

private:
    DSIMetadataRestrictions m_restrictions;
};

}
}

#endif
