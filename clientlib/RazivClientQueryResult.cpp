/*
 * Carries a query's batches, error and end to the caller's listener, or to an internal queue when
 * there is none. Deliveries pass through notifyListener(), which picks between the two;
 * signalError() and signalComplete() then settle the pending flag and wake a waiter. Each built
 * batch also goes through setupColumnDefs(), after countBatch(), which compares its columns with
 * those kept from the batch before. The queue and the pending flag share one mutex, the schema
 * comparison takes another.
 */
#include "RazivClientQueryResult.h"

#include <memory>
#include <set>
#include <string>

#include "Logger.h"
#include "RazivClientImpl.h"
#include "raziv/FieldMetadata.h"
#include "raziv/RecordBatch.h"

namespace Raziv {

namespace {

// A column as schema comparison sees it: name, minor type and data mode.
std::string columnKey(const FieldMetadata& in_field) {
  // A column "id" with minor type 3 and data mode 1 gives "id:3:1". The numbers come last, so a
  // colon inside a name cannot make two different columns share a key.
  return in_field.getName() + ":" + std::to_string(static_cast<int>(in_field.getMinorType())) +
         ":" + std::to_string(static_cast<int>(in_field.getDataMode()));
}

}  // namespace

RazivClientQueryResult::RazivClientQueryResult(RazivClientImpl& in_client, int32_t in_coordId,
                                               const std::string& in_query,
                                               resultsListener_t in_listener,
                                               void* in_applicationContext)
    : RazivClientBaseHandle(in_client, in_coordId, in_query, in_listener, in_applicationContext,
                            exec::user::QUERY_HANDLE),
      m_batchCount(0),
      m_hasRepeatedColumn(false),
      m_isQueryPending(true),
      m_hasSchemaChanged(false),
      m_queryState(exec::shared::QueryResult::STARTING),
      m_queryId(nullptr) {}

RazivClientQueryResult::~RazivClientQueryResult() {
  RazivClientQueryResult::clearAndDestroy();
}

void RazivClientQueryResult::cancel() {
  // The flag is set before the id is read. An id that arrives between the two steps then meets a
  // flag already set; in the reverse order both sides could miss the cancellation.
  RazivClientQueryHandle::cancel();
  if (getQueryId() != nullptr) {
    m_client.handleQryCancellation(QRY_CANCELED, this);
  }
}

void RazivClientQueryResult::signalError(RazivClientError* in_error) {
  // Skips the RazivClientBaseHandle version on purpose: that one notifies the listener itself,
  // which would then hear of the same error twice.
  RazivClientQueryHandle::signalError(in_error);
  if (in_error == nullptr) {
    return;
  }
  // Called before m_cvMutex is taken, since a listener may call back into this handle, for
  // instance setIsQueryPending(), and the mutex is not recursive.
  notifyListener(nullptr, in_error);
  {
    std::lock_guard<std::mutex> lock(m_cvMutex);
    m_isQueryPending = false;
  }
  m_cv.notify_one();
}

void RazivClientQueryResult::signalComplete() {
  // Two nulls mean the end of the results; the default listener then queues nothing and only wakes
  // a waiter.
  notifyListener(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(m_cvMutex);
    // With 2 batches still queued the query stays pending even in state COMPLETED; only an empty
    // queue and that state together end it.
    m_isQueryPending =
        !(m_recordBatches.empty() && m_queryState == exec::shared::QueryResult::COMPLETED);
  }
  m_cv.notify_one();
}

void RazivClientQueryResult::setIsQueryPending(bool in_pending) {
  std::lock_guard<std::mutex> lock(m_cvMutex);
  m_isQueryPending = in_pending;
}

// Unlike the base version this does not call markEnded(): a query has many batches, so one
// delivery must not end it.
status_t RazivClientQueryResult::notifyListener(RecordBatch* in_batch, RazivClientError* in_error) {
  answerArrivedLocked();
  if (m_applicationListener != nullptr) {
    // The listener's context argument is this handle, not the caller's own pointer, which it can
    // get from getApplicationContext().
    return m_applicationListener(this, in_batch, in_error);
  }
  return defaultQueryResultsListener(this, in_batch, in_error);
}

status_t RazivClientQueryResult::defaultQueryResultsListener(void* /*in_context*/,
                                                             RecordBatch* in_batch,
                                                             RazivClientError* in_error) {
  RAZIV_LOG(LOG_TRACE) << "Query result listener called";
  if (isCancelled()) {
    // The refused batch has no other taker, so it is freed here; for an error or the end it is
    // null and the delete does nothing.
    delete in_batch;
    return QRY_FAILURE;
  }
  if (in_error != nullptr) {
    return QRY_FAILURE;
  }
  if (in_batch != nullptr) {
    std::lock_guard<std::mutex> lock(m_cvMutex);
    m_recordBatches.push(in_batch);
  }
  m_cv.notify_one();
  return QRY_SUCCESS;
}

void RazivClientQueryResult::clearAndDestroy() {
  // Unregistering first: one map is keyed by the query id freed below.
  RazivClientQueryHandle::clearAndDestroy();
  m_columnDefs.clear();
  // The exchange takes the id out in one step, so a repeated call finds null and does not free it
  // twice.
  if (exec::shared::QueryId* queryId = m_queryId.exchange(nullptr)) {
    try {
      RAZIV_LOG(LOG_TRACE) << "Clearing state for Query Id - "
                           << RazivClientImpl::debugPrintQid(*queryId);
    } catch (...) {
      // A destructor runs this: a log line short of memory is only lost.
    }
    delete queryId;
  }
  std::lock_guard<std::mutex> lock(m_cvMutex);
  if (!m_recordBatches.empty()) {
    RAZIV_LOG(LOG_TRACE) << "Freeing Record batch(es) left behind ";
    while (!m_recordBatches.empty()) {
      delete m_recordBatches.front();
      m_recordBatches.pop();
    }
  }
}

// The cheap test, made before differsAsSet(): it compares fields directly and builds no key
// strings. Equal sizes are also what lets one index serve both lists.
bool RazivClientQueryResult::isSameInOrder(
    const std::vector<std::shared_ptr<FieldMetadata>>& in_columns) const {
  if (in_columns.size() != m_columnDefs.size()) {
    return false;
  }
  for (size_t i = 0; i < in_columns.size(); ++i) {
    const FieldMetadata& column = *in_columns[i];
    const FieldMetadata& previous = *m_columnDefs[i];
    // A description shared with the previous batch is the same column.
    if (&column != &previous && (column.getMinorType() != previous.getMinorType() ||
                                 column.getDataMode() != previous.getDataMode() ||
                                 column.getName() != previous.getName())) {
      return false;
    }
  }
  return true;
}

// Strikes each new column off the set of previous ones. From {a, b} to {b, a} nothing is left
// over, so order alone is no change; {a} leaves b behind, and {a, b, c} finds no c to strike.
bool RazivClientQueryResult::differsAsSet(
    const std::vector<std::shared_ptr<FieldMetadata>>& in_columns) const {
  std::set<std::string> previous;
  for (const std::shared_ptr<FieldMetadata>& field : m_columnDefs) {
    previous.insert(columnKey(*field));
  }
  bool changed = false;
  for (const std::shared_ptr<FieldMetadata>& field : in_columns) {
    // A key met a second time no longer finds its entry, so a repeated column is a change.
    if (previous.erase(columnKey(*field)) == 0) {
      changed = true;
    }
  }
  return changed || !previous.empty();
}

status_t RazivClientQueryResult::setupColumnDefs(const RecordBatch& in_batch) {
  std::lock_guard<std::mutex> lock(m_schemaMutex);
  // Relies on countBatch() having run for this batch: with the count still at 0, the first batch
  // would be compared with an empty list and reported as a change.
  const bool firstBatch = m_batchCount == 1;
  const std::vector<std::shared_ptr<FieldMetadata>>& columns = in_batch.getSharedColumnDefs();
  bool changed = false;
  if (columns.empty()) {
    m_hasRepeatedColumn = false;
  } else if (isSameInOrder(columns)) {
    // The same set as before: a change only when it repeats a column, as the set comparison
    // below would find.
    changed = m_hasRepeatedColumn;
  } else {
    changed = differsAsSet(columns);
    std::set<std::string> keys;
    bool repeated = false;
    for (const std::shared_ptr<FieldMetadata>& field : columns) {
      // For columns a, b, a the third insert fails and sets the flag, so an identical next batch
      // can report its change from the in-order branch without building any set.
      repeated = !keys.insert(columnKey(*field)).second || repeated;
    }
    m_hasRepeatedColumn = repeated;
  }
  // Replaced only after the comparisons, which read the old list. A batch without fields empties
  // it, so a following batch with fields counts as a change.
  m_columnDefs = columns;
  m_hasSchemaChanged = changed && !firstBatch;
  return m_hasSchemaChanged ? QRY_SUCCESS_WITH_INFO : QRY_SUCCESS;
}

}  // namespace Raziv
