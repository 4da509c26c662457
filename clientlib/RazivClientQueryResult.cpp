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
      m_columnDefs(std::make_shared<std::vector<FieldMetadata*>>()),
      m_isQueryPending(true),
      m_hasSchemaChanged(false),
      m_queryState(exec::shared::QueryResult::STARTING),
      m_queryId(nullptr) {}

RazivClientQueryResult::~RazivClientQueryResult() {
  RazivClientQueryResult::clearAndDestroy();
}

void RazivClientQueryResult::cancel() {
  RazivClientQueryHandle::cancel();
  if (getQueryId() != nullptr) {
    m_client.handleQryCancellation(QRY_CANCELED, this);
  }
}

void RazivClientQueryResult::signalError(RazivClientError* in_error) {
  RazivClientQueryHandle::signalError(in_error);
  if (in_error == nullptr) {
    return;
  }
  notifyListener(nullptr, in_error);
  {
    std::lock_guard<std::mutex> lock(m_cvMutex);
    m_isQueryPending = false;
  }
  m_cv.notify_one();
}

void RazivClientQueryResult::signalComplete() {
  notifyListener(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(m_cvMutex);
    m_isQueryPending =
        !(m_recordBatches.empty() && m_queryState == exec::shared::QueryResult::COMPLETED);
  }
  m_cv.notify_one();
}

void RazivClientQueryResult::setIsQueryPending(bool in_pending) {
  std::lock_guard<std::mutex> lock(m_cvMutex);
  m_isQueryPending = in_pending;
}

status_t RazivClientQueryResult::notifyListener(RecordBatch* in_batch, RazivClientError* in_error) {
  answerArrivedLocked();
  if (m_applicationListener != nullptr) {
    return m_applicationListener(this, in_batch, in_error);
  }
  return defaultQueryResultsListener(this, in_batch, in_error);
}

status_t RazivClientQueryResult::defaultQueryResultsListener(void* /*in_context*/,
                                                             RecordBatch* in_batch,
                                                             RazivClientError* in_error) {
  RAZIV_LOG(LOG_TRACE) << "Query result listener called";
  if (isCancelled()) {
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

void RazivClientQueryResult::freeColumnDefs() {
  for (FieldMetadata* field : *m_columnDefs) {
    delete field;
  }
  m_columnDefs->clear();
}

void RazivClientQueryResult::clearAndDestroy() {
  // Unregistering first: one map is keyed by the query id freed below.
  RazivClientQueryHandle::clearAndDestroy();
  freeColumnDefs();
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

status_t RazivClientQueryResult::setupColumnDefs(exec::shared::QueryData* in_queryData) {
  std::lock_guard<std::mutex> lock(m_schemaMutex);
  const bool firstBatch = m_batchCount == 1;
  bool changed = false;

  std::set<std::string> previous;
  for (const FieldMetadata* field : *m_columnDefs) {
    previous.insert(columnKey(*field));
  }
  freeColumnDefs();

  const exec::shared::RecordBatchDef& def = in_queryData->def();
  if (def.field_size() > 0) {
    for (const exec::shared::SerializedField& serialized : def.field()) {
      // Owned here until the list holds it: a shortage on the way frees it.
      std::unique_ptr<FieldMetadata> made(new FieldMetadata());
      made->set(serialized);
      m_columnDefs->push_back(made.get());
      const FieldMetadata* field = made.release();
      // A key met a second time no longer finds its entry, so a repeated column is a change.
      if (previous.erase(columnKey(*field)) == 0) {
        changed = true;
      }
    }
    if (!previous.empty()) {
      changed = true;
    }
  }
  m_hasSchemaChanged = changed && !firstBatch;
  return m_hasSchemaChanged ? QRY_SUCCESS_WITH_INFO : QRY_SUCCESS;
}

}  // namespace Raziv
