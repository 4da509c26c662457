// Keeps a process usable after fork while other threads are inside the client or the driver:
// each guarded process-wide lock is taken before the fork and released after it, in the parent
// and in the child, so that a child never inherits a lock held by a thread it does not have.
#ifndef RAZIV_FORKGUARD_H
#define RAZIV_FORKGUARD_H

#include <pthread.h>

namespace Raziv {

/// How the guard takes a lock of type Lock: lock, try_lock and unlock by default. A lock type
/// with other names gets a specialisation beside its guarded objects.
template <typename Lock>
struct ForkGuardLockOps {
  static void take(void* io_lock) { static_cast<Lock*>(io_lock)->lock(); }
  static bool tryTake(void* io_lock) { return static_cast<Lock*>(io_lock)->try_lock(); }
  static void release(void* io_lock) { static_cast<Lock*>(io_lock)->unlock(); }
};

template <>
struct ForkGuardLockOps<pthread_mutex_t> {
  static void take(void* io_lock) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(io_lock)); }
  static bool tryTake(void* io_lock) {
    return pthread_mutex_trylock(static_cast<pthread_mutex_t*>(io_lock)) == 0;
  }
  static void release(void* io_lock) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(io_lock));
  }
};

class ForkGuard {
 public:
  /// Runs in the child, on its only thread, while every guarded lock is still held: puts back
  /// what belonged to the parent's threads (waiters, counts, generator state).
  using ChildReset = void (*)();

  /// Takes io_lock around every fork from now on, and runs in_reset (may be null) in each child.
  /// io_lock must live as long as the code that guards it (it is never forgotten). Locks may
  /// nest in any order: the fork takes them all without waiting on one while holding another.
  /// Returns true, so that a static flag can guard a lock when the library loads.
  template <typename Lock>
  static bool guard(Lock& io_lock, ChildReset in_reset = nullptr) {
    using Ops = ForkGuardLockOps<Lock>;
    return add(&io_lock, &Ops::take, &Ops::tryTake, &Ops::release, in_reset);
  }

  ForkGuard() = delete;

 private:
  using Take = void (*)(void*);
  using TryTake = bool (*)(void*);

  static bool add(void* io_lock, Take in_take, TryTake in_tryTake, Take in_release,
                  ChildReset in_reset);
};

}  // namespace Raziv

#endif  // RAZIV_FORKGUARD_H
