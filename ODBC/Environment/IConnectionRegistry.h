// Where an environment registers the handles of its connections: the driver's handle map. The
// driver, which makes the environment, lends itself, so that this folder does not include it.
#ifndef QUARN_ODBC_ICONNECTIONREGISTRY_H
#define QUARN_ODBC_ICONNECTIONREGISTRY_H

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

class Connection;

class IConnectionRegistry {
public:
    virtual ~IConnectionRegistry() {}

    // The connection's new handle.
    virtual void* RegisterConnection(Connection* in_connection) = 0;

    virtual void UnregisterConnection(void* in_handle) = 0;

    // Null when the handle names no connection.
    virtual Connection* MapConnectionHandle(SQLHANDLE in_handle) = 0;
};

}
}

#endif
