// What the test server's queries share: the database and its data script, the batch size, the
// scripted queries, the query ids, and the record of every query with the means to cancel the
// running ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SqlDatabase.h"
#include "StreamHub.h"
#include "testserver/QueryScript.h"

namespace exec::shared {
class QueryId;
}

namespace Raziv::TestServer {

// One running query, as its stream and a cancellation see it.
struct QueryControl {
  size_t index = 0;  // in the record of queries
  std::pair<int64_t, int64_t> id;
  std::atomic<bool> cancelled{false};
  std::shared_ptr<StreamHub> hub;
};

class QueryService {
 public:
  static constexpr size_t DEFAULT_BATCH_ROWS = 100;

  QueryService();

  void setDataScript(std::string in_script);
  void setBatchRows(size_t in_rows);
  size_t batchRows() const;
  void setScript(std::string in_sql, QueryScript in_script);
  void clearScripts();
  std::optional<QueryScript> scriptFor(const std::string& in_sql) const;

  // A fresh database filled by the data script. Throws SqlError.
  void openDatabase();
  // The database opened last. Throws std::logic_error before the first openDatabase.
  std::shared_ptr<SqlDatabase> database() const;
  // The same, for running in_sql: INFORMATION_SCHEMA is brought up to date first when the text
  // names it. Throws SqlError too.
  std::shared_ptr<SqlDatabase> databaseFor(const std::string& in_sql);

  // A new id, unique within the server; part1 is never 0.
  std::pair<int64_t, int64_t> newQueryId();

  // Records a query that ends at once (a failed request).
  void recordFinished(QueryRecord in_record);
  // Records a query that starts running and returns its control.
  std::shared_ptr<QueryControl> begin(QueryRecord in_record, std::shared_ptr<StreamHub> in_hub);
  // Changes the record of a running query.
  template <class F>
  void update(const QueryControl& in_control, F in_change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    in_change(m_records[in_control.index]);
  }
  // The query has sent its last message (or can send no more).
  void finish(const QueryControl& in_control);
  bool isRunning(int64_t in_part1, int64_t in_part2) const;
  // Marks the query cancelled; false when no running query has the id.
  bool cancel(int64_t in_part1, int64_t in_part2);

  std::vector<QueryRecord> records() const;
  std::optional<QueryRecord> waitForQueryEnd(size_t in_index,
                                             std::chrono::milliseconds in_timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::string m_dataScript;
  size_t m_batchRows = DEFAULT_BATCH_ROWS;
  std::map<std::string, QueryScript> m_scripts;
  std::shared_ptr<SqlDatabase> m_database;
  // Serialises the rebuilds of INFORMATION_SCHEMA.
  std::mutex m_informationSchemaMutex;
  int64_t m_idBase = 0;
  int64_t m_nextId = 1;
  std::vector<QueryRecord> m_records;
  std::map<std::pair<int64_t, int64_t>, std::shared_ptr<QueryControl>> m_running;
};

}  // namespace Raziv::TestServer
