// The results of one execution as the statement walks them: the leading results that touched
// no row, presented one by one from a cache, then the DSI executor's results.
#ifndef QUARN_ODBC_EXECUTIONRESULTS_H
#define QUARN_ODBC_EXECUTIONRESULTS_H

#include "DSI/DSIRowCountResult.h"
#include "DSI/IQueryExecutor.h"
#include "DSI/IResults.h"
#include "Support/AutoPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Quarn {
namespace Support {
class IWarningListener;
}
namespace ODBC {

class IQueryManagerOwner;
class OutputParamSetIter;
class ParameterSetStatusSet;

// The DSI executor's results as IResults. The status set and the output iterator belong to
// the execution, which outlives this object.
class IQueryExecutorResultsToIResults : public DSI::IResults {
public:
    // in_currentResult: the result already taken from in_results (may be null).
    IQueryExecutorResultsToIResults(Support::AutoPtr<DSI::IQueryExecutor::Results> in_results,
                                    Support::IWarningListener* in_listener,
                                    ParameterSetStatusSet& in_statusSet,
                                    OutputParamSetIter& in_outputIter,
                                    IQueryManagerOwner& in_statement,
                                    DSI::IResult* in_currentResult,
                                    std::uint64_t* out_paramsProcessed);
    ~IQueryExecutorResultsToIResults() override;

    DSI::IResult* GetCurrentResult() override { return m_currentResult; }
    bool GetSourceParameterSet(std::uint64_t& out_paramSet) const override;
    std::uint16_t GetResultsCount() override;
    bool Next() override;

    // Re-walking results is not offered.
    void Reset() override;

private:
    Support::AutoPtr<DSI::IQueryExecutor::Results> m_results;
    Support::IWarningListener* m_listener;
    ParameterSetStatusSet& m_statusSet;
    OutputParamSetIter& m_outputIter;
    IQueryManagerOwner& m_statement;
    DSI::IResult* m_currentResult;
    std::uint64_t* m_paramsProcessedOut;
};

// Stands itself as the row-count result of each cached zero-row result.
class ExecutionResults : public DSI::IResults, public DSI::DSISimpleRowCountResult {
public:
    explicit ExecutionResults(IQueryManagerOwner& in_statement);
    ~ExecutionResults() override;

    DSI::IResult* GetCurrentResult() override;
    bool GetSourceParameterSet(std::uint64_t& out_paramSet) const override;
    std::uint16_t GetResultsCount() override;
    bool Next() override;
    void Reset() override;
    const DSI::ExecutedSQLInfo& GetExecutedSQLInfo() const override;

    // Filled by the execution's FinishExecution: a leading result that touched no row, in the
    // DSI's order; then the DSI results behind them.
    void CacheRowCount(const DSI::ExecutedSQLInfo& in_info);
    void SetDSIResults(Support::AutoPtr<IQueryExecutorResultsToIResults> in_results,
                       bool in_hasPendingResult);
    bool HasCachedResults() const { return !m_cachedRowCountResults.empty(); }
    std::uint64_t* GetParamsProcessedSlot() { return &m_paramsProcessed; }
    void SetUpdateParamsProcessed(bool in_update) { m_updateParamsProcessed = in_update; }
    bool GetUpdateParamsProcessed() const { return m_updateParamsProcessed; }

private:
    struct CachedRowCount {
        const Support::quarn_wstring* m_description;
        std::int16_t m_code;
    };

    enum State
    {
        STATE_NO_DSI_RESULT = 1,
        STATE_DSI_RESULT = 2
    };

    void PublishParamsProcessed();

    IQueryManagerOwner& m_statement;
    std::set<Support::quarn_wstring> m_descriptions;
    // Newest presented last.
    std::vector<CachedRowCount> m_cachedRowCountResults;
    DSI::ExecutedSQLInfo m_executedSQLInfo;
    Support::AutoPtr<IQueryExecutorResultsToIResults> m_results;
    std::uint64_t m_paramsProcessed;
    State m_state;
    bool m_updateParamsProcessed;
};

}
}

#endif
