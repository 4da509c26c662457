#include "QueryStream.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "BatchEncoder.h"
#include "GeneralRPC.pb.h"
#include "Session.h"
#include "SqlQuery.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

using QueryState = exec::shared::QueryResult::QueryState;

class Stream {
 public:
  Stream(Session& io_session, QueryService& io_service, std::shared_ptr<QueryControl> in_control,
         std::optional<Fault> in_fault)
      : m_session(io_session),
        m_service(io_service),
        m_control(std::move(in_control)),
        m_fault(std::move(in_fault)) {
    m_queryId.set_part1(m_control->id.first);
    m_queryId.set_part2(m_control->id.second);
  }

  void run(const QueryPlan& in_plan) {
    try {
      if (!in_plan.setupError.empty()) {
        sendResult(exec::shared::QueryResult::FAILED, {in_plan.setupError},
                   exec::shared::RazivPBError::VALIDATION);
      } else if (in_plan.script) {
        runScript(*in_plan.script);
      } else {
        runSql(in_plan.sql);
      }
    } catch (const std::exception& e) {
      // A stream must always end; whatever went wrong becomes the query's failure.
      if (!m_finalSent && !m_stopped) {
        sendResult(exec::shared::QueryResult::FAILED, {std::string("SYSTEM ERROR: ") + e.what()},
                   exec::shared::RazivPBError::SYSTEM);
      }
    }
    m_service.finish(*m_control);
  }

 private:
  void runSql(const std::string& in_sql) {
    if (sendQuery(in_sql, false, false, m_queryId, true)) {
      sendResult(exec::shared::QueryResult::COMPLETED, {});
    }
  }

  void runScript(const QueryScript& in_script) {
    // A script goes on after a final state when it says so (stray messages after the end).
    for (const QueryScript::Step& step : in_script.steps()) {
      if (m_stopped ||
          !outcomeAllowsMore(m_control->cancelled.load() ? StreamHub::Outcome::CANCELLED
                                                         : StreamHub::Outcome::DONE)) {
        return;
      }
      switch (step.kind) {
        case QueryScript::Step::Kind::BATCHES: {
          exec::shared::QueryId id = m_queryId;
          if (step.queryId) {
            id.set_part1(step.queryId->first);
            id.set_part2(step.queryId->second);
          }
          if (!sendQuery(step.sql, step.wholeResultInOneBatch, step.twoByteSelectionVector, id,
                         false)) {
            return;
          }
          break;
        }
        case QueryScript::Step::Kind::EMPTY_BATCH: {
          exec::shared::QueryData data;
          std::string raw;
          encodeBatch(m_queryId, TypedResult{}, 0, 0, data, raw);
          data.set_row_count(static_cast<int32_t>(std::min<uint32_t>(
              step.rowCount, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))));
          data.mutable_def()->set_record_count(data.row_count());
          if (!sendData(data, raw)) {
            return;
          }
          break;
        }
        case QueryScript::Step::Kind::RESULT:
          sendResult(static_cast<QueryState>(step.state), step.errors);
          break;
        case QueryScript::Step::Kind::DELAY:
          if (!outcomeAllowsMore(m_control->hub->sleep(step.delay, m_control->cancelled))) {
            return;
          }
          break;
        case QueryScript::Step::Kind::DROP_CONNECTION:
          m_service.update(*m_control, [](QueryRecord& io_record) {
            io_record.error = "connection dropped by the script";
          });
          m_session.dropConnection();
          m_stopped = true;
          return;
      }
    }
  }

  // Runs in_sql and sends its rows. A statement that only reads is read a batch at a time, each
  // batch only once the one before it has gone out, so that no result is held whole; one that
  // changes data is run whole first, since it cannot run twice. An empty result still sends one
  // batch, which carries the columns; with in_countChanges a statement without columns sends one
  // batch of no fields that counts the rows it changed. False when the query has ended.
  bool sendQuery(const std::string& in_sql, bool in_oneBatch, bool in_selectionVector,
                 const exec::shared::QueryId& in_id, bool in_countChanges) {
    std::shared_ptr<SqlDatabase> database;  // outlives the query
    std::unique_ptr<SqlQuery> query;
    TypedResult batch;
    std::vector<bool> numberText;
    try {
      database = m_service.databaseFor(in_sql);
      query = database->open(in_sql, interruption());
      if (in_oneBatch || !query->readOnly()) {
        query.reset();
        batch = typeResult(database->execute(in_sql, interruption()));
      } else {
        batch.result.columns = query->columns();
        batch.types = readFirstBatch(*query, batch.result.rows);
        batch.result.changes = query->changes();
        numberText = numberTextOf(batch.types);
      }
    } catch (const SqlError& e) {
      failStatement(e);
      return false;
    }

    if (batch.result.columns.empty() && in_countChanges) {
      exec::shared::QueryData data;
      std::string raw;
      encodeBatch(in_id, batch, 0, 0, data, raw);
      data.set_affected_rows_count(static_cast<int32_t>(
          std::min<int64_t>(batch.result.changes, std::numeric_limits<int32_t>::max())));
      data.mutable_def()->set_affected_rows_count(data.affected_rows_count());
      return sendData(data, raw);
    }
    if (!query) {
      return sendHeldBatches(batch, in_oneBatch, in_selectionVector, in_id);
    }
    for (;;) {
      if (!sendBatch(batch, 0, batch.result.rows.size(), in_selectionVector, in_id)) {
        return false;
      }
      if (query->finished()) {
        return true;
      }
      batch.firstRow += batch.result.rows.size();
      try {
        query->read(m_service.batchRows(), batch.result.rows, numberText);
      } catch (const SqlError& e) {
        failStatement(e);
        return false;
      }
      if (batch.result.rows.empty()) {
        return true;
      }
    }
  }

  // Reads the first batch of a reading statement and returns the column types. When the result
  // goes on past the batch and a type is still open, the statement is scanned on (the kinds of
  // its values only) until the types settle, then read again from its start.
  std::vector<ColumnType> readFirstBatch(SqlQuery& io_query,
                                         std::vector<std::vector<SqlValue>>& out_rows) {
    const size_t batchRows = m_service.batchRows();
    io_query.read(batchRows, out_rows);
    ResultTyper typer(io_query.columns());
    for (const std::vector<SqlValue>& row : out_rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        typer.see(i, row[i].kind);
      }
    }
    if (io_query.finished() || typer.settled()) {
      return typer.types();
    }
    typer.scan(io_query);
    io_query.rewind();
    const std::vector<ColumnType> types = typer.types();
    io_query.read(batchRows, out_rows, numberTextOf(types));
    return types;
  }

  // Which columns' numbers are read with their text (SqlQuery::read).
  static std::vector<bool> numberTextOf(const std::vector<ColumnType>& in_types) {
    std::vector<bool> flags;
    for (const ColumnType& type : in_types) {
      flags.push_back(readsNumberText(type));
    }
    return flags;
  }

  // Stops the query's statement, which may never end by itself, once the query is cancelled or
  // its connection has ended.
  SqlDatabase::Interruption interruption() const {
    const QueryControl* control = m_control.get();
    return [control] { return control->cancelled.load() || control->hub->isClosed(); };
  }

  // A statement stopped by its interruption ends the query as the cancellation or the end of
  // the connection does; any other error fails it.
  void failStatement(const SqlError& in_error) {
    if (dynamic_cast<const SqlInterrupted*>(&in_error) != nullptr) {
      outcomeAllowsMore(m_control->cancelled.load() ? StreamHub::Outcome::CANCELLED
                                                    : StreamHub::Outcome::CLOSED);
    } else {
      failValidation(in_error);
    }
  }

  void failValidation(const SqlError& in_error) {
    sendResult(exec::shared::QueryResult::FAILED,
               {std::string("VALIDATION ERROR: ") + in_error.what()},
               exec::shared::RazivPBError::VALIDATION);
  }

  // Sends a result held whole, in batches of the server's size or as one batch.
  bool sendHeldBatches(const TypedResult& in_result, bool in_oneBatch, bool in_selectionVector,
                       const exec::shared::QueryId& in_id) {
    const size_t rows = in_result.result.rows.size();
    const size_t size = in_oneBatch ? std::max<size_t>(rows, 1) : m_service.batchRows();
    size_t begin = 0;
    do {
      const size_t end = std::min(rows, begin + size);
      if (!sendBatch(in_result, begin, end, in_selectionVector, in_id)) {
        return false;
      }
      begin = end;
    } while (begin < rows);
    return true;
  }

  // Sends rows [in_begin, in_end) of in_result as one batch.
  bool sendBatch(const TypedResult& in_result, size_t in_begin, size_t in_end,
                 bool in_selectionVector, const exec::shared::QueryId& in_id) {
    exec::shared::QueryData data;
    std::string raw;
    try {
      encodeBatch(in_id, in_result, in_begin, in_end, data, raw);
    } catch (const ValueError& e) {
      sendResult(exec::shared::QueryResult::FAILED, {std::string("DATA ERROR: ") + e.what()},
                 exec::shared::RazivPBError::DATA_READ);
      return false;
    }
    if (in_selectionVector) {
      data.mutable_def()->set_carries_two_byte_selection_vector(true);
    }
    return sendData(data, raw);
  }

  // Sends one data message and waits for its acknowledgement. False when the query ended
  // meanwhile (cancelled, connection gone).
  bool sendData(const exec::shared::QueryData& in_data, const std::string& in_raw) {
    if (m_control->cancelled.load()) {
      return outcomeAllowsMore(StreamHub::Outcome::CANCELLED);
    }
    const int32_t coordinationId = m_session.nextCoordinationId();
    m_control->hub->expect(coordinationId);
    if (!m_session.sendStreamFrame(
            makeFrame(exec::rpc::REQUEST, exec::user::QUERY_DATA, coordinationId, in_data, in_raw),
            m_fault)) {
      return outcomeAllowsMore(StreamHub::Outcome::CLOSED);
    }
    m_service.update(*m_control, [&](QueryRecord& io_record) {
      ++io_record.batchesSent;
      io_record.rowsSent += static_cast<size_t>(std::max(in_data.row_count(), 0));
    });
    return outcomeAllowsMore(m_control->hub->waitForAck(coordinationId, m_control->cancelled));
  }

  bool outcomeAllowsMore(StreamHub::Outcome in_outcome) {
    switch (in_outcome) {
      case StreamHub::Outcome::DONE:
        return true;
      case StreamHub::Outcome::CANCELLED:
        // A cancelled query stops sending and ends as CANCELED, unless it has ended already.
        if (!m_finalSent) {
          sendResult(exec::shared::QueryResult::CANCELED, {});
        }
        m_stopped = true;
        return false;
      case StreamHub::Outcome::CLOSED:
        m_service.update(*m_control,
                         [](QueryRecord& io_record) { io_record.error = "connection closed"; });
        m_stopped = true;
        return false;
    }
    return false;
  }

  void sendResult(
      QueryState in_state, const std::vector<std::string>& in_errors,
      exec::shared::RazivPBError::ErrorType in_type = exec::shared::RazivPBError::SYSTEM) {
    exec::shared::QueryResult result;
    result.set_query_state(in_state);
    *result.mutable_query_id() = m_queryId;
    for (const std::string& message : in_errors) {
      exec::shared::RazivPBError* error = result.add_error();
      error->set_error_id("testserver-" + std::to_string(m_control->id.second));
      error->set_error_type(in_type);
      error->set_message(message);
    }
    const int32_t coordinationId = m_session.nextCoordinationId();
    m_session.sendStreamFrame(
        makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, coordinationId, result), m_fault);
    m_service.update(*m_control, [&](QueryRecord& io_record) {
      io_record.finalState = in_state;
      if (!in_errors.empty()) {
        io_record.error = in_errors.front();
      }
    });
    // STARTING and RUNNING report progress; every other state ends the query.
    if (in_state != exec::shared::QueryResult::STARTING &&
        in_state != exec::shared::QueryResult::RUNNING) {
      m_finalSent = true;
    }
  }

  Session& m_session;
  QueryService& m_service;
  std::shared_ptr<QueryControl> m_control;
  std::optional<Fault> m_fault;
  exec::shared::QueryId m_queryId;
  bool m_finalSent = false;  // a QUERY_RESULT with a final state has gone out
  bool m_stopped = false;    // cancelled or disconnected: nothing more is sent
};

}  // namespace

void runQueryStream(Session& io_session, QueryService& io_service,
                    std::shared_ptr<QueryControl> in_control, QueryPlan in_plan,
                    std::optional<Fault> in_requestFault) {
  Stream stream(io_session, io_service, std::move(in_control), std::move(in_requestFault));
  stream.run(in_plan);
}

}  // namespace Raziv::TestServer
