// Receive blocks and the process-wide budget of received bytes. Reading pauses while the held
// bytes are at or above the buffer limit less 64 KiB, and resumes once blocks are released.
#ifndef RAZIV_ALLOCATEDBUFFER_H
#define RAZIV_ALLOCATEDBUFFER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Raziv {

namespace Utils {

/// A block of in_size bytes counted against the budget, or null (count unchanged). Its bytes are
/// not cleared: every caller reads a frame into it and uses only the bytes it read.
uint8_t* allocateBuffer(size_t in_size);

/// Releases a block from allocateBuffer; in_size is the size it was allocated with. Null is
/// allowed and changes nothing. Wakes every waiting reader once the held bytes drop below the
/// threshold.
void freeBuffer(uint8_t* in_buffer, size_t in_size);

}  // namespace Utils

/// A reader that waits for the budget without blocking a thread: registered by
/// AllocatedBuffer::awaitBudget, told once when the held bytes drop below the threshold.
class BudgetWaiter {
 public:
  /// Called on the freeing thread with s_memCVMutex held: must neither block nor take a lock
  /// a freeing thread may hold (hand the work to the reader's own thread).
  virtual void budgetFreed() = 0;

 protected:
  ~BudgetWaiter() = default;

 private:
  friend class AllocatedBuffer;
  BudgetWaiter* m_nextWaiter = nullptr;
  bool m_isWaiting = false;
};

/// One received message (or part of one), owned and never copied.
class AllocatedBuffer {
 public:
  /// Gets the block from the budget; on failure m_pBuffer is null and m_bufSize 0.
  explicit AllocatedBuffer(size_t in_size);
  ~AllocatedBuffer();
  AllocatedBuffer(const AllocatedBuffer&) = delete;
  AllocatedBuffer& operator=(const AllocatedBuffer&) = delete;

  /// A block of in_size bytes (m_bufSize) that counts nothing against the budget until its bytes
  /// arrive (chargeUpTo), and whose memory beyond its first RESERVED_AHEAD bytes is only had
  /// as it fills (makeRoomFor): a frame whose declared size never comes then costs the budget
  /// and the process next to nothing. Null when the first bytes cannot be had.
  static AllocatedBuffer* reserve(size_t in_size);
  /// Makes the block's first in_count bytes (at most m_bufSize) usable, moving them when the
  /// block must grow (m_pBuffer may change); false, and the block unchanged, when the memory
  /// cannot be had.
  bool makeRoomFor(size_t in_count);
  /// Counts the block's first in_count bytes (at most m_bufSize) against the budget; bytes
  /// counted before are not counted again.
  void chargeUpTo(size_t in_count);

  /// What a reserved block holds from the start: every frame of ordinary size.
  static constexpr size_t RESERVED_AHEAD = 16u << 20;

  /// Bytes held at which reading pauses: the buffer limit less 65536.
  static size_t getThreshold();

  /// Blocks the calling reader while the budget is exhausted.
  static void waitForBudget();

  /// True when the budget has room now; else registers io_waiter (once) and returns false.
  static bool awaitBudget(BudgetWaiter& io_waiter);
  /// Unregisters io_waiter: once this returns, budgetFreed is not called for it any more.
  static void stopAwaiting(BudgetWaiter& io_waiter);

  uint8_t* m_pBuffer;
  size_t m_bufSize;

  // The budget; guarded by s_memCVMutex, on which readers wait through s_memCV. Never
  // destroyed: a listener may still wait or release while the process exits. A child process
  // starts with an empty budget and no waiters: the parent's blocks are not its own to free.
  static size_t s_allocatedMem;
  static bool s_isBufferLimitReached;
  static std::mutex s_memCVMutex;
  static std::condition_variable& s_memCV;

 private:
  friend void Utils::freeBuffer(uint8_t* in_buffer, size_t in_size);

  struct Reserved {};
  AllocatedBuffer(size_t in_size, Reserved);

  // What is counted against the budget, and given back when the block goes.
  size_t m_charged;
  // The bytes m_pBuffer holds; below m_bufSize only while a reserved block fills.
  size_t m_capacity;

  friend uint8_t* Utils::allocateBuffer(size_t in_size);

  /// With s_memCVMutex held, once the budget has room: wakes the blocked readers and tells
  /// the registered ones.
  static void wakeWaitersLocked();
  /// With s_memCVMutex held: count bytes as held, or give them back.
  static void chargeLocked(size_t in_size, size_t in_threshold);
  static void releaseLocked(size_t in_size, size_t in_threshold);
};

}  // namespace Raziv

#endif  // RAZIV_ALLOCATEDBUFFER_H
