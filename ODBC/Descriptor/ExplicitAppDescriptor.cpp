#include "Descriptor/ExplicitAppDescriptor.h"

#include "Descriptor/IDescriptorListener.h"

#include <sql.h>

#include <vector>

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
    // Each listener unregisters itself while it is told, so the set is walked as a copy.
    std::vector<IDescriptorListener*> listeners;
    {
        Support::CriticalSectionGuard guard(m_ownLock);
        listeners.assign(m_listeners.begin(), m_listeners.end());
    }
    for (IDescriptorListener* listener : listeners)
        listener->DropDescriptor(this);
}

bool ExplicitAppDescriptor::IsExplicit()
{
    return true;
}

void ExplicitAppDescriptor::RegisterListener(IDescriptorListener* in_listener)
{
    Support::CriticalSectionGuard guard(m_ownLock);
    m_listeners.insert(in_listener);
}

void ExplicitAppDescriptor::UnregisterListener(IDescriptorListener* in_listener)
{
    Support::CriticalSectionGuard guard(m_ownLock);
    m_listeners.erase(in_listener);
}

}
}
