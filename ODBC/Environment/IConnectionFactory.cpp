#include "Environment/IConnectionFactory.h"

#include "DSI/IConnection.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Security/ICredentials.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Stands in until the connection unit installs its factory: no connection is ever made, so
// the other operations are never reached.
class RefusingConnectionFactory : public IConnectionFactory {
public:
    Connection* CreateConnection(Environment*, AutoPtr<DSI::IConnection>,
                                 AutoPtr<ICredentials>) override
    {
        QUARN_THROW(ODBCInternalException(L"ConnectionsNotAvailable"));
    }

    void DeleteConnection(Connection*) override { Unreachable(); }
    DiagManager& GetDiagManager(Connection&) override { Unreachable(); }
    bool IsTransactionInProgress(Connection&) override { Unreachable(); }
    bool IsTransactionsSupported(Connection&) override { Unreachable(); }
    bool SupportsMultipleActiveTransactions(Connection&) override { Unreachable(); }
    SQLRETURN EndTransaction(Connection&, SQLSMALLINT) override { Unreachable(); }

private:
    [[noreturn]] static void Unreachable()
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                           "A connection exists although no connection factory is installed");
    }
};

RefusingConnectionFactory s_refusingFactory;
AutoPtr<IConnectionFactory> s_installedFactory;

}

IConnectionFactory& IConnectionFactory::GetInstance()
{
    return s_installedFactory.IsNull() ? static_cast<IConnectionFactory&>(s_refusingFactory)
                                       : *s_installedFactory;
}

void IConnectionFactory::SetInstance(IConnectionFactory* in_factory)
{
    s_installedFactory = AutoPtr<IConnectionFactory>(in_factory);
}

void ConnectionDeallocator::Free(Connection* in_connection)
{
    if (nullptr != in_connection)
        IConnectionFactory::GetInstance().DeleteConnection(in_connection);
}

}
}
