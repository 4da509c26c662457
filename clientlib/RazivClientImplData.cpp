// The rows of a running query: every QUERY_DATA message becomes a record batch for the query's
// listener, with the query's column descriptions kept current.
#include <memory>

#include "Logger.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryResult.h"
#include "SchemaPool.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RecordBatch.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_SELECTION_VECTOR = 30040;

}  // namespace

status_t RazivClientImpl::validateDataMessage(const rpc::InBoundRpcMessage& /*in_message*/,
                                              const exec::shared::QueryData& in_data,
                                              std::string& out_error) {
  if (in_data.def().carries_two_byte_selection_vector()) {
    out_error = getMessage(MSG_SELECTION_VECTOR);
    return QRY_FAILURE;
  }
  return QRY_SUCCESS;
}

status_t RazivClientImpl::processQueryData(AllocatedBuffer* in_buffer,
                                           const rpc::InBoundRpcMessage& in_message) {
  // Acknowledged first: the server sends the next batch meanwhile.
  sendAck(in_message, true);
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);

  // The parse clears what the last batch left in it.
  std::unique_ptr<exec::shared::QueryData> queryData = std::move(m_spareQueryData);
  if (!queryData) {
    queryData.reset(new exec::shared::QueryData());
  }
  RAZIV_LOG(LOG_DEBUG) << "Processing Query Data ";
  const bool decoded = rpc::parseBody(in_message, *queryData);
  RAZIV_LOG(LOG_TRACE) << textForm(*queryData);
  if (!decoded) {
    buffer.reset();
    // Fields read before the damage stay set, the query id among them when it came whole.
    return processUndecodableLocked(queryData->query_id(), false, "Cannot decode the query data");
  }

  if (queryData->query_id().part1() == 0) {
    RAZIV_LOG(LOG_TRACE)
        << "RazivClientImpl::processQueryData: QID=0. Ignore and return QRY_SUCCESS.";
    return QRY_SUCCESS;
  }
  RazivClientQueryResult* query = findQueryResult(queryData->query_id());
  if (query == nullptr) {
    RAZIV_LOG(LOG_TRACE) << "Cleaning up resources allocated for canceled query ("
                         << debugPrintQid(queryData->query_id()) << ").";
    return QRY_SUCCESS;
  }
  if (query->hasEnded()) {
    // Data after the query's end (a duplicate, say) are not delivered.
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryData: "
                         << debugPrintQid(queryData->query_id()) << "has ended. Ignored.";
    return QRY_SUCCESS;
  }
  query->noteProgress(m_waitClock.now());
  if (query->isCancelled()) {
    RAZIV_LOG(LOG_DEBUG) << "Processing Query cancellation ";
    // Cancelled here, under the lock: once it is released the application may free the handle.
    return cancelQueryLocked(QRY_CANCELED, query);
  }

  // A batch that cannot be delivered ends the query here and on the server: further data then
  // finds no handle, and the query's final result lowers the pending count exactly once.
  std::string error;
  const status_t valid = validateDataMessage(in_message, *queryData, error);
  if (valid != QRY_SUCCESS) {
    buffer.reset();
    queryData.reset();
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryData: ERR_QRY_INVRPC.\n";
    return abandonQueryLocked(valid, getMessage(ERR_QRY_INVRPC, error.c_str()), query);
  }

  // The query id is printed only into lines that are written.
  RAZIV_LOG(LOG_DEBUG) << "Building record batch for Query Id - "
                       << debugPrintQid(queryData->query_id());
  // The batch takes the header and the buffer over once it is made: a shortage on the way
  // leaves them here, to be freed.
  std::unique_ptr<RecordBatch> batch(
      new RecordBatch(queryData.get(), buffer.get(), in_message.m_dbody));
  queryData.release();
  buffer.release();
  query->countBatch();
  RAZIV_LOG(LOG_TRACE) << "Allocated new Record batch." << static_cast<const void*>(batch.get());
  if (batch->build(query->getColumnDefs()) == RecordBatch::BUILD_MALFORMED) {
    // Its vectors would not describe its bytes: the listener never sees it.
    const std::string problem = "Malformed record batch: " + batch->getError();
    batch.reset();
    return abandonQueryLocked(QRY_FAILURE, getMessage(ERR_QRY_INVRPC, problem.c_str()), query);
  }
  RAZIV_LOG(LOG_DEBUG) << debugPrintQid(batch->getQueryData()->query_id())
                       << "recordBatch.numRecords " << batch->getNumRecords();
  RAZIV_LOG(LOG_DEBUG) << debugPrintQid(batch->getQueryData()->query_id())
                       << "recordBatch.numFields " << batch->getNumFields();
  m_spareQueryData.reset(batch->releaseHeader());

  const status_t schema = query->setupColumnDefs(*batch);
  if (schema == QRY_SUCCESS_WITH_INFO) {
    batch->schemaChanged(true);
  }
  query->setIsQueryPending(true);
  query->setQueryStatus(schema);

  // From here the batch is the listener's, whatever it answers.
  const status_t answer = query->notifyListener(batch.release(), nullptr);
  if (answer == QRY_HOLD_READING) {
    // Registered before the lock is released: a resume can only come after it.
    m_readHolds.insert(query);
    return QRY_SUCCESS;
  }
  if (answer == QRY_FAILURE || answer == QRY_CANCELED) {
    // Carried out before the lock is released, so the handle cannot be freed in between.
    return cancelQueryLocked(answer, query);
  }
  return answer;
}

}  // namespace Raziv
