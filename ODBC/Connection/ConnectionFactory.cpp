/*
 * Gives the environment a way to create, delete and query connections through the
 * IConnectionFactory interface, without knowing the concrete class. Calls are passed on to the
 * connection itself; the factory keeps no state, so one shared instance serves the process.
 */
#include "Environment/IConnectionFactory.h"

#include "Connection/Connection.h"
#include "DSI/IConnection.h"
#include "Support/AttributeData.h"
#include "Support/NeverDestroyed.h"
#include "Support/Security/ICredentials.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// The environment's road to real connections.
class ConnectionFactory : public IConnectionFactory {
public:
    Connection* CreateConnection(Environment* in_environment,
                                 AutoPtr<DSI::IConnection> in_dsiConnection,
                                 AutoPtr<ICredentials> in_credentials) override
    {
        // The connection takes the DSI connection over only once it is built.
        Connection* made =
            new Connection(in_environment, in_dsiConnection.Get(), std::move(in_credentials));
        in_dsiConnection.Detach();
        return made;
    }

    // Counterpart of the new in CreateConnection.
    void DeleteConnection(Connection* in_connection) override { delete in_connection; }

    DiagManager& GetDiagManager(Connection& in_connection) override
    {
        return in_connection.GetDiagManager();
    }

    bool IsTransactionInProgress(Connection& in_connection) override
    {
        return in_connection.IsTransactionInProgress();
    }

    bool IsTransactionsSupported(Connection& in_connection) override
    {
        return in_connection.IsTransactionsSupported();
    }

    bool SupportsMultipleActiveTransactions(Connection& in_connection) override
    {
        const AttributeData* value = in_connection.GetInfo(SQL_MULTIPLE_ACTIVE_TXN);
        // A missing value or one that is not a wide string counts as no support, as does text
        // other than "Y".
        return (nullptr != value) && (ATTR_WSTRING == value->GetType()) &&
               (*value->GetWStringValue() == quarn_wstring(L"Y"));
    }

    SQLRETURN EndTransaction(Connection& in_connection, SQLSMALLINT in_completionType) override
    {
        // The environment handle type tells the connection that the request came through its
        // environment and not through its own handle.
        return in_connection.SQLEndTran(SQL_HANDLE_ENV, in_completionType);
    }
};

}

IConnectionFactory& IConnectionFactory::GetDefault()
{
    // Never destroyed: connections made and freed at process exit still go through it.
    static NeverDestroyed<ConnectionFactory> s_connectionFactory;
    return s_connectionFactory.Get();
}

}
}
