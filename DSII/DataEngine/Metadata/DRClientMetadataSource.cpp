#include "DataEngine/Metadata/DRClientMetadataSource.h"
#include "DRShared.h"

#include "API/OrvanClient.h"
#include "raziv/RazivClient.h"
#include "DataEngine/DRStatusErrors.h"
#include "DRLog.h"
#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "DSII/DRConstants.h"
#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "raziv/Metadata.h"
#include "raziv/MetadataRecords.h"
#include "raziv/RazivClientError.h"
#include "Support/QuarnThrow.h"

#include <chrono>
#include <string>
#include <vector>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

namespace {

const char CLIENT_SOURCE_CLASS[] = "DRClientMetadataSource";

// Raises the failure of a request by its status; a success returns.
void RaiseRequestFailure(Raziv::status_t in_status, const quarn_wstring& in_message, bool in_isDead,
                         const Settings& in_settings)
{
    using Support::DiagState;
    const auto state = [in_isDead](DiagState in_alive) {
        return in_isDead ? Support::DIAG_COMM_LINK_FAILURE : in_alive;
    };
    const std::vector<quarn_wstring> parameter = {in_message};
    switch (in_status)
    {
    case Raziv::QRY_SUCCESS:
    case Raziv::QRY_SUCCESS_WITH_INFO:
    case Raziv::QRY_COMPLETED:
        return;
    case Raziv::QRY_FAILURE:
    case Raziv::QRY_FAILED:
        QUARN_THROW(Support::ErrorException(state(Support::DIAG_GENERAL_ERROR), DR_ERROR,
                                            quarn_wstring(L"DRMetadataAPIFailure"), parameter));
    case Raziv::QRY_CLIENT_OUTOFMEM:
        // The call that ran short says so even when the connection went with it; the calls
        // after it hear of the lost connection.
        QUARN_THROW(Support::ErrorException(Support::DIAG_MEM_ALLOC_ERR, DR_ERROR,
                                            quarn_wstring(L"DRClientOutOfMem"), parameter));
    case Raziv::QRY_COMM_ERROR:
        QUARN_THROW(Support::ErrorException(Support::DIAG_COMM_LINK_FAILURE, DR_ERROR,
                                            quarn_wstring(L"DRCommError"), parameter));
    case Raziv::QRY_CANCELED:
        QUARN_THROW(
            DSI::OperationCanceledException(DR_ERROR, quarn_wstring(L"DRQueryCancel"),
                                            {quarn_wstring("Catalog function call canceled.")}));
    case Raziv::QRY_TIMEOUT:
        QUARN_THROW(Support::ErrorException(
            state(Support::DIAG_TIMEOUT_EXPIRED), DR_ERROR, quarn_wstring(L"DRQueryTimeout"),
            {in_message, quarn_wstring(std::to_string(in_settings.m_queryTimeout))}));
    default:
        QUARN_THROW(Support::ErrorException(state(Support::DIAG_GENERAL_ERROR), DR_ERROR,
                                            quarn_wstring(L"DRQueryMiscFailure"), parameter));
    }
}

}

template <typename T>
DRClientMetadataSource<T>::DRClientMetadataSource(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions)
    : DSIMetadataSource(in_restrictions),
      m_statement(in_context.m_statement),
      m_client(in_context.m_client),
      m_log(in_context.m_statement->GetLog()),
      m_settings(in_context.m_settings),
      m_queryHandle(nullptr),
      m_isSignalled(false),
      m_status(Raziv::QRY_FAILURE),
      m_clientError(nullptr),
      m_collection(nullptr),
      m_isOutcomeTaken(false),
      m_isFetched(false),
      m_isClosed(false),
      m_isAtEnd(false),
      m_isOwnTimeout(false)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, CLIENT_SOURCE_CLASS, "DRClientMetadataSource");
}

template <typename T>
DRClientMetadataSource<T>::~DRClientMetadataSource()
{
    LogEntrance(m_log, CLIENT_SOURCE_CLASS, "~DRClientMetadataSource");
    ReleaseRequest();
}

template <typename T>
void DRClientMetadataSource<T>::SendRequest(const Request& in_send)
{
    Raziv::Metadata* metadata = m_client->GetMetadata();
    Raziv::status_t issued = Raziv::QRY_FAILURE;
    m_sentAt = std::chrono::steady_clock::now();
    if (nullptr != metadata)
        issued = in_send(*metadata, &m_queryHandle);
    // No listener call comes for a request that was not sent: its status is the outcome.
    if ((Raziv::QRY_SUCCESS != issued) || (nullptr == m_queryHandle))
    {
        QUARN_DR_LOG(m_log, Error, CLIENT_SOURCE_CLASS, "SendRequest",
                     "The metadata request was not sent. Status=%d", static_cast<int>(issued));
        SignalDataReceived(nullptr, nullptr,
                           (Raziv::QRY_SUCCESS == issued) ? Raziv::QRY_FAILURE : issued);
    }
}

template <typename T>
Raziv::status_t DRClientMetadataSource<T>::MetadataCallbackListener(
    void* in_context, const Collection* in_collection, Raziv::RazivClientError* in_error)
{
    DRClientMetadataSource<T>* source = static_cast<DRClientMetadataSource<T>*>(in_context);
    Support::ILogger* log = source->m_log;
    QUARN_DR_LOG_NOTHROW(log, Debug, CLIENT_SOURCE_CLASS, "MetadataCallbackListener",
                         "Context [%p]: ClientError [%p]'", in_context,
                         static_cast<void*>(in_error));
    // The outcome comes from this call alone: the handle the request call stores may not be
    // visible yet.
    Raziv::status_t status = Raziv::QRY_FAILURE;
    if (nullptr != in_error)
        status = static_cast<Raziv::status_t>(in_error->m_status);
    else if (nullptr != in_collection)
        status = Raziv::QRY_SUCCESS;
    source->SignalDataReceived(in_collection, in_error, status);
    return status;
}

template <typename T>
void DRClientMetadataSource<T>::SignalDataReceived(const Collection* in_collection,
                                                   Raziv::RazivClientError* in_error,
                                                   Raziv::status_t in_status) noexcept
{
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        // Only the first outcome counts: the client tells a request once, and a move that has
        // given up waiting keeps its time-out.
        if (m_isSignalled)
            return;
        m_isSignalled = true;
        m_status = in_status;
        m_clientError = in_error;
        m_collection = (nullptr == in_error) ? in_collection : nullptr;
    }
    // Before anything that could fail: the client will not tell this request again.
    m_outcomeArrived.notify_all();
    if (nullptr != in_error)
        QUARN_DR_LOG_NOTHROW(m_log, Error, CLIENT_SOURCE_CLASS, "SignalDataReceived",
                             "in_err not null. Status=%d With error.", static_cast<int>(in_status));
    else if (nullptr == in_collection)
        QUARN_DR_LOG_NOTHROW(m_log, Error, CLIENT_SOURCE_CLASS, "SignalDataReceived",
                             "in_metadata null.");
}

template <typename T>
void DRClientMetadataSource<T>::FetchMetadata()
{
    if (!m_isOutcomeTaken)
    {
        QUARN_DR_LOG(m_log, Debug, CLIENT_SOURCE_CLASS, "FetchMetadata", "START DEQUEUE.");
        // The answer is read past the rows other statements left unread.
        const Raziv::RazivClient::AnswerWait awaiting(m_queryHandle);
        std::unique_lock<std::mutex> guard(m_outcomeLock);
        const auto isSignalled = [this] { return m_isSignalled; };
        const std::int32_t timeout = m_settings->m_queryTimeout;
        if (timeout <= 0)
        {
            m_outcomeArrived.wait(guard, isSignalled);
        }
        else if (!m_outcomeArrived.wait_until(guard, m_sentAt + std::chrono::seconds(timeout),
                                              isSignalled))
        {
            // The client ends a request it still waits for at this time-out; an answer it
            // could not hand over must not keep the call waiting longer. A late outcome is
            // ignored, and the release drops the answer.
            m_isSignalled = true;
            m_status = Raziv::QRY_TIMEOUT;
            m_clientError = nullptr;
            m_collection = nullptr;
            m_isOwnTimeout = true;
        }
        m_isOutcomeTaken = true;
    }
    Raziv::status_t status;
    std::string message;
    {
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        status = m_status;
        if ((nullptr != m_queryHandle) && (nullptr != m_clientError))
            message = m_clientError->m_message;
        else if (m_isOwnTimeout)
            message = "The server's answer to the catalog request did not arrive.";
    }
    // A request the client refused before sending it has its reason there.
    if ((nullptr == m_queryHandle) && !IsQuerySuccess(status))
        message = m_client->GetRefusalText();
    if (!message.empty())
        DRUtils::TruncateErrorMessage(message, *m_settings, m_log);
    // A loss the client saw under another message is a lost connection all the same; only a
    // time-out that closed the connection keeps its own state.
    const bool isNamedLoss = DRConnectionStateUtils::ParseConnectionState(status, message);
    const bool isLost =
        isNamedLoss || DRConnectionStateUtils::HasClientLostConnection(status, m_client);
    const bool isDead = isNamedLoss || (isLost && (Raziv::QRY_TIMEOUT != status));
    // A request the lost link ended may have heard nothing of why: the client knows.
    if (isDead && message.empty())
        message = m_client->GetLinkLostCause();
    if (isLost)
    {
        m_statement->GetParentConnection()->SetProperty(
            DSI::DSI_CONN_CONNECTION_DEAD, Support::AttributeData::MakeNewUInt32AttributeData(1));
    }
    RaiseRequestFailure(status,
                        quarn_wstring(reinterpret_cast<const unsigned char*>(message.data()),
                                      static_cast<int>(message.size()), Support::ENC_UTF8),
                        isDead, *m_settings);
}

template <typename T>
bool DRClientMetadataSource<T>::Move(DSI::DSIDirection, std::int64_t)
{
    if (m_isClosed)
        return false;
    if (!m_isFetched)
    {
        FetchMetadata();
        m_isFetched = true;
        std::lock_guard<std::mutex> guard(m_outcomeLock);
        if ((Raziv::QRY_SUCCESS != m_status) || (nullptr != m_clientError) ||
            (nullptr == m_collection))
        {
            m_isAtEnd = true;
            return false;
        }
        m_iterator.emplace(m_collection->begin());
    }
    else if (!m_isAtEnd)
    {
        ++*m_iterator;
    }
    if (!m_isAtEnd)
        m_isAtEnd = !(*m_iterator != m_collection->end());
    return !m_isAtEnd;
}

template <typename T>
void DRClientMetadataSource<T>::CloseCursor()
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, CLIENT_SOURCE_CLASS, "CloseCursor");
    m_isFetched = false;
    m_isClosed = true;
    ReleaseRequest();
}

template <typename T>
void DRClientMetadataSource<T>::ReleaseRequest()
{
    // The iterator points into the records the handle owns.
    m_iterator.reset();
    if (nullptr != m_queryHandle)
        m_client->CloseStatement(m_queryHandle);
    std::lock_guard<std::mutex> guard(m_outcomeLock);
    m_collection = nullptr;
    m_clientError = nullptr;
}

template class DRClientMetadataSource<Raziv::meta::CatalogMetadata>;
template class DRClientMetadataSource<Raziv::meta::SchemaMetadata>;
template class DRClientMetadataSource<Raziv::meta::TableMetadata>;
template class DRClientMetadataSource<Raziv::meta::ColumnMetadata>;

}
}

#undef SOURCE_LOG
