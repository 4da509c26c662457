// Reporting of caught failures: the general error an unknown exception becomes, and the log of
// a failure that must not change a call's result.
#ifndef QUARN_ODBC_SWALLOWEDEXCEPTION_H
#define QUARN_ODBC_SWALLOWEDEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

namespace Quarn {
namespace Support {
class ILogger;
}
namespace ODBC {

// Only inside a catch block: HY000 "GenErr1" of the ODBC layer whose parameter is the text of
// the exception in flight.
Support::ErrorException MakeGeneralError();

// Only inside a catch block: writes the exception in flight to in_log (when not null) and to
// the trace (when tracing is on). Never throws; a failure of either step is only traced.
void LogSwallowedException(Support::ILogger* in_log, const char* in_namespace, const char* in_class,
                           const char* in_function);

}
}

#endif
