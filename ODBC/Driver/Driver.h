// The one process-wide object of the ODBC layer: it starts the library with the first
// environment, owns the handle registry and the list of environments, and undoes the start-up
// when the last environment is freed.
#ifndef QUARN_ODBC_DRIVER_H
#define QUARN_ODBC_DRIVER_H

#include "Driver/DriverSingleton.h"
#include "Driver/HandleGenerator.h"
#include "Driver/HandleMaps.h"
#include "Driver/LogLevelReader.h"
#include "Environment/IDriverServices.h"
#include "Support/AutoPtr.h"
#include "Support/AutoVector.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/Thread.h"

#include <sqltypes.h>

namespace Quarn {
namespace Support {
class ILogger;
}
namespace DSI {
class ODBCSemantics;
}
namespace ODBC {

class AppDescriptor;
class Connection;
class Descriptor;
class Environment;
class Statement;

// Locks: m_lock serialises environment creation and freeing; it comes after the entry points'
// process-wide environment lock and before any environment's state lock. Look-ups and
// registrations never take it: the maps and the generator carry their own locks, which are
// never held together nor while calling out.
class Driver : public IDriverServices {
public:
    // Builds the driver and runs the start-up; the start-up never throws, a failure leaves a
    // driver without log, which the entry points refuse.
    Driver();

    // Undoes the start-up; never throws.
    ~Driver() override;

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The driver, created on first use.
    static Driver* GetDriver();

    // The driver, without locking; there must be one. Inline: every call of the application
    // looks the driver up, a task-based one twice.
    static Driver* GetDriverUnchecked() { return s_singleton.GetInstanceUnlocked(); }

    // Takes the driver out of its holder; it must list no environment.
    static Support::AutoPtr<Driver> TakeDriver();

    // After a first environment failed: deletes the driver, if one is left, so that the next
    // first environment starts from scratch. Never throws.
    static void DropFailedDriver() noexcept;

    // Null when the start-up failed.
    Support::ILogger* GetDSILog() const { return m_log; }
    // The level of GetDSILog(), for the checks of every call.
    const LogLevelReader& GetDSILogLevelReader() const { return m_logLevel; }

    DSI::ODBCSemantics* GetSemantics() override;

    // The DSI driver's event callback; may be null.
    Support::ThreadEventHandler GetEventHandler() const { return m_eventHandler; }

    SQLRETURN CreateEnvironment(SQLHANDLE* out_handle);

    // When the last environment is gone the driver hands itself out through out_driver; the
    // caller destroys it after this call has released m_lock.
    SQLRETURN FreeEnvironment(SQLHANDLE in_handle, Support::AutoPtr<Driver>& out_driver);

    Environment* GetEnvironment(SQLHANDLE in_handle);

    void* GenerateStatementHandle() override;

    // For every descriptor, explicit or owned by a statement.
    void* GenerateDescriptorHandle() override;

    // Implementation descriptors first, then application descriptors; null when neither map
    // holds the handle.
    Descriptor* GetDescriptor(SQLHANDLE in_handle);
    // As GetDescriptor, with in_accept run on the descriptor while the handle still names it;
    // null when it says no.
    Descriptor* MapDescriptorIf(SQLHANDLE in_handle, HandleAcceptor<Descriptor> in_accept);
    AppDescriptor* GetAppDescriptor(SQLHANDLE in_handle) override;
    AppDescriptor* GetAppDescriptorListening(SQLHANDLE in_handle, const Connection* in_connection,
                                             IDescriptorListener& io_listener) override;

    void* RegisterConnection(Connection* in_connection) override;
    void RegisterStatement(void* in_handle, Statement* in_statement) override;
    void RegisterImplDescriptor(void* in_handle, Descriptor* in_descriptor) override;
    void RegisterAppDescriptor(void* in_handle, AppDescriptor* in_descriptor) override;

    void UnregisterConnection(void* in_handle) override;
    void UnregisterStatement(void* in_handle) override;
    void UnregisterImplDescriptor(void* in_handle) override;
    void UnregisterAppDescriptor(void* in_handle) override;

    // The maps' own look-ups, for the entry points.
    EnvironmentHandleMap& GetEnvironmentHandleMap() { return m_envHandleMap; }
    ConnectionHandleMap& GetConnectionHandleMap() { return m_connHandleMap; }
    StatementHandleMap& GetStatementHandleMap() { return m_stmtHandleMap; }

    // The maps' look-ups, for the handles the driver lends itself to.
    Connection* MapConnectionHandle(SQLHANDLE in_handle) override
    {
        return m_connHandleMap.MapConnectionHandle(in_handle);
    }
    Statement* MapStatementHandle(SQLHANDLE in_handle) override
    {
        return m_stmtHandleMap.MapStatementHandle(in_handle);
    }

    bool AllowsIncreasedStmtConcurrency() const override { return s_allowIncreasedStmtConc; }

    // Loaded from the DSI driver at start-up: the connection and statement frames skip the
    // connection lock when it is set.
    static bool s_allowIncreasedStmtConc;

private:
    // The driver's holder, never destroyed: an application may make and free environments at
    // process exit.
    static DriverSingleton& s_singleton;

    void Initialize();
    void LogStartupLines();
    void InitializeSingletons();
    void DestroySingletons();

    Support::ForkGuardedCriticalSection m_lock{"Driver"};

    // Lent by the DSI driver; null until the bootstrap has succeeded.
    Support::ILogger* m_log;
    // Made with m_log.
    LogLevelReader m_logLevel;

    Support::AutoPtr<DSI::ODBCSemantics> m_odbcSemantics;

    Support::ThreadEventHandler m_eventHandler;

    // Declared before the maps, which are bound to it and destroyed before it.
    HandleGenerator<void*> m_handleGenerator;
    StatementHandleMap m_stmtHandleMap;
    ConnectionHandleMap m_connHandleMap;
    EnvironmentHandleMap m_envHandleMap;
    ImplDescriptorHandleMap m_implDescHandleMap;
    AppDescriptorHandleMap m_appDescHandleMap;

    // In order of creation.
    Support::AutoVector<Environment> m_environments;

    // Set when the bootstrap found an illegal encoding setting; never cleared.
    bool m_hasStartupWarning;

    // What the start-up and the first environment did, so the destructor undoes only that.
    bool m_isBootstrapped;
    bool m_isPoolStarted;
};
}
}

#endif
