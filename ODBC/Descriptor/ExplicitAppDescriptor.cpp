#include "Descriptor/ExplicitAppDescriptor.h"

#include "Descriptor/IDescriptorListener.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"

#include <sql.h>

namespace Quarn {
namespace ODBC {

ExplicitAppDescriptor::ExplicitAppDescriptor(void* in_handle,
                                             Support::IMessageSource* in_messageSource,
                                             Support::ILogger* in_log,
                                             Connection* in_parentConnection,
                                             DSI::IConnection& in_dsiConnection)
    : AppDescriptor(in_handle, in_messageSource, in_log, true, m_ownLock, in_parentConnection,
                    in_dsiConnection)
{
    m_header.m_allocType = SQL_DESC_ALLOC_USER;
}

ExplicitAppDescriptor::~ExplicitAppDescriptor()
{
    // Each listener unregisters itself while it is told, so the set is walked as a copy, and
    // outside the lock, which comes after their statement locks.
    std::vector<IDescriptorListener*> listeners;
    std::vector<IDescriptorListener*> held;
    {
        Support::CriticalSectionGuard guard(m_listenersLock);
        listeners.assign(m_listeners.begin(), m_listeners.end());
        held.swap(m_heldListeners);
    }
    for (IDescriptorListener* listener : listeners)
        listener->DropDescriptor(this);
    {
        // No statement uses the descriptor any more; a descriptor function that still holds
        // its lock ends first.
        Support::CriticalSectionGuard guard(m_ownLock);
    }
    // Only now may a held statement be freed: it no longer knows the descriptor.
    for (IDescriptorListener* listener : held)
        listener->EndDescriptorHold();
}

bool ExplicitAppDescriptor::IsExplicit()
{
    return true;
}

DescriptorTaskFence* ExplicitAppDescriptor::GetTaskFence()
{
    return &m_taskFence;
}

void ExplicitAppDescriptor::RegisterListener(IDescriptorListener* in_listener)
{
    Support::CriticalSectionGuard guard(m_listenersLock);
    // A statement that took the descriptor up now would not be held by the release; one that
    // listens already is.
    if (0 != m_listeners.count(in_listener))
        return;
    if (m_calls.IsReleasing())
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_VAL, Support::ODBC_ERROR,
                                            Support::quarn_wstring(L"InvalidAttrVal")));
    m_listeners.insert(in_listener);
}

void ExplicitAppDescriptor::UnregisterListener(IDescriptorListener* in_listener)
{
    Support::CriticalSectionGuard guard(m_listenersLock);
    m_listeners.erase(in_listener);
}

bool ExplicitAppDescriptor::EnterCall()
{
    if (!m_calls.Enter())
        return false;
    if (EnterOwnerCall())
        return true;
    m_calls.Leave();
    return false;
}

void ExplicitAppDescriptor::LeaveCall()
{
    LeaveOwnerCall();
    m_calls.Leave();
}

ExplicitAppDescriptor::ReleaseOutcome ExplicitAppDescriptor::BeginRelease()
{
    Support::CriticalSectionGuard guard(m_listenersLock);
    if (m_calls.IsReleasing())
        return RELEASE_UNDERWAY;
    // Under the lock, a listener is still alive: it unregisters itself before it goes.
    std::vector<IDescriptorListener*> held;
    held.reserve(m_listeners.size());
    const auto endHolds = [&held] {
        for (IDescriptorListener* taken : held)
            taken->EndDescriptorHold();
    };
    for (IDescriptorListener* listener : m_listeners)
    {
        if (!listener->HoldForDescriptorRelease())
        {
            endHolds();
            return RELEASE_REFUSED;
        }
        held.push_back(listener);
    }
    // Last, so that a function starting meanwhile is refused only by a release that begins.
    if (!m_calls.BeginRelease())
    {
        endHolds();
        return RELEASE_REFUSED;
    }
    m_heldListeners.swap(held);
    return RELEASE_BEGUN;
}

void ExplicitAppDescriptor::CancelRelease()
{
    std::vector<IDescriptorListener*> held;
    {
        Support::CriticalSectionGuard guard(m_listenersLock);
        held.swap(m_heldListeners);
        m_calls.CancelRelease();
    }
    for (IDescriptorListener* listener : held)
        listener->EndDescriptorHold();
}
}
}
