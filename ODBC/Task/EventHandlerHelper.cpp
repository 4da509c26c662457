/*
 * Brackets one ODBC function with two callback events: a start function passes on the DSI object,
 * and the destructor passes the function number when the scope ends, by return or by exception.
 */
#include "Task/EventHandlerHelper.h"

#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace ODBC {

EventHandlerHelper::EventHandlerHelper(std::uint16_t in_functionId,
                                       Support::ThreadEventHandler in_eventHandler,
                                       Support::ILogger* in_log)
    : m_functionId(in_functionId),
      m_eventHandler(in_eventHandler),
      m_started(false),
      m_log(in_log)
{
}

EventHandlerHelper::~EventHandlerHelper()
{
    if (!m_started || !m_eventHandler)
        return;
    // A destructor is noexcept by default, so an exception leaving it would end the process.
    try
    {
        // The number itself travels in the pointer argument: function 11 arrives as address 11,
        // which must not be dereferenced.
        m_eventHandler(static_cast<Support::ThreadEventID>(EVENT_FUNCTION_END),
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_functionId)));
    }
    catch (...)
    {
        LogSwallowedException(m_log, "Quarn::ODBC", "EventHandlerHelper", "~EventHandlerHelper");
    }
}

void EventHandlerHelper::StartEnvironmentFunction(DSI::IEnvironment* in_environment)
{
    QUARN_ASSERT(in_environment);
    Start(EVENT_ENVIRONMENT_FUNCTION, in_environment);
}

void EventHandlerHelper::StartConnectionFunction(DSI::IConnection* in_connection)
{
    QUARN_ASSERT(in_connection);
    Start(EVENT_CONNECTION_FUNCTION, in_connection);
}

void EventHandlerHelper::StartStatementFunction(DSI::IStatement* in_statement)
{
    QUARN_ASSERT(in_statement);
    Start(EVENT_STATEMENT_FUNCTION, in_statement);
}

void EventHandlerHelper::Start(Event in_event, void* in_object)
{
    if (m_eventHandler)
        m_eventHandler(static_cast<Support::ThreadEventID>(in_event), in_object);
    // Set only after the callback returns: if it throws, the exception reaches the caller and no
    // end is reported.
    m_started = true;
}

}
}
