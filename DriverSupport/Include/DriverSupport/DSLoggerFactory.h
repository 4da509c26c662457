// Makes the driver-support logs and the English texts of errors written into them.
#ifndef QUARN_DRIVERSUPPORT_DSLOGGERFACTORY_H
#define QUARN_DRIVERSUPPORT_DSLOGGERFACTORY_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {
class ErrorException;
}

namespace DriverSupport {

class DSLogger;

class DSLoggerFactory {
public:
    // A new logger the caller owns.
    static DSLogger* CreateLogger(const Support::quarn_wstring& in_logFileName);

    // The exception's text in en-US from the process-wide driver's messages; NULL while no
    // driver exists.
    static Support::quarn_wstring GetErrorMessageEnUS(const Support::ErrorException& in_exception);

    // Accepted for drivers that pass an activity id; logs carry none.
    static void SetActivityId(const Support::quarn_wstring& in_activityId, DSLogger* in_logger);

private:
    DSLoggerFactory() = delete;
};

}
}

#endif
