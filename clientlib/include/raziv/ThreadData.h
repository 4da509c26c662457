// Gives a thread its per-thread data before anything on it can fail.
//
// The driver and the libraries it brings (the C++ runtime among them) are loaded with dlopen, so
// the C library makes their thread-local blocks lazily, at a thread's first touch of each, and
// ends the whole process when that allocation fails. A thrown exception touches the C++ runtime's
// block, so the first throw on a thread short of memory would end the process. Every thread that
// the driver starts, and every thread that enters it, is prepared here first: the memory those
// blocks need is taken, and each part is given back just before the block that needs it is made.
// Only modules held loaded while their block is made are touched: one unloaded meanwhile by
// another thread is passed over.
#ifndef RAZIV_THREADDATA_H
#define RAZIV_THREADDATA_H

#include <condition_variable>
#include <mutex>

namespace Raziv {

/// Makes every loaded module's thread-local block, and the C++ runtime's exception data, present
/// on the calling thread. False, with nothing touched, when the memory they need is not there:
/// the caller must then neither throw nor touch a thread-local variable, and give up what it was
/// about to do. Never throws.
bool prepareThreadData() noexcept;

/// Where a preparation can be held by a test: once the census of the loaded modules is taken
/// (the loader's lock released again), and each time a block's memory has been given back, just
/// before the C library takes it.
enum class ThreadDataStep { CensusTaken, BlockGivenBack };

/// For tests: called on the preparing thread at each step; nullptr for none.
void setThreadDataStepHook(void (*in_hook)(ThreadDataStep)) noexcept;

/// prepareThreadData() once per thread: true at once on a thread already prepared. A thread
/// that could not be marked is prepared again on its next call, which costs time, not safety.
bool ensureThreadData() noexcept;

/// A new thread's word to the thread that starts it: whether it could be prepared. The starter
/// waits for it and may destroy this object as soon as it has it, so giving it is the new
/// thread's last touch of it.
class ThreadStartAnswer {
 public:
  /// On the new thread: prepareThreadData(), then tells the starter the outcome, which it returns.
  bool prepareAndAnswer() noexcept;
  /// On the starter: waits for the answer; true when the new thread can run.
  bool await();

 private:
  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_isAnswered = false;
  bool m_isReady = false;
};

}  // namespace Raziv

#endif
