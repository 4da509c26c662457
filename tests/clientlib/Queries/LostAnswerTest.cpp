// Server answers that are lost or damaged on the way: every request still ends, once, with its
// rows, its error or the time-out, and the connection goes on where it survived.
#include "QueryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <random>

#include "RazivClientMetadataHandles.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientConfig.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientConfig;
using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientQueryResult;
using Kind = ts::FrameFault::Kind;

constexpr int32_t QUERY_TIMEOUT_SECONDS = 2;
// Time-out plus a margin for a slow (sanitized, 2-core) machine.
constexpr auto END_WITHIN = std::chrono::seconds(QUERY_TIMEOUT_SECONDS) + 3s;
const char* const SIX_ROWS = "SELECT n FROM numbers WHERE n <= 6";

// Starts the request a case loses answers of, its listener telling the collector.
using StartRequest = Raziv::RazivClientQueryHandle* (*)(RazivClientImpl&, Collector&);

Raziv::RazivClientQueryHandle* startQuery(RazivClientImpl& io_client, Collector& io_collector) {
  return io_client.SubmitQuery(exec::shared::SQL, SIX_ROWS, collect, &io_collector);
}

Raziv::RazivClientQueryHandle* startTables(RazivClientImpl& io_client, Collector& io_collector) {
  auto listener = [](void* in_context, const Raziv::RazivCollection<Raziv::meta::TableMetadata>*,
                     Raziv::RazivClientError* in_error) {
    auto* collector = static_cast<Collector*>(in_context);
    {
      std::lock_guard<std::mutex> lock(collector->mutex);
      if (in_error != nullptr) {
        collector->errors.push_back(
            {in_error->m_status, in_error->m_errorCode, in_error->m_message});
      } else {
        ++collector->completions;
      }
    }
    collector->cv.notify_all();
    return Raziv::QRY_SUCCESS;
  };
  return io_client.getTables("%", "%", "%", nullptr, "\\", listener, &io_collector);
}

struct LostAnswerCase {
  const char* name;
  StartRequest start;
  ts::FrameFault fault;
  Raziv::status_t status;  // of the error the request ends with
  uint32_t messageId;
  bool connectionSurvives;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LostAnswerCase& in_case, std::ostream* out_stream) { *out_stream << in_case.name; }

// The QUERY_RESULT body: 08 02 (state), 12 12 (query id), 09 <part1> 11 <part2>; the QUERY_DATA
// body starts with the same query id, followed by the row count's tag at offset 20.
ts::FrameFault changed(int32_t in_rpcType, size_t in_frameIndex, size_t in_offset,
                       size_t in_count) {
  ts::FrameFault fault = ts::FrameFault::of(Kind::CHANGE, in_frameIndex).forRpcType(in_rpcType);
  fault.bodyOffset = in_offset;
  fault.byteCount = in_count;
  return fault;
}

const LostAnswerCase CASES[] = {
    {"QueryHandleDropped", startQuery,
     ts::FrameFault::of(Kind::DROP).forRpcType(exec::user::QUERY_HANDLE), Raziv::QRY_TIMEOUT,
     Raziv::ERR_QRY_TIMOUT, false},
    {"QueryResultDropped", startQuery,
     ts::FrameFault::of(Kind::DROP).forRpcType(exec::user::QUERY_RESULT), Raziv::QRY_TIMEOUT,
     Raziv::ERR_QRY_TIMOUT, false},
    // The query id's last bytes: the result names a query nobody asked for.
    {"QueryResultChangedToAnotherQuery", startQuery, changed(exec::user::QUERY_RESULT, 0, 20, 2),
     Raziv::QRY_TIMEOUT, Raziv::ERR_QRY_TIMOUT, false},
    // The tag of the id's second part: the result does not decode and names no query readably.
    {"QueryResultUndecodable", startQuery, changed(exec::user::QUERY_RESULT, 0, 13, 1),
     Raziv::QRY_COMM_ERROR, Raziv::ERR_QRY_COMMERR, true},
    // The row count's tag of the second of three batches: the id still reads.
    {"QueryDataUndecodableInTheMiddle", startQuery, changed(exec::user::QUERY_DATA, 1, 20, 1),
     Raziv::QRY_COMM_ERROR, Raziv::ERR_QRY_COMMERR, true},
    {"HeartbeatsOnly", startQuery, ts::FrameFault::of(Kind::HOLD_BACK), Raziv::QRY_TIMEOUT,
     Raziv::ERR_QRY_TIMOUT, false},
    {"TablesAnswerDropped", startTables,
     ts::FrameFault::of(Kind::DROP).forRpcType(exec::user::TABLES), Raziv::QRY_TIMEOUT,
     Raziv::ERR_QRY_TIMOUT, false},
};

class LostAnswer : public QueryFixture, public testing::WithParamInterface<LostAnswerCase> {
 protected:
  void SetUp() override {
    RazivClientConfig::setQueryTimeout(QUERY_TIMEOUT_SECONDS);
    // Heartbeat answers arrive while the query waits: they must not keep it waiting.
    RazivClientConfig::setHeartbeatFrequency(1);
    m_server.setBatchRows(2);
    QueryFixture::SetUp();
  }
  void TearDown() override {
    RazivClientConfig::setQueryTimeout(180);
    RazivClientConfig::setHeartbeatFrequency(15);
  }
};

TEST_P(LostAnswer, TheRequestEndsOnceWithinItsTimeOut) {
  const LostAnswerCase& param = GetParam();
  m_server.setFrameFault(0, param.fault);
  Collector collector;
  RazivClientImpl client;
  connect(client);
  const auto start = std::chrono::steady_clock::now();
  Raziv::RazivClientQueryHandle* request = param.start(client, collector);
  ASSERT_TRUE(collector.waitEnded(END_WITHIN));
  EXPECT_LT(std::chrono::steady_clock::now() - start, END_WITHIN);
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(param.status));
    const std::string prefix = "[" + std::to_string(param.messageId) + "]";
    EXPECT_EQ(collector.errors[0].message.rfind(prefix, 0), 0u) << collector.errors[0].message;
    EXPECT_EQ(collector.completions, 0u);
  }

  if (param.connectionSurvives) {
    runToEnd(client, "SELECT n FROM numbers WHERE n = 1");
    EXPECT_TRUE(client.Active());
  } else {
    EXPECT_TRUE(eventually([&] { return !client.Active(); }));
  }
  // Nothing is left waiting, and the request heard its end once.
  EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; },
                         END_WITHIN));
  client.waitForResults();
  EXPECT_EQ(collector.completions + collector.errors.size(), 1u);
  client.freeQueryResources(request);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostAnswer, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<LostAnswerCase>& in_info) {
                           return std::string(in_info.param.name);
                         });

// Whatever the damage, every run ends, and its listener hears the end exactly once.
class RandomDamage : public LostAnswer {};

// What one run's listener heard: how often the query ended.
struct RunOutcome {
  std::mutex mutex;
  std::condition_variable cv;
  size_t ends = 0;

  bool waitEnded(std::chrono::milliseconds in_timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, in_timeout, [this] { return ends > 0; });
  }
};

Raziv::status_t readEverything(void* in_handle, Raziv::RecordBatch* in_batch,
                               Raziv::RazivClientError* /*in_error*/) {
  auto* outcome = static_cast<RunOutcome*>(Raziv::RazivClient::getApplicationContext(in_handle));
  if (in_batch != nullptr) {
    // Every value of every batch is read, as an application would.
    for (const Raziv::FieldBatch* field : in_batch->getFields()) {
      const Raziv::ValueVectorBase* vector = field->getVector();
      for (size_t row = 0; vector != nullptr && row < in_batch->getNumRecords(); ++row) {
        char text[64] = {};
        vector->getValueAt(row, text, sizeof text);
      }
    }
    delete in_batch;
    return Raziv::QRY_SUCCESS;
  }
  {
    std::lock_guard<std::mutex> lock(outcome->mutex);
    ++outcome->ends;
  }
  outcome->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

TEST_F(RandomDamage, EveryRunEndsOnce) {
  RazivClientConfig::setQueryTimeout(1);
  constexpr size_t RUNS = 216;
  constexpr size_t AT_ONCE = 12;
  const Kind kinds[] = {Kind::DROP, Kind::CHANGE, Kind::TRUNCATE, Kind::DUPLICATE};
  std::mt19937 random(20261212);
  for (size_t run = 0; run < RUNS; ++run) {
    const Kind kind = kinds[random() % 4];
    ts::FrameFault fault = ts::FrameFault::of(kind, random() % 6);
    fault.seed = static_cast<uint32_t>(random());
    fault.byteCount = 1 + random() % 4;
    m_server.setFrameFault(run, fault);
  }

  for (size_t wave = 0; wave < RUNS / AT_ONCE; ++wave) {
    std::vector<std::future<void>> runs;
    for (size_t i = 0; i < AT_ONCE; ++i) {
      runs.push_back(std::async(std::launch::async, [this] {
        RunOutcome outcome;
        auto client = std::make_unique<RazivClientImpl>();
        const std::string where = "local=127.0.0.1:" + std::to_string(m_server.port());
        ASSERT_EQ(client->connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
        ASSERT_EQ(client->validateHandshake(nullptr), Raziv::CONN_SUCCESS);
        RazivClientQueryResult* query = client->SubmitQuery(exec::shared::SQL, SIX_ROWS,
                                                            readEverything, &outcome);
        // The watchdog: a run that does not end within its time-out and a margin fails.
        EXPECT_TRUE(outcome.waitEnded(std::chrono::seconds(1) + 4s));
        client->freeQueryResources(query);
        client.reset();  // joins the listener: no call can follow
        EXPECT_EQ(outcome.ends, 1u);
      }));
    }
    for (std::future<void>& run : runs) {
      ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "a run hangs";
      run.get();
    }
  }
}

}  // namespace
}  // namespace QueryTest
