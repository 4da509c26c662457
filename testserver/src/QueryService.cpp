/*
 * Keeps the state that the server's queries share and guards it with one mutex. A query enters
 * through begin, which adds a record and a running entry; its stream updates the record, and
 * finish marks it finished and drops the running entry. Records are only ever appended, so an
 * index stays valid. Slow database work runs outside the main mutex, and waiters are notified
 * whenever a query starts or ends.
 */
#include "QueryService.h"

#include <random>
#include <stdexcept>

#include "SqlInformationSchema.h"
#include "testserver/InformationSchema.h"
#include "testserver/SampleData.h"

namespace Raziv::TestServer {

QueryService::QueryService() : m_dataScript(sampleDataScript()) {
  // Ids differ between servers, so that an id of one server means nothing to another.
  std::random_device random;
  // The set bit keeps the base above 0 even when the random number is 0: the base is then 4096,
  // and the first id is {4097, 1}.
  m_idBase = static_cast<int64_t>((static_cast<uint64_t>(random()) << 20) | 0x1000u);
  clearScripts();
}

void QueryService::setDataScript(std::string in_script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dataScript = std::move(in_script);
}

void QueryService::setBatchRows(size_t in_rows) {
  // With a size of 0, sendHeldBatches would send empty batches forever, as its start would never
  // advance.
  if (in_rows == 0) {
    throw std::invalid_argument("a batch holds at least one row");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_batchRows = in_rows;
}

size_t QueryService::batchRows() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_batchRows;
}

void QueryService::setScript(std::string in_sql, QueryScript in_script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts[std::move(in_sql)] = std::move(in_script);
}

void QueryService::clearScripts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_scripts.clear();
  // The server's own answer stays.
  m_scripts[driverColumnsQuery()] = columnsQueryScript(driverColumnsQuery());
}

std::optional<QueryScript> QueryService::scriptFor(const std::string& in_sql) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The match is exact: a difference in spacing or case misses the script.
  auto it = m_scripts.find(in_sql);
  if (it != m_scripts.end()) {
    return it->second;
  }
  // The driver's column query with a WHERE clause lists the CASE items in a form SQLite cannot
  // run either: it gets the same rewrite as the unfiltered one.
  if (in_sql.find("WHEN 'ANY', 'MAP' THEN") != std::string::npos) {
    return columnsQueryScript(in_sql);
  }
  return std::nullopt;
}

void QueryService::openDatabase() {
  std::string script;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The script is copied so that it can run without the lock. The new database replaces the old
    // one only once it is filled, so an SqlError leaves the old one in place, and queries already
    // holding that one keep it alive.
    script = m_dataScript;
  }
  auto database = std::make_shared<SqlDatabase>();
  database->runScript(script);
  refreshInformationSchema(*database);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_database = std::move(database);
}

std::shared_ptr<SqlDatabase> QueryService::database() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_database) {
    throw std::logic_error("the test database is not open");
  }
  return m_database;
}

std::shared_ptr<SqlDatabase> QueryService::databaseFor(const std::string& in_sql) {
  std::shared_ptr<SqlDatabase> database = this->database();
  if (mentionsInformationSchema(in_sql)) {
    // A mutex of its own lets records, ids and cancellations go on while the schema is rebuilt.
    std::lock_guard<std::mutex> lock(m_informationSchemaMutex);
    refreshInformationSchema(*database);
  }
  return database;
}

std::pair<int64_t, int64_t> QueryService::newQueryId() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t n = m_nextId++;
  return {m_idBase + n, n};
}

void QueryService::recordFinished(QueryRecord in_record) {
  in_record.finished = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(in_record));
  }
  m_cv.notify_all();
}

std::shared_ptr<QueryControl> QueryService::begin(QueryRecord in_record,
                                                  std::shared_ptr<StreamHub> in_hub) {
  auto control = std::make_shared<QueryControl>();
  control->id = {in_record.part1, in_record.part2};
  control->hub = std::move(in_hub);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the push, so it is the position the new record gets.
    control->index = m_records.size();
    m_records.push_back(std::move(in_record));
    m_running[control->id] = control;
  }
  m_cv.notify_all();
  return control;
}

void QueryService::finish(const QueryControl& in_control) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[in_control.index].finished = true;
    m_running.erase(in_control.id);
  }
  m_cv.notify_all();
}

bool QueryService::isRunning(int64_t in_part1, int64_t in_part2) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running.count({in_part1, in_part2}) != 0;
}

bool QueryService::cancel(int64_t in_part1, int64_t in_part2) {
  std::shared_ptr<QueryControl> control;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_running.find({in_part1, in_part2});
    if (it == m_running.end()) {
      return false;
    }
    // The copied pointer keeps the control alive after the lock is released, even if finish erases
    // the entry meanwhile.
    control = it->second;
    m_records[control->index].cancelRequested = true;
  }
  // The flag is set before the wake, so that a stream woken from its wait sees it.
  control->cancelled.store(true);
  control->hub->wake();
  return true;
}

std::vector<QueryRecord> QueryService::records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

std::optional<QueryRecord> QueryService::waitForQueryEnd(
    size_t in_index, std::chrono::milliseconds in_timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The size check lets a caller wait for a query that has not been recorded yet. A timeout
  // returns nullopt, otherwise a copy of the record is returned.
  if (!m_cv.wait_for(lock, in_timeout,
                     [&] { return m_records.size() > in_index && m_records[in_index].finished; })) {
    return std::nullopt;
  }
  return m_records[in_index];
}

}  // namespace Raziv::TestServer
