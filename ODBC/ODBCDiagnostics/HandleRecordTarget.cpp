/*
 * Delivers a caught exception's record to a handle's diagnostics area, the trace and the log. Post
 * fills the area before it traces, so the application's record does not depend on logging. The
 * posting mode also governs PostShortage, while the failure mode decides what OnReportFailed does.
 */
#include "ODBCDiagnostics/HandleRecordTarget.h"

#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

const char LOG_NAMESPACE[] = "Quarn::ODBC";

}

HandleRecordTarget::HandleRecordTarget(DiagManager& io_area, ILogger* in_log, const char* in_class,
                                       const char* in_function, RecordPosting in_posting,
                                       ReportFailure in_failure)
    : m_area(io_area),
      m_log(in_log),
      m_class(in_class),
      m_function(in_function),
      m_posting(in_posting),
      m_failure(in_failure)
{
}

void HandleRecordTarget::Post(ErrorException& io_record)
{
    if (POST_RECORD == m_posting)
        m_area.PostError(io_record);
    // Here the trace and log line are the whole report, so a failure in them passes to the caller
    // instead of being swallowed.
    if (POST_RECORD != m_posting)
        return Trace(io_record);
    // The record is posted: a trace or log line that cannot be made fails nothing more.
    try
    {
        Trace(io_record);
    }
    catch (...)
    {
        LogSwallowedException(m_log, LOG_NAMESPACE, m_class, m_function);
    }
}

void HandleRecordTarget::Trace(ErrorException& io_record)
{
    if (quarn_trace_mode)
        Impl::TraceError(m_function, __FILE__, __LINE__, io_record);
    if ((nullptr != m_log) && (LOG_ERROR <= m_log->GetLogLevel()))
        m_log->LogError(LOG_NAMESPACE, m_class, m_function, io_record);
}

void HandleRecordTarget::OnReportFailed()
{
    // Rethrowing needs a current exception, so this has to be called from within a catch block.
    if (PASS_ON_REPORT_FAILURE == m_failure)
        QUARN_RETHROW();
    LogSwallowedException(m_log, LOG_NAMESPACE, m_class, m_function);
}

bool HandleRecordTarget::PostShortage() noexcept
{
    // False tells the caller that the area received no record.
    if (POST_RECORD != m_posting)
        return false;
    m_area.PostShortage();
    return true;
}

quarn_wstring HandleRecordTarget::GetMessageText(const ErrorException& in_error)
{
    return in_error.GetMessageText(&m_area.GetMessageSource(), m_area.GetLocale());
}

}
}
