// The executor of one SQL statement: it owns the statement's single result set, runs it, and
// carries the cancelled flag that the result set reads on the fetching and listener threads.
// It takes no parameters: a statement with parameter markers is described as having no
// columns and refused when executed, before anything reaches the server.
#ifndef QUARN_DSII_DRQUERYEXECUTOR_H
#define QUARN_DSII_DRQUERYEXECUTOR_H

#include "DSI/IQueryExecutor.h"
#include "DataEngine/DRQueryStmtType.h"
#include "Support/quarn_wstring.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Raziv {
class PreparedStatement;
}

namespace Quarn {
namespace DSI {
class DSIResults;
}

namespace Orvan {

class DRResultSet;
class DRStatement;

class DRQueryExecutor : public DSI::IQueryExecutor {
public:
    // in_statement and in_preparedStatement (may be null) must outlive the executor. A
    // prepared query (in_isDirect false) is described at once; any other prepared statement is
    // described without columns until it runs, since describing it would run it. Under
    // CastIntervalToVarchar a query with interval columns is rewritten to read them as text and
    // submitted at once.
    DRQueryExecutor(DRStatement* in_statement, const Support::quarn_wstring& in_sql,
                    bool in_isDirect, Raziv::PreparedStatement* in_preparedStatement,
                    bool in_isUsedForMetadataQuery, DRQueryStmtType in_stmtType);
    ~DRQueryExecutor() override;

    // Any thread: sets the cancelled flag and cancels the running query.
    void CancelExecute() override;
    void ClearCancel() override;

    // Parameters are neither described nor read.
    void PopulateParameters(DSI::IParameterManager* in_manager) override;
    void PushParamData(std::uint64_t in_paramSet, DSI::IParameterSource* in_source) override;
    void FinalizePushedParamData() override;
    // The number of parameter markers in the text, so that an application learns of them
    // before it binds; execution refuses them all the same.
    std::uint16_t GetNumParams() override { return m_parameterCount; }
    // Throws "DRParametersNotSupported" (HYC00) when the text holds parameter markers.
    void CheckParametersAccepted() override;

    // Submits the statement and waits for its first rows or its end; every parameter set of
    // in_statuses is marked a success. Throws the query's failure, the cancellation when the
    // statement is cancelled, or "DRParametersNotSupported" (HYC00) when the text holds
    // parameter markers.
    void Execute(Support::IWarningListener* in_listener, DSI::IParameterSetIter* in_inputParams,
                 DSI::IParameterSetIter* in_outputParams,
                 DSI::IParameterSetStatusSet* in_statuses) override;

    DSI::IResults* GetResults() override;
    using IQueryExecutor::GetResults;

    // The text run: the statement's own, or its rewrite.
    const Support::quarn_wstring& GetQuery() const { return m_query; }

private:
    DRQueryExecutor(const DRQueryExecutor&) = delete;
    DRQueryExecutor& operator=(const DRQueryExecutor&) = delete;

    // A new result set over m_query; in_prepared takes m_preparedStatement in prepare mode.
    std::unique_ptr<DRResultSet> MakeResultSet(bool in_prepared, bool in_isDirect);
    // Replaces the single result under m_resultLock, so that a cancel never reaches a result
    // set being destroyed.
    void ReplaceResultSet(std::unique_ptr<DRResultSet> in_resultSet);
    void RewriteIntervalColumns();
    bool IsCanceled();
    void LogEntrance(const char* in_function);

    Raziv::PreparedStatement* m_preparedStatement;
    DRStatement* m_statement;
    std::unique_ptr<DSI::DSIResults> m_results;
    // The current result set, lent from m_results; guarded by m_resultLock.
    DRResultSet* m_resultSet;
    std::mutex m_resultLock;
    bool m_isPrepareMode;
    // Read by the result set's fetch for every row, so atomic rather than locked.
    std::atomic<bool> m_isCanceled;
    bool m_isExecuted;
    Support::quarn_wstring m_query;
    DRQueryStmtType m_stmtType;
    bool m_isUsedForMetadataQuery;
    // Markers outside literals, quoted identifiers and comments; capped at the 16-bit count.
    std::uint16_t m_parameterCount;
};

}
}

#endif
