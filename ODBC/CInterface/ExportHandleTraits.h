// The handle traits of environments and descriptors, which only the direct exports reach; the
// connection and statement traits are the task layer's.
#ifndef QUARN_ODBC_EXPORTHANDLETRAITS_H
#define QUARN_ODBC_EXPORTHANDLETRAITS_H

#include "CInterface/ODBCHandleTraits.h"
#include "Connection/Connection.h"
#include "Descriptor/Descriptor.h"
#include "Environment/Environment.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace ODBC {

template <>
struct TaskHandleTraits<Environment> : DriverHandleTraits<Environment> {
    static constexpr const char* INVALID_HANDLE_MESSAGE = "Invalid environment handle.";

    static Environment* MapHandle(void* in_handle)
    {
        return Driver::GetDriverUnchecked()->GetEnvironment(in_handle);
    }

    static Environment* MapHandleIf(void* in_handle, HandleAcceptor<Environment> in_accept)
    {
        return Driver::GetDriverUnchecked()->GetEnvironmentHandleMap().MapEnvironmentHandleIf(
            in_handle, in_accept);
    }

    static void StartFunction(EventHandlerHelper& io_helper, Environment& in_environment)
    {
        io_helper.StartEnvironmentFunction(in_environment.GetDSIEnvironment());
    }
};

template <>
struct TaskHandleTraits<Descriptor> : DriverHandleTraits<Descriptor> {
    static constexpr const char* INVALID_HANDLE_MESSAGE = "Invalid descriptor handle.";

    // Implementation descriptors first, then application descriptors.
    static Descriptor* MapHandle(void* in_handle)
    {
        return Driver::GetDriverUnchecked()->GetDescriptor(in_handle);
    }

    template <typename TAccept>
    static Descriptor* MapHandleIf(void* in_handle, TAccept&& in_accept)
    {
        return Driver::GetDriverUnchecked()->MapDescriptorIf(in_handle, in_accept);
    }

    // A descriptor's functions are announced as functions of its connection.
    static void StartFunction(EventHandlerHelper& io_helper, Descriptor& in_descriptor)
    {
        Connection* conn = in_descriptor.GetParentConnection();
        QUARN_ASSERT(conn);
        io_helper.StartConnectionFunction(conn->GetDSIConnection());
    }
};

}
}

#endif
