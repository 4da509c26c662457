// The file logger inside a DSLogger; it writes the lines its owner has already admitted.
#ifndef QUARN_DRIVERSUPPORT_DSFILELOGGER_H
#define QUARN_DRIVERSUPPORT_DSFILELOGGER_H

#include "DSI/DSIFileLogger.h"

namespace Quarn {
namespace DriverSupport {

class DSFileLogger : public DSI::DSIFileLogger {
public:
    using DSI::DSIFileLogger::DSIFileLogger;
    ~DSFileLogger() override;

    // Formats and writes one line without testing level or namespace again.
    [[gnu::format(printf, 6, 0)]] void WriteLine(Support::LogLevel in_logLevel,
                                                 const char* in_namespace, const char* in_class,
                                                 const char* in_function, const char* in_format,
                                                 va_list in_args)
    {
        LogLine(in_logLevel, in_namespace, in_class, in_function, in_format, in_args);
    }
};

}
}

#endif
