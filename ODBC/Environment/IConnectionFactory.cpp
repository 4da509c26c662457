#include "Environment/IConnectionFactory.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

AutoPtr<IConnectionFactory> s_installedFactory;

}

IConnectionFactory& IConnectionFactory::GetInstance()
{
    return s_installedFactory.IsNull() ? GetDefault() : *s_installedFactory;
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
