/*
 * Keeps the one process-wide connection factory and falls back to the default while none is
 * installed; freeing a connection goes through the same lookup.
 */
#include "Environment/IConnectionFactory.h"

#include "Support/NeverDestroyed.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Never destroyed: connections freed at process exit still find their factory.
AutoPtr<IConnectionFactory>& InstalledFactory()
{
    static NeverDestroyed<AutoPtr<IConnectionFactory>> s_installedFactory;
    return s_installedFactory.Get();
}

}

IConnectionFactory& IConnectionFactory::GetInstance()
{
    AutoPtr<IConnectionFactory>& installed = InstalledFactory();
    return installed.IsNull() ? GetDefault() : *installed;
}

void IConnectionFactory::SetInstance(IConnectionFactory* in_factory)
{
    // This replaces the factory held before, so a reference got from GetInstance must not be kept
    // across the call.
    InstalledFactory() = AutoPtr<IConnectionFactory>(in_factory);
}

void ConnectionDeallocator::Free(Connection* in_connection)
{
    if (nullptr != in_connection)
        IConnectionFactory::GetInstance().DeleteConnection(in_connection);
}

}
}
