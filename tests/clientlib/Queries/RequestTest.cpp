// Prepared statements, and answers the client must not deliver: an unreadable query handle, a
// batch with a selection vector, a batch whose columns overrun its bytes.
#include <stdexcept>

#include "QueryTestSupport.h"
#include "raziv/ErrorMessages.h"
#include "raziv/FieldMetadata.h"
#include "testserver/FrameCodec.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientPrepareHandle;
using Raziv::RazivClientQueryResult;

// The context of a prepare listener.
struct PrepareCollector {
  std::mutex mutex;
  std::condition_variable cv;
  size_t calls = 0;
  Raziv::PreparedStatement* statement = nullptr;
  std::vector<ReceivedError> errors;
  // The caller's place for the handle, and whether it held the handle when the listener ran.
  void** callerHandle = nullptr;
  bool handleKnownToListener = false;

  bool wait(std::chrono::milliseconds in_timeout = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, in_timeout, [this] { return calls > 0; });
  }
};

Raziv::status_t onPrepared(void* in_context, Raziv::PreparedStatement* in_statement,
                           Raziv::RazivClientError* in_error) {
  auto* collector = static_cast<PrepareCollector*>(in_context);
  {
    std::lock_guard<std::mutex> lock(collector->mutex);
    ++collector->calls;
    collector->statement = in_statement;
    if (in_error != nullptr) {
      collector->errors.push_back({in_error->m_status, in_error->m_errorCode, in_error->m_message});
    }
    collector->handleKnownToListener =
        collector->callerHandle != nullptr && *collector->callerHandle != nullptr;
  }
  collector->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

TEST_F(QueryFixture, PreparedStatementRoundTrip) {
  const std::string sql = "SELECT n, label FROM numbers WHERE n <= 3 ORDER BY n";
  PrepareCollector prepared;
  void* handle = nullptr;
  prepared.callerHandle = &handle;
  RazivClientImpl client;
  connect(client);

  RazivClientPrepareHandle* prepare = client.PrepareQuery(sql, onPrepared, &prepared, &handle);
  ASSERT_TRUE(prepared.wait());
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  EXPECT_EQ(handle, prepare);
  EXPECT_TRUE(prepared.handleKnownToListener);
  EXPECT_EQ(prepared.calls, 1u);
  EXPECT_TRUE(prepared.errors.empty());
  ASSERT_EQ(prepared.statement, static_cast<Raziv::PreparedStatement*>(prepare));
  ASSERT_EQ(prepared.statement->getNumFields(), 2u);
  EXPECT_EQ(prepared.statement->getFieldMetadata(0)->getName(), "n");
  EXPECT_EQ(prepared.statement->getFieldMetadata(1)->getName(), "label");
  EXPECT_THROW(prepared.statement->getFieldMetadata(2), std::out_of_range);

  // The statement can be run any number of times.
  for (int run = 0; run < 2; ++run) {
    Collector rows;
    RazivClientQueryResult* query = client.ExecuteQuery(*prepared.statement, collect, &rows);
    ASSERT_TRUE(rows.waitEnded());
    EXPECT_EQ(rows.firstColumn, numbersText(1, 3));
    EXPECT_EQ(rows.completions, 1u);
    EXPECT_EQ(query->getQuery(), sql);
    client.freeQueryResources(query);
  }

  const std::vector<ts::RecordedFrame> runs = requestsOf(exec::user::RUN_QUERY);
  ASSERT_EQ(runs.size(), 2u);
  const auto* request = runs[0].bodyAs<exec::user::RunQuery>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->type(), exec::shared::PREPARED_STATEMENT);
  EXPECT_EQ(request->results_mode(), exec::user::STREAM_FULL);
  EXPECT_FALSE(request->has_plan());
  EXPECT_EQ(request->prepared_statement_handle().server_info(),
            prepare->getServerHandle().server_info());
  for (const ts::QueryRecord& record : m_server.queries()) {
    EXPECT_TRUE(record.prepared);
    EXPECT_EQ(record.sql, sql);
  }
  client.freeQueryResources(prepare);
}

TEST_F(QueryFixture, AFailedPrepareReachesTheListenerWithTheServersMessage) {
  PrepareCollector prepared;
  RazivClientImpl client;
  connect(client);
  RazivClientPrepareHandle* prepare =
      client.PrepareQuery("SELECT missing FROM nowhere", onPrepared, &prepared);
  ASSERT_TRUE(prepared.wait());
  ASSERT_EQ(prepared.errors.size(), 1u);
  EXPECT_EQ(prepared.statement, nullptr);
  EXPECT_EQ(prepared.errors[0].status, static_cast<uint32_t>(Raziv::QRY_FAILURE));
  EXPECT_EQ(prepared.errors[0].code, 201u);
  EXPECT_EQ(prepared.errors[0].message.rfind("[30039]", 0), 0u);
  EXPECT_NE(prepared.errors[0].message.find("nowhere"), std::string::npos)
      << prepared.errors[0].message;
  EXPECT_EQ(prepare->getNumFields(), 0u);
  EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  EXPECT_TRUE(client.Active());
  client.freeQueryResources(prepare);
}

// Answers to a prepare request that the client must refuse; each reaches the prepare listener
// once, as an error, and the request is no longer pending.
struct PrepareAnswerCase {
  const char* name;
  ts::RequestHandler answer;
  Raziv::status_t status;
  std::string message;
  size_t fieldsLeft;  // column descriptions the handle keeps
};

exec::user::CreatePreparedStatementResp statementWithColumns(int in_columns, bool in_handle) {
  exec::user::CreatePreparedStatementResp response;
  response.set_status(exec::user::OK);
  exec::user::PreparedStatement* statement = response.mutable_prepared_statement();
  for (int i = 0; i < in_columns; ++i) {
    statement->add_columns()->set_column_name("c" + std::to_string(i));
  }
  if (in_handle) {
    statement->mutable_server_handle()->set_server_info("opaque");
  }
  return response;
}

TEST_F(QueryFixture, RefusedPrepareAnswersReachTheListenerAsErrors) {
  // Parsed as a prepare answer, this body's statement holds a column of a length that runs
  // past the end.
  exec::user::Property truncated;
  truncated.set_value(std::string("\x0a\xff", 2));

  const PrepareAnswerCase cases[] = {
      {"a statement without a server handle",
       [](ts::RequestContext& io_context) {
         io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT,
                          statementWithColumns(2, false));
       },
       Raziv::QRY_FAILED, "Error during prepared statement setup.", 2},
      {"a body that does not decode",
       [truncated](ts::RequestContext& io_context) {
         io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT, truncated);
       },
       Raziv::QRY_COMM_ERROR, "Cannot decode prepared statement", 0},
      {"an answer for no known request",
       [](ts::RequestContext& io_context) {
         io_context.send(ts::makeFrame(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT, 9999,
                                       statementWithColumns(1, true)));
       },
       Raziv::QRY_INTERNAL_ERROR, Raziv::getMessage(30034), 0},
      {"a query id for a prepare request",
       [](ts::RequestContext& io_context) {
         exec::shared::QueryId id;
         id.set_part1(5);
         id.set_part2(6);
         io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
       },
       Raziv::QRY_INTERNAL_ERROR, Raziv::getMessage(30034), 0},
  };
  for (const PrepareAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.setHandler(exec::user::CREATE_PREPARED_STATEMENT, c.answer);
    PrepareCollector prepared;
    RazivClientImpl client;
    connect(client);
    RazivClientPrepareHandle* prepare = client.PrepareQuery("SELECT 1", onPrepared, &prepared);
    ASSERT_TRUE(prepared.wait());
    ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    EXPECT_EQ(prepared.calls, 1u);
    EXPECT_EQ(prepared.statement, nullptr);
    ASSERT_EQ(prepared.errors.size(), 1u);
    EXPECT_EQ(prepared.errors[0].status, static_cast<uint32_t>(c.status));
    EXPECT_EQ(prepared.errors[0].code, 200u + c.status);
    EXPECT_EQ(prepared.errors[0].message, c.message);
    EXPECT_EQ(prepare->getNumFields(), c.fieldsLeft);
    client.freeQueryResources(prepare);
  }
}

// A prepare answer under the coordination id of a running query fails that query alone.
TEST_F(QueryFixture, APrepareAnswerForAQueryFailsTheQuery) {
  m_server.setHandler(exec::user::RUN_QUERY, [](ts::RequestContext& io_context) {
    io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT,
                     statementWithColumns(1, true));
  });
  Collector collector;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR));
  EXPECT_EQ(collector.errors[0].message, "Unexpected RPC Type for prepared statement.");
  EXPECT_TRUE(client.Active());
  client.freeQueryResources(query);
}

// A statement the library did not prepare carries no server handle: it is refused, not read.
TEST(QueryFacade, AStatementFromElsewhereIsRefused) {
  struct Foreign : Raziv::PreparedStatement {
    size_t getNumFields() const override { return 0; }
    Raziv::FieldMetadata* getFieldMetadata(size_t) const override { return nullptr; }
  } foreign;
  Raziv::RazivClient client;
  void* handle = &foreign;
  EXPECT_EQ(client.executeQuery(foreign, collect, nullptr, &handle), Raziv::QRY_FAILURE);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(client.getError().empty());
  client.cancelQuery(nullptr);
  client.freeRecordBatch(nullptr);
}

// With no connection nothing can be written: the request fails through its listener at once
// instead of counting as sent and leaving the caller waiting for an answer.
TEST(QueryFacade, ARequestOnAClientThatNeverConnectedFails) {
  Raziv::RazivClient client;
  Collector collector;
  void* handle = nullptr;
  EXPECT_EQ(client.submitQuery(Raziv::SQL, "SELECT 1", collect,
                               &collector, &handle),
            Raziv::QRY_SUCCESS);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(collector.waitEnded(0s));
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, 1u);
  EXPECT_EQ(collector.errors[0].message.rfind("[30005]", 0), 0u) << collector.errors[0].message;
  EXPECT_EQ(collector.completions, 0u);
  client.freeQueryResources(&handle);
  EXPECT_EQ(handle, nullptr);

  RazivClientImpl impl;
  Collector again;
  RazivClientQueryResult* query = impl.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &again);
  ASSERT_TRUE(again.waitEnded(0s));
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(impl), 0u);
  impl.waitForResults();
  impl.freeQueryResources(query);
}

// A listener told of a failed write runs on the sending thread, before the call returns: the
// handle must already be in the caller's place.
TEST_F(QueryFixture, TheCallerHoldsTheHandleBeforeTheRequestIsWritten) {
  PrepareCollector prepared;
  void* handle = nullptr;
  prepared.callerHandle = &handle;
  RazivClientImpl client;
  connect(client);
  RazivClientImplTestPeer::shutdownWrites(client);

  RazivClientPrepareHandle* prepare =
      client.PrepareQuery("SELECT 1", onPrepared, &prepared, &handle);
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(handle, prepare);
  ASSERT_EQ(prepared.calls, 1u);
  EXPECT_TRUE(prepared.handleKnownToListener);
  ASSERT_EQ(prepared.errors.size(), 1u);
  EXPECT_EQ(prepared.errors[0].message.rfind("[30005]", 0), 0u) << prepared.errors[0].message;
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  EXPECT_FALSE(client.Active());
  client.freeQueryResources(prepare);
}

// Once the link has ended, every request fails at once with the cause the connection kept,
// which stays the connection's own error: the write that the ended socket would fail ("Broken
// pipe") is not tried.
TEST_F(QueryFixture, ARequestAfterTheLinkEndedNamesTheCauseItEndedBy) {
  m_server.pushFault(ts::Fault::of(ts::FaultKind::CLOSE).forRpcType(exec::user::RUN_QUERY));
  RazivClientImpl client;
  connect(client);
  Collector first;
  RazivClientQueryResult* lost = client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &first);
  ASSERT_TRUE(first.waitEnded());
  ASSERT_EQ(first.errors.size(), 1u);
  const std::string cause = "The server closed the connection.";
  EXPECT_NE(first.errors[0].message.find(cause), std::string::npos) << first.errors[0].message;
  ASSERT_FALSE(client.Active());
  const size_t framesBefore = m_server.frameCount();

  for (int again = 0; again < 2; ++again) {
    Collector later;
    RazivClientQueryResult* query =
        client.SubmitQuery(exec::shared::SQL, "SELECT 2", collect, &later);
    ASSERT_TRUE(later.waitEnded(0s));
    ASSERT_EQ(later.errors.size(), 1u);
    EXPECT_EQ(later.errors[0].message, "[30019]There is no connection to the server. " +
                                           first.errors[0].message);
    client.freeQueryResources(query);

    PrepareCollector prepared;
    RazivClientPrepareHandle* prepare = client.PrepareQuery("SELECT 3", onPrepared, &prepared);
    ASSERT_EQ(prepared.errors.size(), 1u);
    EXPECT_NE(prepared.errors[0].message.find(cause), std::string::npos)
        << prepared.errors[0].message;
    EXPECT_EQ(prepared.errors[0].message.find("Broken pipe"), std::string::npos);
    client.freeQueryResources(prepare);
    ASSERT_NE(client.getError(), nullptr);
    EXPECT_EQ(client.getError()->m_message, first.errors[0].message);
  }
  EXPECT_EQ(m_server.frameCount(), framesBefore);
  client.freeQueryResources(lost);
}

TEST_F(QueryFixture, AnUnreadableQueryHandleFailsTheQuery) {
  m_server.pushFault(ts::Fault::of(ts::FaultKind::CORRUPT_BODY).forRpcType(exec::user::RUN_QUERY));
  Collector collector;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "SELECT n FROM numbers", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR));
  EXPECT_EQ(collector.errors[0].message.rfind("[30032]", 0), 0u) << collector.errors[0].message;
  EXPECT_EQ(query->getQueryId(), nullptr);

  // The query's data and its end arrive for an id the client never learnt; afterwards the
  // connection is idle and still usable.
  ASSERT_TRUE(m_server.waitForQueryEnd(0, 5s));
  runToEnd(client, "SELECT n FROM numbers WHERE n = 1");
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  client.waitForResults();
  EXPECT_TRUE(collector.firstColumn.empty());
  EXPECT_EQ(collector.completions, 0u);
  client.freeQueryResources(query);
}

// A query that must not be delivered ends on the client and on the server. Another query runs
// meanwhile, so a pending count lowered twice would show.
class Undeliverable : public QueryFixture {
 protected:
  void expectAbandoned(RazivClientImpl& io_client, const std::string& in_sql,
                       const std::string& in_errorText) {
    m_server.setQueryScript(
        "bystander",
        ts::QueryScript().batches("SELECT n FROM numbers WHERE n = 1").delay(10s).completed());
    Collector bystander;
    RazivClientQueryResult* running =
        io_client.SubmitQuery(exec::shared::SQL, "bystander", collect, &bystander);
    ASSERT_TRUE(bystander.waitBatches(1));

    Collector collector;
    RazivClientQueryResult* query =
        io_client.SubmitQuery(exec::shared::SQL, in_sql, collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_FAILURE));
    EXPECT_EQ(collector.errors[0].message, in_errorText);
    EXPECT_EQ(query->getQueryStatus(), Raziv::QRY_FAILURE);

    const std::optional<ts::QueryRecord> record = m_server.waitForQueryEnd(1, 5s);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->cancelRequested);
    runToEnd(io_client, "SELECT n FROM numbers WHERE n = 1");
    // Only the bystander is still pending; the abandoned query heard nothing more.
    EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(io_client), 1u);
    EXPECT_EQ(collector.calls(), 1u);
    EXPECT_TRUE(collector.batchRows.empty());

    const std::vector<ts::RecordedFrame> cancels = requestsOf(exec::user::CANCEL_QUERY);
    ASSERT_EQ(cancels.size(), 1u);
    const auto* id = cancels[0].bodyAs<exec::shared::QueryId>();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->part1(), record->part1);
    EXPECT_EQ(id->part2(), record->part2);
    io_client.freeQueryResources(query);
    io_client.freeQueryResources(running);
  }
};

TEST_F(Undeliverable, ABatchWithASelectionVectorFailsAndCancelsItsQuery) {
  m_server.setBatchRows(2);
  m_server.setQueryScript("selection",
                          ts::QueryScript()
                              .selectionVectorBatch("SELECT n FROM numbers WHERE n <= 3")
                              .batches("SELECT n FROM numbers WHERE n <= 9")
                              .completed());
  RazivClientImpl client;
  connect(client);
  expectAbandoned(client, "selection",
                  Raziv::getMessage(Raziv::ERR_QRY_INVRPC, Raziv::getMessage(30040).c_str()));
}

TEST_F(QueryFixture, ABatchWhoseColumnOverrunsItsBytesIsNotDelivered) {
  // One query, answered by hand: a batch whose column claims 16 bytes and carries 4, a good
  // batch, and the end.
  m_server.setHandler(exec::user::RUN_QUERY, [](ts::RequestContext& io_context) {
    exec::shared::QueryId id;
    id.set_part1(11);
    id.set_part2(22);
    io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
    auto batch = [&](int32_t in_claimed) {
      exec::shared::QueryData data;
      *data.mutable_query_id() = id;
      data.set_row_count(1);
      exec::shared::RecordBatchDef* def = data.mutable_def();
      def->set_record_count(1);
      exec::shared::SerializedField* field = def->add_field();
      field->mutable_major_type()->set_minor_type(common::INT);
      field->mutable_major_type()->set_mode(common::DM_REQUIRED);
      field->mutable_name_part()->set_name("n");
      field->set_value_count(1);
      field->set_buffer_length(in_claimed);
      return data;
    };
    io_context.send(ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_DATA, 900, batch(16),
                                  std::string("\x01\x00\x00\x00", 4)));
    io_context.send(ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_DATA, 901, batch(4),
                                  std::string("\x02\x00\x00\x00", 4)));
    exec::shared::QueryResult result;
    result.set_query_state(exec::shared::QueryResult::COMPLETED);
    *result.mutable_query_id() = id;
    io_context.send(ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, 902, result));
  });
  Collector collector;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "SELECT n", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_FAILURE));
  EXPECT_EQ(collector.errors[0].message.rfind("[30037]", 0), 0u) << collector.errors[0].message;
  // Neither the good batch that followed nor the end reached the listener.
  EXPECT_TRUE(collector.batchRows.empty());
  EXPECT_EQ(collector.completions, 0u);

  ASSERT_TRUE(eventually([&] { return requestsOf(exec::user::CANCEL_QUERY).size() == 1; }));
  const auto* id = requestsOf(exec::user::CANCEL_QUERY)[0].bodyAs<exec::shared::QueryId>();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->part1(), 11);
  EXPECT_EQ(id->part2(), 22);
  client.freeQueryResources(query);
}

}  // namespace
}  // namespace QueryTest
