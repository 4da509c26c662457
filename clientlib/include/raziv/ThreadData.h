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
#include <cstddef>
#include <cstdint>
#include <mutex>

struct dl_phdr_info;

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

/// The loaded modules with per-thread data as one census found them, each held loaded (a
/// reference taken) until released, so that a block can be made for any of them on any thread
/// without the loader's locks. A module unloaded before it could be held is left out.
class HeldModules {
 public:
  HeldModules() = default;
  HeldModules(const HeldModules&) = delete;
  HeldModules& operator=(const HeldModules&) = delete;
  ~HeldModules();

  /// Takes the census and holds each module found; with in_onlyMissingHere, only those whose
  /// block the calling thread lacks. Takes the loader's lock: a thread that another thread
  /// holding the loader's lock waits for must not call it.
  void hold(bool in_onlyMissingHere) noexcept;
  /// Makes on the calling thread each block of a held module that it lacks, with the memory
  /// for them set aside first. False, with none made, when that memory is not there.
  bool makeBlocks() const noexcept;
  /// Gives back every module held.
  void release() noexcept;

 private:
  static constexpr std::size_t MAX_MODULES = 128;
  static constexpr std::size_t NAME_BYTES = 8 * 1024;
  struct Module {
    std::size_t m_nameOffset;
    std::size_t m_id;
    std::uintptr_t m_address;
    // What the C library asks malloc for when it makes the block.
    std::size_t m_bytes;
    void* m_handle;
  };
  static int noteModule(dl_phdr_info* in_info, std::size_t in_size, void* io_held);

  Module m_modules[MAX_MODULES];
  char m_names[NAME_BYTES];
  std::size_t m_count = 0;
  std::size_t m_namesUsed = 0;
  std::size_t m_highestModule = 0;
  bool m_isOnlyMissingHere = false;
};

/// A new thread's word to the thread that starts it: whether it could be prepared. The starter
/// holds the loaded modules for it (the new thread then takes none of the loader's locks, which
/// the starter may hold: a library's constructor may start a driver thread and wait for it), waits
/// for the answer, and may destroy this object as soon as it has it, so giving it is the new
/// thread's last touch of it.
class ThreadStartAnswer {
 public:
  /// On the starter: holds the modules whose blocks the new thread will make.
  ThreadStartAnswer() noexcept;
  /// On the new thread: makes its per-thread data from the held modules (as prepareThreadData()
  /// does), then tells the starter the outcome, which it returns.
  bool prepareAndAnswer() noexcept;
  /// On the starter: waits for the answer and gives the modules back; true when the new thread
  /// can run.
  bool await();

 private:
  HeldModules m_held;
  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_isAnswered = false;
  bool m_isReady = false;
};

}  // namespace Raziv

#endif
