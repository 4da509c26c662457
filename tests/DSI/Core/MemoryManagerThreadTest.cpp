// Reservations that wait for memory, and the three ways their wait ends.
#include "DSICoreTestSupport.h"
#include "DSI/MemoryManager.h"
#include "MemoryTestSupport.h"

#include <atomic>
#include <thread>

using namespace Quarn::DSI;
using namespace DSICoreTest;

namespace {

int g_tokens[2];
const void* const HOLDER = &g_tokens[0];
const void* const WAITER = &g_tokens[1];

// A manager whose budget one requester has used up, and a second query that reserves from
// another thread.
class WaitingReservation : public testing::Test {
protected:
  WaitingReservation() : m_manager(1000, 100) {
    EXPECT_EQ(10u, m_manager.AllocateBlocks(m_holder, HOLDER, 10, 100, false));
  }

  // Starts the reservation and returns once it waits: its amount is counted against its query
  // under the lock that the wait releases.
  void StartWaiting(MemoryContext& io_context) {
    m_thread = std::thread([this, &io_context] {
      m_error = CatchError([&] { m_manager.ReserveBlocks(io_context, WAITER, 5, 100); });
      m_done = true;
    });
    while ((0 == m_manager.GetQueryMemoryUsage(&io_context)) && !m_done)
      std::this_thread::yield();
  }

  MemoryManager m_manager;
  MemoryContext m_holder;
  std::thread m_thread;
  ThrownError m_error;
  std::atomic<bool> m_done{false};
};

TEST_F(WaitingReservation, EndsWhenMemoryIsReleased) {
  MemoryContext waiter;
  StartWaiting(waiter);
  m_manager.NotifyCancellation();  // its query is not cancelled: it goes on waiting
  m_manager.ReleaseBlock(HOLDER, 300);
  // Not yet enough: the reservation goes on waiting.
  m_manager.ReleaseBlock(HOLDER, 300);
  m_thread.join();
  EXPECT_FALSE(m_error.m_thrown) << m_error.m_key;
  EXPECT_EQ(900u, m_manager.GetAllocatedMemorySize());
  EXPECT_EQ(500u, m_manager.GetQueryMemoryUsage(&waiter));
}

TEST_F(WaitingReservation, EndsWhenItsQueryIsCancelled) {
  MemoryContext waiter;
  // Marked before the thread starts: the flag is a plain bool the waiter reads after each wake.
  waiter.m_cancelled = true;
  StartWaiting(waiter);
  m_manager.NotifyCancellation();
  m_thread.join();
  EXPECT_EQ("OperationCanceled", m_error.m_key);
  EXPECT_EQ(1, m_error.m_component);
  // The failed reservation is no longer counted against its query.
  EXPECT_EQ(0u, m_manager.GetQueryMemoryUsage(&waiter));
  EXPECT_EQ(1000u, m_manager.GetAllocatedMemorySize());
}

TEST_F(WaitingReservation, EndsAtItsQuerysWaitBudget) {
  MemoryContext waiter(20);
  StartWaiting(waiter);
  m_thread.join();
  EXPECT_EQ("DSIMemAllocErr", m_error.m_key);
  EXPECT_EQ(0u, m_manager.GetQueryMemoryUsage(&waiter));
}

}  // namespace
