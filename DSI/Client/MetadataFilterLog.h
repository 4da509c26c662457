// The one log line a filter writes about its value.
#ifndef QUARN_DSI_CLIENT_METADATAFILTERLOG_H
#define QUARN_DSI_CLIENT_METADATAFILTERLOG_H

#include <string>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace DSI {

/// At TRACE, logs (and, when tracing, traces) in_text for the filter class; never throws.
void LogFilterText(Support::ILogger* in_log, const char* in_class, const std::string& in_text);

/// Only the function entrance, for a filter without a value.
void LogFilterEntrance(Support::ILogger* in_log, const char* in_class);

}
}

#endif
