// Sets groups of related connection properties at once, so that a driver layer states what its
// server supports in one call per feature.
#ifndef QUARN_DSI_DSIPROPERTYUTILITIES_H
#define QUARN_DSI_DSIPROPERTYUTILITIES_H

#include <cstdint>

namespace Quarn {
namespace DSI {

class IConnection;

// The transaction capabilities, numbered as ODBC's SQL_TC_*.
enum DSITransactionCapability : std::uint32_t
{
    DSI_TC_NONE = 0,
    DSI_TC_DML = 1,
    DSI_TC_ALL = 2,
    DSI_TC_DDL_COMMIT = 3,
    DSI_TC_DDL_IGNORE = 4
};

// Each operation stops the process when in_connection is null.
class DSIPropertyUtilities {
public:
    static void SetCatalogSupport(IConnection* in_connection, bool in_isSupported);

    // The access mode stays read-write either way; the flag sets only the read-only text.
    static void SetReadOnly(IConnection* in_connection, bool in_isReadOnly);

    static void SetSchemaSupport(IConnection* in_connection, bool in_isSupported);
    static void SetStoredProcedureSupport(IConnection* in_connection, bool in_isSupported);

    // Stops the process for a level that is not a DSITransactionCapability.
    static void SetTransactionSupport(IConnection* in_connection, std::uint32_t in_txnLevel);

    // True when a schema term is set and a schema usage is declared; never throws.
    static bool HasSchemaSupport(IConnection* in_connection);

private:
    DSIPropertyUtilities() = delete;
};

}
}

#endif
