// Reports the start and the end of one ODBC function to the DSI driver's event callback.
#ifndef QUARN_ODBC_EVENTHANDLERHELPER_H
#define QUARN_ODBC_EVENTHANDLERHELPER_H

#include "Support/Thread.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class ILogger;
}
namespace DSI {
class IConnection;
class IEnvironment;
class IStatement;
}
namespace ODBC {

// A local object around one function. The callback may be null, and then nothing is called;
// the start functions still mark the bracket started.
class EventHandlerHelper {
public:
    // The events the callback receives: the start on an environment, a connection or a
    // statement (with its DSI object) and the end (with the function number).
    enum Event : int
    {
        EVENT_ENVIRONMENT_FUNCTION = 2,
        EVENT_CONNECTION_FUNCTION = 3,
        EVENT_STATEMENT_FUNCTION = 4,
        EVENT_FUNCTION_END = 5
    };

    // in_log, which may be null, receives a failure of the end report.
    EventHandlerHelper(std::uint16_t in_functionId, Support::ThreadEventHandler in_eventHandler,
                       Support::ILogger* in_log);

    // Reports the end once a start was reported; a failure of the callback is logged only.
    ~EventHandlerHelper();

    EventHandlerHelper(const EventHandlerHelper&) = delete;
    EventHandlerHelper& operator=(const EventHandlerHelper&) = delete;

    // Each aborts on a null object, which an ODBC handle never lacks.
    void StartEnvironmentFunction(DSI::IEnvironment* in_environment);
    void StartConnectionFunction(DSI::IConnection* in_connection);
    void StartStatementFunction(DSI::IStatement* in_statement);

private:
    void Start(Event in_event, void* in_object);

    std::uint64_t m_functionId;
    Support::ThreadEventHandler m_eventHandler;
    bool m_started;
    Support::ILogger* m_log;
};

}
}

#endif
