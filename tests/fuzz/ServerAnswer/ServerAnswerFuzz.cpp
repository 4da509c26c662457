// The server's answers to each of the client's requests, read by the client's real read loop
// over a real connection: the test server answers the request with the fuzzed frames and ends
// the connection. The requests: the catalog, schema, table and column lists, the server's
// metadata, a prepare (the answer is turned into the statement's column descriptions) and a
// query (its id, its data with every value read, its end). The client log is off, at errors or
// at its most detailed (the text form of each query message), and nothing reaches protobuf's
// log handler, the application's.
//
// The input is a byte whose low three bits choose the request and the next two the log, then
// the frames, each a control byte, a 16-bit little-endian length and that many body bytes, and,
// when bit 7 of the control byte is set, another 16-bit length and that many raw bytes. The
// control byte's low four bits choose the frame's RPC type (0: the answer the request expects),
// bits 4 and 5 its mode, and bit 6 gives it an id of the server's own, as a server's request
// (a query's data or end) has, instead of the request's. The request must end (no hang, no crash),
// with an error that has a text when it fails.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ClientLog.h"
#include "FuzzCheck.h"
#include "RazivClientImpl.h"
#include "RazivClientMetadataHandles.h"
#include "RazivClientPrepareHandle.h"
#include "RazivClientQueryResult.h"
#include "RazivMetadata.h"
#include "ReadEveryValue.h"
#include "raziv/FieldMetadata.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"
#include "raziv/RecordBatch.h"
#include "testserver/TestServer.h"

namespace ts = Raziv::TestServer;

namespace {

enum Request { CATALOGS, SCHEMAS, TABLES, COLUMNS, SERVER_META, PREPARE, QUERY, REQUEST_COUNT };

// The request each road sends, and the type of its answer.
const int32_t REQUEST_TYPES[] = {exec::user::GET_CATALOGS, exec::user::GET_SCHEMAS,
                                 exec::user::GET_TABLES, exec::user::GET_COLUMNS,
                                 exec::user::GET_SERVER_META, exec::user::CREATE_PREPARED_STATEMENT,
                                 exec::user::RUN_QUERY};
const int32_t ANSWER_TYPES[] = {exec::user::CATALOGS, exec::user::SCHEMAS,
                                exec::user::TABLES, exec::user::COLUMNS,
                                exec::user::SERVER_META, exec::user::PREPARED_STATEMENT,
                                exec::user::QUERY_HANDLE};
// The types a frame may have beyond its road's own answer.
const int32_t OTHER_TYPES[] = {exec::user::QUERY_HANDLE,   exec::user::QUERY_DATA,
                               exec::user::QUERY_RESULT,   exec::user::CATALOGS,
                               exec::user::SCHEMAS,        exec::user::TABLES,
                               exec::user::COLUMNS,        exec::user::SERVER_META,
                               exec::user::PREPARED_STATEMENT, exec::user::ACK,
                               exec::user::HANDSHAKE,      exec::user::SASL_MESSAGE,
                               exec::user::QUERY_PLAN_FRAGMENTS, 99,
                               exec::user::GOODBYE};
static_assert(sizeof(OTHER_TYPES) / sizeof(OTHER_TYPES[0]) == 15, "four bits choose the type");
const int32_t MODES[] = {exec::rpc::RESPONSE, exec::rpc::REQUEST, exec::rpc::RESPONSE_FAILURE,
                         exec::rpc::PONG};

void configureProcess() {
  FuzzTest::watchProtobufLog();
  // Generous for a loaded machine: the connect is not what is tested.
  Raziv::RazivClientConfig::setHandshakeTimeout(30);
  // No query time-out: the end of the connection alone must end the request.
  Raziv::RazivClientConfig::setQueryTimeout(0);
}

// The frames of the input; each takes the request's coordination id when it is the request's
// own.
struct Answer {
  std::vector<ts::OutboundFrame> frames;
  std::vector<bool> isRequestsOwn;
};

Answer readAnswer(FuzzTest::InputReader& io_input, Request in_request) {
  Answer answer;
  while (io_input.size() != 0) {
    const uint8_t control = io_input.take<uint8_t>();
    ts::OutboundFrame frame;
    const unsigned type = control & 15u;
    frame.rpcType = type == 0 ? ANSWER_TYPES[in_request] : OTHER_TYPES[type - 1];
    frame.mode = MODES[(control >> 4) & 3u];
    // Taken before the rest is measured: as arguments of one call, the two could run in either
    // order, and the length could then overstate what is left.
    const uint16_t bodyLength = io_input.take<uint16_t>();
    const size_t body = std::min<size_t>(bodyLength, io_input.size());
    frame.body.assign(reinterpret_cast<const char*>(io_input.data()), body);
    io_input = FuzzTest::InputReader(io_input.data() + body, io_input.size() - body);
    if ((control & 0x80) != 0) {
      const uint16_t rawLength = io_input.take<uint16_t>();
      const size_t raw = std::min<size_t>(rawLength, io_input.size());
      frame.raw.assign(reinterpret_cast<const char*>(io_input.data()), raw);
      io_input = FuzzTest::InputReader(io_input.data() + raw, io_input.size() - raw);
    }
    answer.frames.push_back(frame);
    answer.isRequestsOwn.push_back((control & 0x40) == 0);
  }
  return answer;
}

// A server that answers the road's request with the frames and then ends the connection. Each
// input gets its own: the server's destructor joins every thread it started, so none of them
// still holds the input's objects when the leak check looks at the heap.
class AnsweringServer {
 public:
  AnsweringServer(Request in_request, const Answer& in_answer) {
    m_server.setRecording(false);
    m_server.setHandler(REQUEST_TYPES[in_request], [in_answer](ts::RequestContext& io_context) {
      std::vector<ts::OutboundFrame> frames = in_answer.frames;
      for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].coordinationId = in_answer.isRequestsOwn[i]
                                       ? io_context.request().coordinationId
                                       : 1000 + static_cast<int32_t>(i);
      }
      io_context.sendTogether(frames);
      io_context.setState(ts::SessionState::CLOSING);
    });
    m_server.start();
  }

  uint16_t port() const { return m_server.port(); }

 private:
  ts::TestServer m_server;
};

// What a listener was told: the end, and whether a failure came with a text.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  bool failureHasText = true;

  void end(const Raziv::RazivClientError* in_error) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (in_error != nullptr) {
        failureHasText = failureHasText && !in_error->m_message.empty();
      }
      ended = true;
    }
    cv.notify_all();
  }

  void await() {
    std::unique_lock<std::mutex> lock(mutex);
    // The server ends the connection after its answer: the request ends unless the reader
    // hangs.
    FUZZ_CHECK(cv.wait_for(lock, std::chrono::seconds(20), [this] { return ended; }));
    FUZZ_CHECK(failureHasText);
  }
};

// Reads every text of every row, as the catalog functions do.
template <typename Row, typename Read>
Raziv::status_t rowsListener(void* in_context, const Raziv::RazivCollection<Row>* in_rows,
                             Raziv::RazivClientError* in_error, Read in_read) {
  size_t sum = 0;
  if (in_rows != nullptr) {
    for (auto row = in_rows->begin(); row != in_rows->end(); ++row) {
      sum += in_read(*row);
    }
  }
  volatile size_t sink = sum;
  static_cast<void>(sink);
  static_cast<Outcome*>(in_context)->end(in_error);
  return Raziv::QRY_SUCCESS;
}

Raziv::status_t catalogs(void* in_context,
                         const Raziv::RazivCollection<Raziv::meta::CatalogMetadata>* in_rows,
                         Raziv::RazivClientError* in_error) {
  return rowsListener(in_context, in_rows, in_error, [](const Raziv::meta::CatalogMetadata& in_row) {
    return in_row.getCatalogName().size() + in_row.getDescription().size() +
           in_row.getConnect().size();
  });
}

Raziv::status_t schemas(void* in_context,
                        const Raziv::RazivCollection<Raziv::meta::SchemaMetadata>* in_rows,
                        Raziv::RazivClientError* in_error) {
  return rowsListener(in_context, in_rows, in_error, [](const Raziv::meta::SchemaMetadata& in_row) {
    return in_row.getCatalogName().size() + in_row.getSchemaName().size() +
           in_row.getOwner().size() + in_row.getType().size() + in_row.getMutable().size();
  });
}

Raziv::status_t tables(void* in_context,
                       const Raziv::RazivCollection<Raziv::meta::TableMetadata>* in_rows,
                       Raziv::RazivClientError* in_error) {
  return rowsListener(in_context, in_rows, in_error, [](const Raziv::meta::TableMetadata& in_row) {
    return in_row.getCatalogName().size() + in_row.getSchemaName().size() +
           in_row.getTableName().size() + in_row.getType().size();
  });
}

Raziv::status_t columns(void* in_context,
                        const Raziv::RazivCollection<Raziv::meta::ColumnMetadata>* in_rows,
                        Raziv::RazivClientError* in_error) {
  return rowsListener(in_context, in_rows, in_error, [](const Raziv::meta::ColumnMetadata& in_row) {
    return in_row.getColumnName().size() + in_row.getDataType().size() +
           in_row.getDefaultValue().size() + static_cast<size_t>(in_row.getColumnSize()) +
           static_cast<size_t>(in_row.getNumericPrecision()) + (in_row.isNullable() ? 1 : 0);
  });
}

Raziv::status_t prepared(void* in_context, Raziv::PreparedStatement* in_statement,
                         Raziv::RazivClientError* in_error) {
  if (in_statement != nullptr) {
    size_t sum = 0;
    for (size_t i = 0; i < in_statement->getNumFields(); ++i) {
      const Raziv::FieldMetadata& field = *in_statement->getFieldMetadata(i);
      sum += field.getName().size() + field.getSQLType().size() + field.getLabel().size() +
             static_cast<size_t>(field.getPrecision()) + static_cast<size_t>(field.getScale());
    }
    volatile size_t sink = sum;
    static_cast<void>(sink);
  }
  static_cast<Outcome*>(in_context)->end(in_error);
  return Raziv::QRY_SUCCESS;
}

Raziv::status_t results(void* in_handle, Raziv::RecordBatch* in_batch,
                        Raziv::RazivClientError* in_error) {
  auto* outcome = static_cast<Outcome*>(Raziv::RazivClient::getApplicationContext(in_handle));
  if (in_batch != nullptr) {
    // The batch the client accepted: every value of every column, as the driver reads them.
    for (const Raziv::FieldBatch* field : in_batch->getFields()) {
      const Raziv::ValueVectorBase* vector = field->getVector();
      if (vector != nullptr) {
        FuzzTest::readEveryValue(*vector, in_batch->getNumRecords(),
                                 field->getFieldMetadata().getValueCount(), nullptr, nullptr,
                                 false);
      }
    }
    delete in_batch;
    return Raziv::QRY_SUCCESS;
  }
  outcome->end(in_error);
  return Raziv::QRY_SUCCESS;
}

// Sends the road's request and waits for its end; frees what the request holds.
void ask(Raziv::RazivClientImpl& io_client, Request in_request) {
  Outcome outcome;
  Raziv::RazivClientQueryHandle* handle = nullptr;
  switch (in_request) {
    case CATALOGS:
      handle = io_client.getCatalogs("%", "\\", &catalogs, &outcome);
      break;
    case SCHEMAS:
      handle = io_client.getSchemas("%", "%", "\\", &schemas, &outcome);
      break;
    case TABLES:
      handle = io_client.getTables("%", "%", "%", nullptr, "\\", &tables, &outcome);
      break;
    case COLUMNS:
      handle = io_client.getColumns("%", "%", "%", "%", "\\", &columns, &outcome);
      break;
    case SERVER_META: {
      // Waits for the answer itself; null when there is none to use.
      Raziv::meta::RazivMetadata* metadata = io_client.getMetadata();
      if (metadata != nullptr) {
        volatile size_t sink = metadata->getServerName().size() +
                               metadata->getIdentifierQuoteString().size() +
                               metadata->getSQLKeywords().size() +
                               (metadata->isConvertSupported(common::INT, common::VARCHAR) ? 1 : 0);
        static_cast<void>(sink);
        io_client.freeMetadata(metadata);
      }
      return;
    }
    case PREPARE:
      handle = io_client.PrepareQuery("SELECT 1", &prepared, &outcome);
      break;
    default:
      handle = io_client.SubmitQuery(exec::shared::SQL, "SELECT 1", &results, &outcome);
      break;
  }
  FUZZ_CHECK(handle != nullptr);
  outcome.await();
  io_client.freeQueryResources(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_configured = (configureProcess(), true);
  static_cast<void>(s_configured);
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t choice = input.take<uint8_t>();
  const Request request = static_cast<Request>((choice & 7u) % REQUEST_COUNT);
  const Raziv::ConnectionLog& log = FuzzTest::clientLog(FuzzTest::clientLogLevelOf(choice >> 3));
  const Answer answer = readAnswer(input, request);

  // Declared before the client, so that the client has let go of its connection when the
  // server stops.
  AnsweringServer server(request, answer);
  const Raziv::LogScope scope(&log);
  Raziv::RazivClientImpl client;
  client.setLog(std::make_shared<const Raziv::ConnectionLog>(log));
  Raziv::RazivUserProperties properties;
  const std::string where = "local=127.0.0.1:" + std::to_string(server.port());
  FUZZ_CHECK(client.connect(where.c_str(), &properties) == Raziv::CONN_SUCCESS);
  FUZZ_CHECK(client.validateHandshake(&properties) == Raziv::CONN_SUCCESS);
  ask(client, request);
  return 0;
}
