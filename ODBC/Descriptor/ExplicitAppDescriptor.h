// An application descriptor the application allocated on a connection, which owns it; the
// statements that use it as ARD or APD listen for its freeing.
#ifndef QUARN_ODBC_EXPLICITAPPDESCRIPTOR_H
#define QUARN_ODBC_EXPLICITAPPDESCRIPTOR_H

#include "Descriptor/AppDescriptor.h"
#include "Support/CriticalSection.h"

#include <set>

namespace Quarn {
namespace ODBC {

class ExplicitAppDescriptor : public AppDescriptor {
public:
    ExplicitAppDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                          Support::ILogger* in_log, Connection* in_parentConnection,
                          DSI::IConnection& in_dsiConnection);

    // Calls DropDescriptor on every listener.
    ~ExplicitAppDescriptor() override;

    bool IsExplicit() override;
    void RegisterListener(IDescriptorListener* in_listener) override;
    void UnregisterListener(IDescriptorListener* in_listener) override;

private:
    // The descriptor's own lock: built after the base, which holds a reference to it and takes
    // it neither while being built nor while being destroyed.
    Support::CriticalSection m_ownLock;

    // Not owned: the statements using this descriptor.
    std::set<IDescriptorListener*> m_listeners;
};

}
}

#endif
