/*
 * Prepares one execution before the DSI executor runs: settles how many parameters are sent,
 * collects the values the layer converts itself, then builds the context. The first
 * GetExecutionContext call marks those parameters in the store, and MoveToNextPushedParamToCache
 * then walks them, all sets of one parameter before the next parameter. While a value is wanted
 * the factory stays in a waiting state and gives out no context; only a further move with
 * in_advance true leaves that state. The position is kept between calls in m_currentParam and
 * m_iterator.
 */
#include "QueryManager/ExecutionContext.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IQueryExecutor.h"
#include "DataProcessing/PushedParamConverter.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/AttributeData.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

namespace {

// The local starts as null, so a field that is not written reads as a null pointer.
void* HeaderPointer(Descriptor& in_descriptor, std::int16_t in_field)
{
    void* value = nullptr;
    in_descriptor.GetHeaderField(in_field, &value, nullptr);
    return value;
}

// A property the connection does not have counts as 0, that is, with no flag set.
std::uint32_t ConnectionFlags(DSI::IConnection& in_connection, DSI::DSIConnPropertyKey in_key)
{
    const Support::AttributeData* value = in_connection.GetProperty(in_key);
    return (nullptr == value) ? 0 : value->GetUInt32Value();
}

}

// m_outputIter is given m_statusSet, so the status set must stay declared before it. Both status
// array pointers are read from the descriptors here, at construction.
ExecutionContext::ExecutionContext(IQueryManagerOwner& in_statement,
                                   DSI::IQueryExecutor& in_executor,
                                   const ParameterSets& in_paramSets, std::uint16_t in_numParams,
                                   ParamValueConverter& io_converter,
                                   PreConvertedPushedParameterData& io_preConverted)
    : m_statusSet(in_statement.GetODBCSemantics(), in_executor, in_paramSets,
                  static_cast<SQLUSMALLINT*>(
                      HeaderPointer(*in_statement.GetIPD(), SQL_DESC_ARRAY_STATUS_PTR)),
                  static_cast<SQLUSMALLINT*>(in_statement.GetAPD()->GetArrayStatusPtr())),
      m_inputIter(*in_statement.GetAPD(), *in_statement.GetIPD(), &in_statement.GetDiagManager(),
                  in_numParams, in_paramSets, io_converter, io_preConverted),
      m_outputIter(in_statement, m_statusSet, in_numParams)
{
}

// Parameters are numbered from 1, so the walk starts there; 0 appears only when the 16-bit number
// wraps, and the loops take it as the end.
ExecutionContextFactory::ExecutionContextFactory(IQueryManagerOwner& in_statement,
                                                 DSI::IQueryExecutor& in_executor,
                                                 PushedParamConverter& in_converter)
    : m_statement(in_statement),
      m_queryExecutor(in_executor),
      m_converter(in_converter),
      m_currentParam(1),
      m_hasNumParams(false),
      m_numParams(0),
      m_awaitingPreConvertedData(false)
{
}

// The context uses the store and the parameter sets.
ExecutionContextFactory::~ExecutionContextFactory()
{
    m_context.reset();
    // The iterator was built over the parameter sets and must go before them.
    m_iterator.reset();
    m_preConverted.reset();
    m_paramSets.reset();
}

// The query's own count stands unless a flag allows the application's. With 3 markers and 2 usable
// bindings, bit 1 gives 2; without it the answer stays 3.
std::uint16_t ExecutionContextFactory::GetNumParams()
{
    if (m_hasNumParams)
        return m_numParams;
    const std::uint32_t flags = ConnectionFlags(m_statement.GetDSIConnection(),
                                                DSI::DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT);
    const std::uint16_t queryCount = m_queryExecutor.GetNumParams();
    ImplParamDescriptor& ipd = *m_statement.GetIPD();
    std::uint16_t ipdCount = 0;
    // Counts the records that exist without a gap from number 1. The bound stops the count at
    // 65535, before the cast of the next number would wrap to 0.
    while ((ipdCount < 0xFFFF) && ipd.DynamicHasRecord(static_cast<std::uint16_t>(ipdCount + 1)))
        ++ipdCount;
    // A parameter counts only when it is bound in the APD and also has an IPD record, with no gap
    // before it.
    const std::uint16_t appCount =
        std::min(m_statement.GetAPD()->GetNumContiguousBoundRecords(), ipdCount);
    m_numParams = queryCount;
    // Bit 1 accepts fewer bindings than the query demands, bit 2 accepts more; each bit works in
    // its own direction only.
    if (((appCount < queryCount) && (0 != (flags & 1))) ||
        ((queryCount < appCount) && (0 != (flags & 2))))
    {
        if (quarn_trace_mode)
        {
            quarn_trace(3, __func__, __FILE__, __LINE__,
                        "Sending %u params despite query demanding %u due to "
                        "DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT",
                        static_cast<unsigned>(appCount), static_cast<unsigned>(queryCount));
        }
        if (nullptr != m_statement.GetLog())
        {
            m_statement.GetLog()->LogInfo(
                "Quarn::ODBC", "QueryExecutor::Execution::ExecutionContextFactory", "GetNumParams",
                "Sending %u params despite query demanding %u due to "
                "DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT",
                static_cast<unsigned>(appCount), static_cast<unsigned>(queryCount));
        }
        m_numParams = appCount;
    }
    // A separate flag is needed because 0 is a valid count and could not mark "not computed yet".
    m_hasNumParams = true;
    return m_numParams;
}

const ParameterSets& ExecutionContextFactory::GetParameterSets()
{
    if (!m_paramSets)
        m_paramSets.reset(new ParameterSets(*m_statement.GetAPD(), 0 != GetNumParams()));
    return *m_paramSets;
}

ExecutionContext* ExecutionContextFactory::GetExecutionContext()
{
    // Asking again while a value is outstanding changes nothing; the walk goes on only through
    // MoveToNextPushedParamToCache.
    if (m_awaitingPreConvertedData)
        return nullptr;
    if (m_context)
        return m_context.get();
    bool advance = true;
    if (!m_preConverted)
    {
        const std::uint16_t numParams = GetNumParams();
        m_preConverted.reset(new PreConvertedPushedParameterData(numParams));
        AppDescriptor& apd = *m_statement.GetAPD();
        ImplParamDescriptor& ipd = *m_statement.GetIPD();
        // With 65535 parameters the increment wraps to 0, and the first test then ends a loop that
        // the second alone would never end.
        for (std::uint16_t param = 1; (0 != param) && (param <= numParams); ++param)
        {
            ImplParamDescriptorRecord& record = ipd.FindOrCreateRecord(param);
            const std::int16_t type = record.GetParameterType();
            if ((SQL_PARAM_INPUT != type) && (SQL_PARAM_INPUT_OUTPUT != type))
                continue;
            PushParamSource& source = m_converter.GetPushedSource(param);
            // Parameters the statement does not assign to this layer are left out of the store, so
            // the collecting walk passes over them.
            if (!m_statement.ShouldTAVHandlePushedParamsFor(&source, apd.FindOrCreateRecord(param)))
                continue;
            const Support::SqlTypeMetadata& metadata = *record.GetMetadata();
            m_preConverted->AddParameter(param, metadata.IsBinaryType() ||
                                                    metadata.IsCharacterType() ||
                                                    metadata.IsWideCharacterType());
        }
        // The walk has not begun, so there is no current value to step past.
        advance = false;
    }
    return MoveToNextPushedParamToCache(advance) ? nullptr : m_context.get();
}

// If parameter 1 is sent at execution time in sets 1 and 3 and parameter 2 in set 2, successive
// calls stop at (1, 1), (3, 1) and (2, 2) as set and parameter; the next one builds the context.
bool ExecutionContextFactory::MoveToNextPushedParamToCache(bool in_advance)
{
    const ParameterSets& sets = GetParameterSets();
    const std::uint16_t numParams = GetNumParams();
    if (0 != sets.GetNumParameterSets())
    {
        // Steps past the set whose value was just collected, so that it is not asked for twice.
        // When that was the last set, the walk goes on with the next parameter.
        if (in_advance && m_iterator && !m_iterator->Next())
        {
            ++m_currentParam;
            m_iterator.reset();
        }
        AppDescriptor& apd = *m_statement.GetAPD();
        while ((0 != m_currentParam) && (m_currentParam <= numParams))
        {
            if (m_preConverted->HasPreConvertedValues(m_currentParam))
            {
                if (!m_iterator)
                    m_iterator.reset(new ParameterSets::Iterator(sets, true));
                if (apd.FindNextDataAtExecParam(*m_iterator, m_currentParam))
                {
                    // The iterator numbers application sets from 1 while the mapping takes an
                    // index from 0: set 3 is passed as 2.
                    const std::uint64_t index = m_iterator->GetApplicationParameterSet() - 1;
                    m_converter.OnNewPushedParam(
                        {sets.MapApplicationParameterSetToDSIIParameterSet(index), m_currentParam},
                        sets, false);
                    m_awaitingPreConvertedData = true;
                    return true;
                }
            }
            ++m_currentParam;
            // The next parameter needs a fresh iterator, or its search would start where this
            // one's ended.
            m_iterator.reset();
        }
        // Without this, GetExecutionContext would go on answering null although the context is
        // built.
        m_awaitingPreConvertedData = false;
    }
    BuildContext();
    return false;
}

std::uint64_t ExecutionContextFactory::GetCurrentApplicationSet() const
{
    return m_iterator ? m_iterator->GetApplicationParameterSet() : 0;
}

void ExecutionContextFactory::BuildContext()
{
    // The old context is released first, so that two never work on the same store. m_preConverted
    // must already exist, which GetExecutionContext sees to.
    m_context.reset();
    m_context.reset(new ExecutionContext(m_statement, m_queryExecutor, GetParameterSets(),
                                         GetNumParams(), m_converter.GetValueConverter(),
                                         *m_preConverted));
}

}
}
