// One prepared SQL text: its parameters, its execution and its results.
#ifndef QUARN_DSI_IQUERYEXECUTOR_H
#define QUARN_DSI_IQUERYEXECUTOR_H

#include "Support/AutoPtr.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class IWarningListener;
}
namespace DSI {

class IColumns;
class IParameterManager;
class IParameterModifier;
class IParameterSetIter;
class IParameterSetStatusSet;
class IParameterSource;
class IResult;
class IResults;

class IQueryExecutor {
public:
    // How the ODBC layer decides the outcome of an execution.
    enum Result : std::int32_t
    {
        RESULT_FROM_PARAM_STATUS = 0,
        RESULT_SUCCESS = 1,
        RESULT_SUCCESS_WITH_INFO = 2
    };

    // Whether pushed parameter data is collected before Execute or asked for after it.
    enum PushedParamMode : std::int32_t
    {
        PUSHED_PARAM_CLASSIC = 0,
        PUSHED_PARAM_STREAMING = 1
    };

    // The executor's results walked one at a time.
    class Results {
    public:
        virtual ~Results() {}

        // False when there are no results.
        virtual bool GetResultsCount(std::uint64_t& out_count) = 0;
        virtual bool GetSourceParameterSet(std::uint64_t& out_paramSet) const = 0;

        // The first call answers the first result; later calls move on. Null at the end.
        virtual IResult* Next(Support::IWarningListener& in_listener,
                              IParameterSetIter& in_outputParams,
                              IParameterSetStatusSet& in_statuses) = 0;
    };

    virtual ~IQueryExecutor() {}

    virtual void CancelExecute() = 0;
    virtual void ClearCancel() = 0;

    // The select columns of the current result when it is a result set, else null.
    virtual IColumns* GetPrepareMetadata();

    virtual void PopulateParameters(IParameterManager* in_manager) = 0;

    // Does nothing.
    virtual void UpdateParameters(IParameterModifier& in_modifier);

    virtual void PushParamData(std::uint64_t in_paramSet, IParameterSource* in_source) = 0;
    virtual void FinalizePushedParamData() = 0;

    virtual void Execute(Support::IWarningListener* in_listener, IParameterSetIter* in_inputParams,
                         IParameterSetIter* in_outputParams,
                         IParameterSetStatusSet* in_statuses) = 0;

    // Kept by the executor.
    virtual IResults* GetResults() = 0;

    // Sets out_result to RESULT_FROM_PARAM_STATUS and wraps GetResults() without owning it.
    virtual Support::AutoPtr<Results> GetResults(Result& out_result);

    virtual std::uint16_t GetNumParams() = 0;

    // Throws what Execute throws when the executor takes no values for its parameters, so
    // that describing a counted parameter fails as executing the statement would. Does
    // nothing.
    virtual void CheckParametersAccepted();

    // PUSHED_PARAM_CLASSIC.
    virtual PushedParamMode GetPushedParamMode();

    // Throws InvalidOperationException (SI_ERR_INVALID_OPR): only streaming executors ask.
    virtual bool GetNextPushedParamRequested(std::uint64_t& out_paramSet, std::uint16_t& out_param);

    // Does nothing.
    virtual void Reset();
};

}
}

#endif
