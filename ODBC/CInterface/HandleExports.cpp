// SQLAllocHandle and SQLFreeHandle: the only exports that create and destroy handle objects, and
// the only place where the driver starts (first environment) and stops (last environment).
#include "CInterface/CInterfaceStatics.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/HandleRelease.h"
#include "Descriptor/ExplicitAppDescriptor.h"
#include "Support/ILogger.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/StepUtilities.h"
#include "Support/Variant.h"

#include <cstdio>
#include <cstdlib>
#include <new>

using namespace Quarn::ODBC;
using Quarn::Support::CriticalSectionGuard;
using Quarn::Support::ErrorException;
using Quarn::Support::ILogger;

namespace {

const char* const ALLOC_NAME = "SQLAllocHandle";
const char* const FREE_NAME = "SQLFreeHandle";

void LogInfoLine(ILogger* in_log, const char* in_functionName, const char* in_message)
{
    try
    {
        if (in_log)
            in_log->LogInfo("", "CInterface", in_functionName, "%s", in_message);
    }
    catch (...)
    {
        LogSwallowedException(in_log, "", "CInterface", in_functionName);
    }
}

// Reads "RelaxedErrorReportingDuringUnload"; false when reading failed.
bool SetFakeCleanupDuringStaticDestruction(ILogger* in_log)
{
    try
    {
        const std::string value =
            Quarn::Support::QuarnSettingReader::ReadSetting("RelaxedErrorReportingDuringUnload");
        CInterfaceStatics::s_fakeCleanupDuringStaticDestruction =
            !value.empty() && Quarn::Support::Variant(value).GetBoolValue();
        return true;
    }
    catch (...)
    {
        LogSwallowedException(in_log, "<ANONYMOUS NAMESPACE>", "<NAMESPACE SCOPE>",
                              "SetFakeCleanupDuringStaticDestruction");
        return false;
    }
}

// Completes a new environment. Returns the handle of an environment that must be freed again
// (null when the allocation stands) and sets io_result.
SQLHANDLE CreateEnvironment(Driver& io_driver, bool in_isFirst, SQLHANDLE* out_handle,
                            SQLRETURN& io_result)
{
    SQLHANDLE handle = nullptr;
    io_result = io_driver.CreateEnvironment(&handle);
    if (!SQL_SUCCEEDED(io_result))
    {
        // The driver may register the environment and still refuse it (a configuration
        // warning); a refused environment is never handed out, so it is freed at once.
        if (handle)
        {
            try
            {
                Quarn::Support::Platform::LogToStdErr(
                    "[ODBC] Failed to allocate environment handle: the driver's encoding "
                    "settings are not valid (DriverConfigurationWarningEncoding).");
            }
            catch (...)
            {
            }
        }
        return handle;
    }
    if (!in_isFirst)
    {
        *out_handle = handle;
        return nullptr;
    }
    if (!SetFakeCleanupDuringStaticDestruction(io_driver.GetDSILog()))
        return handle;
    // Once per process: the driver starts again after each last environment is freed (at every
    // disconnect under unixODBC), and each registration would stay in the C library's list.
    static bool s_isExitHandlerRegistered = false;
    if (!s_isExitHandlerRegistered)
    {
        if (0 != std::atexit(MarkDriverDestroyed))
        {
            QUARN_TRACE(1, "%s", "atexit() failed:");
            LogInvalidHandle(io_driver.GetDSILog(), ALLOC_NAME, "atexit() failed:");
            return handle;
        }
        s_isExitHandlerRegistered = true;
    }
    CInterfaceStatics::s_driverState = DRIVER_INITIALIZED;
    *out_handle = handle;
    return nullptr;
}

// Under the environment lock.
SQLRETURN AllocateEnvironmentOf(Driver* in_driver, bool in_isFirst, SQLHANDLE in_inputHandle,
                                SQLHANDLE* out_handle)
{
    SQLRETURN result = SQL_ERROR;
    SQLHANDLE undo = nullptr;
    ILogger* log = in_driver->GetDSILog();
    if (!log)
    {
        Quarn::Support::Platform::LogToStdErr(
            "[ODBC] Failed to initialize IDriver log, check that a non-null log is being "
            "returned for your IDriver instance.");
    }
    else
    {
        // Both end before the driver may be deleted below.
        ProfileLogger profileLogger(ALLOC_NAME, log, in_driver->GetDSILogLevelReader());
        EventHandlerHelper eventHelper(SQL_API_SQLALLOCHANDLE, in_driver->GetEventHandler(), log);
        LogInfoLine(log, ALLOC_NAME, "Allocating environment handle.");
        if (in_inputHandle)
        {
            LogInvalidHandle(log, ALLOC_NAME, "Invalid non-null handle.");
            result = SQL_INVALID_HANDLE;
        }
        else
        {
            undo = CreateEnvironment(*in_driver, in_isFirst, out_handle, result);
        }
    }
    if (undo)
    {
        // Being the first environment, this release also deletes the driver. A release that
        // runs short of memory leaves both, and the caller deletes the driver with it.
        DoSQLFreeHandle(SQL_HANDLE_ENV, undo);
        *out_handle = nullptr;
        return SQL_ERROR;
    }
    return result;
}

// Under the environment lock, with the state read there. A failed first allocation leaves no
// driver behind, whether it answers an error or throws: a driver whose start-up failed would
// otherwise serve every later first allocation, and fail each one, after memory is back.
SQLRETURN AllocateEnvironment(int in_state, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle)
{
    if (DRIVER_NOT_INITIALIZED != in_state)
        return AllocateEnvironmentOf(Driver::GetDriverUnchecked(), false, in_inputHandle,
                                     out_handle);
    SQLRETURN result = SQL_ERROR;
    try
    {
        result = AllocateEnvironmentOf(Driver::GetDriver(), true, in_inputHandle, out_handle);
    }
    catch (...)
    {
        Driver::DropFailedDriver();
        QUARN_RETHROW();
    }
    if (!SQL_SUCCEEDED(result))
        Driver::DropFailedDriver();
    return result;
}

template <typename TParent>
SQLRETURN AllocateChild(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle,
                        const char* in_infoLine)
{
    using Traits = TaskHandleTraits<TParent>;
    ILogger* log = Traits::GetLog();
    if (in_infoLine)
        LogInfoLine(log, ALLOC_NAME, in_infoLine);
    return CallOnHandle<TParent>(
        ALLOC_NAME, SQL_API_SQLALLOCHANDLE, in_inputHandle, [&](TParent& io_parent) {
            const SQLRETURN result =
                io_parent.SQLAllocHandle(in_handleType, in_inputHandle, out_handle);
            if ((SQL_ERROR == result) && out_handle)
                *out_handle = nullptr;
            return result;
        });
}

// An environment may be allocated in a driver that runs and in one that is yet to start: the
// state may go from one to the other until the lock is held (another thread frees the last
// environment or allocates the first), so only the exit, which is final, is refused before it.
bool MayAllocateEnvironment(int in_state)
{
    return (DRIVER_NOT_INITIALIZED == in_state) || (DRIVER_INITIALIZED == in_state);
}

// The exit is final: the state read again is the one that refused, and the refusal names it.
SQLRETURN RefuseAfterExit()
{
    CheckDriverState(ALLOC_NAME);
    return SQL_ERROR;
}

SQLRETURN AllocateEnvironmentHandle(SQLHANDLE in_inputHandle, SQLHANDLE* out_handle)
{
    if (!MayAllocateEnvironment(CInterfaceStatics::s_driverState.load()))
        return RefuseAfterExit();
    errno = 0;
    FPExceptionDisabler fpDisabler;
    if (out_handle)
        *out_handle = nullptr;
    if (!EnterCallingThread())
        return SQL_ERROR;
    if (Quarn::Support::StepUtilities::IsEnabled())
        Quarn::Support::StepUtilities::SendStepMessage("BeforeEnvironmentLock_SQLAllocHandle");
    try
    {
        CriticalSectionGuard guard(CInterfaceStatics::s_criticalSection);
        // The one reading the allocation goes by: nothing but the exit hook changes it now.
        const int state = CInterfaceStatics::s_driverState.load();
        if (!MayAllocateEnvironment(state))
            return RefuseAfterExit();
        SQLHANDLE scratch = nullptr;
        return AllocateEnvironment(state, in_inputHandle, out_handle ? out_handle : &scratch);
    }
    catch (...)
    {
        try
        {
            const ErrorException exception =
                ErrorException::GetCurrentExceptionAsErrorException(Quarn::Support::ODBC_ERROR);
            Quarn::Support::Platform::LogToStdErr("[ODBC] Failed to allocate environment handle: " +
                                                  exception.GetMessageKeyOrText().GetAsUTF8());
        }
        catch (...)
        {
            std::fputs("[ODBC] Unknown error.\n", stderr);
        }
        return SQL_ERROR;
    }
}

}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                                   SQLHANDLE* OutputHandle)
{
    if (SQL_HANDLE_ENV == HandleType)
        return AllocateEnvironmentHandle(InputHandle, OutputHandle);
    if (!CheckDriverState(ALLOC_NAME))
        return SQL_ERROR;
    errno = 0;
    FPExceptionDisabler fpDisabler;
    if (OutputHandle)
        *OutputHandle = nullptr;
    switch (HandleType)
    {
    case SQL_HANDLE_DBC:
        return AllocateChild<Environment>(HandleType, InputHandle, OutputHandle,
                                          "Allocating connection handle.");
    case SQL_HANDLE_STMT:
        return AllocateChild<Connection>(HandleType, InputHandle, OutputHandle,
                                         "Allocating statement handle.");
    case SQL_HANDLE_DESC:
        return AllocateChild<Connection>(HandleType, InputHandle, OutputHandle, nullptr);
    default:
        return SQL_ERROR;
    }
}

namespace Quarn {
namespace ODBC {

namespace {

// Logs which kind of handle is being freed.
void LogFreeing(ILogger* in_log, const char* in_message)
{
    QUARN_TRACE(3, "%s", in_message);
    LogInfoLine(in_log, FREE_NAME, in_message);
}

// Adds HY010 to the records of a handle whose release was refused because a call runs on it;
// the running call's own records stay, and its result is its own (DiagManager::PostRefusal).
// With in_isCallRunning false (another handle's operation only holds it), the refusal replaces
// the records of the calls before, as any call's records do.
template <typename THandle>
SQLRETURN RefuseRelease(THandle& io_object, const char* in_why, bool in_isCallRunning = true)
{
    QUARN_TRACE(2, "%s", in_why);
    if (ILogger* log = TaskHandleTraits<THandle>::GetLog())
        log->LogError("", "CInterface", FREE_NAME, "%s", in_why);
    ErrorException refusal(Quarn::Support::DIAG_FUNC_SQNCE_ERR, Quarn::Support::ODBC_ERROR,
                           L"FuncSeqErr");
    if (in_isCallRunning)
        io_object.GetDiagManager().PostRefusal(refusal);
    else
        io_object.GetDiagManager().PostRefusalAlone(refusal);
    return SQL_ERROR;
}

// Frees a connection or a statement, only when no call runs on it: its release begins where
// the handle still maps, so that no call can start on it from then on, and is given back when
// in_body fails and the object stays.
template <typename THandle, typename TBody>
SQLRETURN FreeHeldChild(SQLHANDLE in_handle, const char* in_message, TBody&& in_body)
{
    using Traits = TaskHandleTraits<THandle>;
    LogFreeing(Traits::GetLog(), in_message);
    ODBCTaskContainer::ReleaseOutcome outcome = ODBCTaskContainer::RELEASE_UNDERWAY;
    THandle* object = Traits::MapHandleIf(in_handle, [&](THandle& io_object) {
        outcome = io_object.BeginRelease();
        return ODBCTaskContainer::RELEASE_UNDERWAY != outcome;
    });
    if (!object)
    {
        // Unknown, freed, or being freed by another thread.
        QUARN_TRACE(1, "%s", Traits::INVALID_HANDLE_MESSAGE);
        LogInvalidHandle(Traits::GetLog(), FREE_NAME, Traits::INVALID_HANDLE_MESSAGE);
        return SQL_INVALID_HANDLE;
    }
    if (ODBCTaskContainer::RELEASE_REFUSED == outcome)
    {
        // The refusal counted a call in, which keeps the object until the report is posted.
        const CountedCall<THandle> refusal(*object);
        return RefuseRelease(*object, "The handle is still executing a function.");
    }
    if (ODBCTaskContainer::RELEASE_HELD == outcome)
    {
        const CountedCall<THandle> refusal(*object);
        return RefuseRelease(*object, "The handle is held by the free of a descriptor it uses.",
                             false);
    }
    auto cancelIfKept = [&] {
        if (object == Traits::MapHandle(in_handle))
            object->CancelRelease();
    };
    SQLRETURN result = SQL_ERROR;
    try
    {
        result = in_body(*object);
    }
    catch (...)
    {
        cancelIfKept();
        QUARN_RETHROW();
    }
    if (SQL_ERROR == result)
        cancelIfKept();
    return result;
}

// A descriptor is freed only when no function runs on it and no call runs on a statement that
// uses it. Its release begins where the handle still maps, as a statement's does, so that no
// descriptor function starts on it from then on and a second free finds it gone; the
// statements that use it are held meanwhile, so that none is freed while it still knows the
// descriptor, and each drops it under its statement lock. The free also holds the connection,
// which deletes its descriptors when it goes.
SQLRETURN FreeDescriptor(SQLHANDLE in_handle, EventHandlerHelper& io_eventHelper)
{
    using Traits = TaskHandleTraits<Descriptor>;
    LogFreeing(Traits::GetLog(), "Freeing descriptor handle.");
    bool isReleasing = false;
    Descriptor* object = Traits::MapHandleIf(in_handle, [&](Descriptor& io_descriptor) {
        if (io_descriptor.IsExplicit())
        {
            ExplicitAppDescriptor& descriptor = static_cast<ExplicitAppDescriptor&>(io_descriptor);
            switch (descriptor.BeginRelease())
            {
            case ExplicitAppDescriptor::RELEASE_BEGUN:
                isReleasing = descriptor.EnterOwnerCall();
                if (!isReleasing)
                    descriptor.CancelRelease();
                return isReleasing;
            case ExplicitAppDescriptor::RELEASE_UNDERWAY:
                return false;
            case ExplicitAppDescriptor::RELEASE_REFUSED:
                break;
            }
        }
        // A refused release, or a statement's own descriptor (which the connection refuses to
        // free): held until that is reported.
        return io_descriptor.EnterCall();
    });
    if (!object)
    {
        // Unknown, freed, or being freed by another thread.
        QUARN_TRACE(1, "%s", Traits::INVALID_HANDLE_MESSAGE);
        LogInvalidHandle(Traits::GetLog(), FREE_NAME, Traits::INVALID_HANDLE_MESSAGE);
        return SQL_INVALID_HANDLE;
    }
    Connection* conn = object->GetParentConnection();
    QUARN_ASSERT(conn);
    io_eventHelper.StartConnectionFunction(conn->GetDSIConnection());
    if (!isReleasing)
    {
        const CountedCall<Descriptor> held(*object);
        if (object->IsExplicit())
            return RefuseRelease(*object, "A function runs on the descriptor or on a statement "
                                          "that uses it.");
        // A statement's own descriptor goes only with its statement. The refusal is the
        // descriptor's record alone, made while the descriptor is held (the fixed HY001 record
        // when it cannot be made); the connection's records stay.
        try
        {
            QUARN_THROW(ErrorException(Quarn::Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR,
                                       Quarn::Support::ODBC_ERROR, L"FreeImplicitAppDesc"));
        }
        catch (...)
        {
            ReportCurrentException<Descriptor>(in_handle, FREE_NAME);
        }
        return SQL_ERROR;
    }

    // The connection's hold outlives the descriptor.
    const CountedCall<Connection> connectionHeld(*conn);
    ExplicitAppDescriptor& descriptor = static_cast<ExplicitAppDescriptor&>(*object);
    SQLRETURN result = SQL_ERROR;
    try
    {
        result = conn->SQLFreeHandle(SQL_HANDLE_DESC, in_handle);
    }
    catch (...)
    {
        descriptor.CancelRelease();
        QUARN_RETHROW();
    }
    // Deleted when the release succeeded, which ended it.
    if (SQL_ERROR == result)
        descriptor.CancelRelease();
    return result;
}

// Only inside a catch block.
void ReportFreeFailure(SQLSMALLINT in_handleType, SQLHANDLE in_handle, ILogger* in_log)
{
    switch (in_handleType)
    {
    case SQL_HANDLE_ENV:
        return ReportCurrentException<Environment>(in_handle, FREE_NAME);
    case SQL_HANDLE_DBC:
        return ReportCurrentException<Connection>(in_handle, FREE_NAME);
    case SQL_HANDLE_STMT:
        return ReportCurrentException<Statement>(in_handle, FREE_NAME);
    case SQL_HANDLE_DESC:
        return ReportCurrentException<Descriptor>(in_handle, FREE_NAME);
    default:
        return LogSwallowedException(in_log, "", "CInterface", FREE_NAME);
    }
}

}

SQLRETURN DoSQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    // Declared first: the driver, when this frees the last environment, is deleted after the
    // logger and the event bracket that use it have ended.
    Support::AutoPtr<Driver> driverHolder;
    SQLRETURN result = SQL_ERROR;
    Driver* driver = Driver::GetDriverUnchecked();
    ILogger* log = driver->GetDSILog();
    ProfileLogger profileLogger(FREE_NAME, log, driver->GetDSILogLevelReader());
    EventHandlerHelper eventHelper(SQL_API_SQLFREEHANDLE, driver->GetEventHandler(), log);
    try
    {
        switch (in_handleType)
        {
        case SQL_HANDLE_ENV:
            LogFreeing(log, "Freeing environment handle.");
            result = driver->FreeEnvironment(in_handle, driverHolder);
            if (!driverHolder.IsNull())
                CInterfaceStatics::s_driverState = DRIVER_NOT_INITIALIZED;
            break;
        case SQL_HANDLE_DBC:
            result = FreeHeldChild<Connection>(
                in_handle, "Freeing connection handle.", [&](Connection& io_connection) {
                    eventHelper.StartConnectionFunction(io_connection.GetDSIConnection());
                    // A connection freed while connected deletes its statements too.
                    if (!io_connection.BeginStatementsRelease())
                        return RefuseRelease(
                            io_connection,
                            "A statement of the connection is still executing a function.");
                    try
                    {
                        // The connection, which stays when this fails, answers on its own
                        // handle (the catch below posts it there).
                        return io_connection.GetParentEnvironment()->SQLFreeHandle(in_handleType,
                                                                                   in_handle);
                    }
                    catch (...)
                    {
                        io_connection.CancelStatementsRelease();
                        QUARN_RETHROW();
                    }
                });
            break;
        case SQL_HANDLE_STMT:
            result = FreeHeldChild<Statement>(
                in_handle, "Freeing statement handle.", [&](Statement& io_statement) {
                    eventHelper.StartStatementFunction(io_statement.GetDSIStatement());
                    return io_statement.GetParentConnection()->SQLFreeHandle(in_handleType,
                                                                             in_handle);
                });
            break;
        case SQL_HANDLE_DESC:
            result = FreeDescriptor(in_handle, eventHelper);
            break;
        default:
            break;
        }
    }
    catch (...)
    {
        ReportFreeFailure(in_handleType, in_handle, log);
        result = SQL_ERROR;
    }
    return result;
}

SQLRETURN SQLFreeHandle_IMPL(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    if (IsRelaxedRelease())
        return SQL_SUCCESS;
    if (!CheckDriverState("SQLFreeHandle_IMPL"))
        return SQL_ERROR;
    errno = 0;
    FPExceptionDisabler fpDisabler;
    if (SQL_HANDLE_ENV != in_handleType)
        return DoSQLFreeHandle(in_handleType, in_handle);
    try
    {
        CriticalSectionGuard guard(CInterfaceStatics::s_criticalSection);
        // Freed by another thread meanwhile: the handle belongs to a driver life that ended.
        if (DRIVER_INITIALIZED != CInterfaceStatics::s_driverState.load())
            return SQL_INVALID_HANDLE;
        return DoSQLFreeHandle(in_handleType, in_handle);
    }
    catch (...)
    {
        // Only the lock itself can fail here.
        return SQL_ERROR;
    }
}

}
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    return SQLFreeHandle_IMPL(HandleType, Handle);
}
