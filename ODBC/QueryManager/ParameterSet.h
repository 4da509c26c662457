// The parameter sources of one direction that a DSI executor reads or fills for the current
// parameter set: the inputs (input and input/output parameters) or the outputs (input/output
// and output parameters), in parameter order.
#ifndef QUARN_ODBC_PARAMETERSET_H
#define QUARN_ODBC_PARAMETERSET_H

#include "DSI/IParameterSet.h"
#include "Support/AutoVector.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace ODBC {

class ExecuteParamSource;
class ImplParamDescriptor;

class ParameterSet : public DSI::IParameterSet {
public:
    ~ParameterSet() override;

    void GetParamSources(std::vector<DSI::IParameterSource*>& out_sources) override;
    std::uint16_t GetTotalNumParams() override { return m_numParams; }

    std::uint64_t GetParameterSetIndex() const { return m_paramSetIndex; }
    void SetParameterSetIndex(std::uint64_t in_index) { m_paramSetIndex = in_index; }

    // Lent, in parameter order.
    const std::vector<ExecuteParamSource*>& GetSources() const { return m_sources.GetVector(); }

protected:
    // in_isInput: the input side; otherwise the output side. A missing IPD record among 1 ..
    // in_numParams throws ODBCInternalException.
    ParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams, bool in_isInput);

private:
    ImplParamDescriptor* m_ipd;
    Support::AutoVector<ExecuteParamSource> m_sources;
    std::uint16_t m_numParams;
    // The DSI number of the current set once iteration started; 0 before.
    std::uint64_t m_paramSetIndex;
};

class InputParameterSet : public ParameterSet {
public:
    InputParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams);
};

class OutputParameterSet : public ParameterSet {
public:
    OutputParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams);
};

}
}

#endif
