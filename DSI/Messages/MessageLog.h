// Log lines of the message readers: to the DSI driver's log when there is one and its level
// admits the line, and to the developer trace. A failing log never fails a lookup.
#ifndef QUARN_DSI_MESSAGES_MESSAGELOG_H
#define QUARN_DSI_MESSAGES_MESSAGELOG_H

#include "Support/ILogger.h"
#include "Support/LogLevel.h"

namespace Quarn {
namespace DSI {
namespace Impl {

// The DSI driver's log, or null when there is no driver or it has no log yet.
Support::ILogger* GetDriverLog();

void LogMessageEvent(Support::LogLevel in_level, const char* in_namespace, const char* in_class,
                     const char* in_function, const char* in_format, ...)
    __attribute__((format(printf, 5, 6)));

}
}
}

#endif
