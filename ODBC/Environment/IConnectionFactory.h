// What an environment needs of its connections: making, deleting and the transaction walk.
// The connection unit's factory answers unless another one (a test's) is installed.
#ifndef QUARN_ODBC_ICONNECTIONFACTORY_H
#define QUARN_ODBC_ICONNECTIONFACTORY_H

#include "Support/AutoPtr.h"

#include <sqltypes.h>

namespace Quarn {
namespace Support {
class ICredentials;
}
namespace DSI {
class IConnection;
}
namespace ODBC {

class Connection;
class DiagManager;
class Environment;

class IConnectionFactory {
public:
    virtual ~IConnectionFactory() {}

    // A new connection over the DSI connection and credentials, which it takes over.
    virtual Connection*
    CreateConnection(Environment* in_environment,
                     Support::AutoPtr<DSI::IConnection> in_dsiConnection,
                     Support::AutoPtr<Support::ICredentials> in_credentials) = 0;

    virtual void DeleteConnection(Connection* in_connection) = 0;

    virtual DiagManager& GetDiagManager(Connection& in_connection) = 0;

    virtual bool IsTransactionInProgress(Connection& in_connection) = 0;

    virtual bool IsTransactionsSupported(Connection& in_connection) = 0;

    // The connection's SQL_MULTIPLE_ACTIVE_TXN answer is "Y".
    virtual bool SupportsMultipleActiveTransactions(Connection& in_connection) = 0;

    // SQLEndTran of the connection on behalf of its environment.
    virtual SQLRETURN EndTransaction(Connection& in_connection, SQLSMALLINT in_completionType) = 0;

    // The installed factory, or the connection unit's.
    static IConnectionFactory& GetInstance();

    // The connection unit's own factory; it is defined with the connection, which this folder
    // does not include.
    static IConnectionFactory& GetDefault();

    // Takes ownership; null puts the connection unit's factory back.
    static void SetInstance(IConnectionFactory* in_factory);
};

// Frees a connection of an environment's list through the installed factory.
struct ConnectionDeallocator {
    static void Free(Connection* in_connection);
};

}
}

#endif
