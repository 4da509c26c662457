// The handle traits of connections and statements, which the driver's handle maps resolve.
#ifndef QUARN_ODBC_ODBCHANDLETRAITS_H
#define QUARN_ODBC_ODBCHANDLETRAITS_H

#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Statement/Statement.h"
#include "Support/Exceptions/ErrorException.h"
#include "Task/EventHandlerHelper.h"
#include "Task/TaskHandleTraits.h"

namespace Quarn {
namespace ODBC {

// What connections and statements share; THandle has GetDiagManager().
template <typename THandle>
struct DriverHandleTraits {
    static Support::ILogger* GetLog() { return Driver::GetDriverUnchecked()->GetDSILog(); }
    static const LogLevelReader& GetLogLevelReader()
    {
        return Driver::GetDriverUnchecked()->GetDSILogLevelReader();
    }

    static Support::ThreadEventHandler GetEventHandler()
    {
        return Driver::GetDriver()->GetEventHandler();
    }

    // Separate from the posting functions, so a caller that wants earlier records replaced must
    // call this first, as CInterfaceRecordTarget::PostShortage does.
    static void ClearDiagnostics(THandle& io_handle) { io_handle.GetDiagManager().Clear(); }

    static void PostError(THandle& io_handle, Support::ErrorException& in_exception)
    {
        io_handle.GetDiagManager().PostError(in_exception);
    }

    // Being noexcept, it can be called while another exception is handled; anything thrown inside
    // would end the process.
    static void PostShortage(THandle& io_handle) noexcept
    {
        io_handle.GetDiagManager().PostShortage();
    }
};

// Adds to the shared base what differs by handle type: the message, the handle map and the event
// helper's start call. The member names match those for Statement, so a template can use either
// through TaskHandleTraits.
template <>
struct TaskHandleTraits<Connection> : DriverHandleTraits<Connection> {
    static constexpr const char* INVALID_HANDLE_MESSAGE = "Invalid connection handle.";

    // Takes the raw handle as the application passed it. The result can be null, and callers must
    // test it before use.
    static Connection* MapHandle(void* in_handle)
    {
        return Driver::GetDriverUnchecked()->GetConnectionHandleMap().MapConnectionHandle(
            in_handle);
    }

    // Chosen when the argument already is a HandleAcceptor<Connection>; a lambda picks the
    // template overload below, which fits it without a conversion.
    static Connection* MapHandleIf(void* in_handle, HandleAcceptor<Connection> in_accept)
    {
        return Driver::GetDriverUnchecked()->GetConnectionHandleMap().MapConnectionHandleIf(
            in_handle, in_accept);
    }

    // MapHandleIf with a callable of its own type, inline.
    template <typename TAccept>
    static Connection* MapHandleIf(void* in_handle, TAccept&& in_accept)
    {
        // The named parameter is passed on as an lvalue, even when the caller gave a temporary.
        return Driver::GetDriverUnchecked()->GetConnectionHandleMap().MapConnectionHandleWith(
            in_handle, in_accept);
    }

    static void StartFunction(EventHandlerHelper& io_helper, Connection& in_connection)
    {
        io_helper.StartConnectionFunction(in_connection.GetDSIConnection());
    }
};

// Keep the member names and signatures in step with the Connection traits, as generic code relies
// on both having the same shape.
template <>
struct TaskHandleTraits<Statement> : DriverHandleTraits<Statement> {
    static constexpr const char* INVALID_HANDLE_MESSAGE = "Invalid statement handle.";

    static Statement* MapHandle(void* in_handle)
    {
        return Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(in_handle);
    }

    static Statement* MapHandleIf(void* in_handle, HandleAcceptor<Statement> in_accept)
    {
        return Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandleIf(
            in_handle, in_accept);
    }

    // MapHandleIf with a callable of its own type, inline.
    template <typename TAccept>
    static Statement* MapHandleIf(void* in_handle, TAccept&& in_accept)
    {
        return Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandleWith(
            in_handle, in_accept);
    }

    // Hands the helper the statement's DSI object, not the ODBC statement itself.
    static void StartFunction(EventHandlerHelper& io_helper, Statement& in_statement)
    {
        io_helper.StartStatementFunction(in_statement.GetDSIStatement());
    }
};

}
}

#endif
