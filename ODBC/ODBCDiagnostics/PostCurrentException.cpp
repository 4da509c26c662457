/*
 * Turns the exception being handled into one diagnostic record on a target. PostCurrentException
 * sorts it by type and picks a posting helper; building and posting run inside TryPost, which
 * hands a second failure to the target. The sorting and the general error's text both depend on
 * the exception in flight, so the entry point has to be called from a catch block.
 */
#include "ODBCDiagnostics/PostCurrentException.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/QuarnThrow.h"

#include <sql.h>

#include <new>
#include <vector>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Runs in_post; a shortage posts the target's fixed record instead, any other failure goes to
// the target's OnReportFailed.
template <typename TPost>
bool TryPost(IExceptionRecordTarget& io_target, TPost in_post)
{
    try
    {
        in_post();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        if (io_target.PostShortage())
            return true;
        io_target.OnReportFailed();
    }
    catch (...)
    {
        // Called inside the handler, so what the target sees in flight is the reporting failure,
        // not the exception first caught.
        io_target.OnReportFailed();
    }
    return false;
}

void PostError(IExceptionRecordTarget& io_target, ErrorException& io_error,
               ErrorExceptionReport in_report)
{
    TryPost(io_target, [&]() {
        if (ERROR_AS_THROWN == in_report)
            return io_target.Post(io_error);
        // GetMessageText runs inside the lambda, so a failure to fetch the text is handled like a
        // failure to post.
        ErrorException wrapped(DIAG_GENERAL_ERROR, ODBC_ERROR, L"GenErr1",
                               std::vector<quarn_wstring>{io_target.GetMessageText(io_error)});
        io_target.Post(wrapped);
    });
}

// Only inside a catch block.
void PostGeneralError(IExceptionRecordTarget& io_target, GeneralErrorFallback in_fallback)
{
    const bool isPosted = TryPost(io_target, [&]() {
        ErrorException error = MakeGeneralError();
        io_target.Post(error);
    });
    // A fixed shortage record counts as posted, so the fallback adds no second record after it.
    if (isPosted || (NO_GENERAL_FALLBACK == in_fallback))
        return;
    TryPost(io_target, [&]() {
        ErrorException error(DIAG_GENERAL_ERROR, ODBC_ERROR, L"GenErr");
        io_target.Post(error);
    });
}

}

quarn_wstring IExceptionRecordTarget::GetMessageText(const ErrorException& in_error)
{
    return in_error.ToString();
}

SQLRETURN PostCurrentException(IExceptionRecordTarget& io_target,
                               const ExceptionReportOptions& in_options)
{
    try
    {
        // Bare on purpose: re-raises the exception in flight only to sort it by type.
        throw;
    }
    catch (ErrorException& e)
    {
        // Tested before PostError, so a no-data result leaves no record behind.
        if ((NO_DATA_AS_NO_DATA == in_options.m_noData) &&
            (nullptr != dynamic_cast<const NoDataException*>(&e)))
            return SQL_NO_DATA;
        PostError(io_target, e, in_options.m_errors);
    }
    catch (const std::bad_alloc&)
    {
        // Leaves before anything is posted, so the caller receives the exhausted allocation and
        // the target gets no record.
        if (REPORT_ONLY_ERROR_EXCEPTIONS == in_options.m_reported)
            QUARN_RETHROW();
        TryPost(io_target, [&]() {
            ErrorException error(DIAG_MEM_ALLOC_ERR, ODBC_ERROR, L"MemAllocErr");
            io_target.Post(error);
        });
    }
    catch (...)
    {
        if (REPORT_ONLY_ERROR_EXCEPTIONS == in_options.m_reported)
            QUARN_RETHROW();
        PostGeneralError(io_target, in_options.m_fallback);
    }
    return SQL_ERROR;
}

}
}
