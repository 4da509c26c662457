#include "DataProcessing/ConversionTarget.h"

#include "DSI/IQueryExecutor.h"
#include "DataProcessing/PreConvertedPushedParameterData.h"
#include "Descriptor/DataParamSource.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace ODBC {

void PushingTarget::Process(Support::SqlData* in_chunk)
{
    m_source.SetInputDefaultValue(nullptr == in_chunk);
    m_executor.PushParamData(m_paramSet, &m_source);
}

void StoreTarget::Process(Support::SqlData* in_chunk)
{
    // A value continued after its first chunk (a long value in several chunks, or a further
    // SQLPutData piece) grows the entry it started.
    if (m_joinToLast && (nullptr != in_chunk))
    {
        m_store.JoinToLastValue(m_param, *in_chunk);
        return;
    }
    m_store.AddConvertedValue(m_param, in_chunk);
    m_joinToLast = (nullptr != in_chunk) && !in_chunk->IsNull();
}

}
}
