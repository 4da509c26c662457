// The columns of every catalog result, in order, in the ODBC and the OLE DB layout.
#ifndef QUARN_DSI_CLIENT_CATALOGCOLUMNLISTS_H
#define QUARN_DSI_CLIENT_CATALOGCOLUMNLISTS_H

#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumnTag.h"

#include <cstddef>

namespace Quarn {
namespace DSI {
namespace CatalogColumns {

struct ListEntry {
    DSIOutputMetadataColumnTag m_columnTag;
    DSIDerivedMetadataColumnID m_derivedColumnID;
};

struct List {
    const ListEntry* m_entries;
    std::size_t m_count;
};

enum LayoutKind
{
    // An ODBC list and an OLE DB list; the OLE DB one is built with both flags true.
    TWO_LAYOUTS,
    // One list for both layouts, built with the flags as given.
    ONE_LIST,
    // One list, always built with ODBC 3 names.
    JDBC_LIST
};

struct Layouts {
    LayoutKind m_kind;
    List m_odbc;
    // Empty unless m_kind is TWO_LAYOUTS.
    List m_oledb;
};

// The layouts of a catalog result, or null for an id that names none.
const Layouts* FindLayouts(DSIMetadataTableID in_metadataTableID);

}
}
}

#endif
