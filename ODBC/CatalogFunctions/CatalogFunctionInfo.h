// Each catalog function's display name and the DSI metadata table that answers it.
#ifndef QUARN_ODBC_CATALOGFUNCTIONINFO_H
#define QUARN_ODBC_CATALOGFUNCTIONINFO_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "DSI/DSIMetadataTableID.h"

#include <map>

namespace Quarn {
namespace ODBC {

// Immutable once made; read without a lock.
class CatalogFunctionInfo {
public:
    // The process's table, made on first use (a failed attempt throws and is tried again).
    static const CatalogFunctionInfo& GetInstance();

    // "Unknown catalog function" for an id outside 0 to 13.
    const char* GetString(CatalogFunctionId in_functionId) const;

    // Throws ODBCInternalException "MetadataTableIDNotFoundForCatalogFunctionId" for an id it
    // does not know.
    DSI::DSIMetadataTableID
    GetDSIMetadataTableIdForCatalogFunctionId(CatalogFunctionId in_functionId) const;

private:
    CatalogFunctionInfo();

    std::map<CatalogFunctionId, DSI::DSIMetadataTableID> m_tableIds;
};

}
}

#endif
