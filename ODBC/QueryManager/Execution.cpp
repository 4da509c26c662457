/*
 * Runs a statement against the DSI and feeds it the parameter values that the application sends at
 * execution time. The base class checks the descriptors, then Execute either completes or returns
 * SQL_NEED_DATA, after which GetNextNeedDataPtr names each value and PutData delivers it, until
 * CompleteExecution ends the work. Pre-converted values are cached first, before the execution
 * context exists. ClassicExecution collects the rest before the DSI runs, while StreamingExecution
 * starts the DSI and lets it ask for them. Coordinates carry application set numbers while being
 * located and DSI numbers once the converter holds them.
 */
#include "QueryManager/Execution.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IQueryExecutor.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "QueryManager/ExecutionSupport.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

std::uint64_t PushChunkSize()
{
    // A negative setting is raised to 0 before the cast; -1 would otherwise turn into the largest
    // 64-bit value.
    return static_cast<std::uint64_t>(
        std::max<std::int32_t>(DSI::DSIDriverSingleton::m_maxPushParamDataChunkSize, 0));
}

// SQL_DESC_DATA_PTR as the application set it: SQLParamData's token.
void* DataPtrOf(AppDescriptor& in_apd, std::uint16_t in_param)
{
    void* data = nullptr;
    in_apd.GetRecordOrDefault(in_param).GetField(nullptr, SQL_DESC_DATA_PTR, &data, SQL_IS_POINTER,
                                                 nullptr);
    return data;
}

}

QueryExecutor::Execution::Execution(DSI::IQueryExecutor& in_executor,
                                    IQueryManagerOwner& in_statement)
    : m_statement(in_statement),
      m_queryExecutor(in_executor),
      m_pushedParamConverter(*in_statement.GetAPD(), *in_statement.GetIPD(),
                             &in_statement.GetDiagManager(), in_statement.GetDSIConnection(),
                             PushChunkSize()),
      m_contextFactory(in_statement, in_executor, m_pushedParamConverter)
{
    SetParamsProcessed(0);

    const std::uint16_t numParams = m_contextFactory.GetNumParams();
    AppDescriptor& apd = *m_statement.GetAPD();
    ImplParamDescriptor& ipd = *m_statement.GetIPD();
    apd.CheckSequentialRecords(numParams);
    ipd.CheckSequentialRecords(numParams);
    const Support::TypeConversionInfo& types =
        *m_statement.GetDSIConnection().GetTypeConversionInfo();
    // The test for 0 ends the loop when the 16-bit counter wraps: after parameter 65,535 the
    // increment gives 0, which would otherwise still be within numParams.
    for (std::uint16_t param = 1; (0 != param) && (param <= numParams); ++param)
    {
        if (!apd.DynamicHasRecord(param))
        {
            QUARN_THROW(Support::ErrorException(Support::DIAG_WRONG_COUNT_FIELD,
                                                Support::ODBC_ERROR, quarn_wstring("DescRecNotSeq"),
                                                -1, -1));
        }
        if (!ipd.DynamicHasRecord(param))
            QUARN_THROW(ODBCInternalException(quarn_wstring("DescRecNotFound")));
        AppDescriptorRecord& appRecord = apd.FindOrCreateRecord(param);
        ImplParamDescriptorRecord& implRecord = ipd.FindOrCreateRecord(param);
        // Done before the C type is read, so the conversion check below sees the record after the
        // override.
        appRecord.OverrideEncodingIfNeeded(*implRecord.GetMetadata());
        const std::int16_t cType = appRecord.GetSqlCData().GetMetadata()->GetSqlCType();
        const std::int16_t sqlType = implRecord.GetMetadata()->GetSqlType();
        bool convertible = true;
        // The direction decides which conversion must exist: an output goes from SQL to C, an
        // input from C to SQL. An input/output parameter is checked for the input direction only,
        // and other kinds are not checked.
        switch (implRecord.GetParameterType())
        {
        case SQL_PARAM_OUTPUT:
            convertible = types.CanConvertSqlToC(sqlType, cType);
            break;
        case SQL_PARAM_INPUT:
        case SQL_PARAM_INPUT_OUTPUT:
            convertible = types.CanConvertCToSql(cType, sqlType);
            break;
        default:
            break;
        }
        if (!convertible)
        {
            QUARN_THROW(Support::ErrorException(Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION,
                                                Support::ODBC_ERROR,
                                                quarn_wstring("DataConvNotSupported"), 0, param));
        }
    }
}

QueryExecutor::Execution::~Execution() {}

SQLRETURN QueryExecutor::Execution::Execute(Support::AutoPtr<DSI::IResults>& out_results)
{
    ExecutionContext* context = m_contextFactory.GetExecutionContext();
    if (nullptr == context)
        return SQL_NEED_DATA;
    return DoExecute(*context, out_results);
}

SQLRETURN QueryExecutor::Execution::CompleteExecution(Support::AutoPtr<DSI::IResults>& out_results)
{
    ExecutionContext* context = m_contextFactory.GetBuiltContext();
    QUARN_ASSERT(nullptr != context);
    return DoCompleteExecution(*context, out_results);
}

void QueryExecutor::Execution::SetParamsProcessed(std::uint64_t in_value)
{
    StoreParamsProcessed(m_statement, in_value);
}

bool QueryExecutor::Execution::IsPreConverted(std::uint16_t in_param)
{
    PreConvertedPushedParameterData* store = m_contextFactory.GetPreConverted();
    return (nullptr != store) && store->HasPreConvertedValues(in_param);
}

std::unique_ptr<ConversionTarget> QueryExecutor::Execution::MakeTarget()
{
    const PushedParamCoord& coord = m_pushedParamConverter.GetCoordinate();
    // Pre-converted values go to the store; the others are pushed to the DSI under its own set
    // number.
    if (IsPreConverted(coord.ParameterNumber))
    {
        return std::unique_ptr<ConversionTarget>(
            new StoreTarget(*m_contextFactory.GetPreConverted(), coord.ParameterNumber,
                            !m_pushedParamConverter.IsReady()));
    }
    return std::unique_ptr<ConversionTarget>(new PushingTarget(
        m_queryExecutor, m_pushedParamConverter.GetPushedSource(coord.ParameterNumber),
        coord.ParameterSet));
}

void QueryExecutor::Execution::FinishPendingValue()
{
    // An active converter that is not ready holds a value still open; in other states this does
    // nothing, so callers need not check first.
    if (m_pushedParamConverter.IsActive() && !m_pushedParamConverter.IsReady())
        m_pushedParamConverter.FinishValue(*MakeTarget());
}

bool QueryExecutor::Execution::FindNextNeedDataParam()
{
    const ParameterSets& sets = m_contextFactory.GetParameterSets();
    if ((0 == m_contextFactory.GetNumParams()) || (0 == sets.GetNumParameterSets()))
        return false;
    // The converter still waits for data for the parameter it was given last, so asking again
    // names the same one instead of skipping it.
    if (m_pushedParamConverter.IsActive() && m_pushedParamConverter.IsReady() &&
        !IsPreConverted(m_pushedParamConverter.GetCoordinate().ParameterNumber))
        return true;
    PushedParamCoord coord{0, 0};
    const Located located = LocateNextNeedDataParam(coord);
    if (NONE_LEFT == located)
        return false;
    QUARN_ASSERT((LOCATED == located) || (LOCATED_TO_DISCARD == located));
    // The order matters: MakeTarget uses the converter's coordinate, which still names the old
    // parameter until OnNewPushedParam replaces it. When nothing more is located, the open value
    // is left for DoCompleteExecution to finish.
    FinishPendingValue();
    // The mapping takes a zero-based application number, so set 3 goes in as 2; what comes back is
    // the DSI's one-based number.
    coord.ParameterSet = sets.MapApplicationParameterSetToDSIIParameterSet(coord.ParameterSet - 1);
    m_pushedParamConverter.OnNewPushedParam(coord, sets, LOCATED_TO_DISCARD == located);
    return true;
}

// Names the next value wanted, in two phases. Until the context is built, values are collected for
// the pre-converted store; after that, or once the store wants no more, the derived class locates
// the next parameter through FindNextNeedDataParam.
void* QueryExecutor::Execution::GetNextNeedDataPtr(bool& out_needMoreData)
{
    AppDescriptor& apd = *m_statement.GetAPD();
    if (nullptr == m_contextFactory.GetBuiltContext())
    {
        bool wanted = true;
        if (!m_pushedParamConverter.IsReady())
        {
            FinishPendingValue();
            wanted = m_contextFactory.MoveToNextPushedParamToCache(true);
        }
        if (wanted)
        {
            out_needMoreData = true;
            SetParamsProcessed(m_contextFactory.GetCurrentApplicationSet());
            return DataPtrOf(apd, m_contextFactory.GetCurrentParam());
        }
    }
    if (!FindNextNeedDataParam())
    {
        // The flag, not the pointer, tells that nothing is wanted: an application may have set a
        // null data pointer as its token.
        out_needMoreData = false;
        return nullptr;
    }
    out_needMoreData = true;
    const PushedParamCoord& coord = m_pushedParamConverter.GetCoordinate();
    // The application's number, as in the phase before: the DSI's differs past ignored sets.
    SetParamsProcessed(
        m_contextFactory.GetParameterSets().MapDSIIParameterSetToApplicationParameterSetStrict(
            coord.ParameterSet));
    return DataPtrOf(apd, coord.ParameterNumber);
}

void QueryExecutor::Execution::PutData(const void* in_data, std::int64_t in_strLenOrInd)
{
    DescriptorLocks locks(m_statement);
    std::unique_ptr<ConversionTarget> target = MakeTarget();
    try
    {
        m_pushedParamConverter.PutData(in_data, in_strLenOrInd, *target);
    }
    catch (Support::ErrorException& e)
    {
        // The converter names the DSI's set; the application knows its own number, which
        // differs once a set before it is ignored.
        const std::uint64_t dsiSet = m_pushedParamConverter.GetCoordinate().ParameterSet;
        // Only a row number that equals the current DSI set is translated; others, such as -1,
        // stay as they are. With application set 1 ignored, DSI set 2 becomes application set 3.
        if ((0 != dsiSet) && (static_cast<std::int64_t>(dsiSet) == e.GetRowNumber()))
        {
            e.SetRowNumber(static_cast<std::int64_t>(
                               m_contextFactory.GetParameterSets()
                                   .MapDSIIParameterSetToApplicationParameterSetStrict(dsiSet)),
                           true);
        }
        QUARN_RETHROW();
    }
}

namespace {

// Maps the DSI's set numbers back to the application's in the statement's diagnostics while
// registered.
class MapperRegistration {
public:
    // The mapper stays registered for the life of this object, so in_sets and in_diagnostics must
    // outlive it; the destructor removes it also when the DSI throws.
    MapperRegistration(DiagManager& in_diagnostics, const ParameterSets& in_sets)
        : m_diagnostics(in_diagnostics),
          m_sets(in_sets)
    {
        m_diagnostics.RegisterParameterSetMapper(const_cast<ParameterSets*>(&m_sets));
    }
    ~MapperRegistration()
    {
        m_diagnostics.UnregisterParameterSetMapper(const_cast<ParameterSets*>(&m_sets));
    }
    MapperRegistration(const MapperRegistration&) = delete;
    MapperRegistration& operator=(const MapperRegistration&) = delete;

private:
    DiagManager& m_diagnostics;
    const ParameterSets& m_sets;
};

}

void QueryExecutor::Execution::RunDSIExecute(ExecutionContext& io_context)
{
    // Both callers register a MapperRegistration first, so set numbers that the DSI reports here
    // come out as the application's.
    m_queryExecutor.Execute(&m_statement.GetDiagManager(), &io_context.m_inputIter,
                            &io_context.m_outputIter, &io_context.m_statusSet);
}

// Classic: every value sent at execution time is collected before the DSI runs.

ClassicExecution::ClassicExecution(DSI::IQueryExecutor& in_executor,
                                   IQueryManagerOwner& in_statement)
    : Execution(in_executor, in_statement),
      m_currentParam(1)
{
}

ClassicExecution::~ClassicExecution() {}

bool ClassicExecution::CancelExecute(bool in_isFromOtherThread)
{
    m_queryExecutor.CancelExecute();
    return !in_isFromOtherThread;
}

SQLRETURN ClassicExecution::DoExecute(ExecutionContext& io_context,
                                      Support::AutoPtr<DSI::IResults>& out_results)
{
    if (FindNextNeedDataParam())
        return SQL_NEED_DATA;
    return DoCompleteExecution(io_context, out_results);
}

SQLRETURN ClassicExecution::DoCompleteExecution(ExecutionContext& io_context,
                                                Support::AutoPtr<DSI::IResults>& out_results)
{
    try
    {
        // FindNextNeedDataParam finishes a value only when it locates another, so the last one is
        // still open here and must be closed before FinalizePushedParamData.
        FinishPendingValue();
        MapperRegistration mapper(m_statement.GetDiagManager(),
                                  m_contextFactory.GetParameterSets());
        m_queryExecutor.FinalizePushedParamData();
        RunDSIExecute(io_context);
    }
    catch (...)
    {
        // Despite its name the call only records the failure; the exception goes on to the caller
        // after the processed count has been taken from the DSI's status set.
        LogSwallowedException(m_statement.GetLog(), "Quarn::ODBC", "ClassicQueryExecutor",
                              "DoCompleteExecution");
        SetParamsProcessed(io_context.m_statusSet.GetParamsProcessed());
        QUARN_RETHROW();
    }
    return FinishExecution(io_context, out_results);
}

// Goes through all sets of one parameter before the next parameter. With two sets and two
// parameters, all sent at execution time, the order is sets 1 and 2 of parameter 1, then sets 1
// and 2 of parameter 2. m_currentParam and m_iterator hold the place between calls.
ClassicExecution::Located ClassicExecution::LocateNextNeedDataParam(PushedParamCoord& out_coord)
{
    const ParameterSets& sets = m_contextFactory.GetParameterSets();
    const std::uint16_t numParams = m_contextFactory.GetNumParams();
    // A live iterator stands on the value returned last. Without this step the search below would
    // find that one again.
    if (m_iterator && !m_iterator->Next())
    {
        ++m_currentParam;
        m_iterator.reset();
    }
    AppDescriptor& apd = *m_statement.GetAPD();
    while ((0 != m_currentParam) && (m_currentParam <= numParams))
    {
        // Parameters that the statement has pre-converted are skipped, since their values belong
        // to the caching phase.
        if (!m_statement.ShouldTAVHandlePushedParamsFor(
                &m_pushedParamConverter.GetPushedSource(m_currentParam),
                apd.FindOrCreateRecord(m_currentParam)))
        {
            if (!m_iterator)
                m_iterator.reset(new ParameterSets::Iterator(sets, true));
            if (apd.FindNextDataAtExecParam(*m_iterator, m_currentParam))
            {
                out_coord = {m_iterator->GetApplicationParameterSet(), m_currentParam};
                return LOCATED;
            }
        }
        ++m_currentParam;
        m_iterator.reset();
    }
    return NONE_LEFT;
}

// Streaming: the DSI runs first and asks for the values it needs.

StreamingExecution::StreamingExecution(DSI::IQueryExecutor& in_executor,
                                       IQueryManagerOwner& in_statement)
    : Execution(in_executor, in_statement),
      m_hasPendingCoord(false),
      m_pendingCoord{0, 0},
      m_executionBegun(false)
{
}

StreamingExecution::~StreamingExecution()
{
    // An execution that was begun and never completed is cancelled here; after completion the call
    // does nothing.
    StopExecution();
}

bool StreamingExecution::CancelExecute(bool in_isFromOtherThread)
{
    // A cancel from another thread leaves the DSI and m_executionBegun untouched and reports
    // false.
    if (in_isFromOtherThread)
        return false;
    StopExecution();
    return true;
}

void StreamingExecution::StopExecution()
{
    if (!m_executionBegun)
        return;
    // Cleared before the call, so that a second stop, for example from the destructor, does not
    // cancel the DSI twice.
    m_executionBegun = false;
    try
    {
        m_queryExecutor.CancelExecute();
    }
    catch (...)
    {
        // The execution is being abandoned either way: a DSI that fails to stop must not end
        // the application's process.
        if (nullptr != m_statement.GetLog())
        {
            m_statement.GetLog()->LogFatal(
                "Quarn::ODBC", "StreamingQueryExecutor", "CancelExecute",
                "Illegal exception thrown by IQueryExecute::CancelExecute.");
        }
        LogSwallowedException(nullptr, "Quarn::ODBC", "StreamingQueryExecutor", "CancelExecute");
    }
}

// Puts an iterator for each parameter on its first set with a value sent at execution time, then
// runs the DSI. The iterators come first because the DSI's requests are later checked against
// them.
void StreamingExecution::BeginExecution(ExecutionContext& io_context)
{
    const ParameterSets& sets = m_contextFactory.GetParameterSets();
    try
    {
        MapperRegistration mapper(m_statement.GetDiagManager(), sets);
        if (0 != sets.GetNumParameterSets())
        {
            const std::uint16_t numParams = m_contextFactory.GetNumParams();
            m_paramIterators.clear();
            m_paramIterators.resize(numParams);
            m_preConvertedParams.assign(numParams, 0);
            AppDescriptor& apd = *m_statement.GetAPD();
            for (std::uint16_t param = 1; (0 != param) && (param <= numParams); ++param)
            {
                if (m_statement.ShouldTAVHandlePushedParamsFor(
                        &m_pushedParamConverter.GetPushedSource(param),
                        apd.FindOrCreateRecord(param)))
                {
                    m_preConvertedParams[param - 1] = 1;
                    continue;
                }
                std::unique_ptr<ParameterSets::Iterator> iterator(
                    new ParameterSets::Iterator(sets, true));
                // A parameter with no such value keeps a null iterator, which later counts as
                // nothing left to request.
                if (apd.FindNextDataAtExecParam(*iterator, param))
                    m_paramIterators[param - 1] = std::move(iterator);
            }
        }
        RunDSIExecute(io_context);
        // Set only after the DSI's Execute has returned, so a failed start is not followed by a
        // cancel.
        m_executionBegun = true;
    }
    catch (...)
    {
        LogSwallowedException(m_statement.GetLog(), "Quarn::ODBC", "StreamingQueryExecutor",
                              "Execute");
        SetParamsProcessed(io_context.m_statusSet.GetParamsProcessed());
        QUARN_RETHROW();
    }
}

SQLRETURN StreamingExecution::DoExecute(ExecutionContext& io_context,
                                        Support::AutoPtr<DSI::IResults>& out_results)
{
    if (!m_executionBegun)
        BeginExecution(io_context);
    if (FindNextNeedDataParam())
        return SQL_NEED_DATA;
    return DoCompleteExecution(io_context, out_results);
}

SQLRETURN StreamingExecution::DoCompleteExecution(ExecutionContext& io_context,
                                                  Support::AutoPtr<DSI::IResults>& out_results)
{
    FinishPendingValue();
    m_queryExecutor.FinalizePushedParamData();
    // Cleared before FinishExecution so that the destructor does not cancel an execution that has
    // ended; if the finalizing call throws, the flag stays set and the destructor does cancel.
    m_executionBegun = false;
    return FinishExecution(io_context, out_results);
}

// Moves a copy, so the real iterator keeps its place. With values in sets 1, 3 and 5 and the
// iterator on 1, set 3 is found, while a request for 4 stops on 5 and fails. A set behind the
// iterator fails at once.
bool StreamingExecution::IsAheadDataAtExecSet(const ParameterSets::Iterator& in_iterator,
                                              std::uint16_t in_param,
                                              std::uint64_t in_applicationSet)
{
    // A set that holds no value sent at execution time would have the application's later
    // values discarded while looking for it.
    ParameterSets::Iterator probe(in_iterator);
    AppDescriptor& apd = *m_statement.GetAPD();
    while ((probe.GetApplicationParameterSet() < in_applicationSet) && probe.Next() &&
           apd.FindNextDataAtExecParam(probe, in_param))
    {
    }
    return probe.GetApplicationParameterSet() == in_applicationSet;
}

// Returns the set the iterator stands on and moves it to the next one with a value. With values in
// sets 1 and 3, the calls give 1, then 3, then 0, which is no valid set.
std::uint64_t StreamingExecution::TakeNextSet(std::uint16_t in_param)
{
    std::unique_ptr<ParameterSets::Iterator>& iterator = m_paramIterators[in_param - 1];
    if (!iterator)
        return 0;
    const std::uint64_t current = iterator->GetApplicationParameterSet();
    if (!iterator->Next() || !m_statement.GetAPD()->FindNextDataAtExecParam(*iterator, in_param))
        iterator.reset();
    return current;
}

StreamingExecution::Located StreamingExecution::LocateNextNeedDataParam(PushedParamCoord& out_coord)
{
    try
    {
        return DoLocateNextNeedDataParam(out_coord);
    }
    catch (...)
    {
        StopExecution();
        ExecutionContext* context = m_contextFactory.GetBuiltContext();
        if (nullptr != context)
            SetParamsProcessed(context->m_statusSet.GetParamsProcessed());
        QUARN_RETHROW();
    }
}

StreamingExecution::Located
StreamingExecution::DoLocateNextNeedDataParam(PushedParamCoord& out_coord)
{
    ExecutionContext& context = *m_contextFactory.GetBuiltContext();
    // When values were cached first, GetNextNeedDataPtr arrives here without DoExecute having run,
    // so the DSI is started now.
    if (!m_executionBegun)
        BeginExecution(context);

    // An earlier request lies further ahead than the application has sent. Its values come in
    // order, so each call hands out the next set, to be discarded until the requested one is
    // reached. For values in sets 1, 3 and 5 and a request for 5, the calls give 1 and 3 to
    // discard, then 5.
    if (m_hasPendingCoord)
    {
        const std::uint16_t param = m_pendingCoord.ParameterNumber;
        const std::uint64_t current = TakeNextSet(param);
        out_coord = {current, param};
        if (current == m_pendingCoord.ParameterSet)
        {
            m_hasPendingCoord = false;
            return LOCATED;
        }
        return LOCATED_TO_DISCARD;
    }

    const ParameterSets& sets = m_contextFactory.GetParameterSets();
    std::uint64_t dsiSet = 0;
    std::uint16_t param = 0;
    {
        MapperRegistration mapper(m_statement.GetDiagManager(), sets);
        if (!m_queryExecutor.GetNextPushedParamRequested(dsiSet, param))
            return NONE_LEFT;
    }
    Support::ILogger* log = m_statement.GetLog();
    if ((0 == dsiSet) || (dsiSet > sets.GetNumParameterSets()))
    {
        if (nullptr != log)
        {
            log->LogError("Quarn::ODBC", "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "An invalid parameter set number (%zu) was returned from "
                          "IQueryExecutor::GetNextPushedParamRequested.",
                          static_cast<std::size_t>(dsiSet));
        }
        QUARN_THROW(ODBCInternalException(quarn_wstring("NoDataAtExecParameter")));
    }
    // The tests run in this order so that the index param - 1 is used only when it is in range.
    if ((0 == param) || (param > m_paramIterators.size()) || m_preConvertedParams[param - 1])
    {
        if (nullptr != log)
        {
            log->LogError("Quarn::ODBC", "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "An invalid parameter number (%u) was returned from "
                          "IQueryExecutor::GetNextPushedParamRequested.",
                          static_cast<unsigned>(param));
        }
        QUARN_THROW(ODBCInternalException(quarn_wstring("NoDataAtExecParameter")));
    }
    const std::uint64_t applicationSet =
        sets.MapDSIIParameterSetToApplicationParameterSetStrict(dsiSet);
    std::unique_ptr<ParameterSets::Iterator>& iterator = m_paramIterators[param - 1];
    // A null iterator has no value left for this parameter, and one that is past the requested set
    // cannot go back, so the DSI must ask for the sets of a parameter in rising order.
    if (!iterator || !IsAheadDataAtExecSet(*iterator, param, applicationSet))
    {
        if (nullptr != log)
        {
            log->LogError("Quarn::ODBC", "StreamingQueryExecutor", "LocateNextNeedDataParam",
                          "DSII requested a param set out of order for parameter %u",
                          static_cast<unsigned>(param));
        }
        QUARN_THROW(ODBCInternalException(quarn_wstring("NoDataAtExecParameter")));
    }
    Located located = LOCATED;
    if (iterator->GetApplicationParameterSet() < applicationSet)
    {
        m_hasPendingCoord = true;
        m_pendingCoord = {applicationSet, param};
        located = LOCATED_TO_DISCARD;
    }
    // Comes last, because TakeNextSet may reset the iterator that the comparison above reads.
    out_coord = {TakeNextSet(param), param};
    return located;
}

}
}
