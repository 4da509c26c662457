// One SQLExecute or SQLExecDirect with the SQLParamData and SQLPutData calls that belong to it:
// the values sent at execution time, the DSI executor's run over the parameter sets, and the
// outcome. The classic kind collects every such value before the DSI runs; the streaming kind
// runs the DSI first and hands it the values it asks for.
#ifndef QUARN_ODBC_EXECUTION_H
#define QUARN_ODBC_EXECUTION_H

#include "DataProcessing/ConversionTarget.h"
#include "DataProcessing/PushedParamConverter.h"
#include "QueryManager/ExecutionContext.h"
#include "QueryManager/QueryExecutor.h"
#include "Support/AutoPtr.h"

#include <sqltypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Quarn {
namespace DSI {
class IQueryExecutor;
class IResults;
}
namespace ODBC {

// Runs inside the statement's calls, under its lock; CancelExecute(true) alone may come from
// another thread.
class QueryExecutor::Execution {
public:
    // Stores 0 in SQL_ATTR_PARAMS_PROCESSED_PTR and checks the bindings of the parameters:
    // 07002 for a missing APD record, 07006 for a pairing that cannot convert.
    Execution(DSI::IQueryExecutor& in_executor, IQueryManagerOwner& in_statement);

    virtual ~Execution();

    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;

    // True when the execution may be discarded.
    virtual bool CancelExecute(bool in_isFromOtherThread) = 0;

    // Whether the DSI executor's cancel is cleared before the next execution.
    virtual bool UseClearCancel() const = 0;

    // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA (results set), SQL_NEED_DATA or
    // SQL_ERROR (no results).
    SQLRETURN Execute(Support::AutoPtr<DSI::IResults>& out_results);

    // After the last value sent at execution time.
    SQLRETURN CompleteExecution(Support::AutoPtr<DSI::IResults>& out_results);

    // SQLParamData: the token of the value wanted next, or null (out_needMoreData false).
    void* GetNextNeedDataPtr(bool& out_needMoreData);

    // SQLPutData: one piece of the value wanted. Takes the APD's lock, then the IPD's.
    void PutData(const void* in_data, std::int64_t in_strLenOrInd);

protected:
    // LocateNextNeedDataParam's answers.
    enum Located
    {
        LOCATED = 0,
        LOCATED_TO_DISCARD = 1,
        NONE_LEFT = 2
    };

    virtual SQLRETURN DoExecute(ExecutionContext& io_context,
                                Support::AutoPtr<DSI::IResults>& out_results) = 0;
    virtual SQLRETURN DoCompleteExecution(ExecutionContext& io_context,
                                          Support::AutoPtr<DSI::IResults>& out_results) = 0;

    // out_coord: the application's set number and the parameter.
    virtual Located LocateNextNeedDataParam(PushedParamCoord& out_coord) = 0;

    // True when an application value is wanted next; the converter then holds its coordinate.
    bool FindNextNeedDataParam();

    // Turns what the DSI reported into the return code and the results.
    SQLRETURN FinishExecution(ExecutionContext& io_context,
                              Support::AutoPtr<DSI::IResults>& out_results);

    // IQueryExecutor::Execute over the context, with DSI set numbers mapped back to the
    // application's in the diagnostics while it runs.
    void RunDSIExecute(ExecutionContext& io_context);

    // Stores the value when the application gave SQL_ATTR_PARAMS_PROCESSED_PTR.
    void SetParamsProcessed(std::uint64_t in_value);

    // Ends a value still being received, so that the DSI or the store gets its last chunk.
    void FinishPendingValue();

    // The parameter is one the layer converts itself before the execution.
    bool IsPreConverted(std::uint16_t in_param);

    IQueryManagerOwner& m_statement;
    DSI::IQueryExecutor& m_queryExecutor;
    PushedParamConverter m_pushedParamConverter;
    ExecutionContextFactory m_contextFactory;

private:
    // The target of the value being received.
    std::unique_ptr<ConversionTarget> MakeTarget();
};

class ClassicExecution : public QueryExecutor::Execution {
public:
    ClassicExecution(DSI::IQueryExecutor& in_executor, IQueryManagerOwner& in_statement);
    ~ClassicExecution() override;

    bool CancelExecute(bool in_isFromOtherThread) override;
    bool UseClearCancel() const override { return true; }

protected:
    SQLRETURN DoExecute(ExecutionContext& io_context,
                        Support::AutoPtr<DSI::IResults>& out_results) override;
    SQLRETURN DoCompleteExecution(ExecutionContext& io_context,
                                  Support::AutoPtr<DSI::IResults>& out_results) override;
    Located LocateNextNeedDataParam(PushedParamCoord& out_coord) override;

private:
    std::unique_ptr<ParameterSets::Iterator> m_iterator;
    std::uint16_t m_currentParam;
};

class StreamingExecution : public QueryExecutor::Execution {
public:
    StreamingExecution(DSI::IQueryExecutor& in_executor, IQueryManagerOwner& in_statement);

    // Stops a DSI execution still running.
    ~StreamingExecution() override;

    bool CancelExecute(bool in_isFromOtherThread) override;
    bool UseClearCancel() const override { return false; }

protected:
    SQLRETURN DoExecute(ExecutionContext& io_context,
                        Support::AutoPtr<DSI::IResults>& out_results) override;
    SQLRETURN DoCompleteExecution(ExecutionContext& io_context,
                                  Support::AutoPtr<DSI::IResults>& out_results) override;
    Located LocateNextNeedDataParam(PushedParamCoord& out_coord) override;

private:
    void BeginExecution(ExecutionContext& io_context);
    void StopExecution();
    Located DoLocateNextNeedDataParam(PushedParamCoord& out_coord);

    // The next set of in_param sent at execution time, from its iterator (dropped when none
    // remains); 0 when it has none.
    std::uint64_t TakeNextSet(std::uint16_t in_param);

    // Whether in_applicationSet is, at or after the iterator's set, one whose value of
    // in_param is sent at execution time.
    bool IsAheadDataAtExecSet(const ParameterSets::Iterator& in_iterator, std::uint16_t in_param,
                              std::uint64_t in_applicationSet);

    // Per parameter (index: number - 1): 1 when the layer converts its values itself.
    std::vector<std::uint8_t> m_preConvertedParams;
    // Per parameter: its next set sent at execution time, in application order.
    std::vector<std::unique_ptr<ParameterSets::Iterator>> m_paramIterators;
    // A set the DSI asked for ahead of the application's order: {application set, param}.
    bool m_hasPendingCoord;
    PushedParamCoord m_pendingCoord;
    bool m_executionBegun;
};

}
}

#endif
