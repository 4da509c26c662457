// Gives a thread its per-thread data before anything on it can fail.
//
// The driver and the libraries it brings (the C++ runtime among them) are loaded with dlopen, so
// the C library makes their thread-local blocks lazily, at a thread's first touch of each, and
// ends the whole process when that allocation fails. A thrown exception touches the C++ runtime's
// block, so the first throw on a thread short of memory would end the process. Every thread that
// the driver starts, and every thread that enters it, is prepared here first: the memory those
// blocks need is taken, and each part is given back just before the block that needs it is made,
// into the thread's own cache in the allocator, which no other thread takes from; a thread whose
// cache the allocator could not make is refused.
//
// Only the blocks of the modules the driver's code runs in are made: the module that holds this
// code and every library it needs, found once through their dynamic sections. None of them can
// be unloaded while the driver is loaded, so no reference to them is taken, and the preparation
// takes no lock of the loader's but the one that guards its list of modules. The loader holds
// that one only for moments, never while a library's constructor or destructor runs, which may
// wait for a driver call on another thread. A module the driver does not need (an application's
// plugin) is left to its lazy start: the driver runs none of its code.
#ifndef RAZIV_THREADDATA_H
#define RAZIV_THREADDATA_H

#include <atomic>
#include <condition_variable>
#include <mutex>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace Raziv {

/// Makes the thread-local block of every module the driver needs, and the C++ runtime's exception
/// data, present on the calling thread. False, with nothing touched, when the memory they need is
/// not there: the caller must then neither throw nor touch a thread-local variable, and give up
/// what it was about to do. Never throws.
bool prepareThreadData() noexcept;

/// Where a preparation can be held by a test: once the calling thread's missing blocks are
/// known (the loader's list lock released again), and each time a block's memory has been given
/// back, just before the C library takes it.
enum class ThreadDataStep { CensusTaken, BlockGivenBack };

/// For tests: called on the preparing thread at each step; nullptr for none.
void setThreadDataStepHook(void (*in_hook)(ThreadDataStep)) noexcept;

/// For tests: the modules prepared are the one holding in_address and those it needs, instead
/// of this code's own. Only before the first preparation in the process.
void setThreadDataRoot(const void* in_address) noexcept;

/// prepareThreadData() once per thread: true at once on a thread already prepared. A thread
/// that could not be marked is prepared again on its next call, which costs time, not safety.
/// Inline: every export's entry passes here, and a prepared thread's answer is one look-up of
/// the key that marks it, which is the only proof taken that the thread entered.
inline bool ensureThreadData() noexcept;

namespace impl {

#if defined(__GLIBC__)
/// The key whose value marks a prepared thread, made once by the first ensureThreadData().
struct PreparedKey {
  /// Set once the key was tried; released after m_isMade and m_key are written.
  std::atomic<bool> m_isTried{false};
  bool m_isMade = false;
  pthread_key_t m_key{};
};
extern PreparedKey g_preparedKey;
#endif

/// ensureThreadData() for a thread that is not known to be prepared: makes the key the first
/// time, prepares the thread and marks it.
bool ensureThreadDataSlowly() noexcept;

}  // namespace impl

/// A new thread's word to the thread that starts it: whether it could be prepared. The starter
/// waits for the answer and may destroy this object as soon as it has it, so giving it is the new
/// thread's last touch of it.
class ThreadStartAnswer {
 public:
  ThreadStartAnswer() noexcept = default;
  ThreadStartAnswer(const ThreadStartAnswer&) = delete;
  ThreadStartAnswer& operator=(const ThreadStartAnswer&) = delete;

  /// On the new thread: prepares it as prepareThreadData() does, without the spare room an
  /// application's thread is given, then tells the starter the outcome, which it returns.
  bool prepareAndAnswer() noexcept;
  /// The same, for a new thread that shares this object with its starter (it stays until both
  /// are done with it): the answer is told once the lock is let go, so that the starter, woken,
  /// does not then wait for the new thread to let go of it.
  bool prepareAndAnswerShared() noexcept;
  /// On the starter: waits for the answer; true when the new thread can run.
  bool await();

 private:
  bool prepareAndTell(bool in_isShared) noexcept;

  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_isAnswered = false;
  bool m_isReady = false;
};

inline bool ensureThreadData() noexcept {
#if defined(__GLIBC__)
  if (impl::g_preparedKey.m_isTried.load(std::memory_order_acquire) &&
      impl::g_preparedKey.m_isMade && pthread_getspecific(impl::g_preparedKey.m_key) != nullptr) {
    return true;
  }
#endif
  return impl::ensureThreadDataSlowly();
}

}  // namespace Raziv

#endif
