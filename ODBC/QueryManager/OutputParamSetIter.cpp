#include "QueryManager/OutputParamSetIter.h"

#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "QueryManager/ParameterSetStatusSet.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

OutputParamSetIter::OutputParamSetIter(IQueryManagerOwner& in_statement,
                                       ParameterSetStatusSet& in_statusSet,
                                       std::uint16_t in_numParams)
    : m_statement(in_statement),
      m_apd(nullptr),
      m_paramSet(*in_statement.GetIPD(), in_numParams),
      m_statusSet(in_statusSet),
      m_iterator(in_statusSet.GetParameterSets(), false),
      m_isOnSet(false)
{
    UpdateAPD(in_statement.GetAPD());
}

OutputParamSetIter::~OutputParamSetIter() {}

void OutputParamSetIter::UpdateAPD(AppDescriptor* in_apd)
{
    m_apd = in_apd;
    m_bindings.clear();
    if (nullptr == in_apd)
        return;
    for (ExecuteParamSource* source : m_paramSet.GetSources()) {
        const std::uint16_t param = source->GetParameterNumber();
        if (in_apd->DynamicHasRecord(param))
            m_bindings.push_back({source, &in_apd->FindOrCreateRecord(param)});
    }
}

bool OutputParamSetIter::Next()
{
    QUARN_ASSERT(nullptr != m_apd);
    if (m_isOnSet) {
        try {
            const std::uint64_t set = m_iterator.GetApplicationParameterSet();
            for (Binding& binding : m_bindings)
                binding.m_record->SetOffset(m_apd->GetBindType(), m_apd->GetBindOffset(), set);
            PushOutput();
        } catch (...) {
            m_statusSet.SetStatus(m_paramSet.GetParameterSetIndex(), DSI::DSI_PARAMSET_ERROR);
            m_paramSet.SetParameterSetIndex(m_paramSet.GetParameterSetIndex() + 1);
            m_isOnSet = m_iterator.Next();
            QUARN_RETHROW();
        }
    }
    m_paramSet.SetParameterSetIndex(m_paramSet.GetParameterSetIndex() + 1);
    m_isOnSet = m_iterator.Next();
    return m_isOnSet;
}

void OutputParamSetIter::PushOutput()
{
    const std::int64_t setIndex = static_cast<std::int64_t>(m_paramSet.GetParameterSetIndex());
    for (Binding& binding : m_bindings) {
        ExecuteParamSource& source = *binding.m_source;
        AppDescriptorRecord& record = *binding.m_record;
        const std::uint16_t param = source.GetParameterNumber();
        const std::int64_t* indicator = record.GetCurrentIndicator();
        if (nullptr == record.GetSqlCData().GetData()) {
            if ((nullptr == indicator) || (SQL_NULL_DATA != *indicator)) {
                QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                                    Support::ODBC_ERROR,
                                                    Support::quarn_wstring("InvalidStrOrBuffLen"),
                                                    setIndex, param));
            }
            continue;
        }
        // An input/output buffer whose output the DSI never wrote keeps the application's
        // value.
        if ((nullptr == indicator) && !source.WasSqlDataForOutputRequested() &&
            (DSI::DSI_PARAM_INPUT_OUTPUT == source.GetParameterType()))
            continue;
        // Writing output values needs the cursor's output converters.
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("OutputParamsNotSupported")));
    }
}

}
}
