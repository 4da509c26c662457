#include "raziv/ForkGuard.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Raziv {

namespace {

// The guarded locks of the process are few and fixed: the client's and the driver's own.
constexpr size_t MAX_GUARDED = 32;

struct Guarded {
  void* m_lock;
  void (*m_take)(void*);
  bool (*m_tryTake)(void*);
  void (*m_release)(void*);
  ForkGuard::ChildReset m_reset;
};

// Plain data, constant-initialised and never destroyed: a fork may come at any moment, during
// loading or exit handlers included.
static_assert(std::is_trivially_destructible<std::mutex>::value,
              "the guarded mutexes are never destroyed");
std::mutex s_registryMutex;
Guarded s_guarded[MAX_GUARDED];
size_t s_guardedCount = 0;
bool s_isInstalled = false;

// Tries every guarded lock in turn; on the first one another thread holds, gives back those it
// took and returns that one's index, else s_guardedCount.
size_t tryTakeAll() {
  for (size_t busy = 0; busy < s_guardedCount; ++busy) {
    if (!s_guarded[busy].m_tryTake(s_guarded[busy].m_lock)) {
      for (size_t i = busy; i-- > 0;) {
        s_guarded[i].m_release(s_guarded[i].m_lock);
      }
      return busy;
    }
  }
  return s_guardedCount;
}

void releaseAll() {
  for (size_t i = s_guardedCount; i-- > 0;) {
    s_guarded[i].m_release(s_guarded[i].m_lock);
  }
  s_registryMutex.unlock();
}

// Waits only while it holds nothing, the way std::lock does: no order in which the locks nest
// elsewhere, and no lock held while a new one is registered, can deadlock the fork.
void beforeFork() {
  for (;;) {
    s_registryMutex.lock();
    const size_t busy = tryTakeAll();
    if (busy == s_guardedCount) {
      return;  // with every lock and the registry held until after the fork
    }
    // Registered entries never change, so the busy one may be read without the registry.
    const Guarded& waitOn = s_guarded[busy];
    s_registryMutex.unlock();
    waitOn.m_take(waitOn.m_lock);
    waitOn.m_release(waitOn.m_lock);
    std::this_thread::yield();
  }
}

void afterForkInParent() {
  releaseAll();
}

// The forking thread took every lock, so it may release them in the child too.
void afterForkInChild() {
  for (size_t i = 0; i < s_guardedCount; ++i) {
    if (s_guarded[i].m_reset != nullptr) {
      s_guarded[i].m_reset();
    }
  }
  releaseAll();
}

}  // namespace

bool ForkGuard::add(void* io_lock, Take in_take, TryTake in_tryTake, Take in_release,
                    ChildReset in_reset) {
  std::lock_guard<std::mutex> lock(s_registryMutex);
  // The handlers belong to this library's code: the system drops them when it is unloaded.
  // Without memory for them the locks stay unguarded, as before; the next lock tries again.
  if (!s_isInstalled) {
    s_isInstalled = pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild) == 0;
  }
  if (s_guardedCount == MAX_GUARDED) {
    // A new process-wide lock needs a larger table; silently unguarded it would hang children.
    std::abort();
  }
  s_guarded[s_guardedCount++] = Guarded{io_lock, in_take, in_tryTake, in_release, in_reset};
  return true;
}

}  // namespace Raziv
