// Hands the DSI executor the application's input values one non-ignored parameter set at a
// time: each Next converts the bound values of the next set into the input sources, taking
// data-at-execution values from the store collected before the execution.
#ifndef QUARN_ODBC_INPUTPARAMSETITER_H
#define QUARN_ODBC_INPUTPARAMSETITER_H

#include "DSI/IParameterSet.h"
#include "DataProcessing/ParamValueConverter.h"
#include "Descriptor/ParameterSets.h"
#include "QueryManager/ParameterSet.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class IWarningListener;
}
namespace ODBC {

class AppDescriptor;
class AppDescriptorRecord;
class ExecuteParamSource;
class ImplParamDescriptor;
class PreConvertedPushedParameterData;

// Runs on the statement's thread under the APD's and the IPD's locks, which the execution holds.
class InputParamSetIter : public DSI::IParameterSetIter {
public:
    // Takes over io_converter's converters, which tell their warnings to their own listener:
    // in_listener is not kept. Everything else is borrowed and must outlive the iterator.
    InputParamSetIter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                      Support::IWarningListener* in_listener, std::uint16_t in_numParams,
                      const ParameterSets& in_paramSets, ParamValueConverter& io_converter,
                      PreConvertedPushedParameterData& io_preConverted);

    ~InputParamSetIter() override;

    bool Next() override;
    DSI::IParameterSet* GetParameterSet() override { return &m_paramSet; }
    std::uint64_t GetParameterSetIndex() override { return m_paramSet.GetParameterSetIndex(); }
    std::uint64_t GetParameterSetCount() override { return m_iterator.GetNumParameterSets(); }
    bool IsEmpty() override { return m_paramSet.GetSources().empty(); }

private:
    // Converts every input of application set in_applicationSet (1-based).
    void PullInput(std::uint64_t in_applicationSet);

    void ConvertOne(ExecuteParamSource& io_source, AppDescriptorRecord& io_record,
                    std::uint16_t in_param);

    // Positions the parameter's APD record on the application set.
    AppDescriptorRecord& Position(std::uint16_t in_param, std::uint64_t in_applicationSet);

    AppDescriptor& m_apd;
    InputParameterSet m_paramSet;
    ParameterSets::Iterator m_iterator;
    PreConvertedPushedParameterData& m_preConverted;
    ParamValueConverter m_converter;
};

}
}

#endif
