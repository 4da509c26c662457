#include "DataEngine/DRQueryExecutor.h"

#include "API/OrvanClient.h"
#include "Core/DRStatement.h"
#include "DRShared.h"
#include "DSI/DSIResults.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IParameterSet.h"
#include "DSII/DRConstants.h"
#include "DSII/Settings.h"
#include "DataEngine/DRQueryClassifier.h"
#include "DataEngine/DRResultSet.h"
#include "DataEngine/DRStatusErrors.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

const char QUERY_EXECUTOR_CLASS[] = "DRQueryExecutor";

// in_name between quotes, a quote inside it doubled so that it stays one identifier.
std::string QuoteIdentifier(const std::string& in_name, const std::string& in_quote)
{
    if (in_quote.empty() || (" " == in_quote))
        return in_name;
    std::string quoted = in_quote;
    for (std::size_t i = 0; i < in_name.size();)
    {
        if (0 == in_name.compare(i, in_quote.size(), in_quote))
        {
            quoted += in_quote + in_quote;
            i += in_quote.size();
        }
        else
        {
            quoted += in_name[i++];
        }
    }
    return quoted + in_quote;
}

}

DRQueryExecutor::DRQueryExecutor(DRStatement* in_statement, const quarn_wstring& in_sql,
                                 bool in_isDirect, Raziv::PreparedStatement* in_preparedStatement,
                                 bool in_isUsedForMetadataQuery, DRQueryStmtType in_stmtType)
    : m_preparedStatement(in_preparedStatement),
      m_statement(in_statement),
      m_results(new DSI::DSIResults()),
      m_resultSet(nullptr),
      m_isPrepareMode(!in_isDirect),
      m_isCanceled(false),
      m_isExecuted(false),
      m_query(in_sql),
      m_stmtType(in_stmtType),
      m_isUsedForMetadataQuery(in_isUsedForMetadataQuery),
      m_parameterCount(static_cast<std::uint16_t>(
          std::min<std::size_t>(CountParameterMarkers(in_sql.GetAsUTF8()), UINT16_MAX)))
{
    LogEntrance("DRQueryExecutor");
    if (0 != m_parameterCount)
    {
        // Neither a probe nor a server-side prepare can take the markers, and the statement
        // is refused when executed: describe it as having no columns.
        m_isPrepareMode = false;
        ReplaceResultSet(MakeResultSet(false, true));
        return;
    }
    const bool isServerPrepared = m_statement->GetOrvanClient()->HasServerMetadataSupport() &&
                                  (nullptr != m_preparedStatement) && m_isPrepareMode;
    if (isServerPrepared)
    {
        if (Support::ILogger* log = m_statement->GetLog())
            log->LogInfo(DR_LOG_NAMESPACE, QUERY_EXECUTOR_CLASS, "DRQueryExecutor",
                         "Server/Client supports Prepare, prepareStmt not null and not direct "
                         "query.");
    }
    ReplaceResultSet(MakeResultSet(isServerPrepared, isServerPrepared ? false : in_isDirect));

    if (m_statement->GetSettings().m_castIntervalToVarchar && m_isPrepareMode &&
        (DR_STMT_QUERY == m_stmtType))
    {
        RewriteIntervalColumns();
    }
}

DRQueryExecutor::~DRQueryExecutor()
{
    LogEntrance("~DRQueryExecutor");
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_resultSet = nullptr;
    m_results.reset();
}

std::unique_ptr<DRResultSet> DRQueryExecutor::MakeResultSet(bool in_prepared, bool in_isDirect)
{
    return std::unique_ptr<DRResultSet>(new DRResultSet(
        m_statement, m_statement->GetOrvanClient(), &m_statement->GetSettings(), m_query,
        in_isDirect, m_isCanceled, in_prepared ? m_preparedStatement : nullptr,
        m_isUsedForMetadataQuery, m_stmtType));
}

void DRQueryExecutor::ReplaceResultSet(std::unique_ptr<DRResultSet> in_resultSet)
{
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_resultSet = nullptr;
    m_results->Clear();
    // The container deletes the result set also when it cannot take it.
    DRResultSet* resultSet = in_resultSet.release();
    m_results->AddResult(resultSet);
    m_resultSet = resultSet;
}

void DRQueryExecutor::RewriteIntervalColumns()
{
    const std::string quote = m_statement->GetSettings().m_identifierQuote;
    std::string selectList = "SELECT ";
    bool hasInterval = false;
    DSI::IColumns* columns = m_resultSet->GetSelectColumns();
    const std::uint16_t count = (nullptr == columns) ? 0 : columns->GetColumnCount();
    for (std::uint16_t i = 0; i < count; ++i)
    {
        DSI::IColumn* column = columns->GetColumn(i);
        quarn_wstring name;
        column->GetName(name);
        const std::string quoted = QuoteIdentifier(name.GetAsUTF8(), quote);
        if (0 != i)
            selectList += ", ";
        if (column->GetMetadata()->IsIntervalType())
        {
            selectList += "CAST(" + quoted + "AS VARCHAR) AS " + quoted;
            hasInterval = true;
        }
        else
        {
            selectList += quoted;
        }
    }
    if (!hasInterval)
        return;

    m_query = FromUtf8(selectList + " FROM (" + m_query.GetAsUTF8() + ")");
    m_isPrepareMode = false;
    m_preparedStatement = nullptr;
    ReplaceResultSet(MakeResultSet(false, true));
    m_resultSet->Execute();
    m_isExecuted = true;
}

bool DRQueryExecutor::IsCanceled()
{
    return m_isCanceled.load();
}

void DRQueryExecutor::CancelExecute()
{
    LogEntrance("CancelExecute");
    m_isCanceled = true;
    std::lock_guard<std::mutex> guard(m_resultLock);
    if (nullptr != m_resultSet)
        m_resultSet->Cancel();
}

void DRQueryExecutor::ClearCancel()
{
    LogEntrance("ClearCancel");
    m_isCanceled = false;
}

void DRQueryExecutor::PopulateParameters(DSI::IParameterManager*)
{
    LogEntrance("PopulateParameters");
}

void DRQueryExecutor::PushParamData(std::uint64_t, DSI::IParameterSource*)
{
    LogEntrance("PushParamData");
}

void DRQueryExecutor::FinalizePushedParamData()
{
    LogEntrance("FinalizePushedParamData");
}

void DRQueryExecutor::CheckParametersAccepted()
{
    if (0 != m_parameterCount)
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_OPTL_FEAT_NOT_IMPLD, DR_ERROR, quarn_wstring(L"DRParametersNotSupported"),
            std::vector<quarn_wstring>{quarn_wstring(std::to_string(m_parameterCount))}));
    }
}

void DRQueryExecutor::Execute(Support::IWarningListener*, DSI::IParameterSetIter* in_inputParams,
                              DSI::IParameterSetIter*, DSI::IParameterSetStatusSet* in_statuses)
{
    LogEntrance("Execute");
    CheckParametersAccepted();
    if (m_isPrepareMode && !m_isExecuted &&
        (!m_statement->GetOrvanClient()->HasServerMetadataSupport() ||
         (nullptr == m_preparedStatement)))
    {
        if (Support::ILogger* log = m_statement->GetLog())
            log->LogInfo(DR_LOG_NAMESPACE, QUERY_EXECUTOR_CLASS, "Execute",
                         "No Server/Client prepare support | prepareStmt null.");
        // The result set that described the statement is replaced by one that runs it.
        ReplaceResultSet(MakeResultSet(false, true));
    }
    m_results->Reset();

    if (m_isExecuted)
    {
        // The constructor's submission is what this first execution delivers.
        m_isExecuted = false;
    }
    else
    {
        // A cancel that came before the submission stops it here rather than after a
        // round trip to the server.
        if (IsCanceled())
            ThrowQueryCanceled(m_query);
        m_resultSet->Execute();
    }

    if ((nullptr != in_statuses) && (nullptr != in_inputParams))
    {
        const std::uint64_t count =
            std::min(in_inputParams->GetParameterSetCount(), in_statuses->GetStatusSetCount());
        for (std::uint64_t i = 1; i <= count; ++i)
            in_statuses->SetStatus(i, DSI::DSI_PARAMSET_SUCCESS);
    }
}

DSI::IResults* DRQueryExecutor::GetResults()
{
    LogEntrance("GetResults");
    return m_results.get();
}

void DRQueryExecutor::LogEntrance(const char* in_function)
{
    QUARN_TRACE(4, "Entering function");
    // The destructor logs so too: nothing thrown.
    Orvan::LogEntrance(m_statement->GetLog(), QUERY_EXECUTOR_CLASS, in_function);
}

}
}
