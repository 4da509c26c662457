/*
 * Turns what the DSI executor reports after a run into an ODBC return code and the results that
 * the statement reads. FinishExecution settles the code, then reads ahead: leading row counts of
 * zero are cached, and the first result of another kind is kept as pending. ExecutionResults
 * serves the cached counts first and then passes on to the adapter,
 * IQueryExecutorResultsToIResults, which fetches the remaining DSI results. The adapter leaves the
 * final count of processed sets in a slot of ExecutionResults, which hands it to the application
 * once the results are used up.
 */
#include "QueryManager/ExecutionResults.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIExceptionUtilities.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "QueryManager/Execution.h"
#include "QueryManager/ExecutionSupport.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "QueryManager/OutputParamSetIter.h"
#include "QueryManager/ParameterSetStatusSet.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <algorithm>
#include <limits>

namespace Quarn {
namespace ODBC {

namespace {

// An execution counted as failed: no diagnostic of its own, the failing sets posted theirs.
SQLRETURN Failed(IQueryManagerOwner& in_statement, const char* in_text)
{
    if (quarn_trace_mode)
        quarn_trace(1, __func__, __FILE__, __LINE__, "%s", in_text);
    if (nullptr != in_statement.GetLog())
    {
        in_statement.GetLog()->LogError("Quarn::ODBC", "QueryExecutor", "CheckExecutionFailed",
                                        "%s", in_text);
    }
    return SQL_ERROR;
}

// Judges the run by its set statuses. With three sets of which one failed and the others
// succeeded, an ODBC 2.x application gets SQL_ERROR, a later one SQL_SUCCESS. Having no statuses
// at all also counts as success.
SQLRETURN CheckExecutionFailed(IQueryManagerOwner& in_statement,
                               const ParameterSetStatusSet& in_statuses)
{
    if ((SQL_OV_ODBC2 == in_statement.GetODBCVersion()) && in_statuses.AnyFailed())
    {
        return Failed(in_statement,
                      "One or more parameter sets failed in ODBC 2.x mode, considering an "
                      "error...");
    }
    if ((0 == in_statuses.GetStatusSetCount()) || in_statuses.AnySucceeded())
        return SQL_SUCCESS;
    const Support::AttributeData* value = in_statement.GetDSIConnection().GetProperty(
        DSI::DSI_CONN_ODBC_PARAMSET_EXECUTION_ERROR_BEHAVIOUR);
    const std::uint32_t flags = (nullptr == value) ? 0 : value->GetUInt32Value();
    // Bit 1 decides which count tells a single-set run from a multi-set one. With 5 sets in total
    // but only 1 in the status set, the run is single without the bit and multiple with it.
    const bool singleSet = ((0 == (flags & 1)) && (in_statuses.GetStatusSetCount() < 2)) ||
                           (in_statuses.GetParameterSets().GetTotalNumParameterSets() < 2);
    if (singleSet)
    {
        // Bit 4 lets a single-set run without any success pass as SQL_SUCCESS; bit 2 below does
        // the same for several sets.
        if (0 != (flags & 4))
            return SQL_SUCCESS;
        return Failed(in_statement,
                      "No parameter sets succeeded for non-multi-parameter-set execution, "
                      "considering an error...");
    }
    if (0 != (flags & 2))
        return SQL_SUCCESS;
    return Failed(in_statement,
                  "No parameter sets succeeded for multi-parameter-set execution, considering "
                  "an error...");
}

}

// Works in three steps: the return code from the kind of result, the read-ahead over empty row
// counts, and the hand-over of the remaining DSI results to the adapter. On SQL_ERROR out_results
// is left untouched.
SQLRETURN QueryExecutor::Execution::FinishExecution(ExecutionContext& io_context,
                                                    Support::AutoPtr<DSI::IResults>& out_results)
{
    Support::AutoPtr<ExecutionResults> results(new ExecutionResults(m_statement));
    ParameterSetStatusSet& statuses = io_context.m_statusSet;
    OutputParamSetIter& outputs = io_context.m_outputIter;

    // The output bindings are dropped until the next result is fetched, whatever happens.
    struct DropOutputs {
        OutputParamSetIter& m_outputs;
        ~DropOutputs() { m_outputs.UpdateAPD(nullptr); }
    } dropOutputs{outputs};

    // If GetResults leaves the kind as it is, the outcome is judged from the set statuses.
    DSI::IQueryExecutor::Result kind = DSI::IQueryExecutor::RESULT_FROM_PARAM_STATUS;
    Support::AutoPtr<DSI::IQueryExecutor::Results> dsiResults = m_queryExecutor.GetResults(kind);
    SQLRETURN rc = SQL_SUCCESS;
    switch (kind)
    {
    case DSI::IQueryExecutor::RESULT_SUCCESS_WITH_INFO:
        rc = SQL_SUCCESS_WITH_INFO;
        // The number of processed sets may still grow while results are fetched, so storing it for
        // the application is put off until the last one.
        results->SetUpdateParamsProcessed(true);
        break;
    case DSI::IQueryExecutor::RESULT_SUCCESS:
        results->SetUpdateParamsProcessed(true);
        break;
    case DSI::IQueryExecutor::RESULT_FROM_PARAM_STATUS:
        // Stored before the check, so the application gets the number even when the run is then
        // counted as failed.
        SetParamsProcessed(statuses.GetParamsProcessed());
        rc = CheckExecutionFailed(m_statement, statuses);
        break;
    default:
        QUARN_INVALID_ENUM(kind);
    }
    if (SQL_ERROR == rc)
        return SQL_ERROR;

    Support::IWarningListener* listener = m_statement.GetDSIStatement()->GetWarningListener();
    DiagManager& diagnostics = m_statement.GetDiagManager();
    DSI::IResult* pending = nullptr;
    if (!dsiResults.IsNull())
    {
        DSI::IResult* result = dsiResults->Next(*listener, outputs, statuses);
        while (nullptr != result)
        {
            // Only the first result is announced: from the second one on, at least one count has
            // been cached.
            if (!results->HasCachedResults())
                diagnostics.OnNewResult(result);
            const DSI::DSIResultType type = result->GetResultType();
            QUARN_ASSERT((DSI::ROW_COUNT == type) || (DSI::RESULT_SET == type));
            std::uint64_t rowCount = 0;
            // Stops at a result set, at an unknown row count or at a count other than 0. With
            // counts 0, 0 and 5, two are cached and the third becomes pending; the results after
            // it are not fetched yet.
            if ((DSI::RESULT_SET == type) || !result->GetRowCount(rowCount) || (0 != rowCount))
            {
                pending = result;
                break;
            }
            // The count itself need not be kept, since it is known to be 0; only the SQL
            // information differs between cached results.
            results->CacheRowCount(result->GetExecutedSQLInfo());
            result = dsiResults->Next(*listener, outputs, statuses);
        }
    }
    const bool anyCached = results->HasCachedResults();
    if (nullptr == pending)
    {
        if (!anyCached)
            diagnostics.OnNoResult();
        // DSI results that have reported their end must report it again when asked.
        if (!dsiResults.IsNull())
            QUARN_ASSERT(nullptr == dsiResults->Next(*listener, outputs, statuses));
    }
    // The adapter takes over the DSI results and starts at the pending one, which has already been
    // fetched. The slot it is given belongs to the object that owns it from the next statement on.
    Support::AutoPtr<IQueryExecutorResultsToIResults> adapter(new IQueryExecutorResultsToIResults(
        std::move(dsiResults), listener, statuses, outputs, m_statement, pending,
        results->GetParamsProcessedSlot()));
    results->SetDSIResults(std::move(adapter), nullptr != pending);

    if (nullptr == pending)
    {
        // With nothing pending, ExecutionResults::Next returns before its own store, so the number
        // is stored here; clearing the flag keeps it from being stored again.
        if (results->GetUpdateParamsProcessed())
        {
            SetParamsProcessed(statuses.GetParamsProcessed());
            results->SetUpdateParamsProcessed(false);
        }
        // An update that touched no rows gives SQL_NO_DATA under ODBC 3.x, while under 2.x its
        // cached count keeps the code found above. A failed set also keeps that code. The results
        // are handed out in either case.
        if (!statuses.AnyFailed() && ((SQL_OV_ODBC2 != m_statement.GetODBCVersion()) || !anyCached))
            rc = SQL_NO_DATA;
    }
    out_results = std::move(results);
    return rc;
}

// in_currentResult is the result already read ahead, so the first Next moves past it; null means
// that the DSI has no more.
IQueryExecutorResultsToIResults::IQueryExecutorResultsToIResults(
    Support::AutoPtr<DSI::IQueryExecutor::Results> in_results,
    Support::IWarningListener* in_listener, ParameterSetStatusSet& in_statusSet,
    OutputParamSetIter& in_outputIter, IQueryManagerOwner& in_statement,
    DSI::IResult* in_currentResult, std::uint64_t* out_paramsProcessed)
    : m_results(std::move(in_results)),
      m_listener(in_listener),
      m_statusSet(in_statusSet),
      m_outputIter(in_outputIter),
      m_statement(in_statement),
      m_currentResult(in_currentResult),
      m_paramsProcessedOut(out_paramsProcessed)
{
}

IQueryExecutorResultsToIResults::~IQueryExecutorResultsToIResults() {}

bool IQueryExecutorResultsToIResults::GetSourceParameterSet(std::uint64_t& out_paramSet) const
{
    return !m_results.IsNull() && m_results->GetSourceParameterSet(out_paramSet);
}

// Answers 1 when there are no DSI results or their number is unknown. A count of 70000 is reported
// as 65535, where a plain cast would give 4464.
std::uint16_t IQueryExecutorResultsToIResults::GetResultsCount()
{
    std::uint64_t count = 0;
    if (m_results.IsNull() || !m_results->GetResultsCount(count))
        return 1;
    // A count past the 16-bit range says "many", never a small number.
    return static_cast<std::uint16_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::uint16_t>::max()));
}

// Fetches the next DSI result with the application's output bindings attached for just that call.
// The APD and the status array pointer are read anew, because the application may have changed
// them since the last call.
bool IQueryExecutorResultsToIResults::Next()
{
    // Once the end is reached m_currentResult stays null, and the DSI is not asked again.
    if ((nullptr != m_currentResult) && !m_results.IsNull())
    {
        struct DropOutputs {
            OutputParamSetIter& m_outputs;
            ~DropOutputs() { m_outputs.UpdateAPD(nullptr); }
        } dropOutputs{m_outputIter};
        // Taken before the descriptors are read and held during the DSI's Next, which works with
        // the bindings.
        DescriptorLocks locks(m_statement);
        m_outputIter.UpdateAPD(m_statement.GetAPD());
        void* statusArray = nullptr;
        m_statement.GetIPD()->GetHeaderField(SQL_DESC_ARRAY_STATUS_PTR, &statusArray, nullptr);
        m_statusSet.UpdateStatusArrayPtr(static_cast<SQLUSMALLINT*>(statusArray));
        m_currentResult = m_results->Next(*m_listener, m_outputIter, m_statusSet);
        if (nullptr != m_currentResult)
            return true;
    }
    // The processed count is written only at the end; ExecutionResults::Next reads it right after
    // getting false.
    m_currentResult = nullptr;
    *m_paramsProcessedOut = m_statusSet.GetParamsProcessed();
    return false;
}

void IQueryExecutorResultsToIResults::Reset()
{
    DSI::DSIExceptionUtilities::ThrowInvalidOperation("IQueryExecutorResultsToIResults::Reset",
                                                      __FILE__, __LINE__);
}

// The object itself stands for each cached result in turn, which is why its base is built with a
// row count of 0.
ExecutionResults::ExecutionResults(IQueryManagerOwner& in_statement)
    : DSI::DSISimpleRowCountResult(0),
      m_statement(in_statement),
      m_paramsProcessed(1),
      m_state(STATE_NO_DSI_RESULT),
      m_updateParamsProcessed(false)
{
}

ExecutionResults::~ExecutionResults() {}

// Equal descriptions share one stored string, so many sets of one statement do not repeat it. The
// list keeps pointers to these strings, so m_descriptions must not move its elements when it
// grows.
void ExecutionResults::CacheRowCount(const DSI::ExecutedSQLInfo& in_info)
{
    const Support::quarn_wstring& description =
        *m_descriptions.insert(in_info.GetDescription()).first;
    m_cachedRowCountResults.push_back({&description, in_info.GetCode()});
}

// To be called once, after the last CacheRowCount. The list is reversed so that the next count is
// at the back and can be popped: A, B becomes B, A, and A is served first.
void ExecutionResults::SetDSIResults(Support::AutoPtr<IQueryExecutorResultsToIResults> in_results,
                                     bool in_hasPendingResult)
{
    m_results = std::move(in_results);
    m_state = in_hasPendingResult ? STATE_DSI_RESULT : STATE_NO_DSI_RESULT;
    std::reverse(m_cachedRowCountResults.begin(), m_cachedRowCountResults.end());
    // The first cached count is current before any call of Next, so its SQL information must be in
    // place already.
    if (!m_cachedRowCountResults.empty())
    {
        const CachedRowCount& first = m_cachedRowCountResults.back();
        m_executedSQLInfo = DSI::ExecutedSQLInfo(first.m_code, *first.m_description);
    }
}

// Cached counts come before the DSI's result, which was read after them; null means that no result
// is left.
DSI::IResult* ExecutionResults::GetCurrentResult()
{
    if (!m_cachedRowCountResults.empty())
        return this;
    if ((STATE_DSI_RESULT == m_state) && !m_results.IsNull())
        return m_results->GetCurrentResult();
    return nullptr;
}

bool ExecutionResults::GetSourceParameterSet(std::uint64_t& out_paramSet) const
{
    return !m_results.IsNull() && m_results->GetSourceParameterSet(out_paramSet);
}

std::uint16_t ExecutionResults::GetResultsCount()
{
    return m_results.IsNull() ? 1 : m_results->GetResultsCount();
}

// With cached counts A and B and a pending result R, A is current at the start. The first call
// moves to B, the second to R, and only the third asks the adapter for more.
bool ExecutionResults::Next()
{
    const bool hadCached = !m_cachedRowCountResults.empty();
    if (hadCached)
        m_cachedRowCountResults.pop_back();
    if (!m_cachedRowCountResults.empty())
    {
        const CachedRowCount& next = m_cachedRowCountResults.back();
        m_executedSQLInfo = DSI::ExecutedSQLInfo(next.m_code, *next.m_description);
        return true;
    }
    // The DSI has nothing further; if the processed count was still due, FinishExecution has
    // stored it.
    if (STATE_DSI_RESULT != m_state)
        return false;
    // The last cached count has just been dropped and the pending result has not been shown yet.
    // Calling the adapter here would skip it.
    if (hadCached)
        return true;
    if (m_results->Next())
        return true;
    // Later calls now return false without reaching the adapter.
    m_state = STATE_NO_DSI_RESULT;
    if (m_updateParamsProcessed)
    {
        // The adapter has just filled m_paramsProcessed on its way to the end, so the number
        // covers the whole run.
        StoreParamsProcessed(m_statement, m_paramsProcessed);
        m_updateParamsProcessed = false;
    }
    return false;
}

void ExecutionResults::Reset()
{
    DSI::DSIExceptionUtilities::ThrowInvalidOperation("ExecutionResults::Reset", __FILE__,
                                                      __LINE__);
}

// Describes the current cached count; SetDSIResults and Next keep it in step with the back of the
// list.
const DSI::ExecutedSQLInfo& ExecutionResults::GetExecutedSQLInfo() const
{
    return m_executedSQLInfo;
}

}
}
