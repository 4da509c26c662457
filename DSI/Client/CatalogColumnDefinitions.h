// What each catalog output column tag stands for: its names, SQL type, nullability and length.
#ifndef QUARN_DSI_CLIENT_CATALOGCOLUMNDEFINITIONS_H
#define QUARN_DSI_CLIENT_CATALOGCOLUMNDEFINITIONS_H

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumnTag.h"

#include <cstdint>

namespace Quarn {
namespace DSI {
namespace CatalogColumns {

enum LengthKind
{
    NO_LENGTH,
    FIXED_LENGTH,
    // The connection's maximum name length; 0 there means 1024.
    CONNECTION_LENGTH
};

struct Definition {
    const char* m_odbc3Name;
    const char* m_odbc2Name;
    // Null for the columns named by the ODBC version in the OLE DB layout too.
    const char* m_oledbName;
    std::int16_t m_sqlType;
    bool m_isUnsigned;
    bool m_isNullable;
    LengthKind m_lengthKind;
    std::uint16_t m_fixedLength;
    DSIConnPropertyKey m_lengthProperty;
};

// The definition of the tag's column, or null for a tag that has none.
const Definition* Find(DSIOutputMetadataColumnTag in_columnTag);

// DSIException ("InvalidColumnTag") naming the tag.
[[noreturn]] void ThrowInvalidColumnTag(DSIOutputMetadataColumnTag in_columnTag);

// The column's name in the given catalog result for the given layout and ODBC version.
const char* ChooseName(const Definition& in_definition, DSIOutputMetadataColumnTag in_columnTag,
                       DSIMetadataTableID in_metadataTableID, bool in_isOLEDB, bool in_isODBC3);

// Whether the column may hold NULL in the given catalog result: always for a column whose
// cells are always NULL there (DSI_DERIVED_NULL).
bool IsNullable(const Definition& in_definition, DSIOutputMetadataColumnTag in_columnTag,
                DSIMetadataTableID in_metadataTableID,
                DSIDerivedMetadataColumnID in_derivedColumnID);

}
}
}

#endif
