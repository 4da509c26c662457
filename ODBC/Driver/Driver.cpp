/*
 * Brings up the driver object, creates and frees environments, and resolves ODBC handles to
 * objects. The constructor runs Initialize, which starts the shared singletons and reads
 * conversion flags from the DSI driver; a failure to set up the singletons or the DSI semantics is
 * logged, not thrown, and shows up later as a failed CreateEnvironment. The first environment
 * starts the thread pool, and freeing the last one hands the driver itself to the caller for
 * destruction. CreateEnvironment and FreeEnvironment run under m_lock; the lookup and registration
 * methods after them go straight to the handle maps.
 */
#include "Driver/Driver.h"

#include "Connection/ODBCIniReader.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/ODBCSemantics.h"
#include "DSI/SharedSingletonManager.h"
#include "Descriptor/AppDescriptor.h"
#include "Connection/ConnectionState.h"
#include "Driver/DriverSingleton.h"
#include "Environment/Environment.h"
#include "Task/HandleCall.h"
#include "Support/DMCharacteristics.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/QuarnSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

bool Driver::s_allowIncreasedStmtConc = false;

namespace {

// Defined ahead of s_singleton, which binds a reference to its content: statics in one source file
// are initialized in order of definition.
NeverDestroyed<DriverSingleton> s_driverSingletonHolder;

// in_level reads in_log's level.
void LogDriverEntrance(const LogLevelReader& in_level, ILogger* in_log, const char* in_function)
{
    QUARN_TRACE(4, "%s", "Entering function");
    if (in_level.Writes(LOG_TRACE))
        in_log->LogFunctionEntrance("Quarn::ODBC", "Driver", in_function);
}

// True exactly when the driver holds the unsigned 32-bit value 1 under the key.
bool ReadFlag(DSI::IDriver& in_driver, DSI::DSIDriverPropertyKey in_key)
{
    // The type is checked before the value is read. A missing property, another type, a value
    // other than 1 and an ErrorException all read as false; other exceptions pass to the caller.
    try
    {
        const AttributeData* value = in_driver.GetProperty(in_key);
        return (nullptr != value) && (ATTR_UINT32 == value->GetType()) &&
               (1 == value->GetUInt32Value());
    }
    catch (const ErrorException&)
    {
        return false;
    }
}

// Logging inside a handler must not escape it.
void LogSwallowed(ILogger* in_log, const char* in_function)
{
    try
    {
        if (nullptr != in_log)
            ErrorException::LogCurrentException(*in_log, "Quarn::ODBC", "Driver", in_function);
        QUARN_ERROR_TRACE();
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
}

// Only inside a catch block: the start-up failure in flight goes to the driver log, or to
// standard error while there is no log yet.
void LogStartupFailure(ILogger* in_log)
{
    if (nullptr != in_log)
    {
        LogSwallowed(in_log, "Initialize");
        return;
    }
    try
    {
        Platform::SetLogToStdErr(true);
        std::string line = "[ODBC] Driver initialization error: ";
        const quarn_wstring message = ErrorException::GetCurrentExceptionMessage();
        if (ENC_INVALID == quarn_wstring::s_appCharEncoding)
        {
            line += "Initialization failed before the ANSI character encoding was set. ";
            line += "Therefore the driver cannot print the error message properly: ";
            line += message.GetAsAnsiString(ENC_UTF8);
        }
        else
        {
            line += message.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        }
        Platform::LogToStdErr(line);
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
}
}

DriverSingleton& Driver::s_singleton = s_driverSingletonHolder.Get();

// The pointers and flags start out empty because Initialize may return early; the destructor and
// CreateEnvironment read them to see how far start-up came. All five handle maps are built on the
// same generator.
Driver::Driver()
    : m_log(nullptr),
      m_eventHandler(nullptr),
      m_stmtHandleMap(m_handleGenerator),
      m_connHandleMap(m_handleGenerator),
      m_envHandleMap(m_handleGenerator),
      m_implDescHandleMap(m_handleGenerator),
      m_appDescHandleMap(m_handleGenerator),
      m_hasStartupWarning(false),
      m_isBootstrapped(false),
      m_isPoolStarted(false)
{
    Initialize();
}

// Order matters: the environments go first, while the pool, the security library and the
// singletons still exist, and DestroySingletons goes last. Exceptions stop here, because one
// leaving a destructor ends the process.
Driver::~Driver()
{
    try
    {
        m_environments.DeleteClear();
        if (m_isPoolStarted)
        {
            SingletonWrapperT<ThreadPool>::GetInstance()->Stop();
            SingletonWrapperT<QuarnSecurity>::GetInstance()->ReleaseRefAPI();
        }
        ODBCIniReader::UnloadODBCInstLib();
        DestroySingletons();
    }
    catch (...)
    {
        try
        {
            const quarn_wstring message = ErrorException::GetCurrentExceptionMessage();
            QUARN_TRACE(1, "Uncaught Exception in Driver Destructor: %s",
                        message.GetAsAnsiString(ENC_UTF8).c_str());
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "An Error Occurred During Driver Destruction.");
        }
    }
}

Driver* Driver::GetDriver()
{
    return s_singleton.GetInstance();
}

AutoPtr<Driver> Driver::TakeDriver()
{
    AutoPtr<Driver> result = s_singleton.TakeDriver();
    QUARN_ASSERT(result->m_environments.empty());
    return result;
}

void Driver::DropFailedDriver() noexcept
{
    // The destructor swallows what its tear-down throws.
    AutoPtr<Driver> failed(s_singleton.TakeInstance());
}

DSI::ODBCSemantics* Driver::GetSemantics()
{
    QUARN_ASSERT(!m_odbcSemantics.IsNull());
    return m_odbcSemantics.Get();
}

// Three outcomes: a complete start-up; a StartupInitException, which sets m_hasStartupWarning and
// goes on to the flags when a DSI driver exists; another exception, which is logged and ends the
// method with the flags unread. In the last case no warning is set, and a missing m_odbcSemantics
// is what makes CreateEnvironment refuse.
void Driver::Initialize()
{
    DSI::IDriver* dsiDriver = nullptr;
    try
    {
        InitializeSingletons();
        dsiDriver = DSI::DSIDriverSingleton::GetDSIDriver();
        m_odbcSemantics = dsiDriver->CreateODBCSemantics();
        m_eventHandler = dsiDriver->GetEventHandler();
    }
    catch (const StartupInitException&)
    {
        // m_log is still null when InitializeSingletons threw before fetching the log; the text
        // then goes to standard error.
        LogStartupFailure(m_log);
        // Each new environment reports it; start-up goes on when the DSI driver is there.
        m_hasStartupWarning = true;
        // Asked again because the exception may have come before dsiDriver was assigned.
        dsiDriver = DSI::DSIDriverSingleton::GetDSIDriver();
        if (nullptr == dsiDriver)
            return;
    }
    catch (...)
    {
        LogStartupFailure(m_log);
        return;
    }

    // These are static members, so the values apply to the whole process and not to one
    // connection; each start-up that gets this far assigns them anew.
    ConversionUtilities::s_keepNumstringLeadingZero =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO);
    ConversionUtilities::s_numstringTruncateZero =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_NUMSTRING_TRUNCATE_ZERO);
    ConversionUtilities::s_padIntervalLeadingField =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_PAD_INTERVAL_LEADING_FIELD);
    ConversionUtilities::s_keepZeroTimestampFraction =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_KEEP_ZERO_TIMESTAMP_FRACTION);
    ConversionUtilities::s_keepZeroTimeFraction =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_KEEP_ZERO_TIME_FRACTION);
    ConversionUtilities::s_UseStdlibStrtod =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_USE_STDLIB_STRTOD);
    s_allowIncreasedStmtConc =
        ReadFlag(*dsiDriver, DSI::DSI_DRIVER_ALLOW_INCREASED_STMT_CONCURRENCY);

    LogStartupLines();
}

// m_log may be null here after a StartupInitException, so each use of it is guarded; the trace
// output does not depend on the log.
void Driver::LogStartupLines()
{
    const bool toLog = (nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel());
    // One line "<what>: <first><second>"; the format stays a literal, whatever the texts hold.
    auto line = [&](const char* in_what, const char* in_first, const char* in_second) {
        if (quarn_trace_mode)
            quarn_trace(3, "Initialize", "Driver/Driver", __LINE__, "%s: %s%s", in_what, in_first,
                        in_second);
        if (toLog)
            m_log->LogInfo("Quarn::ODBC", "Driver", "Initialize", "%s: %s%s", in_what, in_first,
                           in_second);
    };
    line("Database CHAR Encoding",
         EncodingInfo::GetEncodingName(quarn_wstring::s_databaseCharEncoding), "");
    line("Database WCHAR Encoding",
         EncodingInfo::GetEncodingName(quarn_wstring::s_databaseWCharEncoding), "");
    const std::string fallback = ICUUtils::GetAppCharEncodingFallbackReason();
    // The temporary string behind c_str() lives until the end of the full expression, that is
    // until line has returned; storing the pointer in a variable first would leave it dangling.
    line("Driver ANSI CHAR Encoding",
         EncodingInfo::GetEncodingName(quarn_wstring::s_appCharEncoding),
         fallback.empty() ? "" : (" (" + fallback + ")").c_str());
    // Applications of such a locale may expect their own set: a warning, which more logs admit.
    if (!fallback.empty() && (nullptr != m_log))
    {
        m_log->LogWarning("Quarn::ODBC", "Driver", "Initialize", "Narrow text is UTF-8: %s",
                          fallback.c_str());
    }
    line("Driver Manager WCHAR Encoding",
         EncodingInfo::GetEncodingName(quarn_wstring::s_driverManagerEncoding), "");
    if (SingletonWrapperT<DMCharacteristics>::HasInstance())
    {
        const DMCharacteristics* dm = SingletonWrapperT<DMCharacteristics>::GetInstance();
        line("Detected Driver Manager", dm->m_dmName.c_str(), (", " + dm->m_dmVersion).c_str());
    }
    const std::string locale =
        (nullptr != Platform::GetInstance())
            ? Platform::GetInstance()->GetLocaleName().GetAsAnsiString(ENC_UTF8)
            : std::string();
    line("Locale name", locale.c_str(), "");
    if (nullptr != m_log)
        m_log->LogInfo("Quarn::ODBC", "Driver", "Initialize", "%s", "Bitness: 64-bit");
}

// m_isBootstrapped is set only after SharedSingletonManager::Initialize has returned, so
// DestroySingletons undoes a completed bootstrap and not a failed one. The log comes from the DSI
// driver, hence last.
void Driver::InitializeSingletons()
{
    ConnectionState::InstallInstances();
    DSI::SharedSingletonManager::Initialize(false);
    m_isBootstrapped = true;
    m_log = DSI::DSIDriverSingleton::GetDSIDriver()->GetDriverLog();
    m_logLevel = LogLevelReader(m_log);
}

// What came from the DSI driver, the semantics and the log pointer, is let go before Uninitialize.
// The flag is cleared first, so a second call does not uninitialize twice.
void Driver::DestroySingletons()
{
    ConnectionState::RemoveInstances();
    m_odbcSemantics = nullptr;
    if (m_isBootstrapped)
    {
        m_isBootstrapped = false;
        m_log = nullptr;
        DSI::SharedSingletonManager::Uninitialize();
    }
}

// Builds the environment in steps that can be undone: create it, start the pool if it is the
// first, hand it to m_environments, map the handle. An exception in one of them ends in the catch
// block, which removes what was done, leaves *out_handle unwritten and returns SQL_ERROR.
SQLRETURN Driver::CreateEnvironment(SQLHANDLE* out_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "CreateEnvironment");
    CriticalSectionGuard guard(m_lock);
    // A start-up that failed without its warning (the semantics could not be made under a
    // shortage) leaves a driver that no connection can use: the environment fails, and the
    // first one's failure drops the driver so that the next one starts it afresh.
    // Its start-up logged why.
    if (m_odbcSemantics.IsNull() && !m_hasStartupWarning)
        return SQL_ERROR;
    Environment* environment = nullptr;
    void* handle = nullptr;
    bool startedPool = false;
    try
    {
        DSI::IDriver* dsiDriver = DSI::DSIDriverSingleton::GetDSIDriver();
        QUARN_ASSERT(dsiDriver);
        AutoPtr<Environment> made(new Environment(dsiDriver->CreateEnvironment().Detach(), *this));
        DSI::IEnvironment* dsiEnvironment = made->GetDSIEnvironment();
        dsiEnvironment->RegisterWarningListener(&made->GetDiagManager());
        dsiEnvironment->SetProperty(DSI::DSI_ENV_API_KIND,
                                    AttributeData::MakeNewInt32AttributeData(0));
        if (m_environments.empty() && !m_isPoolStarted)
        {
            // The security reference is taken before the pool starts and given back if Start
            // throws. m_isPoolStarted is still false then, so the outer catch block and the
            // destructor do not release it a second time.
            SingletonWrapperT<QuarnSecurity>::GetInstance()->AddRefAPI();
            try
            {
                SingletonWrapperT<ThreadPool>::GetInstance()->Start();
            }
            catch (...)
            {
                SingletonWrapperT<QuarnSecurity>::GetInstance()->ReleaseRefAPI();
                QUARN_RETHROW();
            }
            m_isPoolStarted = true;
            startedPool = true;
        }
        // Kept as a plain pointer because made is empty after Detach; the catch block needs it to
        // find the environment in m_environments.
        environment = made.Get();
        m_environments.TakeOwnership(made.Detach());
        LogDriverEntrance(m_logLevel, m_log, "RegisterEnvironment");
        // The handle is mapped last: GetEnvironment does not take m_lock, so other threads can
        // reach an environment as soon as it is mapped.
        handle = m_envHandleMap.AddEnvironment(environment);
    }
    catch (...)
    {
        LogSwallowed(m_log, "CreateEnvironment");
        if (nullptr != environment)
        {
            const std::vector<Environment*>& environments = m_environments.GetVector();
            auto found = std::find(environments.begin(), environments.end(), environment);
            if (environments.end() != found)
                m_environments.DeleteErase(static_cast<std::size_t>(found - environments.begin()));
        }
        // The local startedPool is tested, not m_isPoolStarted: a pool that an earlier call
        // started has to go on running.
        if (startedPool)
        {
            // The first environment failed: the next one starts them again.
            SingletonWrapperT<ThreadPool>::GetInstance()->Stop();
            SingletonWrapperT<QuarnSecurity>::GetInstance()->ReleaseRefAPI();
            m_isPoolStarted = false;
        }
        return SQL_ERROR;
    }
    *out_handle = handle;

    // Here SQL_ERROR comes with a valid handle: *out_handle is already written and the environment
    // stays registered, so the application can read the warning from its diagnostics and still has
    // to free it.
    if (m_hasStartupWarning)
    {
        ErrorException warning(DIAG_GENERAL_ERROR, ODBC_ERROR,
                               L"DriverConfigurationWarningEncoding");
        environment->GetDiagManager().Clear();
        environment->GetDiagManager().PostError(warning);
        if (nullptr != m_log)
            m_log->LogError("Quarn::ODBC", "Driver", "CreateEnvironment", warning);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The lookup has three results: null gives SQL_INVALID_HANDLE; an environment with isReleasing
// false is busy with another call, so the request is refused; with isReleasing true this call goes
// on to delete it, unless connections remain.
SQLRETURN Driver::FreeEnvironment(SQLHANDLE in_handle, AutoPtr<Driver>& out_driver)
{
    LogDriverEntrance(m_logLevel, m_log, "FreeEnvironment");
    CriticalSectionGuard guard(m_lock);
    LogDriverEntrance(m_logLevel, m_log, "GetEnvironment");
    bool isReleasing = false;
    Environment* environment =
        m_envHandleMap.MapEnvironmentHandleIf(in_handle, [&](Environment& io_environment) {
            isReleasing = io_environment.BeginRelease();
            // Held for the refusal's report; failing only once another release has begun.
            return isReleasing || io_environment.EnterCall();
        });
    if (nullptr == environment)
        return SQL_INVALID_HANDLE;
    if (!isReleasing)
    {
        // A call runs on the environment: its records and result stay its own.
        const CountedCall<Environment> refusal(*environment);
        ErrorException exception(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr");
        environment->GetDiagManager().PostRefusal(exception);
        return SQL_ERROR;
    }

    // Deleting its connections would leave their handles on freed objects.
    if (0 < environment->NumAssociatedConnections())
    {
        // Takes back BeginRelease, so the environment stays usable and can be freed once its
        // connections are gone.
        environment->CancelRelease();
        environment->GetDiagManager().Clear();
        environment->GetDiagManager().PostError(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr", -1,
                                                -1);
        return SQL_ERROR;
    }

    const std::vector<Environment*>& environments = m_environments.GetVector();
    auto found = std::find(environments.begin(), environments.end(), environment);
    QUARN_ASSERT(environments.end() != found);
    const std::size_t index = static_cast<std::size_t>(found - environments.begin());
    LogDriverEntrance(m_logLevel, m_log, "UnregisterEnvironment");
    // The handle goes before the object: a lookup in between would otherwise return a deleted
    // environment.
    m_envHandleMap.RemoveEnvironment(in_handle);
    m_environments.DeleteErase(index);

    // Still under guard, which holds this driver's own m_lock. Destroying the driver here would
    // destroy a held lock, so it is passed out for the caller to destroy after the return. With
    // environments left, out_driver is not touched.
    if (m_environments.empty())
        out_driver = s_singleton.TakeDriver();
    return SQL_SUCCESS;
}

Environment* Driver::GetEnvironment(SQLHANDLE in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "GetEnvironment");
    return m_envHandleMap.MapEnvironmentHandle(in_handle);
}

// The handle exists before its object is registered: RegisterStatement takes it ready-made,
// whereas RegisterConnection gets its handle from the map.
void* Driver::GenerateStatementHandle()
{
    return m_stmtHandleMap.GenerateStatementHandle();
}

void* Driver::GenerateDescriptorHandle()
{
    return m_appDescHandleMap.GenerateDescriptorHandle();
}

// Implementation descriptors are looked up first; the application map's answer is returned as it
// is, so it decides the result for a handle in neither map.
Descriptor* Driver::GetDescriptor(SQLHANDLE in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "GetDescriptor");
    Descriptor* implDescriptor = m_implDescHandleMap.MapDescriptorHandle(in_handle);
    if (nullptr != implDescriptor)
        return implDescriptor;
    return m_appDescHandleMap.MapDescriptorHandle(in_handle);
}

// A null result can mean an unknown handle or a refusal by in_accept. isFound tells the two apart,
// so a refused implementation descriptor is not looked up again in the application map.
Descriptor* Driver::MapDescriptorIf(SQLHANDLE in_handle, HandleAcceptor<Descriptor> in_accept)
{
    LogDriverEntrance(m_logLevel, m_log, "MapDescriptorIf");
    // A handle names a descriptor in one map at most: when the first has none, the second is
    // asked, and the acceptor runs once.
    bool isFound = false;
    Descriptor* descriptor =
        m_implDescHandleMap.MapDescriptorHandleIf(in_handle, [&](Descriptor& io_descriptor) {
            isFound = true;
            return in_accept(io_descriptor);
        });
    if (isFound)
        return descriptor;
    return m_appDescHandleMap.MapDescriptorHandleIf(
        in_handle, [&](AppDescriptor& io_descriptor) { return in_accept(io_descriptor); });
}

AppDescriptor* Driver::GetAppDescriptor(SQLHANDLE in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "GetAppDescriptor");
    return m_appDescHandleMap.MapDescriptorHandle(in_handle);
}

// Registers the listener inside the lookup, and only on an explicit descriptor of the same
// connection. The acceptor answers true in either case, so a returned descriptor does not prove
// that the listener was registered; a caller that needs to know has to check those two conditions
// itself.
AppDescriptor* Driver::GetAppDescriptorListening(SQLHANDLE in_handle,
                                                 const Connection* in_connection,
                                                 IDescriptorListener& io_listener)
{
    LogDriverEntrance(m_logLevel, m_log, "GetAppDescriptorListening");
    return m_appDescHandleMap.MapDescriptorHandleIf(in_handle, [&](AppDescriptor& io_descriptor) {
        if (io_descriptor.IsExplicit() && (in_connection == io_descriptor.GetParentConnection()))
            io_descriptor.RegisterListener(&io_listener);
        return true;
    });
}

void* Driver::RegisterConnection(Connection* in_connection)
{
    LogDriverEntrance(m_logLevel, m_log, "RegisterConnection");
    return m_connHandleMap.AddConnection(in_connection);
}

void Driver::RegisterStatement(void* in_handle, Statement* in_statement)
{
    LogDriverEntrance(m_logLevel, m_log, "RegisterStatement");
    m_stmtHandleMap.AddStatement(in_handle, in_statement);
}

// The map chosen here fixes where the handle is found: GetDescriptor and MapDescriptorIf search
// both descriptor maps, GetAppDescriptor only the application one.
void Driver::RegisterImplDescriptor(void* in_handle, Descriptor* in_descriptor)
{
    LogDriverEntrance(m_logLevel, m_log, "RegisterImplDescriptor");
    m_implDescHandleMap.AddDescriptor(in_handle, in_descriptor);
}

void Driver::RegisterAppDescriptor(void* in_handle, AppDescriptor* in_descriptor)
{
    LogDriverEntrance(m_logLevel, m_log, "RegisterAppDescriptor");
    m_appDescHandleMap.AddDescriptor(in_handle, in_descriptor);
}

void Driver::UnregisterConnection(void* in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "UnregisterConnection");
    m_connHandleMap.RemoveConnection(in_handle);
}

void Driver::UnregisterStatement(void* in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "UnregisterStatement");
    m_stmtHandleMap.RemoveStatement(in_handle);
}

// Has to match the registering method: each of the two descriptor maps is changed on its own, and
// neither call looks in the other map.
void Driver::UnregisterImplDescriptor(void* in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "UnregisterImplDescriptor");
    m_implDescHandleMap.RemoveDescriptor(in_handle);
}

void Driver::UnregisterAppDescriptor(void* in_handle)
{
    LogDriverEntrance(m_logLevel, m_log, "UnregisterAppDescriptor");
    m_appDescHandleMap.RemoveDescriptor(in_handle);
}

}
}
