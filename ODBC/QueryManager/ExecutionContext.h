// What one execution builds before its DSI executor runs: the parameter-set numbering, the
// values sent at execution time that the ODBC layer converts itself (collected first), and
// the status set and the two iterators that the DSI executor walks.
#ifndef QUARN_ODBC_EXECUTIONCONTEXT_H
#define QUARN_ODBC_EXECUTIONCONTEXT_H

#include "DataProcessing/PreConvertedPushedParameterData.h"
#include "Descriptor/ParameterSets.h"
#include "QueryManager/InputParamSetIter.h"
#include "QueryManager/OutputParamSetIter.h"
#include "QueryManager/ParameterSetStatusSet.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <memory>

namespace Quarn {
namespace DSI {
class IQueryExecutor;
}
namespace ODBC {

class IQueryManagerOwner;
class ParamValueConverter;
class PushedParamConverter;

// The status set and the two iterators of one execution, built in that order.
struct ExecutionContext {
    ExecutionContext(IQueryManagerOwner& in_statement, DSI::IQueryExecutor& in_executor,
                     const ParameterSets& in_paramSets, std::uint16_t in_numParams,
                     ParamValueConverter& io_converter,
                     PreConvertedPushedParameterData& io_preConverted);

    ParameterSetStatusSet m_statusSet;
    InputParamSetIter m_inputIter;
    OutputParamSetIter m_outputIter;
};

// Runs under the statement's lock and the APD's and IPD's locks that the execution holds.
class ExecutionContextFactory {
public:
    // Everything borrowed; in_converter belongs to the same execution.
    ExecutionContextFactory(IQueryManagerOwner& in_statement, DSI::IQueryExecutor& in_executor,
                            PushedParamConverter& in_converter);

    ~ExecutionContextFactory();

    ExecutionContextFactory(const ExecutionContextFactory&) = delete;
    ExecutionContextFactory& operator=(const ExecutionContextFactory&) = delete;

    // The parameters sent to the DSI: the query's count, or the application's bindings where
    // DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT lets them through. Computed once.
    std::uint16_t GetNumParams();

    // Built on first use.
    const ParameterSets& GetParameterSets();

    // Null while a value that the layer converts itself is wanted from the application;
    // otherwise the context, built when the last such value arrived.
    ExecutionContext* GetExecutionContext();

    // The context once built, else null; builds nothing.
    ExecutionContext* GetBuiltContext() { return m_context.get(); }

    // In the phase that collects values before the execution: moves on to the next such value
    // (in_advance: past the current one). True when one is wanted; false when none remains and
    // the context has been built.
    bool MoveToNextPushedParamToCache(bool in_advance);

    // The collecting phase: the parameter whose value is wanted, and the application number
    // of its set (0 when none).
    std::uint16_t GetCurrentParam() const { return m_currentParam; }
    std::uint64_t GetCurrentApplicationSet() const;

    bool IsAwaitingPreConvertedData() const { return m_awaitingPreConvertedData; }

    // Null before the first GetExecutionContext.
    PreConvertedPushedParameterData* GetPreConverted() { return m_preConverted.get(); }

private:
    void BuildContext();

    IQueryManagerOwner& m_statement;
    DSI::IQueryExecutor& m_queryExecutor;
    PushedParamConverter& m_converter;
    std::unique_ptr<ParameterSets> m_paramSets;
    std::unique_ptr<PreConvertedPushedParameterData> m_preConverted;
    std::unique_ptr<ParameterSets::Iterator> m_iterator;
    std::unique_ptr<ExecutionContext> m_context;
    std::uint16_t m_currentParam;
    bool m_hasNumParams;
    std::uint16_t m_numParams;
    bool m_awaitingPreConvertedData;
};

}
}

#endif
