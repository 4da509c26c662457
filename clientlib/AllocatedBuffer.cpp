#include "raziv/AllocatedBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "raziv/ForkGuard.h"
#include "raziv/RazivClientConfig.h"

namespace Raziv {

namespace {
constexpr size_t BUFFER_LIMIT_MARGIN = 65536;

// The condition variable lives in storage of the library and is never destroyed.
alignas(std::condition_variable) unsigned char s_memCVStorage[sizeof(std::condition_variable)];

// The readers waiting for room, newest first; guarded by s_memCVMutex. Plain data: the list
// lives in the readers themselves.
BudgetWaiter* s_firstWaiter = nullptr;

// In a child: the parent's waiters and held blocks are not the child's.
void resetBudgetInChild() {
  AllocatedBuffer::s_allocatedMem = 0;
  AllocatedBuffer::s_isBufferLimitReached = false;
  new (&AllocatedBuffer::s_memCV) std::condition_variable;
  s_firstWaiter = nullptr;
}
}  // namespace

size_t AllocatedBuffer::s_allocatedMem = 0;
bool AllocatedBuffer::s_isBufferLimitReached = false;
std::mutex AllocatedBuffer::s_memCVMutex;
std::condition_variable& AllocatedBuffer::s_memCV = *new (s_memCVStorage) std::condition_variable;

namespace {
[[maybe_unused]] const bool s_isBudgetGuarded =
    ForkGuard::guard(AllocatedBuffer::s_memCVMutex, &resetBudgetInChild);
}  // namespace

size_t AllocatedBuffer::getThreshold() {
  const uint64_t limit = RazivClientConfig::getBufferLimit();
  return limit > BUFFER_LIMIT_MARGIN ? static_cast<size_t>(limit - BUFFER_LIMIT_MARGIN) : 0;
}

void AllocatedBuffer::waitForBudget() {
  std::unique_lock<std::mutex> lock(s_memCVMutex);
  s_memCV.wait(lock, [] { return !s_isBufferLimitReached; });
}

bool AllocatedBuffer::awaitBudget(BudgetWaiter& io_waiter) {
  std::lock_guard<std::mutex> lock(s_memCVMutex);
  if (!s_isBufferLimitReached) {
    return true;
  }
  if (!io_waiter.m_isWaiting) {
    io_waiter.m_isWaiting = true;
    io_waiter.m_nextWaiter = s_firstWaiter;
    s_firstWaiter = &io_waiter;
  }
  return false;
}

void AllocatedBuffer::stopAwaiting(BudgetWaiter& io_waiter) {
  std::lock_guard<std::mutex> lock(s_memCVMutex);
  if (!io_waiter.m_isWaiting) {
    return;
  }
  for (BudgetWaiter** link = &s_firstWaiter; *link != nullptr; link = &(*link)->m_nextWaiter) {
    if (*link == &io_waiter) {
      *link = io_waiter.m_nextWaiter;
      break;
    }
  }
  io_waiter.m_isWaiting = false;
  io_waiter.m_nextWaiter = nullptr;
}

void AllocatedBuffer::wakeWaitersLocked() {
  s_memCV.notify_all();
  BudgetWaiter* waiter = s_firstWaiter;
  s_firstWaiter = nullptr;
  while (waiter != nullptr) {
    BudgetWaiter* next = waiter->m_nextWaiter;
    waiter->m_isWaiting = false;
    waiter->m_nextWaiter = nullptr;
    waiter->budgetFreed();
    waiter = next;
  }
}

// With s_memCVMutex held: counts in_size more bytes as held. The threshold is read before the
// lock is taken, as the configuration has a lock of its own.
void AllocatedBuffer::chargeLocked(size_t in_size, size_t in_threshold) {
  s_allocatedMem += in_size;
  if (s_allocatedMem >= in_threshold) {
    s_isBufferLimitReached = true;
  }
}

// With s_memCVMutex held: gives in_size bytes back, waking the readers once there is room.
void AllocatedBuffer::releaseLocked(size_t in_size, size_t in_threshold) {
  // A size larger than what is held is a caller's mistake; it must not wrap the count and
  // leave every reader paused for good.
  s_allocatedMem -= std::min(in_size, s_allocatedMem);
  if (s_allocatedMem < in_threshold) {
    s_isBufferLimitReached = false;
    // Every paused connection must resume, not just one of them.
    wakeWaitersLocked();
  }
}

namespace Utils {

uint8_t* allocateBuffer(size_t in_size) {
  // Not zero-filled: a result frame is read whole into the block, and clearing it first cost
  // the listener a tenth of a block fetch.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(in_size));
  if (block != nullptr) {
    const size_t threshold = AllocatedBuffer::getThreshold();
    std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
    AllocatedBuffer::chargeLocked(in_size, threshold);
  }
  return block;
}

void freeBuffer(uint8_t* in_buffer, size_t in_size) {
  if (in_buffer == nullptr) {
    return;
  }
  std::free(in_buffer);
  const size_t threshold = AllocatedBuffer::getThreshold();
  std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
  AllocatedBuffer::releaseLocked(in_size, threshold);
}

}  // namespace Utils

AllocatedBuffer::AllocatedBuffer(size_t in_size)
    : m_pBuffer(Utils::allocateBuffer(in_size)),
      m_bufSize(m_pBuffer != nullptr ? in_size : 0),
      m_charged(m_bufSize),
      m_capacity(m_bufSize) {}

AllocatedBuffer::AllocatedBuffer(size_t in_size, Reserved)
    : m_pBuffer(static_cast<uint8_t*>(std::malloc(std::min(in_size, RESERVED_AHEAD)))),
      m_bufSize(m_pBuffer != nullptr ? in_size : 0),
      m_charged(0),
      m_capacity(m_pBuffer != nullptr ? std::min(in_size, RESERVED_AHEAD) : 0) {}

bool AllocatedBuffer::makeRoomFor(size_t in_count) {
  const size_t needed = std::min(in_count, m_bufSize);
  if (needed <= m_capacity) {
    return true;
  }
  // Doubling: a frame that does come whole is moved a few times at most.
  const size_t grown = std::min(m_bufSize, std::max(needed, 2 * m_capacity));
  auto* moved = static_cast<uint8_t*>(std::realloc(m_pBuffer, grown));
  if (moved == nullptr) {
    return false;
  }
  m_pBuffer = moved;
  m_capacity = grown;
  return true;
}

AllocatedBuffer* AllocatedBuffer::reserve(size_t in_size) {
  // Called on the listener thread, where running short must be an answer, not an exception.
  std::unique_ptr<AllocatedBuffer> block(new (std::nothrow) AllocatedBuffer(in_size, Reserved()));
  return (block && block->m_pBuffer != nullptr) ? block.release() : nullptr;
}

void AllocatedBuffer::chargeUpTo(size_t in_count) {
  const size_t target = std::min(in_count, m_bufSize);
  if (target <= m_charged) {
    return;
  }
  const size_t threshold = getThreshold();
  std::lock_guard<std::mutex> lock(s_memCVMutex);
  chargeLocked(target - m_charged, threshold);
  m_charged = target;
}

AllocatedBuffer::~AllocatedBuffer() {
  // Only what was counted goes back: the rest of a reserved block never arrived.
  Utils::freeBuffer(m_pBuffer, m_charged);
  m_pBuffer = nullptr;
  m_bufSize = 0;
  m_charged = 0;
  m_capacity = 0;
}

}  // namespace Raziv
