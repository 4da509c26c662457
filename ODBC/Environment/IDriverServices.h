// What the handles below the driver need of it: the handle maps where an environment registers
// its connections and a connection its statements and descriptors, and what the driver loaded
// at start-up. The driver, which makes the environments, lends itself; a connection reaches it
// through its environment and a statement through its connection, so that no folder below the
// driver includes it.
#ifndef QUARN_ODBC_IDRIVERSERVICES_H
#define QUARN_ODBC_IDRIVERSERVICES_H

#include <sqltypes.h>

namespace Quarn {
namespace DSI {
class ODBCSemantics;
}
namespace ODBC {

class AppDescriptor;
class Connection;
class Descriptor;
class IDescriptorListener;
class Statement;

class IDriverServices {
public:
    virtual ~IDriverServices() {}

    // The connection's new handle.
    virtual void* RegisterConnection(Connection* in_connection) = 0;

    virtual void UnregisterConnection(void* in_handle) = 0;

    // Null when the handle names no connection.
    virtual Connection* MapConnectionHandle(SQLHANDLE in_handle) = 0;

    // Statements and descriptors get their value first, so that each is built knowing its own
    // handle, and are registered once built.
    virtual void* GenerateStatementHandle() = 0;
    virtual void RegisterStatement(void* in_handle, Statement* in_statement) = 0;
    virtual void UnregisterStatement(void* in_handle) = 0;

    // Null when the handle names no statement.
    virtual Statement* MapStatementHandle(SQLHANDLE in_handle) = 0;

    // For every descriptor, explicit or owned by a statement.
    virtual void* GenerateDescriptorHandle() = 0;
    virtual void RegisterImplDescriptor(void* in_handle, Descriptor* in_descriptor) = 0;
    virtual void RegisterAppDescriptor(void* in_handle, AppDescriptor* in_descriptor) = 0;
    virtual void UnregisterImplDescriptor(void* in_handle) = 0;
    virtual void UnregisterAppDescriptor(void* in_handle) = 0;

    // Null when the handle names no application descriptor.
    virtual AppDescriptor* GetAppDescriptor(SQLHANDLE in_handle) = 0;

    // As GetAppDescriptor, and registers io_listener with an explicit descriptor of
    // in_connection while the handle still names it: the descriptor's release takes the handle
    // away before it deletes the descriptor, so it finds the listener among its users, or the
    // registration fails (HY024) because the release has begun. Throws what the registration
    // throws.
    virtual AppDescriptor* GetAppDescriptorListening(SQLHANDLE in_handle,
                                                     const Connection* in_connection,
                                                     IDescriptorListener& io_listener) = 0;

    virtual DSI::ODBCSemantics* GetSemantics() = 0;

    // Whether the connection and statement frames skip the connection lock where they may.
    virtual bool AllowsIncreasedStmtConcurrency() const = 0;
};

}
}

#endif
