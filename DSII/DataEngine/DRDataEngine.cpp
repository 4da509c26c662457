/*
 * Turns a statement's SQL into an executor, and a catalog request into a metadata source. Prepare
 * classifies the text and, when the conditions for a server-side prepare hold, calls
 * PrepareOnServer, which sends it and sleeps on a semaphore. The client answers through
 * UpdatePrepareStatement, which stores status, statement and error in members and then wakes the
 * sleeper. A failed prepare throws or, if the settings allow, falls back to an executor without a
 * prepared statement. Handles of successful prepares stay open until the engine is destroyed,
 * because executors may still use their statements.
 */
#include "DataEngine/DRDataEngine.h"

#include "API/OrvanClient.h"
#include "Core/DRStatement.h"
#include "DRLog.h"
#include "DRShared.h"
#include "DSI/DSIEmptyMetadataSource.h"
#include "DSII/DRConstants.h"
#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "DataEngine/DRQueryExecutor.h"
#include "DataEngine/DRResultSet.h"
#include "DataEngine/DRQueryClassifier.h"
#include "DataEngine/DRStatusErrors.h"
#include "DataEngine/Metadata/DRColumnMetadataClientAPI.h"
#include "DataEngine/Metadata/DRColumnsMetadataSource.h"
#include "DataEngine/Metadata/DRQueryTableListSources.h"
#include "DataEngine/Metadata/DRTableListSources.h"
#include "DataEngine/Metadata/DRTypeInfoMetadataSource.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientError.h"

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

const char DATA_ENGINE_CLASS[] = "DRDataEngine";

}

// The semaphore starts at zero, so the first Down blocks until the client has answered. m_adapter
// may be null when the connection is closed; Prepare and MakeNewMetadataTable test for that.
DRDataEngine::DRDataEngine(DRStatement* in_statement)
    : DSIDataEngine(in_statement),
      m_drStatement(in_statement),
      m_settings(&in_statement->GetSettings()),
      m_adapter(in_statement->GetOrvanClient()),
      m_log(in_statement->GetLog()),
      m_preparedStatement(nullptr),
      m_prepareHandle(nullptr),
      m_clientError(nullptr),
      m_prepareSemaphore(0),
      m_prepareStatus(Raziv::QRY_SUCCESS),
      m_usedForMetadataQuery(false)
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "DRDataEngine");
}

DRDataEngine::~DRDataEngine()
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "~DRDataEngine");
    if (nullptr != m_prepareHandle)
    {
        QUARN_DR_LOG_NOTHROW(m_log, Info, DATA_ENGINE_CLASS, "~DRDataEngine",
                             "Query handle not null. Freeing query handle.");
    }
    // A handle is only ever obtained through m_adapter, so a non-null handle implies an adapter to
    // close it with.
    if (nullptr != m_prepareHandle)
        m_adapter->CloseStatement(m_prepareHandle);
    for (void*& handle : m_earlierHandles)
        m_adapter->CloseStatement(handle);
}

// Tries the server first and otherwise leaves the work to the executor. The closed-connection
// check has to throw, as the code after it calls m_adapter without a test.
Support::AutoPtr<DSI::IQueryExecutor> DRDataEngine::Prepare(const quarn_wstring& in_sql)
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "Prepare");
    const std::string received = in_sql.GetAsUTF8();
    QUARN_DR_LOG(m_log, Debug, DATA_ENGINE_CLASS, "Prepare", "Original Query: %s",
                 received.c_str());
    // The text without comments serves the log and the classification only. The parameter markers
    // are counted in the text as received, and both the server and the executor get in_sql
    // unchanged.
    const std::string processed = StripQueryComments(in_sql).GetAsUTF8();
    QUARN_DR_LOG(m_log, Debug, DATA_ENGINE_CLASS, "Prepare", "Processed Query: %s",
                 processed.c_str());
    const DRQueryStmtType type = ClassifyQuery(processed);

    if (nullptr == m_adapter)
        ThrowQueryStatus(Raziv::QRY_COMM_ERROR, "The connection is closed.", std::string(), in_sql,
                         *m_settings, nullptr, nullptr);

    // A server-side prepare cannot take parameter markers; the executor refuses them.
    if (m_adapter->HasServerMetadataSupport() && !IsDirectExecute() && (DR_STMT_QUERY == type) &&
        (0 == CountParameterMarkers(received)))
    {
        QUARN_DR_LOG(m_log, Info, DATA_ENGINE_CLASS, "Prepare",
                     "Server/Client support prepare and not direct query.");
        if (PrepareOnServer(in_sql))
        {
            QUARN_DR_LOG(m_log, Info, DATA_ENGINE_CLASS, "Prepare", "Prepare successful.");
            // m_preparedStatement is handed over while this engine keeps the handle it came with,
            // so the engine must outlive the executor's use of it.
            return Support::AutoPtr<DSI::IQueryExecutor>(
                new DRQueryExecutor(m_drStatement, in_sql, ExecutorDirectFlag(),
                                    m_preparedStatement, m_usedForMetadataQuery, DR_STMT_QUERY));
        }
        QUARN_DR_LOG(m_log, Debug, DATA_ENGINE_CLASS, "Prepare",
                     "Prepare Query Failed: Failed to prepare query %s. Clean up and fall back.",
                     received.c_str());
    }
    // Reached for direct execution, for statements that are not queries, with parameter markers,
    // without server support, and after a failed prepare that may fall back. The null statement
    // tells the executor that nothing was prepared.
    return Support::AutoPtr<DSI::IQueryExecutor>(new DRQueryExecutor(
        m_drStatement, in_sql, ExecutorDirectFlag(), nullptr, m_usedForMetadataQuery, type));
}

// Returns true with m_preparedStatement set by the answer, or false when the prepare failed and
// m_fallbackAPIPrepare is on; any other failure leaves by an exception.
bool DRDataEngine::PrepareOnServer(const quarn_wstring& in_sql)
{
    // The executors made so far may still use the earlier statement: that handle stays open
    // until the engine goes, which the client allows.
    if (nullptr != m_prepareHandle)
        m_earlierHandles.push_back(m_prepareHandle);
    // Cleared before the call, since a non-null handle afterwards is the sign that the query was
    // issued, and an error left from an earlier prepare must not be read as this one's.
    m_prepareHandle = nullptr;
    m_preparedStatement = nullptr;
    m_clientError = nullptr;

    // Passing this makes the engine the receiver of the answer. The answer may come before the
    // Down below: the semaphore keeps the count, so the wake-up is not lost.
    const Raziv::status_t issued = m_adapter->PrepareQuery(in_sql, this, m_prepareHandle);
    if (nullptr != m_prepareHandle)
    {
        // The answer is read past the rows other statements left unread.
        const Raziv::RazivClient::AnswerWait awaiting(m_prepareHandle);
        m_prepareSemaphore.Down();
    }
    else
    {
        // Never issued: no listener call will come.
        m_prepareStatus = IsQuerySuccess(issued) ? Raziv::QRY_FAILURE : issued;
    }
    // On success the handle stays in m_prepareHandle; the next prepare moves it to
    // m_earlierHandles, or the destructor closes it.
    if (IsQuerySuccess(m_prepareStatus))
        return true;

    // Both texts are copied into local strings because the error they come from does not outlast
    // the handle closed below.
    std::string errorText;
    std::string clientMessage;
    if (nullptr != m_prepareHandle)
    {
        // The error belongs to the handle: read it before the handle goes.
        errorText = MakeQueryErrorText(in_sql, m_clientError, *m_settings, m_log);
        if (nullptr != m_clientError)
            clientMessage = m_clientError->m_message;
        m_adapter->CloseStatement(m_prepareHandle);
    }
    else
    {
        // Refused before it was sent (a forked child's inherited connection, say).
        clientMessage = m_adapter->GetRefusalText();
        errorText = in_sql.GetAsUTF8() + "\n" + clientMessage;
        DRUtils::TruncateErrorMessage(errorText, *m_settings, m_log);
    }
    // Forgetting the closed handle keeps the destructor from closing it a second time, and the
    // next prepare from storing it among the earlier ones.
    m_prepareHandle = nullptr;
    m_preparedStatement = nullptr;
    m_clientError = nullptr;
    if (m_settings->m_fallbackAPIPrepare)
        return false;
    ThrowPrepareFailure(in_sql, errorText, clientMessage);
}

// Called once the handle is closed and m_clientError reset, which is why the texts come as
// arguments. It must not return: PrepareOnServer has no return statement after the call.
void DRDataEngine::ThrowPrepareFailure(const quarn_wstring& in_sql, const std::string& in_errorText,
                                       const std::string& in_clientMessage)
{
    // A refusal that came with no status of its own is a failure, not a success.
    const Raziv::status_t status =
        IsQuerySuccess(m_prepareStatus) ? Raziv::QRY_FAILURE : m_prepareStatus;
    ThrowQueryStatus(status, in_errorText, in_clientMessage, in_sql, *m_settings,
                     m_drStatement->GetParentConnection(), m_adapter);
}

// Can differ from IsDirectExecute, which Prepare uses to decide on the server-side prepare. For a
// direct statement with m_castIntervalToVarchar on, and no metadata query, the server-side prepare
// is skipped and yet the executor is told that execution is not direct.
bool DRDataEngine::ExecutorDirectFlag()
{
    if (m_settings->m_castIntervalToVarchar && !m_usedForMetadataQuery)
        return false;
    return IsDirectExecute();
}

// Called by the client while PrepareOnServer sleeps, or is about to, on the semaphore. Each issued
// prepare needs exactly one such call: without it the sleeper never wakes, and a second would let
// the next prepare through before its own answer.
void DRDataEngine::UpdatePrepareStatement(Raziv::PreparedStatement* in_statement,
                                          Raziv::RazivClientError* in_error)
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "UpdatePrepareStatement");
    if (nullptr != in_error)
    {
        m_prepareStatus = static_cast<Raziv::status_t>(in_error->m_status);
        m_clientError = in_error;
    }
    else
    {
        // No error object does not by itself mean success, so the status is asked of the handle.
        m_clientError = nullptr;
        m_prepareStatus = m_adapter->GetQueryStatus(m_prepareHandle);
    }
    // A line that cannot be written for want of memory is dropped: thrown, it would leave the
    // prepare waiting for a wake-up that never comes.
    QUARN_DR_LOG_NOTHROW(m_log, Debug, DATA_ENGINE_CLASS, "UpdatePrepareStatement", "status: %x",
                         static_cast<unsigned int>(m_prepareStatus));
    // The Up comes last: once it is done the waiting thread reads the status, error and statement,
    // and may close the handle, so nothing here may touch them afterwards.
    m_preparedStatement = in_statement;
    m_prepareSemaphore.Up();
}

void DRDataEngine::SetUsedForMetadataQuery()
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "SetUsedForMetadataQuery");
    // Read when Prepare makes an executor, so it has to be set before Prepare to have an effect.
    // Nothing here sets it back.
    m_usedForMetadataQuery = true;
}

Support::AutoPtr<DSI::DSIMetadataSource>
DRDataEngine::MakeNewMetadataTable(DSI::DSIMetadataTableID in_tableId,
                                   DSI::DSIMetadataRestrictions& io_restrictions,
                                   const quarn_wstring&, const quarn_wstring&, bool in_isMetadataId)
{
    TraceEntrance(m_log, DATA_ENGINE_CLASS, "MakeNewMetadataTable");
    typedef Support::AutoPtr<DSI::DSIMetadataSource> Source;
    const DRMetadataContext context{m_drStatement, m_adapter, m_settings};
    // The metadata calls need both the server's support and its metadata.
    const bool useApi = (nullptr != m_adapter) && m_adapter->HasServerMetadataSupport() &&
                        (nullptr != m_adapter->GetMetadata());
    // A schema list narrows tables and schemas, which only the queries can apply.
    const bool useQueries =
        !useApi || !m_settings->m_includedSchemas.empty() || !m_settings->m_excludedSchemas.empty();
    // With server metadata available and a schema list set, useApi and useQueries are both true:
    // tables and schemas then come from queries, while catalogs and columns still come from the
    // client's metadata calls. Without server metadata all four use the query sources.
    switch (in_tableId)
    {
    case DSI::DSI_TABLES_METADATA:
        if (useQueries)
            return Source(new DRTablesMetadataSource(context, io_restrictions, in_isMetadataId));
        return Source(new DRTableMetadataClientAPI(context, io_restrictions, in_isMetadataId));
    case DSI::DSI_CATALOG_ONLY_METADATA:
        if (useApi)
            return Source(
                new DRCatalogOnlyMetadataClientAPI(context, io_restrictions, in_isMetadataId));
        return Source(new DRCatalogOnlyMetadataSource(context, io_restrictions));
    case DSI::DSI_SCHEMA_ONLY_METADATA:
        if (useQueries)
            return Source(
                new DRSchemaOnlyMetadataSource(context, io_restrictions, in_isMetadataId));
        return Source(new DRSchemaOnlyMetadataClientAPI(context, io_restrictions, in_isMetadataId));
    case DSI::DSI_TABLE_TYPE_ONLY_METADATA:
        return Source(
            new DRTableTypeOnlyMetadataClientAPI(context, io_restrictions, in_isMetadataId));
    case DSI::DSI_COLUMNS_METADATA:
        if (useApi)
            return Source(new DRColumnMetadataClientAPI(context, io_restrictions, in_isMetadataId,
                                                        IsODBCVersion3()));
        return Source(new DRColumnsMetadataSource(context, io_restrictions, in_isMetadataId,
                                                  IsODBCVersion3()));
    case DSI::DSI_TYPE_INFO_METADATA:
        return Source(
            new DRTypeInfoMetadataSource(io_restrictions, m_log, IsODBCVersion3(), *m_settings));
    // A table id not handled above gets the empty source instead of an error.
    default:
        return Source(new DSI::DSIEmptyMetadataSource(io_restrictions));
    }
}

}
}

#undef ENGINE_LOG
