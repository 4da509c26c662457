// A test client that speaks just enough of the user channel to run queries: handshake, query and
// prepare requests, cancellation, and acknowledgement of the server's data and results. Frames
// go through the generated messages, not through the server's codec.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GeneralRPC.pb.h"
#include "RawClient.h"
#include "SchemaPool.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace RazivTest {

// One QUERY_DATA frame: data describes the batch and raw keeps the frame's raw part as plain
// bytes. The server's coordinationId is stored so that a test that took the frame unacknowledged
// can still pass it to ack().
struct DataMessage {
  int32_t coordinationId = 0;
  exec::shared::QueryData data;
  std::string raw;
};

// Everything a query's request was answered with, in order of kind.
struct QueryAnswer {
  std::optional<exec::shared::QueryId> id;              // the QUERY_HANDLE
  std::optional<exec::shared::RazivPBError> failure;    // a RESPONSE_FAILURE instead
  std::vector<DataMessage> batches;
  std::vector<exec::shared::QueryResult> results;
  bool closed = false;  // the connection ended (or went silent) before a final result

  // Needs at least one result, as back() on an empty vector is undefined. After collect() that is
  // certain only when neither failure nor closed is set, so check those first.
  const exec::shared::QueryResult& finalResult() const { return results.back(); }
  size_t rows() const {
    size_t total = 0;
    for (const DataMessage& batch : batches) {
      total += static_cast<size_t>(batch.data.row_count());
    }
    return total;
  }
};

// STARTING, RUNNING and a result without a state keep collect() reading; any other state ends it.
inline bool isFinal(const exec::shared::QueryResult& in_result) {
  return in_result.has_query_state() &&
         in_result.query_state() != exec::shared::QueryResult::STARTING &&
         in_result.query_state() != exec::shared::QueryResult::RUNNING;
}

// Each read takes the next frame of the one connection, whichever request it answers. A query's
// answer must therefore be read to its end before run() or prepare() is called, or leftover frames
// would be taken for the new answer.
class SqlClient {
 public:
  // No reply, an unparsable body or a status other than SUCCESS throws, so the other methods can
  // rely on an established connection.
  explicit SqlClient(uint16_t in_port) : m_client(in_port) {
    exec::user::UserToBitHandshake request;
    request.set_channel(exec::shared::USER);
    request.set_rpc_version(5);
    m_client.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 1, request));
    std::optional<exec::rpc::CompleteRpcMessage> reply = m_client.readFrame();
    exec::user::BitToUserHandshake handshake;
    if (!reply || !handshake.ParseFromString(reply->protobuf_body()) ||
        handshake.status() != exec::user::SUCCESS) {
      throw std::runtime_error("handshake failed");
    }
  }

  RawClient& raw() { return m_client; }

  // Only writes the request; the answer waits in the stream for take() or collect(). The caller
  // chooses the coordination id, since run() alone advances m_coordinationId.
  void sendQuery(const std::string& in_sql, int32_t in_coordinationId) {
    exec::user::RunQuery query;
    query.set_results_mode(exec::user::STREAM_FULL);
    query.set_type(exec::shared::SQL);
    query.set_plan(in_sql);
    m_client.send(frameOf(exec::rpc::REQUEST, exec::user::RUN_QUERY, in_coordinationId, query));
  }

  void sendPrepared(const exec::user::PreparedStatementHandle& in_handle,
                    int32_t in_coordinationId) {
    exec::user::RunQuery query;
    query.set_results_mode(exec::user::STREAM_FULL);
    query.set_type(exec::shared::PREPARED_STATEMENT);
    *query.mutable_prepared_statement_handle() = in_handle;
    m_client.send(frameOf(exec::rpc::REQUEST, exec::user::RUN_QUERY, in_coordinationId, query));
  }

  // The id is the one QUERY_HANDLE brought, so take() must have filled QueryAnswer::id first.
  void sendCancel(const exec::shared::QueryId& in_id, int32_t in_coordinationId) {
    m_client.send(frameOf(exec::rpc::REQUEST, exec::user::CANCEL_QUERY, in_coordinationId, in_id));
  }

  exec::user::CreatePreparedStatementResp prepare(const std::string& in_sql) {
    exec::user::CreatePreparedStatementReq request;
    request.set_sql_query(in_sql);
    m_client.send(frameOf(exec::rpc::REQUEST, exec::user::CREATE_PREPARED_STATEMENT, 50, request));
    std::optional<exec::rpc::CompleteRpcMessage> reply = m_client.readFrame();
    exec::user::CreatePreparedStatementResp response;
    // The checks run left to right with parsing last, so response stays empty when the reply is
    // absent, of another type or for another request; it is still returned after the failure is
    // recorded.
    EXPECT_TRUE(reply && reply->header().mode() == exec::rpc::RESPONSE &&
                reply->header().rpc_type() == exec::user::PREPARED_STATEMENT &&
                reply->header().coordination_id() == 50 &&
                response.ParseFromString(reply->protobuf_body()));
    return response;
  }

  // Answers a request of the server, so the mode is RESPONSE and the id is the one from the
  // server's frame.
  void ack(int32_t in_coordinationId) {
    exec::rpc::Ack ack;
    ack.set_ok(true);
    m_client.send(frameOf(exec::rpc::RESPONSE, exec::user::ACK, in_coordinationId, ack));
  }

  std::optional<exec::rpc::CompleteRpcMessage> next() { return m_client.readFrame(); }

  // Adds one frame of the server to in_answer, acknowledging data and results when asked.
  // False when nothing more came.
  bool take(QueryAnswer& io_answer, bool in_acknowledge = true) {
    std::optional<exec::rpc::CompleteRpcMessage> frame = next();
    if (!frame) {
      io_answer.closed = true;
      return false;
    }
    const exec::rpc::RpcHeader& header = frame->header();
    if (header.mode() == exec::rpc::RESPONSE && header.rpc_type() == exec::user::QUERY_HANDLE) {
      io_answer.id.emplace();
      EXPECT_TRUE(io_answer.id->ParseFromString(frame->protobuf_body()));
    } else if (header.mode() == exec::rpc::RESPONSE_FAILURE) {
      io_answer.failure.emplace();
      EXPECT_TRUE(io_answer.failure->ParseFromString(frame->protobuf_body()));
    } else if (header.mode() == exec::rpc::REQUEST &&
               header.rpc_type() == exec::user::QUERY_DATA) {
      DataMessage message;
      message.coordinationId = header.coordination_id();
      EXPECT_TRUE(message.data.ParseFromString(frame->protobuf_body()));
      message.raw = frame->raw_body();
      io_answer.batches.push_back(std::move(message));
      // A scripted query waits for this before it goes on, so passing false lets a test hold it
      // halfway.
      if (in_acknowledge) {
        ack(header.coordination_id());
      }
    } else if (header.mode() == exec::rpc::REQUEST &&
               header.rpc_type() == exec::user::QUERY_RESULT) {
      exec::shared::QueryResult result;
      EXPECT_TRUE(result.ParseFromString(frame->protobuf_body()));
      io_answer.results.push_back(result);
      if (in_acknowledge) {
        ack(header.coordination_id());
      }
    } else {
      ADD_FAILURE() << "unexpected frame " << Raziv::textForm(header);
    }
    return true;
  }

  // Reads until the query has ended: a final result, a failed request or the end of the stream.
  QueryAnswer collect() {
    QueryAnswer answer;
    while (take(answer)) {
      // One more take() after the end would wait on a connection that stays open with nothing left
      // to send.
      if (answer.failure || (!answer.results.empty() && isFinal(answer.results.back()))) {
        break;
      }
    }
    return answer;
  }

  QueryAnswer run(const std::string& in_sql) {
    // Increments first, so the first query goes out as 101, clear of the fixed ids 1 (handshake)
    // and 50 (prepare).
    sendQuery(in_sql, ++m_coordinationId);
    return collect();
  }

 private:
  RawClient m_client;
  int32_t m_coordinationId = 100;
};

}  // namespace RazivTest
