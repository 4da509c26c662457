// The adapter's requests once connected, its listeners and the catalog-stripping expression.
#include "API/OrvanClient.h"

#include "API/OrvanLog.h"
#include "DRShared.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSCatalogStripUtil.h"
#include "raziv/Metadata.h"
#include "raziv/MetadataRecords.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivCollection.h"

#include <chrono>
#include <vector>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

std::string DefaultCatalogPattern()
{
    return Settings().m_catalogStripPattern;
}

}

Raziv::status_t OrvanClient::ExecuteStatementDirect(const quarn_wstring& in_sql,
                                                    IQueryResultReceiver* in_resultSet,
                                                    void*& out_handle)
{
    const std::string sql = in_sql.GetAsUTF8();
    QUARN_DR_LOG(m_log, Info, ORVAN_CLIENT_CLASS, "ExecuteStatementDirect",
                 "DRResultSet [%p] executes query '%s'", static_cast<void*>(in_resultSet),
                 sql.c_str());
    return m_client.submitQuery(Raziv::SQL, sql, &QueryResultsListener, in_resultSet, &out_handle);
}

Raziv::status_t OrvanClient::ExecutePreparedStatement(const Raziv::PreparedStatement& in_statement,
                                                      IQueryResultReceiver* in_resultSet,
                                                      void*& out_handle)
{
    QUARN_DR_LOG(m_log, Info, ORVAN_CLIENT_CLASS, "ExecutePreparedStatement", "DRResultSet [%p]",
                 static_cast<void*>(in_resultSet));
    return m_client.executeQuery(in_statement, &QueryResultsListener, in_resultSet, &out_handle);
}

Raziv::status_t OrvanClient::PrepareQuery(const quarn_wstring& in_sql,
                                          IPrepareReceiver* in_dataEngine, void*& out_handle)
{
    const std::string sql = in_sql.GetAsUTF8();
    QUARN_DR_LOG(m_log, Info, ORVAN_CLIENT_CLASS, "PrepareQuery",
                 "DRDataEngine [%p] prepare query '%s'", static_cast<void*>(in_dataEngine),
                 sql.c_str());
    return m_client.prepareQuery(sql, &PreparedStatementListener, in_dataEngine, &out_handle);
}

void OrvanClient::CancelStatement(void* in_handle)
{
    QUARN_DR_LOG(m_log, Debug, ORVAN_CLIENT_CLASS, "CancelStatement",
                 "Send cancel request to raziv client.");
    m_client.cancelQuery(in_handle);
}

void OrvanClient::CloseStatement(void*& io_handle)
{
    // Destructors release their requests here: a log line short of memory is only dropped.
    QUARN_DR_LOG_NOTHROW(m_log, Info, ORVAN_CLIENT_CLASS, "CloseStatement",
                         "Close statement and free query resources");
    m_client.freeQueryResources(&io_handle);
}

void OrvanClient::ResumeDelivery(void* in_handle)
{
    Raziv::RazivClient::resumeReading(in_handle);
}

void OrvanClient::FreeRecordBatch(Raziv::RecordBatch* in_batch)
{
    m_client.freeRecordBatch(in_batch);
}

Raziv::status_t OrvanClient::GetQueryStatus(void* in_handle)
{
    return (nullptr == in_handle) ? Raziv::QRY_FAILURE
                                  : Raziv::RazivClient::getQueryStatus(in_handle);
}

Raziv::status_t OrvanClient::QueryResultsListener(void* in_handle, Raziv::RecordBatch* in_batch,
                                                  Raziv::RazivClientError* in_error)
{
    IQueryResultReceiver* resultSet =
        static_cast<IQueryResultReceiver*>(Raziv::RazivClient::getApplicationContext(in_handle));
    Support::ILogger* log = resultSet->GetLog();
    QUARN_DR_LOG_NOTHROW(log, Debug, ORVAN_CLIENT_CLASS, "QueryResultsListener",
                         "DRResultSet [%p]: Handle RecordBatch [%p], ClientError [%p]",
                         static_cast<void*>(resultSet), static_cast<void*>(in_batch),
                         static_cast<void*>(in_error));
    Raziv::status_t status = Raziv::QRY_SUCCESS;
    if (nullptr != in_error)
    {
        status = static_cast<Raziv::status_t>(in_error->m_status);
        QUARN_DR_LOG_NOTHROW(log, Debug, ORVAN_CLIENT_CLASS, "QueryResultsListener", "ret: [%d]",
                             static_cast<int>(status));
    }
    else if (resultSet->IsCanceled() || resultSet->IsCursorClosed())
    {
        status = Raziv::QRY_CANCELED;
    }
    // A batch that filled the queue holds the connection's reading: the listener thread goes
    // back to its other work holding nothing, and the consumer's next dequeue, a close, a
    // cancel or the free of the query lets reading go on.
    if (resultSet->Update(in_handle, in_batch, in_error) && (Raziv::QRY_SUCCESS == status))
        status = Raziv::QRY_HOLD_READING;
    // A batch the receiver could not hold closed its cursor: the query stops on the server.
    if ((nullptr != in_batch) && (Raziv::QRY_SUCCESS == status) && resultSet->IsCursorClosed())
        status = Raziv::QRY_CANCELED;
    return status;
}

Raziv::status_t OrvanClient::PreparedStatementListener(void* in_context,
                                                       Raziv::PreparedStatement* in_statement,
                                                       Raziv::RazivClientError* in_error)
{
    IPrepareReceiver* dataEngine = static_cast<IPrepareReceiver*>(in_context);
    const Raziv::status_t status = (nullptr != in_error)
                                       ? static_cast<Raziv::status_t>(in_error->m_status)
                                       : Raziv::QRY_SUCCESS;
    dataEngine->UpdatePrepareStatement(in_statement, in_error);
    return status;
}

Raziv::status_t OrvanClient::CatalogResultListener(
    void* in_context, const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* in_catalogs,
    Raziv::RazivClientError* in_error)
{
    static_cast<OrvanClient*>(in_context)->UpdateServerCatalogResult(in_catalogs, in_error);
    return Raziv::QRY_SUCCESS;
}

void OrvanClient::UpdateServerCatalogResult(
    const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* in_catalogs,
    Raziv::RazivClientError* in_error) noexcept
{
    Raziv::status_t status = Raziv::QRY_FAILURE;
    if (nullptr != in_error)
        status = static_cast<Raziv::status_t>(in_error->m_status);
    else if (nullptr != in_catalogs)
        // The rows' arrival is the success: the handle the client writes for the requester
        // may not be stored yet when the listener runs.
        status = Raziv::QRY_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(m_catalogLock);
        // The client tells a request once; a connect that gave up waiting ignores it.
        if (m_isCatalogAnswered)
            return;
        m_isCatalogAnswered = true;
        m_catalogStatus = status;
        m_catalogResult = in_catalogs;
    }
    // Before the log lines, which may fail: nothing would tell the connect again.
    m_catalogArrived.notify_all();
    if (nullptr != in_error)
        QUARN_DR_LOG_NOTHROW(m_log, Error, ORVAN_CLIENT_CLASS, "UpdateServerCatalogResult",
                             "in_err not null. Status=%d With error.", static_cast<int>(status));
    else if (nullptr == in_catalogs)
        QUARN_DR_LOG_NOTHROW(m_log, Error, ORVAN_CLIENT_CLASS, "UpdateServerCatalogResult",
                             "in_metadata null.");
}

bool OrvanClient::AwaitCatalogResult()
{
    std::unique_lock<std::mutex> guard(m_catalogLock);
    const auto isAnswered = [this] { return m_isCatalogAnswered; };
    if (m_settings->m_queryTimeout <= 0)
    {
        m_catalogArrived.wait(guard, isAnswered);
        return true;
    }
    if (m_catalogArrived.wait_for(guard, std::chrono::seconds(m_settings->m_queryTimeout),
                                  isAnswered))
        return true;
    // An answer that comes later is ignored, and the release of the handle drops it.
    m_isCatalogAnswered = true;
    m_catalogStatus = Raziv::QRY_TIMEOUT;
    m_catalogResult = nullptr;
    return false;
}

void OrvanClient::SetRegexCatalogName(std::string& io_expression)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, ORVAN_CLIENT_CLASS, "SetRegexCatalogName");
    if (!HasServerMetadataSupport())
        return;
    io_expression = DefaultCatalogPattern();
    std::vector<quarn_wstring> catalogs;
    if (m_settings->m_isCatalogGiven)
    {
        catalogs.push_back(FromUtf8(m_settings->m_catalog));
    }
    else if (Raziv::Metadata* metadata = GetMetadata())
    {
        // Released on every way out, a failure to build the expression included: the request
        // names this adapter as its listener's context.
        struct CatalogRelease {
            OrvanClient& m_adapter;
            ~CatalogRelease()
            {
                if (nullptr != m_adapter.m_catalogHandle)
                    m_adapter.CloseStatement(m_adapter.m_catalogHandle);
                m_adapter.m_catalogResult = nullptr;
            }
        } release{*this};
        {
            std::lock_guard<std::mutex> guard(m_catalogLock);
            m_isCatalogAnswered = false;
        }
        const Raziv::status_t issued =
            metadata->getCatalogs("%", &CatalogResultListener, this, &m_catalogHandle);
        // A request that was never issued calls no listener.
        if (Raziv::QRY_SUCCESS == issued)
        {
            // Read past the rows other statements left unread: only reading ends the wait.
            const Raziv::RazivClient::AnswerWait awaiting(m_catalogHandle);
            if (!AwaitCatalogResult())
                QUARN_DR_LOG(m_log, Error, ORVAN_CLIENT_CLASS, "SetRegexCatalogName",
                             "No list of catalogs within the query time-out.");
        }
        else
            m_catalogStatus = issued;
        if (!IsActive())
        {
            // The connect's own request: a link lost here leaves no session to go on with.
            if (nullptr != m_catalogHandle)
                CloseStatement(m_catalogHandle);
            m_catalogResult = nullptr;
            ThrowIfLinkLost("the list of catalogs");
        }
        if ((Raziv::QRY_SUCCESS == m_catalogStatus) ||
            (Raziv::QRY_SUCCESS_WITH_INFO == m_catalogStatus) ||
            (Raziv::QRY_COMPLETED == m_catalogStatus))
        {
            if (nullptr != m_catalogResult)
            {
                for (const Raziv::meta::CatalogMetadata& catalog : *m_catalogResult)
                {
                    if (catalog.hasCatalogName())
                        catalogs.push_back(FromUtf8(catalog.getCatalogName()));
                }
            }
            QUARN_DR_LOG(m_log, Trace, ORVAN_CLIENT_CLASS, "SetRegexCatalogName",
                         "Get catalog name successful.");
        }
        else
        {
            QUARN_DR_LOG(m_log, Trace, ORVAN_CLIENT_CLASS, "SetRegexCatalogName",
                         "Get catalog name unsuccessful, using default RAZIV.");
        }
    }
    const std::string generated =
        DriverSupport::DSCatalogStripUtil::GenerateCatalogPatterns(catalogs, m_log).GetAsUTF8();
    if (!generated.empty())
        io_expression = generated;
    if (nullptr != m_catalogHandle)
        CloseStatement(m_catalogHandle);
    m_catalogResult = nullptr;
}

}
}
