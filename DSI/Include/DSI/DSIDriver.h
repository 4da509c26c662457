// The common DSI driver: the driver properties with their defaults, the driver log, the
// message source and the factories. A driver layer derives from it and supplies
// CreateEnvironment, then overwrites the properties it sets with SetProperty.
#ifndef QUARN_DSI_DSIDRIVER_H
#define QUARN_DSI_DSIDRIVER_H

#include "DSI/DSIMessageSource.h"
#include "DSI/IDriver.h"
#include "Support/AutoValueMap.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"

namespace Quarn {
namespace DSI {

class DSIDriver : public IDriver {
public:
    // A new message source and the default properties, several read from the settings.
    DSIDriver();

    // The message source must not outlive the driver: the settings reader drops its listeners
    // when it is finalised right after the driver goes.
    ~DSIDriver() override;

    // The driver log "<prefix>driver.log", made on first use; a driver layer may use its own.
    Support::ILogger* GetDriverLog() override;

    Support::ThreadEventHandler GetEventHandler() override { return nullptr; }

    std::uint64_t GetInstanceID() override { return m_instanceId; }

    // Also takes the directory of the driver library as the driver location.
    void SetInstanceID(std::uint64_t in_instanceId) override;

    Support::SharedPtr<Support::IMessageSource> GetMessageSource() override;

    // The concrete source, for a driver layer that registers its messages and vendor name.
    Support::SharedPtr<DSIMessageSource> GetDSIMessageSource() { return m_messageSource; }

    Support::AttributeData* GetProperty(DSIDriverPropertyKey in_key) override;

    // Takes ownership of in_value, deleting a value it replaces.
    void SetProperty(DSIDriverPropertyKey in_key, Support::AttributeData* in_value);

    bool IsDriverUnloading() override { return m_isUnloading; }
    void SetDriverUnloadingFlag() override { m_isUnloading = true; }

    Support::AutoPtr<Support::UtilityFactory> CreateUtilityFactory() override;

    // Through the process-wide security object, with the driver log.
    Support::AutoPtr<Support::ICredentialFactory> CreateCredentialFactory() override;

    const Support::quarn_wstring& GetDriverLocation() override { return m_driverLocation; }

    // The driver location, then the library file's own folder when the driver was loaded
    // through a link in another folder.
    std::vector<Support::quarn_wstring> GetDriverLocations() override { return m_driverLocations; }

    // "<user>_<process id>_" when UseLogPrefix is on the first time it is asked, else empty;
    // computed once per process.
    static Support::quarn_wstring GetDriverLogPrefix();

protected:
    void SetDefaultPropertyValues();

    // "MM.mm.bbbb" from the major, minor and build numbers; the patch takes no part.
    void SetDefaultDriverVersion(std::int32_t in_major, std::int32_t in_minor,
                                 std::int32_t in_patch, std::int32_t in_build);

    // Keys 18, 19, 23 and 31 from the memory-manager settings, with their fallbacks.
    void SetMemoryManagerPropertyValues();

    void ClearPropertyValues() { m_properties.DeleteClear(); }

private:
    DSIDriver(const DSIDriver&) = delete;
    DSIDriver& operator=(const DSIDriver&) = delete;

    Support::AutoPtr<Support::ILogger> m_log;
    Support::SharedPtr<DSIMessageSource> m_messageSource;
    std::uint64_t m_instanceId;
    Support::AutoValueMap<DSIDriverPropertyKey, Support::AttributeData> m_properties;
    Support::ForkGuardedCriticalSection m_lock{"DSIDriver"};
    bool m_isUnloading;
    Support::quarn_wstring m_driverLocation;
    std::vector<Support::quarn_wstring> m_driverLocations;

    // Never destroyed: the driver log may be opened again at process exit.
    static Support::ForkGuardedCriticalSection& s_logCriticalSection;
    static Support::quarn_wstring& s_driverLogPrefix;
};

}
}

#endif
