/*
 * Gives IQueryExecutor its base behaviour and adapts the executor's plain IResults to the
 * IQueryExecutor::Results interface. GetResults(Result&) wraps what GetResults() returns, and the
 * caller then pulls results through Next until it gives null. Parameter updates, parameter checks
 * and Reset do nothing here.
 */
#include "DSI/IQueryExecutor.h"

#include "DSI/DSIExceptionUtilities.h"
#include "DSI/IResult.h"
#include "DSI/IResults.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace DSI {

namespace {

// The executor's results walked as IQueryExecutor::Results: the first Next shows the current
// result, later ones move on.
class ResultsWrapper : public IQueryExecutor::Results {
public:
    ResultsWrapper(IResults* in_results, bool in_owns)
        : m_results(in_results),
          m_owns(in_owns),
          m_started(false)
    {
    }

    // Deletes the results only when built as their owner. GetResults(Result&) passes false, so
    // there the pointer is borrowed and must stay valid as long as the wrapper is used.
    ~ResultsWrapper() override
    {
        if (m_owns)
            delete m_results;
    }

    bool GetResultsCount(std::uint64_t& out_count) override
    {
        if (!m_results)
            return false;
        out_count = m_results->GetResultsCount();
        return true;
    }

    bool GetSourceParameterSet(std::uint64_t& out_paramSet) const override
    {
        return m_results && m_results->GetSourceParameterSet(out_paramSet);
    }

    IResult* Next(Support::IWarningListener&, IParameterSetIter&, IParameterSetStatusSet&) override
    {
        if (!m_results)
            return nullptr;
        // The underlying results already stand on their first entry, so the first call must not
        // advance them. With results A and B the calls return A, then B, then null once
        // m_results->Next() is false.
        if (!m_started)
        {
            m_started = true;
            return m_results->GetCurrentResult();
        }
        if (!m_results->Next())
            return nullptr;
        return m_results->GetCurrentResult();
    }

private:
    IResults* m_results;
    bool m_owns;
    bool m_started;
};

}

IColumns* IQueryExecutor::GetPrepareMetadata()
{
    IResults* results = GetResults();
    if (!results)
    {
        QUARN_TRACE(1, "%s", "GetResults() returned NULL!");
        return nullptr;
    }
    IResult* current = results->GetCurrentResult();
    if (!current)
    {
        QUARN_TRACE(1, "%s", "GetResults()->GetCurrentResult() returned NULL!");
        return nullptr;
    }
    // Only a result set has columns to describe. Any other kind of result gives null without a
    // trace, since that is a normal outcome.
    return RESULT_SET == current->GetResultType() ? current->GetSelectColumns() : nullptr;
}

void IQueryExecutor::UpdateParameters(IParameterModifier&) {}

void IQueryExecutor::CheckParametersAccepted() {}

Support::AutoPtr<IQueryExecutor::Results> IQueryExecutor::GetResults(Result& out_result)
{
    out_result = RESULT_FROM_PARAM_STATUS;
    return Support::AutoPtr<Results>(new ResultsWrapper(GetResults(), false));
}

IQueryExecutor::PushedParamMode IQueryExecutor::GetPushedParamMode()
{
    return PUSHED_PARAM_CLASSIC;
}

bool IQueryExecutor::GetNextPushedParamRequested(std::uint64_t&, std::uint16_t&)
{
    DSIExceptionUtilities::ThrowInvalidOperation("GetNextPushedParamRequested", __FILE__, __LINE__);
}

void IQueryExecutor::Reset() {}

}
}
