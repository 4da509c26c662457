// Closing or destroying a connection from an application thread while a stalled server never
// finishes a frame, or while its next read waits for the receive budget.
#include <future>
#include <memory>
#include <thread>

#include "QueryTestSupport.h"
#include "raziv/AllocatedBuffer.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientQueryResult;

constexpr std::chrono::seconds TEAR_DOWN_LIMIT(5);

// Runs in_tearDown on its own thread and reports whether it finished in time. When it did not,
// in_release frees what holds it, so that a failing test still ends.
bool finishesInTime(const std::function<void()>& in_tearDown,
                    const std::function<void()>& in_release) {
  std::future<void> done = std::async(std::launch::async, in_tearDown);
  if (done.wait_for(TEAR_DOWN_LIMIT) == std::future_status::ready) {
    return true;
  }
  in_release();
  done.wait();
  return false;
}

TEST_F(QueryFixture, CloseEndsAReadStuckInsideAFrame) {
  // The query handle arrives without its last byte and the query then sends nothing.
  m_server.setQueryScript("stalls", ts::QueryScript().delay(60s).completed());
  m_server.pushFault(ts::Fault::of(ts::FaultKind::TRUNCATED).forRpcType(exec::user::RUN_QUERY));
  Collector collector;
  auto client = std::make_unique<RazivClientImpl>();
  connect(*client);
  RazivClientQueryResult* query =
      client->SubmitQuery(exec::shared::SQL, "stalls", collect, &collector);
  ASSERT_NE(query, nullptr);
  ASSERT_TRUE(m_server.waitForFrame(1, 5s));
  // The rest of the frame is awaited holding nothing the application's calls need.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(RazivClientImplTestPeer::requestLockBusy(*client));

  EXPECT_TRUE(finishesInTime([&] { client->Close(); }, [&] { m_server.stop(); }));
  EXPECT_FALSE(client->Active());
  // The interrupted read fails the waiting query instead of leaving it waiting.
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR))
      << collector.errors[0].message;
  EXPECT_EQ(collector.completions, 0u);
  client->waitForResults();
  client->freeQueryResources(query);
  EXPECT_TRUE(finishesInTime([&] { client.reset(); }, [&] { m_server.stop(); }));
}

// Holds every batch it is given, and on the first one takes the rest of the receive budget, so
// that the listener's next read waits for memory.
struct BudgetHog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Raziv::RecordBatch>> batches;
  uint8_t* block = nullptr;
  size_t blockSize = 0;

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    Raziv::Utils::freeBuffer(block, blockSize);
    block = nullptr;
  }
};

Raziv::status_t hog(void* in_handle, Raziv::RecordBatch* in_batch, Raziv::RazivClientError*) {
  auto* hog = static_cast<BudgetHog*>(Raziv::RazivClient::getApplicationContext(in_handle));
  if (in_batch != nullptr) {
    std::lock_guard<std::mutex> lock(hog->mutex);
    hog->batches.emplace_back(in_batch);
    if (hog->block == nullptr) {
      size_t held = 0;
      {
        std::lock_guard<std::mutex> budget(Raziv::AllocatedBuffer::s_memCVMutex);
        held = Raziv::AllocatedBuffer::s_allocatedMem;
      }
      const size_t threshold = Raziv::AllocatedBuffer::getThreshold();
      hog->blockSize = threshold > held ? threshold - held : 1;
      hog->block = Raziv::Utils::allocateBuffer(hog->blockSize);
    }
  }
  hog->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

TEST_F(QueryFixture, TearDownEndsAReadWaitingForTheReceiveBudget) {
  m_server.setBatchRows(1);
  BudgetHog holder;
  auto client = std::make_unique<RazivClientImpl>();
  connect(*client);
  RazivClientQueryResult* query = client->SubmitQuery(
      exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 5", hog, &holder);
  ASSERT_NE(query, nullptr);
  {
    std::unique_lock<std::mutex> lock(holder.mutex);
    ASSERT_TRUE(holder.cv.wait_for(lock, 5s, [&] { return holder.block != nullptr; }));
  }
  // The next read waits for memory, holding no lock: another request is written meanwhile.
  RazivClientQueryResult* second = nullptr;
  EXPECT_TRUE(finishesInTime(
      [&] {
        second = client->SubmitQuery(exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 5", hog,
                                     &holder);
      },
      [&] { holder.release(); }));
  ASSERT_NE(second, nullptr);

  // The application drops the connection before it frees the batches it holds.
  client->Close();
  EXPECT_FALSE(client->Active());
  EXPECT_TRUE(finishesInTime(
      [&] {
        client->freeQueryResources(query);
        client->freeQueryResources(second);
        client.reset();
      },
      [&] { holder.release(); }));
  holder.release();
  holder.batches.clear();
}

}  // namespace
}  // namespace QueryTest
