/*
 * Prepares a text through the data engine, then drives an Execution object that yields a return
 * code and, for some codes, the results. Execute creates the execution on demand;
 * CompleteExecution, PutData and GetNextNeedDataPtr need one that already exists. Results depend
 * on the execution and the execution on the DSI executor, so teardown runs in that order
 * throughout. Changes to the execution pointer are made under m_cancelLock, because a cancel may
 * arrive from another thread.
 */
#include "QueryManager/QueryExecutor.h"

#include "DSI/IDataEngine.h"
#include "DSI/IQueryExecutor.h"
#include "DSI/IResults.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/Execution.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

QueryExecutor::QueryExecutor(Mode in_mode, DSI::IDataEngine& in_dataEngine,
                             const Support::quarn_wstring& in_sqlText,
                             IQueryManagerOwner& in_statement)
    : m_statement(in_statement)
{
    // The data engine has to know about direct execution before Prepare creates the executor.
    if (MODE_EXECUTE_DIRECT == in_mode)
        in_dataEngine.SetDirectExecute();
    m_queryExecutor = in_dataEngine.Prepare(in_sqlText, MODE_PREPARE_POPULATE_IPD == in_mode);
    if (m_queryExecutor.IsNull())
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidExecResults")));

    ImplParamDescriptor& ipd = *m_statement.GetIPD();
    const bool hasParams = 0 != m_queryExecutor->GetNumParams();
    if (MODE_PREPARE_POPULATE_IPD == in_mode)
    {
        // Old records are dropped even when the text has no parameters, so that none from an
        // earlier text remain. The other modes keep the records and only update them.
        ipd.DropRecords();
        if (hasParams)
            ipd.PopulateParameters(m_queryExecutor.Get());
    }
    else if (hasParams)
    {
        ipd.UpdateParameters(m_queryExecutor.Get());
    }
    if (MODE_EXECUTE_DIRECT != in_mode)
        m_statement.GetIRD()->PopulateRecords(m_queryExecutor->GetPrepareMetadata());
}

// The results use the execution's context, and the execution the DSI executor.
QueryExecutor::~QueryExecutor()
{
    m_results = nullptr;
    DropExecution();
    m_queryExecutor = nullptr;
}

// The results go first because they use the execution's context. The old execution is asked about
// ClearCancel before it is dropped, as the answer is lost with it. The returned execution is a new
// one that has not run yet.
QueryExecutor::Execution* QueryExecutor::ResetAndCheckExecuteErrors()
{
    m_results = nullptr;
    if (!m_execution.IsNull())
    {
        if (m_execution->UseClearCancel())
            m_queryExecutor->ClearCancel();
        DropExecution();
    }
    return GetExecution();
}

QueryExecutor::Execution* QueryExecutor::GetExecution()
{
    if (m_execution.IsNull())
    {
        Support::AutoPtr<Execution> made;
        switch (m_queryExecutor->GetPushedParamMode())
        {
        case DSI::IQueryExecutor::PUSHED_PARAM_STREAMING:
            made.Attach(new StreamingExecution(*m_queryExecutor, m_statement));
            break;
        case DSI::IQueryExecutor::PUSHED_PARAM_CLASSIC:
            made.Attach(new ClassicExecution(*m_queryExecutor, m_statement));
            break;
        default:
            QUARN_INVALID_ENUM(m_queryExecutor->GetPushedParamMode());
        }
        // The execution is built outside the lock and only the assignment is guarded, so a
        // cancelling thread sees either no execution or a finished object and does not wait for
        // the construction.
        std::lock_guard<std::mutex> guard(m_cancelLock);
        m_execution = std::move(made);
    }
    return m_execution.Get();
}

// Success, success with information and no data must bring results, which replace the previous
// ones. Other codes, such as SQL_NEED_DATA or SQL_ERROR, must bring none and leave m_results
// untouched.
SQLRETURN QueryExecutor::TakeResults(SQLRETURN in_rc, Support::AutoPtr<DSI::IResults>& io_results)
{
    if ((SQL_SUCCESS == in_rc) || (SQL_SUCCESS_WITH_INFO == in_rc) || (SQL_NO_DATA == in_rc))
    {
        QUARN_ASSERT(!io_results.IsNull());
        m_results = std::move(io_results);
    }
    else
    {
        QUARN_ASSERT(io_results.IsNull());
    }
    return in_rc;
}

SQLRETURN QueryExecutor::Execute()
{
    Support::AutoPtr<DSI::IResults> results;
    const SQLRETURN rc = GetExecution()->Execute(results);
    return TakeResults(rc, results);
}

SQLRETURN QueryExecutor::CompleteExecution()
{
    QUARN_ASSERT(!m_execution.IsNull());
    Support::AutoPtr<DSI::IResults> results;
    const SQLRETURN rc = m_execution->CompleteExecution(results);
    return TakeResults(rc, results);
}

void* QueryExecutor::GetNextNeedDataPtr(bool& out_needMoreData)
{
    QUARN_ASSERT(!m_execution.IsNull());
    return m_execution->GetNextNeedDataPtr(out_needMoreData);
}

void QueryExecutor::PutData(void* in_data, std::int64_t in_strLenOrInd)
{
    QUARN_ASSERT(!m_execution.IsNull());
    m_execution->PutData(in_data, in_strLenOrInd);
}

void QueryExecutor::DropExecution()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    m_execution = nullptr;
}

void QueryExecutor::CancelExecute(bool in_isFromOtherThread)
{
    bool discard = false;
    {
        // The inner scope releases the mutex before DropExecution locks it again; std::mutex is
        // not recursive, so holding it across that call would deadlock. Holding it during the
        // cancel itself keeps the execution from being deleted meanwhile.
        std::lock_guard<std::mutex> guard(m_cancelLock);
        discard = !m_execution.IsNull() && m_execution->CancelExecute(in_isFromOtherThread);
    }
    // Only the executing thread discards: another thread's cancel keeps the execution. Results
    // read the execution's context, so they go first.
    if (discard)
    {
        m_results = nullptr;
        DropExecution();
    }
}

DSI::IResult* QueryExecutor::GetCurrentResult()
{
    QUARN_ASSERT(!m_results.IsNull());
    return m_results->GetCurrentResult();
}

bool QueryExecutor::MoveToNextResult()
{
    QUARN_ASSERT(!m_results.IsNull());
    return m_results->Next();
}

}
}
