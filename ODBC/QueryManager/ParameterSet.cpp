/*
 * Builds the list of parameter sources for one direction from the IPD's records and lends it to
 * the DSI executor. The base constructor does the work; the two derived classes just pick the
 * direction. The records must exist with their parameter types set before a set is built, because
 * the list is not built again later.
 */
#include "QueryManager/ParameterSet.h"

#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/quarn_wstring.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

ParameterSet::ParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams, bool in_isInput)
    : m_ipd(&in_ipd),
      m_numParams(in_numParams),
      m_paramSetIndex(0)
{
    for (std::uint16_t param = 1; param <= in_numParams; ++param)
    {
        // Checked before the type is read, and for parameters of the other direction too, so a gap
        // in the records fails either side.
        if (!m_ipd->DynamicHasRecord(param))
            QUARN_THROW(ODBCInternalException(Support::quarn_wstring("DescRecNotFound")));
        const std::int16_t type = m_ipd->GetRecordOrDefault(param).GetParameterType();
        const bool wanted = in_isInput
                                ? ((SQL_PARAM_INPUT == type) || (SQL_PARAM_INPUT_OUTPUT == type))
                                : ((SQL_PARAM_INPUT_OUTPUT == type) || (SQL_PARAM_OUTPUT == type));
        // With types input, input/output and output for parameters 1 to 3, the input side keeps 1
        // and 2 and the output side keeps 2 and 3.
        if (!wanted)
            continue;
        if (in_isInput)
        {
            m_sources.TakeOwnership(m_ipd->MakeNewExecuteParamSource(param, true));
        }
        else
        {
            m_sources.TakeOwnership(
                new ExecuteParamSource(&m_ipd->FindOrCreateRecord(param), false, true));
        }
    }
}

ParameterSet::~ParameterSet() {}

void ParameterSet::GetParamSources(std::vector<DSI::IParameterSource*>& out_sources)
{
    out_sources.assign(m_sources.begin(), m_sources.end());
}

InputParameterSet::InputParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams)
    : ParameterSet(in_ipd, in_numParams, true)
{
}

OutputParameterSet::OutputParameterSet(ImplParamDescriptor& in_ipd, std::uint16_t in_numParams)
    : ParameterSet(in_ipd, in_numParams, false)
{
}

}
}
