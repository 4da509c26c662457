// The handle of a query (SQL text or a prepared statement run): its server query id, its state,
// the columns of its last batch, and the batches queued when the caller gave no listener.
#ifndef RAZIV_RAZIVCLIENTQUERYRESULT_H
#define RAZIV_RAZIVCLIENTQUERYRESULT_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "RazivClientQueryHandle.h"
#include "UserBitShared.pb.h"

namespace Raziv {

class FieldMetadata;
class RecordBatch;

class RazivClientQueryResult : public RazivClientBaseHandle<resultsListener_t, RecordBatch*> {
 public:
  /// The expected answer is always a QUERY_HANDLE.
  RazivClientQueryResult(RazivClientImpl& in_client, int32_t in_coordId,
                         const std::string& in_query, resultsListener_t in_listener,
                         void* in_applicationContext);
  ~RazivClientQueryResult() override;

  /// Marks the query cancelled and, once its server query id is known, cancels it on the
  /// server and unregisters it. Before that the arrival of the id carries the cancellation out.
  void cancel() override;
  /// Keeps the error, hands it to the listener and ends the query on this side.
  void signalError(RazivClientError* in_error) override;
  /// Unregisters the query, then frees its columns, its query id and any queued batches.
  void clearAndDestroy() override;
  /// Calls the caller's listener with this handle, or queues the batch when there is none.
  status_t notifyListener(RecordBatch* in_batch, RazivClientError* in_error) override;

  /// Queues batches for a caller without a listener; drops those of a cancelled query.
  status_t defaultQueryResultsListener(void* in_context, RecordBatch* in_batch,
                                       RazivClientError* in_error);
  /// Tells the listener the query has ended.
  void signalComplete();
  void setIsQueryPending(bool in_pending);

  /// Takes the id over. The connection keys the query by it until the query is unregistered.
  void setQueryId(exec::shared::QueryId* in_queryId) { m_queryId.store(in_queryId); }
  exec::shared::QueryId* getQueryId() const { return m_queryId.load(); }
  void setQueryState(exec::shared::QueryResult_QueryState in_state) { m_queryState = in_state; }
  exec::shared::QueryResult_QueryState getQueryState() const { return m_queryState; }

  /// Counts one more batch accepted for the query; the first is number 1.
  size_t countBatch() { return ++m_batchCount; }
  /// Keeps the column descriptions of the built batch. Returns QRY_SUCCESS_WITH_INFO when the
  /// set of columns (name, minor type, data mode) differs from the previous batch's, or holds
  /// one of them twice; the first batch never reports a change, nor does one without fields.
  status_t setupColumnDefs(const RecordBatch& in_batch);
  bool hasSchemaChanged() const { return m_hasSchemaChanged; }
  /// The columns of the last batch, for the next one to share what it has alike; only the
  /// listener thread uses them.
  const std::vector<std::shared_ptr<FieldMetadata>>& getColumnDefs() const { return m_columnDefs; }

 private:
  /// Whether the columns are m_columnDefs's, one by one in the same order (name, minor type and
  /// data mode).
  bool isSameInOrder(const std::vector<std::shared_ptr<FieldMetadata>>& in_columns) const;
  /// Whether the columns differ as a set from m_columnDefs, or repeat one of them.
  bool differsAsSet(const std::vector<std::shared_ptr<FieldMetadata>>& in_columns) const;

  size_t m_batchCount;
  std::queue<RecordBatch*> m_recordBatches;
  std::vector<std::shared_ptr<FieldMetadata>> m_columnDefs;
  // Whether m_columnDefs names one column twice, which every batch like it reports as a change.
  bool m_hasRepeatedColumn;
  std::mutex m_schemaMutex;
  std::mutex m_cvMutex;  // guards m_recordBatches and m_isQueryPending
  std::condition_variable m_cv;
  bool m_isQueryPending;
  bool m_hasSchemaChanged;
  exec::shared::QueryResult_QueryState m_queryState;
  // Bound by the listener thread, read by an application thread that cancels.
  std::atomic<exec::shared::QueryId*> m_queryId;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTQUERYRESULT_H
