// A handle's diagnostics area as the target of a caught exception's record.
#ifndef QUARN_ODBC_HANDLERECORDTARGET_H
#define QUARN_ODBC_HANDLERECORDTARGET_H

#include "ODBCDiagnostics/PostCurrentException.h"

namespace Quarn {
namespace Support {
class ILogger;
}
namespace ODBC {

class DiagManager;

// Whether the record goes to the area, or only to the trace and the log (a call that must
// leave the records of another call alone).
enum RecordPosting
{
    POST_RECORD,
    LOG_RECORD_ONLY
};

// Whether a failure to build or post the record is logged and dropped, or passes on to the
// caller.
enum ReportFailure
{
    DROP_REPORT_FAILURE,
    PASS_ON_REPORT_FAILURE
};

// Posts to the area, traces the record under the function's name and logs it at ERROR under
// "Quarn::ODBC", the class and the function. The names must outlive the target.
class HandleRecordTarget : public IExceptionRecordTarget {
public:
    HandleRecordTarget(DiagManager& io_area, Support::ILogger* in_log, const char* in_class,
                       const char* in_function, RecordPosting in_posting = POST_RECORD,
                       ReportFailure in_failure = DROP_REPORT_FAILURE);

    void Post(Support::ErrorException& io_record) override;
    void OnReportFailed() override;
    Support::quarn_wstring GetMessageText(const Support::ErrorException& in_error) override;
    // Posts to the area, unless only the log gets the record.
    bool PostShortage() noexcept override;

private:
    // The record's trace and log line.
    void Trace(Support::ErrorException& io_record);

    DiagManager& m_area;
    Support::ILogger* m_log;
    const char* m_class;
    const char* m_function;
    RecordPosting m_posting;
    ReportFailure m_failure;
};

}
}

#endif
