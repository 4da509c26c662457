// The five handle maps of the driver. Environments and connections get their value and their
// registration in one call; statements and descriptors get a value first, so that the object
// can be built knowing its own handle, and are registered afterwards.
#ifndef QUARN_ODBC_HANDLEMAPS_H
#define QUARN_ODBC_HANDLEMAPS_H

#include "Driver/HandleMap.h"

namespace Quarn {
namespace ODBC {

class AppDescriptor;
class Connection;
class Descriptor;
class Environment;
class Statement;

class EnvironmentHandleMap : public HandleMap<Environment> {
public:
    using HandleMap<Environment>::HandleMap;

    void* AddEnvironment(Environment* in_environment);
    Environment* MapEnvironmentHandle(void* in_handle);
    Environment* MapEnvironmentHandleIf(void* in_handle, HandleAcceptor<Environment> in_accept);
    void RemoveEnvironment(void* in_handle);
};

class ConnectionHandleMap : public HandleMap<Connection> {
public:
    using HandleMap<Connection>::HandleMap;

    void* AddConnection(Connection* in_connection);
    Connection* MapConnectionHandle(void* in_handle);
    Connection* MapConnectionHandleIf(void* in_handle, HandleAcceptor<Connection> in_accept);
    template <typename TAccept>
    Connection* MapConnectionHandleWith(void* in_handle, TAccept& in_accept)
    {
        return MapHandleWith(in_handle, in_accept);
    }
    void RemoveConnection(void* in_handle);
};

class StatementHandleMap : public HandleMap<Statement> {
public:
    using HandleMap<Statement>::HandleMap;

    void* GenerateStatementHandle();
    void AddStatement(void* in_handle, Statement* in_statement);
    Statement* MapStatementHandle(void* in_handle);
    Statement* MapStatementHandleIf(void* in_handle, HandleAcceptor<Statement> in_accept);
    template <typename TAccept>
    Statement* MapStatementHandleWith(void* in_handle, TAccept& in_accept)
    {
        return MapHandleWith(in_handle, in_accept);
    }
    void RemoveStatement(void* in_handle);
};

// Explicitly allocated application descriptors and the two that each statement owns. Every
// descriptor handle, implementation descriptors' too, comes from this map's generator call.
class AppDescriptorHandleMap : public HandleMap<AppDescriptor> {
public:
    using HandleMap<AppDescriptor>::HandleMap;

    void* GenerateDescriptorHandle();
    void AddDescriptor(void* in_handle, AppDescriptor* in_descriptor);
    AppDescriptor* MapDescriptorHandle(void* in_handle);
    AppDescriptor* MapDescriptorHandleIf(void* in_handle, HandleAcceptor<AppDescriptor> in_accept);
    void RemoveDescriptor(void* in_handle);
};

// Each statement's IRD and IPD.
class ImplDescriptorHandleMap : public HandleMap<Descriptor> {
public:
    using HandleMap<Descriptor>::HandleMap;

    void AddDescriptor(void* in_handle, Descriptor* in_descriptor);
    Descriptor* MapDescriptorHandle(void* in_handle);
    Descriptor* MapDescriptorHandleIf(void* in_handle, HandleAcceptor<Descriptor> in_accept);
    void RemoveDescriptor(void* in_handle);
};

}
}

#endif
