// The columns of a catalog result: its output columns, then the custom columns its source
// adds. A view: it borrows both vectors, which must outlive it, and sees later additions.
#ifndef QUARN_DSI_DSIMETADATACOLUMNS_H
#define QUARN_DSI_DSIMETADATACOLUMNS_H

#include "DSI/IColumns.h"

#include <vector>

namespace Quarn {
namespace DSI {

class DSICustomMetadataColumn;
class DSIOutputMetadataColumn;

class DSIMetadataColumns : public IColumns {
public:
    DSIMetadataColumns(const std::vector<DSIOutputMetadataColumn*>& in_outputColumns,
                       const std::vector<DSICustomMetadataColumn*>& in_customColumns);

    // A position at or past the count throws BadColumnException ("InvalidColumnNum").
    IColumn* GetColumn(std::uint16_t in_columnNum) const override;
    std::uint16_t GetColumnCount() const override;
    void LogColumns(Support::ILogger* in_log) const override;

private:
    const std::vector<DSIOutputMetadataColumn*>& m_outputColumns;
    const std::vector<DSICustomMetadataColumn*>& m_customColumns;
};

}
}

#endif
