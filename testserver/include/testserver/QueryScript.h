// Scripted answers to queries, for what SQL cannot produce: odd batches, every query state, a
// failed request, a dropped connection, a reply later than the client waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Raziv::TestServer {

// What the server sends for a query after its handle, step by step. Every data message waits
// for the client's acknowledgement; a cancellation ends the script with a CANCELED result.
// Nothing is sent that the script does not say: without a result step the query never ends.
class QueryScript {
 public:
  struct Step {
    enum class Kind { BATCHES, EMPTY_BATCH, RESULT, DELAY, DROP_CONNECTION };
    Kind kind = Kind::RESULT;
    std::string sql;                     // BATCHES: the rows and columns sent
    bool wholeResultInOneBatch = false;  // BATCHES: one batch instead of the configured size
    bool twoByteSelectionVector = false;
    uint32_t rowCount = 0;  // EMPTY_BATCH: the batch's row count
    // BATCHES and EMPTY_BATCH: the query id written in the data instead of the query's own.
    std::optional<std::pair<int64_t, int64_t>> queryId;
    int32_t state = 0;                   // RESULT: an exec::shared::QueryResult state
    std::vector<std::string> errors;     // RESULT: the messages of its error entries
    std::chrono::milliseconds delay{0};  // DELAY
  };

  // Answers RUN_QUERY with RESPONSE_FAILURE carrying in_message instead of a query handle; the
  // steps are then never run.
  QueryScript& failRequest(std::string in_message);

  // The result of in_sql in batches of the configured size (one batch of no rows when it is
  // empty), run on the server's database when the step is reached.
  QueryScript& batches(std::string in_sql);
  // The result of in_sql as one batch marked as carrying a two-byte selection vector.
  QueryScript& selectionVectorBatch(std::string in_sql);
  // One batch of in_rows records and no fields.
  QueryScript& emptyBatch(uint32_t in_rows = 0);
  // The result of in_sql as one batch, for another query id than the query's own.
  QueryScript& strayBatch(std::string in_sql, int64_t in_part1, int64_t in_part2);

  // A QUERY_RESULT with the state (an exec::shared::QueryResult state from STARTING to PLANNING)
  // and one error entry per message.
  QueryScript& result(int32_t in_state, std::vector<std::string> in_errors = {});
  QueryScript& completed();

  // Waits before the next step; cut short by a cancellation or the end of the connection.
  QueryScript& delay(std::chrono::milliseconds in_delay);
  // Shuts the connection down.
  QueryScript& dropConnection();

  const std::optional<std::string>& requestFailure() const { return m_requestFailure; }
  const std::vector<Step>& steps() const { return m_steps; }

 private:
  std::optional<std::string> m_requestFailure;
  std::vector<Step> m_steps;
};

// One query the server was asked to run, as tests see it.
struct QueryRecord {
  size_t connection = 0;
  int64_t part1 = 0;  // the query id sent back; 0 when the request failed
  int64_t part2 = 0;
  std::string sql;
  bool prepared = false;  // run from a prepared statement's handle
  bool scripted = false;
  size_t batchesSent = 0;
  size_t rowsSent = 0;
  bool cancelRequested = false;
  bool finished = false;
  // The state of the last QUERY_RESULT sent, if any.
  std::optional<int32_t> finalState;
  // Why the query failed or stopped: the SQL error, a conversion error, "connection closed".
  std::string error;
};

}  // namespace Raziv::TestServer
