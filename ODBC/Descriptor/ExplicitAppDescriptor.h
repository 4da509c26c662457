// An application descriptor the application allocated on a connection, which owns it; the
// statements that use it as ARD or APD listen for its freeing.
#ifndef QUARN_ODBC_EXPLICITAPPDESCRIPTOR_H
#define QUARN_ODBC_EXPLICITAPPDESCRIPTOR_H

#include "Descriptor/AppDescriptor.h"
#include "Descriptor/DescriptorTaskFence.h"
#include "Support/CriticalSection.h"
#include "Task/CallGate.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Quarn {
namespace ODBC {

class ExplicitAppDescriptor : public AppDescriptor {
public:
    ExplicitAppDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                          Support::ILogger* in_log, Connection* in_parentConnection,
                          DSI::IConnection& in_dsiConnection);

    // Calls DropDescriptor on every listener (each takes its statement lock, so a call using
    // the descriptor ends first), then ends the holds of a begun release.
    ~ExplicitAppDescriptor() override;

    bool IsExplicit() override;

    DescriptorTaskFence* GetTaskFence() override;

    // Counted in on the descriptor itself too: its release is refused while a function runs on
    // it, and a function cannot start once the release has begun.
    bool EnterCall() override;
    void LeaveCall() override;

    // Throws HY024 once the descriptor's release has begun: it is as good as freed.
    void RegisterListener(IDescriptorListener* in_listener) override;
    void UnregisterListener(IDescriptorListener* in_listener) override;

    // The release of SQLFreeHandle. BeginRelease holds every listener
    // (IDescriptorListener::HoldForDescriptorRelease), so that none is freed before it has
    // dropped the descriptor, and refuses new listeners and descriptor functions from then on;
    // it is refused, holding nothing, when a descriptor function runs on the descriptor, or a
    // listener runs a call or is being freed. Deleting the descriptor then ends
    // the release; CancelRelease ends it when the descriptor stays.
    enum ReleaseOutcome
    {
        RELEASE_BEGUN,
        RELEASE_REFUSED,
        RELEASE_UNDERWAY,  // another thread's release has begun already
    };
    ReleaseOutcome BeginRelease();
    void CancelRelease();

private:
    // The descriptor's own lock: built after the base, which holds a reference to it and takes
    // it neither while being built nor while being destroyed.
    Support::CriticalSection m_ownLock;

    // Guards the listener bookkeeping below, and nothing else: a fetch holds m_ownLock while
    // it waits for the server, and a release must not wait for that. Taken after any other
    // lock but a statement's task lock, which the release takes under it.
    Support::CriticalSection m_listenersLock;

    // Not owned: the statements using this descriptor.
    std::set<IDescriptorListener*> m_listeners;

    // The descriptor functions running on it, and whether the release has begun; the release
    // begins and is cancelled only under m_listenersLock.
    CallGate m_calls;

    // The listeners a begun release holds.
    std::vector<IDescriptorListener*> m_heldListeners;

    // Marked by the listeners' pending asynchronous calls.
    DescriptorTaskFence m_taskFence;
};

}
}

#endif
