// The result set's life: describing, submitting, the hand-over of batches from the listener
// thread, the cursor, closing and cancelling.
#include "DataEngine/DRResultSet.h"

#include "API/OrvanClient.h"
#include "DSI/IConnection.h"
#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/IStatement.h"
#include "DSII/DRConstants.h"
#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "DataEngine/DRResultSetInternals.h"
#include "DataEngine/DRStatusErrors.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "raziv/RazivClientError.h"
#include "raziv/RecordBatch.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>

namespace Quarn {
namespace Orvan {

using Support::ErrorException;
using Support::quarn_wstring;
using namespace ResultSetDetail;

namespace {

// How long after the connection's QueryTimeout a fetch stops waiting for the client to end it.
constexpr std::chrono::milliseconds CLIENT_DEADLINE_GRACE(1000);

bool HasEnded(Raziv::status_t in_status)
{
    switch (in_status)
    {
    case Raziv::QRY_FAILURE:
    case Raziv::QRY_OUT_OF_BOUNDS:
    case Raziv::QRY_CLIENT_OUTOFMEM:
    case Raziv::QRY_INTERNAL_ERROR:
    case Raziv::QRY_COMM_ERROR:
    case Raziv::QRY_COMPLETED:
    case Raziv::QRY_CANCELED:
    case Raziv::QRY_TIMEOUT:
        return true;
    default:
        return false;
    }
}

}

DRResultSet::DRResultSet(DSI::IStatement* in_statement, OrvanClient* in_client,
                         const Settings* in_settings, const quarn_wstring& in_query,
                         bool in_isDirect, const std::atomic<bool>& in_isCanceled,
                         Raziv::PreparedStatement* in_preparedStatement,
                         bool in_isUsedForMetadataQuery, DRQueryStmtType in_stmtType)
    : m_log(in_statement->GetLog()),
      m_statement(in_statement),
      m_settings(in_settings),
      m_client(in_client),
      m_batchQueue(in_settings->m_numberOfPrefetchBuffers),
      m_preparedStatement(in_preparedStatement),
      m_columns(true),
      m_query(in_query),
      m_rowKey(0),
      m_queryHandle(nullptr),
      m_currentRecord(0),
      m_recordCount(0),
      m_hasStartedBatchFetch(false),
      m_currentBatch(nullptr),
      m_status(Raziv::QRY_FAILURE),
      m_activeUpdates(0),
      m_isCanceled(in_isCanceled),
      m_stmtType(in_stmtType),
      m_isPrepareCapable(in_client->HasServerMetadataSupport() &&
                         (nullptr != in_preparedStatement) && !in_isDirect),
      m_isCursorClosed(false),
      m_isUsedForMetadataQuery(in_isUsedForMetadataQuery)
{
    RS_LOG(m_log, Info, "DRResultSet", "Is prepare and is capable: %d", m_isPrepareCapable ? 1 : 0);
    if (!in_isDirect)
    {
        try
        {
            Describe();
        }
        catch (...)
        {
            Shutdown();
            QUARN_RETHROW();
        }
    }
}

DRResultSet::~DRResultSet()
{
    Shutdown();
}

void DRResultSet::Shutdown()
{
    m_isCursorClosed = true;
    if (!m_client->IsInOwnerProcess())
    {
        // In a forked child no lock the listener takes is safe: it is not in this process and
        // may have held them at the fork. The batches, the handle and the request are left as
        // they are; the parent frees its own.
        return;
    }
    m_batchQueue.Release();
    FreeRecordBatches();
    // The destructor shuts down too: a log line short of memory is only dropped.
    if (nullptr != TakeQueryHandle())
        QUARN_DR_LOG_NOTHROW(m_log, Trace, "DRResultSet", "CloseStmtAndFreeResource",
                             "Query resources released.");
    // A listener call already under way finishes before the members it touches go.
    std::unique_lock<std::mutex> guard(m_updateLock);
    m_updateDone.wait(guard, [this] { return 0 == m_activeUpdates; });
    guard.unlock();
    FreeRecordBatches();
}

void DRResultSet::ResumeDeliveryIfFreed()
{
    if (!m_batchQueue.TakeResume())
        return;
    // Under the handle lock: the handle cannot be freed meanwhile. A handle already taken away
    // took its hold with it.
    std::lock_guard<std::mutex> guard(m_handleLock);
    if (nullptr != m_queryHandle)
        m_client->ResumeDelivery(m_queryHandle);
}

void* DRResultSet::TakeQueryHandle()
{
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        std::swap(handle, m_queryHandle);
    }
    if (nullptr != handle)
    {
        // Freeing the handle ends any hold it had on the connection's reading.
        m_client->CloseStatement(handle);
        return this;
    }
    return nullptr;
}

void DRResultSet::Execute()
{
    RS_LOG(m_log, Trace, "Execute", "Entering function");
    ThrowIfInForkedChild();
    // A query still open from an earlier execution is released before anything of it is
    // dropped, so none of its entries arrives after the clean-up.
    m_isCursorClosed = true;
    m_batchQueue.Release();
    TakeQueryHandle();
    FreeRecordBatches();
    m_hasStartedBatchFetch = false;
    m_timedOutAfter = 0;
    m_isBatchUnreadable = false;
    std::fill(m_bufferedRows.begin(), m_bufferedRows.end(), UINT64_MAX);
    m_batchQueue.Rearm();
    m_isCursorClosed = false;
    // After the re-arm: a cancel that comes later wakes the fetch, one that came earlier
    // stops the query here.
    CheckAndThrowCancelException();
    Submit(m_query);
    UpdateColumnsMetadata();
}

void DRResultSet::Submit(const quarn_wstring& in_query)
{
    // Writing the request needs nothing a held delivery holds; waiting for its first rows
    // lifts the others' bounds (GetNextRecordBatch).
    void* handle = nullptr;
    Raziv::status_t issued;
    if (m_client->HasServerMetadataSupport() && (nullptr != m_preparedStatement))
        issued = m_client->ExecutePreparedStatement(*m_preparedStatement, this, handle);
    else
        issued = m_client->ExecuteStatementDirect(in_query, this, handle);
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        m_queryHandle = handle;
    }
    if (nullptr == handle)
    {
        // No handle, no listener call: the failure ends the delivery here.
        {
            std::lock_guard<std::mutex> guard(m_statusLock);
            m_status = (Raziv::QRY_SUCCESS == issued) ? Raziv::QRY_FAILURE : issued;
            m_clientErrorText = m_client->GetRefusalText();
            m_hasClientError = !m_clientErrorText.empty();
        }
        m_batchQueue.EnqueueEndMarker();
    }
}

bool DRResultSet::IsCanceled()
{
    return m_isCanceled.load();
}

bool DRResultSet::IsCursorClosed()
{
    return m_isCursorClosed.load();
}

bool DRResultSet::Update(void* in_handle, Raziv::RecordBatch* in_batch,
                         Raziv::RazivClientError* in_error)
{
    {
        std::lock_guard<std::mutex> guard(m_updateLock);
        ++m_activeUpdates;
    }
    // Whatever happens below, Shutdown must not wait for this call for ever.
    struct UpdateDone {
        DRResultSet& m_resultSet;
        ~UpdateDone()
        {
            {
                std::lock_guard<std::mutex> guard(m_resultSet.m_updateLock);
                --m_resultSet.m_activeUpdates;
            }
            m_resultSet.m_updateDone.notify_all();
        }
    } done{*this};
    // The client's listener thread calls this: a log line short of memory must not lose the
    // batch or the end it brings.
    QUARN_DR_LOG_NOTHROW(m_log, Trace, "DRResultSet", "Update",
                         "Enqueue RecordBatch [%p]. ClientError [%p]", static_cast<void*>(in_batch),
                         static_cast<void*>(in_error));
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        if (nullptr != in_error)
        {
            m_status = static_cast<Raziv::status_t>(in_error->m_status);
            m_hasClientError = (nullptr != in_handle);
            try
            {
                m_clientErrorText = in_error->m_message;
            }
            catch (const std::bad_alloc&)
            {
                // The failure still ends the fetch; only its text is lost.
                m_hasClientError = false;
                m_clientErrorText.clear();
            }
            QUARN_DR_LOG_NOTHROW(m_log, Debug, "DRResultSet", "Update",
                                 "in_err not null. Status=%d", static_cast<int>(m_status));
        }
        else if (nullptr != in_batch)
        {
            m_status = Raziv::QRY_SUCCESS;
            m_hasClientError = false;
        }
        else
        {
            m_status = m_client->GetQueryStatus(in_handle);
            m_hasClientError = false;
            QUARN_DR_LOG_NOTHROW(m_log, Debug, "DRResultSet", "Update",
                                 "in_rb null and in_err null. Query complete.");
        }
    }
    // Nothing here waits: a full queue holds the connection's reading instead, which the
    // consumer's next dequeue resumes.
    DRBatchQueue::Offer offer = DRBatchQueue::OFFER_REFUSED;
    if (nullptr == in_batch)
    {
        // The end and the failure never take a slot and always arrive.
        m_batchQueue.EnqueueEndMarker();
        return false;
    }
    if (!IsCanceled() && !IsCursorClosed())
    {
        try
        {
            offer = m_batchQueue.EnqueueBatch(in_batch);
        }
        catch (const std::bad_alloc&)
        {
            EndShortOfMemory();
        }
    }
    if (DRBatchQueue::OFFER_REFUSED == offer)
    {
        QUARN_DR_LOG_NOTHROW(m_log, Debug, "DRResultSet", "Update",
                             "query canceled, free record batch.");
        m_client->FreeRecordBatch(in_batch);
    }
    return DRBatchQueue::OFFER_QUEUED_HOLD == offer;
}

void DRResultSet::EndShortOfMemory() noexcept
{
    // The rows cannot go on without this batch: the fetch ends with the shortage, and the
    // closed cursor tells the listener to stop the query, so that the connection goes on.
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status = Raziv::QRY_CLIENT_OUTOFMEM;
        m_hasClientError = false;
        m_clientErrorText.clear();
    }
    m_isCursorClosed = true;
    m_batchQueue.Release();
    m_batchQueue.EnqueueEndMarker();
}

void DRResultSet::FreeBatch(Raziv::RecordBatch*& io_batch)
{
    if (nullptr != io_batch)
    {
        SetResolvedBatch(nullptr);
        m_client->FreeRecordBatch(io_batch);
        io_batch = nullptr;
    }
}

void DRResultSet::FreeRecordBatches()
{
    ForgetResolution();
    FreeBatch(m_currentBatch);
    Raziv::RecordBatch* entry = nullptr;
    while (m_batchQueue.TakeAny(entry))
        FreeBatch(entry);
}

void DRResultSet::CheckAndThrowCancelException()
{
    // Small enough to be inlined into the move to every row; the throw is out of line.
    if (IsCanceled())
        ThrowCanceled();
}

void DRResultSet::ThrowCanceled()
{
    RS_LOG(m_log, Debug, "CheckAndThrowCancelException", "status = %s.",
           StatusName(Raziv::QRY_CANCELED));
    ThrowQueryCanceled(m_query);
}

bool DRResultSet::GetNextRecordBatch()
{
    ThrowIfInForkedChild();
    FreeBatch(m_currentBatch);
    RS_LOG(m_log, Debug, "GetNextRecordBatch", "START DEQUEUE. Current ResultQueue Size = %d",
           static_cast<int>(m_batchQueue.Size()));
    {
        // While this waits, the connection reads past the rows the other statements left
        // unread, whose full queues would hold its reading; their bounds apply again once the
        // wait is over.
        std::optional<Raziv::RazivClient::AnswerWait> awaiting;
        if (m_batchQueue.IsEmpty())
        {
            std::lock_guard<std::mutex> guard(m_handleLock);
            awaiting.emplace(m_queryHandle);
        }
        m_currentBatch = DequeueWithinStatementTimeout();
    }
    ResumeDeliveryIfFreed();
    CheckAndThrowCancelException();
    if (nullptr != m_currentBatch)
    {
        m_currentRecord = 0;
        m_recordCount = m_currentBatch->getNumRecords();
        RS_LOG(m_log, Debug, "GetNextRecordBatch",
               "END DEQUEUE. Get RecordBatch %p [m_recordCount = %d ]. Now ResultQueue Size = %d",
               static_cast<void*>(m_currentBatch), static_cast<int>(m_recordCount),
               static_cast<int>(m_batchQueue.Size()));
        if ((0 != m_columns.GetColumnCount()) && !m_isAwaitingFirstBatch)
            CheckBatchSchema();
        return true;
    }
    ThrowEndStatus();
    return false;
}

std::uint64_t DRResultSet::StatementTimeLimit() const
{
    const std::uint64_t limit =
        m_statement->GetProperty(DSI::DSI_STMT_QUERY_TIMEOUT)->GetUIntNativeValue();
    const std::int32_t connectionLimit = m_settings->m_queryTimeout;
    if ((connectionLimit > 0) && (limit >= static_cast<std::uint64_t>(connectionLimit)))
        return 0;
    return limit;
}

Raziv::RecordBatch* DRResultSet::DequeueWithinStatementTimeout()
{
    std::uint64_t limit = StatementTimeLimit();
    // The client ends a wait past the connection's QueryTimeout itself, counting from the
    // query's last message; the end it then delivers could still be lost on the way (a
    // shortage of memory, say). This later deadline makes sure the wait ends all the same.
    std::chrono::milliseconds grace(0);
    if ((0 == limit) && (m_settings->m_queryTimeout > 0))
    {
        limit = static_cast<std::uint64_t>(m_settings->m_queryTimeout);
        grace = CLIENT_DEADLINE_GRACE;
    }
    if (0 == limit)
        return m_batchQueue.Dequeue();
    // A limit past any clock's range is no limit.
    const std::uint64_t seconds = std::min<std::uint64_t>(limit, 100ull * 365 * 24 * 3600);
    Raziv::RecordBatch* entry = nullptr;
    if (m_batchQueue.DequeueBefore(
            std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + grace, entry))
        return entry;

    RS_LOG(m_log, Debug, "GetNextRecordBatch", "No answer within the statement's %llu seconds.",
           static_cast<unsigned long long>(limit));
    // The query stops on the server; the statement stays usable: its next execution releases
    // the handle, and what the server still sends meanwhile is dropped.
    m_isCursorClosed = true;
    m_batchQueue.Release();
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        if (nullptr != m_queryHandle)
            m_client->CancelStatement(m_queryHandle);
    }
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status = Raziv::QRY_CANCELED;
    }
    m_timedOutAfter = limit;
    ThrowTimedOut();
}

void DRResultSet::ThrowTimedOut() const
{
    QUARN_THROW(ErrorException(
        Support::DIAG_TIMEOUT_EXPIRED, DR_ERROR, quarn_wstring(L"DRQueryTimeout"),
        std::vector<quarn_wstring>{m_query, quarn_wstring(std::to_string(m_timedOutAfter))}));
}

void DRResultSet::ThrowIfInForkedChild()
{
    if (m_client->IsInOwnerProcess())
        return;
    // The rows and the request are the parent's: nothing of them is waited for or touched
    // (the listener that fills them is not in this process).
    const std::string clientMessage = m_client->GetRefusalText();
    std::string text = m_query.GetAsUTF8() + "\n" + clientMessage;
    DRUtils::TruncateErrorMessage(text, *m_settings, m_log);
    ThrowQueryStatus(Raziv::QRY_COMM_ERROR, text, clientMessage, m_query, *m_settings,
                     m_statement->GetParentConnection(), m_client);
}

void DRResultSet::ThrowEndStatus()
{
    Raziv::status_t status;
    std::string text;
    std::string clientMessage;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        status = m_status;
        if (m_hasClientError)
        {
            clientMessage = m_clientErrorText;
            text = m_query.GetAsUTF8() + "\n" + m_clientErrorText;
            DRUtils::TruncateErrorMessage(text, *m_settings, m_log);
        }
    }
    RS_LOG(m_log, Debug, "GetNextRecordBatch", "status = %s.", StatusName(status));
    if (Raziv::QRY_COMPLETED == status)
        return;
    ThrowQueryStatus(status, text, clientMessage, m_query, *m_settings,
                     m_statement->GetParentConnection(), m_client);
}

bool DRResultSet::MoveToNextRow()
{
    // The rows after the time-out were never read: the end of the rows is not reached.
    if (0 != m_timedOutAfter)
        ThrowTimedOut();
    if (m_isBatchUnreadable && (nullptr != m_currentBatch))
    {
        SetResolvedBatch(nullptr);
        CheckBatchSchema();
    }
    m_rowKey = GetCurrentRow();
    if (IsCanceled())
        FreeRecordBatches();
    CheckAndThrowCancelException();
    RS_TRACE(m_log, "MoveToNextRow",
             "\nRecordBatch: { m_hasStartedFetch = %d, m_currentRecord=%d, m_recordCount=%d, "
             "m_recordBatch = %p } \n",
             m_hasStartedBatchFetch ? 1 : 0, static_cast<int>(m_currentRecord),
             static_cast<int>(m_recordCount), static_cast<void*>(m_currentBatch));
    if (nullptr == m_currentBatch)
    {
        // Only a query that completed has ended: one that failed answers its failure again on
        // every later move, until the cursor is closed.
        ThrowEndStatus();
        RS_TRACE(m_log, "MoveToNextRow", "No more data.");
        return false;
    }
    if (m_hasStartedBatchFetch)
        ++m_currentRecord;
    else
        m_hasStartedBatchFetch = true;
    if (m_currentRecord < m_recordCount)
        return true;
    while (GetNextRecordBatch())
    {
        if (0 != m_recordCount)
            return true;
    }
    RS_TRACE(m_log, "MoveToNextRow", "No more data.");
    return false;
}

std::uint64_t DRResultSet::GetRowsBufferedAhead() const
{
    // Only the current batch's rows count: a queued batch may be the end of the query.
    if ((nullptr == m_currentBatch) || (m_currentRecord >= m_recordCount))
        return 0;
    return m_recordCount - m_currentRecord - (m_hasStartedBatchFetch ? 1 : 0);
}

void DRResultSet::DoCloseCursor()
{
    if (!m_client->IsInOwnerProcess())
    {
        // The query and its rows are left to the parent (see Shutdown).
        m_isCursorClosed = true;
        return;
    }
    Raziv::status_t status;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        status = m_status;
    }
    RS_LOG(m_log, Trace, "DoCloseCursor", "Query status: %s, m_status: %d", StatusName(status),
           static_cast<int>(status));
    m_isCursorClosed = true;
    m_isBatchUnreadable = false;
    m_batchQueue.Release();
    FreeRecordBatches();
    if (!HasEnded(status))
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        if (nullptr != m_queryHandle)
            m_client->CancelStatement(m_queryHandle);
    }
    TakeQueryHandle();
    // What arrived before the query was released: a late end marker or batch.
    FreeRecordBatches();
    // A closed cursor reads no more values: the buffers, sized by the longest value read,
    // are not kept for it.
    for (std::string& buffer : m_columnBuffers)
        std::string().swap(buffer);
    std::vector<BulkColumn>().swap(m_bulkColumns);
    std::fill(m_bufferedRows.begin(), m_bufferedRows.end(), UINT64_MAX);
}

void DRResultSet::Cancel()
{
    RS_LOG(m_log, Trace, "Cancel", "Entering function");
    // In a forked child the query is the parent's, which goes on with it.
    if (!m_client->IsInOwnerProcess())
        return;
    m_batchQueue.Release();
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        if (nullptr != m_queryHandle)
            m_client->CancelStatement(m_queryHandle);
    }
    // Wakes a fetch waiting for a batch; it then sees the flag.
    if (m_batchQueue.IsEmpty())
        m_batchQueue.EnqueueEndMarker();
}

}
}
