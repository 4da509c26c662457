// What several of the driver support layer's source files share: their log namespace.
#ifndef QUARN_DRIVERSUPPORT_DSSHARED_H
#define QUARN_DRIVERSUPPORT_DSSHARED_H

#include "Support/ILogger.h"

namespace Quarn {
namespace DriverSupport {

const char* const DS_LOG_NAMESPACE = "Quarn::DriverSupport";

// Logs the entrance of in_class::in_function; the log may be absent.
inline void LogEntrance(Support::ILogger* in_log, const char* in_class, const char* in_function)
{
    if (nullptr != in_log)
        in_log->LogFunctionEntrance(DS_LOG_NAMESPACE, in_class, in_function);
}

}
}

#endif
