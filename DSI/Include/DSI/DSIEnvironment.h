// The common DSI environment: the environment properties with their defaults, its driver and
// its warning listener. A driver layer derives from it and supplies CreateConnection().
#ifndef QUARN_DSI_DSIENVIRONMENT_H
#define QUARN_DSI_DSIENVIRONMENT_H

#include "DSI/IEnvironment.h"
#include "Support/AutoValueMap.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"

namespace Quarn {
namespace DSI {

class DSIEnvironment : public IEnvironment {
public:
    // in_driver is not owned and must outlive the environment.
    explicit DSIEnvironment(IDriver* in_driver);
    ~DSIEnvironment() override = default;

    using IEnvironment::CreateConnection;

    // Not supported: throws DSIException ("FuncNotSupported").
    Support::AutoPtr<IConnection> CreateConnection(Support::ICredentials* in_credentials) override;

    // The parent driver's log and message source.
    Support::ILogger* GetLog() override;
    Support::SharedPtr<Support::IMessageSource> GetMessageSource() override;

    IDriver* GetParentDriver() override { return m_driver; }

    Support::AttributeData* GetProperty(DSIEnvPropertyKey in_key) override;

    // Takes ownership of in_value. Null-terminated output stays on: a request to switch
    // DSI_ENV_OUTPUT_NTS off throws ErrorException ("EnvAttrOutputNtsNotSupported"), one to
    // switch it on changes nothing.
    void SetProperty(DSIEnvPropertyKey in_key, Support::AttributeData* in_value) override;

    Support::IWarningListener* GetWarningListener() override { return m_warningListener; }
    void RegisterWarningListener(Support::IWarningListener* in_listener) override
    {
        m_warningListener = in_listener;
    }

protected:
    void SetDefaultPropertyValues();

private:
    DSIEnvironment(const DSIEnvironment&) = delete;
    DSIEnvironment& operator=(const DSIEnvironment&) = delete;

    Support::ForkGuardedCriticalSection m_lock{"DSIEnvironment"};
    Support::AutoValueMap<DSIEnvPropertyKey, Support::AttributeData> m_properties;
    Support::IWarningListener* m_warningListener;
    IDriver* m_driver;
};

}
}

#endif
