#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raziv/AllocatedBuffer.h"

namespace {

using Raziv::AllocatedBuffer;
using Raziv::Utils::allocateBuffer;
using Raziv::Utils::freeBuffer;

constexpr size_t THRESHOLD = 268435456 - 65536;

bool limitReached() {
  std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
  return AllocatedBuffer::s_isBufferLimitReached;
}

size_t heldBytes() {
  std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
  return AllocatedBuffer::s_allocatedMem;
}

TEST(ReceiveBudget, FlagFollowsThresholdBothWays) {
  EXPECT_EQ(AllocatedBuffer::getThreshold(), THRESHOLD);
  std::unique_ptr<AllocatedBuffer> big(new AllocatedBuffer(THRESHOLD - 1));
  ASSERT_NE(big->m_pBuffer, nullptr);
  EXPECT_EQ(big->m_bufSize, THRESHOLD - 1);
  EXPECT_EQ(big->m_pBuffer[THRESHOLD - 2], 0);
  EXPECT_FALSE(limitReached());

  uint8_t* one = allocateBuffer(1);
  EXPECT_TRUE(limitReached()) << "held bytes reached the threshold";
  uint8_t* two = allocateBuffer(1);
  EXPECT_EQ(heldBytes(), THRESHOLD + 1);

  freeBuffer(two, 1);
  EXPECT_TRUE(limitReached()) << "exactly the threshold is still held";
  freeBuffer(one, 1);
  EXPECT_FALSE(limitReached());
  big.reset();
  EXPECT_EQ(heldBytes(), 0u);
}

TEST(ReceiveBudget, AReservedBlockCostsOnlyTheBytesThatArrived) {
  // A frame that declares 1 GiB: nothing is counted, and the memory comes as it fills.
  constexpr size_t DECLARED = size_t{1} << 30;
  std::unique_ptr<AllocatedBuffer> block(AllocatedBuffer::reserve(DECLARED));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->m_bufSize, DECLARED);
  EXPECT_EQ(heldBytes(), 0u);
  block->m_pBuffer[0] = 7;
  block->chargeUpTo(100);
  block->chargeUpTo(50);  // counted once
  EXPECT_EQ(heldBytes(), 100u);

  // Past what it held at first it grows, keeping the bytes it has.
  const size_t past = AllocatedBuffer::RESERVED_AHEAD + 10;
  ASSERT_TRUE(block->makeRoomFor(past));
  EXPECT_EQ(block->m_pBuffer[0], 7);
  block->m_pBuffer[past - 1] = 9;
  block->chargeUpTo(past);
  EXPECT_EQ(heldBytes(), past);
  EXPECT_FALSE(limitReached());

  // Never past its declared size, and only what was counted goes back.
  block->chargeUpTo(DECLARED + 1);
  EXPECT_EQ(heldBytes(), DECLARED);
  EXPECT_TRUE(limitReached());
  block.reset();
  EXPECT_EQ(heldBytes(), 0u);
  EXPECT_FALSE(limitReached());
}

TEST(ReceiveBudget, NullAndEmptyBlocks) {
  freeBuffer(nullptr, 100);
  EXPECT_EQ(heldBytes(), 0u);
  AllocatedBuffer empty(0);
  EXPECT_EQ(empty.m_bufSize, 0u);
  EXPECT_EQ(heldBytes(), 0u);
}

TEST(ReceiveBudget, FailedAllocationLeavesCountUnchanged) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer allocators abort on impossible sizes instead of returning null";
#else
  AllocatedBuffer failed(std::numeric_limits<size_t>::max() / 2);
  EXPECT_EQ(failed.m_pBuffer, nullptr);
  EXPECT_EQ(failed.m_bufSize, 0u);
  EXPECT_EQ(heldBytes(), 0u);
#endif
}

TEST(ReceiveBudget, OversizedReleaseDoesNotWrapTheCount) {
  uint8_t* block = allocateBuffer(10);
  freeBuffer(block, 20);
  EXPECT_EQ(heldBytes(), 0u);
  EXPECT_FALSE(limitReached());
}

TEST(ReceiveBudget, OneReleaseResumesEveryWaitingReader) {
  std::unique_ptr<AllocatedBuffer> big(new AllocatedBuffer(THRESHOLD));
  ASSERT_TRUE(limitReached());

  constexpr int READERS = 3;
  std::atomic<int> started{0};
  std::vector<std::future<void>> readers;
  for (int i = 0; i < READERS; ++i) {
    readers.push_back(std::async(std::launch::async, [&started] {
      ++started;
      AllocatedBuffer::waitForBudget();
    }));
  }
  while (started.load() < READERS) {
    std::this_thread::yield();
  }
  // Give the readers time to block inside the wait; the result does not depend on it, but the
  // wake-up is only exercised when they are already waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const std::future<void>& reader : readers) {
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }

  big.reset();
  int resumed = 0;
  for (const std::future<void>& reader : readers) {
    if (reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
      ++resumed;
    }
  }
  EXPECT_EQ(resumed, READERS);
  // Release any reader left behind so the test ends either way.
  AllocatedBuffer::s_memCV.notify_all();
}

// Readers that wait without a thread: each one still registered when room comes is told once;
// one that stopped waiting is not; with room, nobody registers.
TEST(ReceiveBudget, RegisteredReadersAreToldOnceWhenRoomComes) {
  struct Reader : Raziv::BudgetWaiter {
    void budgetFreed() override { ++m_told; }
    int m_told = 0;
  };
  Reader stays;
  Reader leaves;
  Reader twice;
  EXPECT_TRUE(AllocatedBuffer::awaitBudget(stays));

  std::unique_ptr<AllocatedBuffer> big(new AllocatedBuffer(THRESHOLD));
  ASSERT_TRUE(limitReached());
  EXPECT_FALSE(AllocatedBuffer::awaitBudget(stays));
  EXPECT_FALSE(AllocatedBuffer::awaitBudget(leaves));
  EXPECT_FALSE(AllocatedBuffer::awaitBudget(twice));
  EXPECT_FALSE(AllocatedBuffer::awaitBudget(twice));
  AllocatedBuffer::stopAwaiting(leaves);
  big.reset();

  EXPECT_EQ(stays.m_told, 1);
  EXPECT_EQ(leaves.m_told, 0);
  EXPECT_EQ(twice.m_told, 1);
  // Told readers are off the list: the next release tells nobody.
  freeBuffer(allocateBuffer(1), 1);
  EXPECT_EQ(stays.m_told + leaves.m_told + twice.m_told, 2);
}

}  // namespace
