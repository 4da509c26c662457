/*
 * Brings up and tears down the process-wide objects behind a driver, counted so that several
 * environments can share them. The first Initialize runs InitializeFirst, which sets up the
 * platform, the settings reader, the driver, the thread pool, security, the encodings and the
 * conversion factories, in that order. Later calls only raise the count. The last Uninitialize, or
 * a start that fails, ends in TearDown, which therefore has to cope with a partial start.
 */
#include "DSI/SharedSingletonManager.h"

#include "DSI/DSIDriverFactory.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/UtilityFactory.h"
#include "DSIShared.h"
#include "Support/DMCharacteristics.h"
#include "Support/ICU/ICUStartup.h"
#include "Support/NeverDestroyed.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/QuarnSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/StepUtilities.h"
#include "Support/ThreadPool.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"

namespace Quarn {
namespace DSI {

using Support::SingletonWrapperT;

namespace {

const char SINGLETON_LOG_CLASS[] = "SharedSingletonManager";

// The SDK version that the first version line reports.
const int SDK_VERSION[] = {10, 1, 20, 1161};

// Sets the log to INFO for its lifetime when it logs at all, restoring its level afterwards.
class InfoLevelScope {
public:
    explicit InfoLevelScope(Support::ILogger& io_log)
        : m_log(io_log),
          m_level(io_log.GetLogLevel())
    {
        if (Support::LOG_OFF != m_level)
            m_log.SetLogLevel(Support::LOG_INFO);
    }
    ~InfoLevelScope() { m_log.SetLogLevel(m_level); }

private:
    Support::ILogger& m_log;
    Support::LogLevel m_level;
};

}

namespace {
Support::NeverDestroyed<Support::ForkGuardedCriticalSection>
    s_singletonsLock("SharedSingletonManager");
}

// Binds to the lock object defined just above. Within one file statics are initialised in order of
// definition, so that object must stay ahead of this reference.
Support::ForkGuardedCriticalSection& SharedSingletonManager::s_lock = s_singletonsLock.Get();
std::int32_t SharedSingletonManager::s_initCount = 0;
bool SharedSingletonManager::s_isServer = false;
IDriver* SharedSingletonManager::s_dsiDriver = nullptr;
// Tells TearDown whether InitializePlatform completed; a start that fails earlier leaves it false.
bool SharedSingletonManager::s_isPlatformUp = false;

void SharedSingletonManager::Initialize(bool in_isServer)
{
    Support::CriticalSectionGuard guard(s_lock);
    // The count rises before any work is done. With two environments it goes from 0 to 1 and
    // starts up, then from 1 to 2 and returns here.
    if (0 < s_initCount++)
    {
        QUARN_ASSERT(s_isServer == in_isServer && "Can't initialize Server with ODBC or OLEDB.");
        return;
    }
    try
    {
        InitializeFirst(in_isServer);
    }
    catch (...)
    {
        // Undo the start-up so that the next environment retries from scratch.
        s_initCount = 0;
        // TearDown is noexcept, so the exception that stopped the start-up is the one the caller
        // sees.
        TearDown();
        throw;
    }
}

void SharedSingletonManager::InitializeFirst(bool in_isServer)
{
    using Support::quarn_wstring;
    using Support::QuarnSettingReader;

    s_isServer = in_isServer;
    // First: ICU keeps the failure of its one-time data for the life of the process, so the
    // converters' data is built here, where a shortage only refuses this start (the regular
    // expressions' is built likewise before the first pattern is compiled).
    Support::ICUStartup::Prepare();
    Support::Platform::InitializePlatform(false);
    s_isPlatformUp = true;

    // Nothing reads a setting from here until the driver factory has re-pointed the reader.
    if (in_isServer)
    {
        QuarnSettingReader::InitializeInstance(quarn_wstring("quarnserver.ini"),
                                               quarn_wstring("QUARNINI"), quarn_wstring("Server"));
    }
    else
    {
        QuarnSettingReader::InitializeInstance(quarn_wstring("quarn.ini"),
                                               quarn_wstring("QUARNINI"), quarn_wstring("Driver"));
        Support::StepUtilities::GetStepKey();
        // Set only outside the server. TearDown destroys this instance in both cases.
        SingletonWrapperT<Support::DMCharacteristics>::SetInstance(
            new Support::DMCharacteristics());
    }

    std::uint64_t instanceId = 0;
    IDriver* dsiDriver = DSIDriverFactory(instanceId);
    QUARN_ASSERT(dsiDriver);
    // Stored at once, so that TearDown deletes the driver if a later step throws.
    s_dsiDriver = dsiDriver;

    // The driver is passed along directly because DSIDriverSingleton is not set until the next
    // line.
    LogVersions(*dsiDriver);
    DSIDriverSingleton::SetInstance(dsiDriver, instanceId);
    Support::Platform::SetLogToStdErr(QuarnSettingReader::GetTraceToStdErr());

    // A pool that was still running at the last tear-down was kept: it serves again.
    if (!SingletonWrapperT<Support::ThreadPool>::HasInstance())
        SingletonWrapperT<Support::ThreadPool>::SetInstance(new Support::ThreadPool());
    // Applies to a kept pool as well, whose handler would otherwise still be the one taken from
    // the previous driver.
    SingletonWrapperT<Support::ThreadPool>::GetInstance()->SetThreadEventHandler(
        dsiDriver->GetEventHandler());

    SingletonWrapperT<Support::QuarnSecurity>::SetInstance(new Support::QuarnSecurity());

    // The factory is needed only within this method; what it creates lives on in the singletons.
    Support::AutoPtr<Support::UtilityFactory> factory = dsiDriver->CreateUtilityFactory();

    // The two data encodings come from driver properties held as 16-bit integers, while the driver
    // manager's comes from the settings, so both the driver and the reader must be up by now.
    quarn_wstring::SetDatabaseWCharEncoding(static_cast<Support::EncodingType>(
        dsiDriver->GetProperty(DSI_DRIVER_WSTRING_DATA_ENCODING)->GetInt16Value()));
    quarn_wstring::SetDatabaseCharEncoding(static_cast<Support::EncodingType>(
        dsiDriver->GetProperty(DSI_DRIVER_STRING_DATA_ENCODING)->GetInt16Value()));
    quarn_wstring::SetDriverManagerEncoding(QuarnSettingReader::GetDriverManagerEncoding());
    quarn_wstring::InitializeAppCharEncoding();

    // All six objects are created before the first one is installed. If a Create call throws, none
    // of them is registered and the AutoPtrs free those already made.
    Support::AutoPtr<Support::SqlConverterFactory> converters =
        factory->CreateSqlConverterFactory();
    Support::AutoPtr<Support::SqlDataFactory> sqlData = factory->CreateSqlDataFactory();
    Support::AutoPtr<Support::SqlDataTypeUtilities> sqlTypes =
        factory->CreateSqlDataTypeUtilities();
    Support::AutoPtr<Support::SqlTypeMetadataFactory> sqlMetadata =
        factory->CreateSqlTypeMetadataFactory();
    Support::AutoPtr<Support::SqlCDataTypeUtilities> cTypes =
        factory->CreateSqlCDataTypeUtilities();
    Support::AutoPtr<Support::SqlCTypeMetadataFactory> cMetadata =
        factory->CreateSqlCTypeMetadataFactory();
    SingletonWrapperT<Support::SqlConverterFactory>::SetInstance(converters);
    SingletonWrapperT<Support::SqlDataFactory>::SetInstance(sqlData);
    SingletonWrapperT<Support::SqlDataTypeUtilities>::SetInstance(sqlTypes);
    SingletonWrapperT<Support::SqlTypeMetadataFactory>::SetInstance(sqlMetadata);
    SingletonWrapperT<Support::SqlCDataTypeUtilities>::SetInstance(cTypes);
    SingletonWrapperT<Support::SqlCTypeMetadataFactory>::SetInstance(cMetadata);

    // The pool hangs on a bare static pointer, so an existing one is kept rather than overwritten
    // and leaked. TearDown deletes it and clears the pointer.
    if (!Support::SqlCDataPool::s_poolInstance)
        Support::SqlCDataPool::s_poolInstance = new Support::SqlCDataPool();
}

// Best effort: the version lines go to the driver's log, the trace or both, and no exception
// leaves this method, so logging cannot fail the start-up.
void SharedSingletonManager::LogVersions(IDriver& in_driver)
{
    try
    {
        Support::ILogger* log = in_driver.GetDriverLog();
        const bool toLog = log && (Support::LOG_OFF != log->GetLogLevel());
        // With both the log and the trace off, nobody would see the lines, so the version property
        // is not even read.
        if (!toLog && !quarn_trace_mode)
            return;
        const std::string driverVersion =
            in_driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8();
        // The %02d format pads to two digits but does not cut longer numbers, so the version
        // prints as 10.01.20.1161.
        QUARN_TRACE(3, "SDK Version: %02d.%02d.%02d.%02d", SDK_VERSION[0], SDK_VERSION[1],
                    SDK_VERSION[2], SDK_VERSION[3]);
        QUARN_TRACE(3, "DSII Version: %s", driverVersion.c_str());
        if (toLog)
        {
            // A log set to a less verbose level could drop the two info lines. The scope puts the
            // old level back even if a log call throws.
            InfoLevelScope infoLevel(*log);
            log->LogInfo(LOG_NAMESPACE, SINGLETON_LOG_CLASS, "LogVersions",
                         "SDK Version: %02d.%02d.%02d.%02d", SDK_VERSION[0], SDK_VERSION[1],
                         SDK_VERSION[2], SDK_VERSION[3]);
            log->LogInfo(LOG_NAMESPACE, SINGLETON_LOG_CLASS, "LogVersions", "DSII Version: %s",
                         driverVersion.c_str());
        }
    }
    catch (...)
    {
        // Start-up goes on without the version lines.
        QUARN_TRACE(1, "%s", "Wasn't able to log versions.");
        // The log itself may be what failed above, so this second attempt has a catch of its own
        // and its failure is dropped.
        try
        {
            if (Support::ILogger* log = in_driver.GetDriverLog())
                log->LogError(LOG_NAMESPACE, SINGLETON_LOG_CLASS, "LogVersions",
                              "Wasn't able to log versions.");
        }
        catch (...)
        {
        }
    }
}

// Each call balances one Initialize. With two environments the first call takes the count from 2
// to 1 and returns; the second reaches 0 and tears everything down. A call without a matching
// Initialize trips the assertion.
void SharedSingletonManager::Uninitialize()
{
    {
        Support::CriticalSectionGuard guard(s_lock);
        QUARN_ASSERT(s_initCount);
        if (0 < --s_initCount)
            return;
    }
    QUARN_ASSERT(!s_initCount);
    TearDown();
}

// Also runs after a partial start, so each step must tolerate something that was not set up. Being
// noexcept, it ends the process if any step lets an exception out.
void SharedSingletonManager::TearDown() noexcept
{
    // The driver is told of the unloading before the shared objects disappear, and only if the
    // flag is not set yet.
    if (s_dsiDriver && !s_dsiDriver->IsDriverUnloading())
        s_dsiDriver->SetDriverUnloadingFlag();

    SingletonWrapperT<Support::DMCharacteristics>::DestroyInstance();

    // These objects came from the driver's utility factory, so they are destroyed while the driver
    // still exists.
    SingletonWrapperT<Support::SqlCDataTypeUtilities>::DestroyInstance();
    SingletonWrapperT<Support::SqlCTypeMetadataFactory>::DestroyInstance();
    SingletonWrapperT<Support::SqlConverterFactory>::DestroyInstance();
    SingletonWrapperT<Support::SqlDataFactory>::DestroyInstance();
    SingletonWrapperT<Support::SqlDataTypeUtilities>::DestroyInstance();
    SingletonWrapperT<Support::SqlTypeMetadataFactory>::DestroyInstance();

    SingletonWrapperT<Support::QuarnSecurity>::DestroyInstance();
    // Deleting null is harmless after a partial start. Clearing the pointer matters, because
    // InitializeFirst creates a new pool only when it finds null.
    delete Support::SqlCDataPool::s_poolInstance;
    Support::SqlCDataPool::s_poolInstance = nullptr;

    // The registration goes first: a log call made while the driver is destroyed must not
    // reach it through the singleton.
    DSIDriverSingleton::SetInstance(nullptr, 0);
    delete s_dsiDriver;
    s_dsiDriver = nullptr;

    // The driver took its message source, the last settings listener, with it.
    Support::QuarnSettingReader::Finalize();

    // A pool still running keeps its workers; it stays for the next start-up.
    if (SingletonWrapperT<Support::ThreadPool>::HasInstance() &&
        SingletonWrapperT<Support::ThreadPool>::GetInstance()->IsStopped())
    {
        // Once a stopped pool is gone, HasInstance is false and the next start-up creates a new
        // one.
        SingletonWrapperT<Support::ThreadPool>::DestroyInstance();
    }

    // The platform came up before the settings reader and the driver, so it goes down after them.
    // Clearing the flag keeps a later TearDown from shutting it down twice.
    if (s_isPlatformUp)
    {
        Support::Platform::UninitializePlatform();
        s_isPlatformUp = false;
    }
}

}
}
