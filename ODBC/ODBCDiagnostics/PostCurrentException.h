// How the exception in flight becomes a handle's diagnostic record: one sorting of exception
// types for every handle, with what differs between the callers named by the options.
#ifndef QUARN_ODBC_POSTCURRENTEXCEPTION_H
#define QUARN_ODBC_POSTCURRENTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

// Where the record of a caught exception goes: a handle's diagnostics area with its trace and
// log, or whatever stands for it.
class IExceptionRecordTarget {
public:
    virtual ~IExceptionRecordTarget() = default;

    // Posts the record, tracing and logging it as the handle does.
    virtual void Post(Support::ErrorException& io_record) = 0;

    // Only inside a catch block: building or posting a record failed. Logs and drops the
    // failure, or passes it on.
    virtual void OnReportFailed() = 0;

    // The text of in_error in the target's language, for a general error that wraps it.
    // Without a message source of its own: the exception's description.
    virtual Support::quarn_wstring GetMessageText(const Support::ErrorException& in_error);

    // Building or posting the record ran short of memory: posts the handle's fixed HY001
    // record, which needs no memory, and says whether it did. Without one: false.
    virtual bool PostShortage() noexcept { return false; }
};

// Whether a NoDataException ends the call with SQL_NO_DATA and no record, or is an error.
enum NoDataReport
{
    NO_DATA_AS_ERROR,
    NO_DATA_AS_NO_DATA
};

// Whether an ErrorException is posted as thrown or as HY000 "GenErr1" carrying its text.
enum ErrorExceptionReport
{
    ERROR_AS_THROWN,
    ERROR_WRAPPED_AS_GENERAL
};

// Whether every exception is reported, or only ErrorExceptions while the others pass on to
// the caller.
enum ReportedExceptions
{
    REPORT_ALL_EXCEPTIONS,
    REPORT_ONLY_ERROR_EXCEPTIONS
};

// What is posted when the general error of an unknown exception cannot be built or posted:
// nothing, or HY000 "GenErr" without the exception's text.
enum GeneralErrorFallback
{
    NO_GENERAL_FALLBACK,
    FALL_BACK_TO_PLAIN_GENERAL
};

struct ExceptionReportOptions {
    NoDataReport m_noData = NO_DATA_AS_ERROR;
    ErrorExceptionReport m_errors = ERROR_AS_THROWN;
    ReportedExceptions m_reported = REPORT_ALL_EXCEPTIONS;
    GeneralErrorFallback m_fallback = NO_GENERAL_FALLBACK;
};

// Only inside a catch block: posts the exception in flight to io_target as one record, in this
// order of sorting:
//  - a NoDataException, when in_options count it: nothing posted, SQL_NO_DATA;
//  - an ErrorException: as thrown or wrapped;
//  - an exhausted allocation (std::bad_alloc): HY001 "MemAllocErr";
//  - anything else: HY000 "GenErr1" with the exception's text, or the fallback.
// A record that cannot be built or posted for a shortage of memory becomes the target's fixed
// HY001 record, where it has one; other failures go to its OnReportFailed.
// Returns SQL_ERROR otherwise. Throws only what passes on: the exception in flight when only
// ErrorExceptions are reported, or what the target's OnReportFailed passes on.
SQLRETURN PostCurrentException(IExceptionRecordTarget& io_target,
                               const ExceptionReportOptions& in_options);

}
}

#endif
