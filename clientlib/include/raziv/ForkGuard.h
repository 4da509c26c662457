// Keeps a process usable after fork while other threads are inside the client or the driver:
// each guarded process-wide lock is taken before the fork and released after it, in the parent
// and in the child, so that a child never inherits a lock held by a thread it does not have.
#ifndef RAZIV_FORKGUARD_H
#define RAZIV_FORKGUARD_H

#include <pthread.h>
#include <sys/types.h>

#include <vector>

namespace Raziv {

/// How the guard takes a lock of type Lock: try_lock and unlock by default, in the child too. A
/// lock type with other names, or one that a child must make anew, gets a specialisation beside
/// its guarded objects.
template <typename Lock>
struct ForkGuardLockOps {
  static bool tryTake(void* io_lock) { return static_cast<Lock*>(io_lock)->try_lock(); }
  static void release(void* io_lock) { static_cast<Lock*>(io_lock)->unlock(); }
  static void releaseInChild(void* io_lock) { release(io_lock); }
};

template <>
struct ForkGuardLockOps<pthread_mutex_t> {
  static bool tryTake(void* io_lock) {
    return pthread_mutex_trylock(static_cast<pthread_mutex_t*>(io_lock)) == 0;
  }
  static void release(void* io_lock) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(io_lock));
  }
  static void releaseInChild(void* io_lock) { release(io_lock); }
};

class ForkGuard {
 public:
  /// Runs in the child, on its only thread, while every guarded lock is still held: puts back
  /// what belonged to the parent's threads (waiters, counts, generator state).
  using ChildReset = void (*)();

  /// Takes io_lock around every fork from now on, and runs in_reset (may be null) in each child.
  /// io_lock lives until forget, or as long as the code that guards it. Locks may nest in any
  /// order: the fork takes them all without waiting on one while holding another. in_name (a
  /// literal, or null) names the lock for guardedNamed. Returns true (false when the table is full
  /// and the lock stays unguarded), so that a static flag can guard a lock when the library
  /// loads.
  template <typename Lock>
  static bool guard(Lock& io_lock, ChildReset in_reset = nullptr, const char* in_name = nullptr) {
    using Ops = ForkGuardLockOps<Lock>;
    return add(&io_lock, {&Ops::tryTake, &Ops::release, &Ops::releaseInChild}, in_reset, in_name);
  }

  /// This process's id, without a system call once known (a child learns its own at the fork).
  static pid_t processId();

  /// Stops guarding io_lock, before it is destroyed; waits for a fork under way.
  static void forget(const void* io_lock);

  /// A guarded lock's operations, from its ForkGuardLockOps.
  struct Ops {
    bool (*m_tryTake)(void*);
    void (*m_release)(void*);
    void (*m_releaseInChild)(void*);
  };

  /// A guarded lock, to be taken and released as a fork does.
  struct Entry {
    void* m_lock;
    Ops m_ops;
  };

  /// The guarded locks of that name, for a test that holds one while the process forks.
  static std::vector<Entry> guardedNamed(const char* in_name);

  ForkGuard() = delete;

 private:
  static bool add(void* io_lock, const Ops& in_ops, ChildReset in_reset, const char* in_name);
};

}  // namespace Raziv

#endif  // RAZIV_FORKGUARD_H
