/*
 * Supplies base implementations for IDriver: semantics objects handed over in an AutoPtr, and a
 * one-entry location list. The server semantics receive a pointer to this driver, so it must
 * outlive them.
 */
#include "DSI/IDriver.h"

#include "DSI/ODBCSemantics.h"
#include "DSI/ServerSemantics.h"

namespace Quarn {
namespace DSI {

Support::AutoPtr<ODBCSemantics> IDriver::CreateODBCSemantics()
{
    return Support::AutoPtr<ODBCSemantics>(new ODBCSemantics());
}

std::vector<Support::quarn_wstring> IDriver::GetDriverLocations()
{
    return std::vector<Support::quarn_wstring>(1, GetDriverLocation());
}

Support::AutoPtr<ServerSemantics> IDriver::CreateServerSemantics()
{
    return Support::AutoPtr<ServerSemantics>(new ServerSemantics(this));
}

}
}
