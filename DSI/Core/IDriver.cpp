#include "DSI/IDriver.h"

#include "DSI/ODBCSemantics.h"
#include "DSI/ServerSemantics.h"

namespace Quarn {
namespace DSI {

Support::AutoPtr<ODBCSemantics> IDriver::CreateODBCSemantics()
{
    return Support::AutoPtr<ODBCSemantics>(new ODBCSemantics());
}

Support::AutoPtr<ServerSemantics> IDriver::CreateServerSemantics()
{
    return Support::AutoPtr<ServerSemantics>(new ServerSemantics(this));
}

}
}
