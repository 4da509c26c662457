#include "raziv/ForkGuard.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Raziv {

namespace {

// The process's own locks, and those of the objects that live as long as the driver: its
// environments and logs (one or two for each connection that logs). Room for thousands, in
// memory that is never allocated, so that unloading the library leaves nothing behind.
constexpr size_t MAX_GUARDED = 4096;

struct Guarded {
  void* m_lock;
  ForkGuard::Ops m_ops;
  ForkGuard::ChildReset m_reset;
  const char* m_name;
};

// Plain data, constant-initialised and never destroyed: a fork may come at any moment, during
// loading or exit handlers included.
static_assert(std::is_trivially_destructible<std::mutex>::value,
              "the guarded mutexes are never destroyed");
std::mutex s_registryMutex;
Guarded s_guarded[MAX_GUARDED];
size_t s_guardedCount = 0;
bool s_isInstalled = false;
// This process's id once asked for (0 before): kept by the child handler, so that asking costs
// no system call.
std::atomic<pid_t> s_processId{0};

// Tries every guarded lock in turn; on the first one another thread holds, gives back those it
// took and returns that one's index, else s_guardedCount.
size_t tryTakeAll() {
  for (size_t busy = 0; busy < s_guardedCount; ++busy) {
    if (!s_guarded[busy].m_ops.m_tryTake(s_guarded[busy].m_lock)) {
      for (size_t i = busy; i-- > 0;) {
        s_guarded[i].m_ops.m_release(s_guarded[i].m_lock);
      }
      return busy;
    }
  }
  return s_guardedCount;
}

void releaseAll(bool in_isChild) {
  for (size_t i = s_guardedCount; i-- > 0;) {
    const ForkGuard::Ops& ops = s_guarded[i].m_ops;
    (in_isChild ? ops.m_releaseInChild : ops.m_release)(s_guarded[i].m_lock);
  }
  s_registryMutex.unlock();
}

// Never waits while it holds a lock, the way std::lock does: no order in which the locks nest
// elsewhere, and no lock held while another is guarded or forgotten, can deadlock the fork.
// Each guarded lock is held only briefly, so trying again soon takes them all.
void beforeFork() {
  for (unsigned round = 0;; ++round) {
    s_registryMutex.lock();
    if (tryTakeAll() == s_guardedCount) {
      return;  // with every lock and the registry held until after the fork
    }
    s_registryMutex.unlock();
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

void afterForkInParent() {
  releaseAll(false);
}

// The forking thread took every lock, so it may release them in the child too.
void afterForkInChild() {
  s_processId.store(::getpid());
  for (size_t i = 0; i < s_guardedCount; ++i) {
    if (s_guarded[i].m_reset != nullptr) {
      s_guarded[i].m_reset();
    }
  }
  releaseAll(true);
}

// The handlers belong to this library's code: the system drops them when it is unloaded.
// Without memory for them the locks stay unguarded, as before; the next call tries again.
void installLocked() {
  if (!s_isInstalled) {
    s_isInstalled = pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild) == 0;
  }
}

}  // namespace

pid_t ForkGuard::processId() {
  const pid_t known = s_processId.load();
  if (known != 0) {
    return known;
  }
  std::lock_guard<std::mutex> lock(s_registryMutex);
  installLocked();
  // Asked anew while the handlers are missing: a cached id would outlive a fork unseen.
  const pid_t id = ::getpid();
  if (s_isInstalled) {
    s_processId.store(id);
  }
  return id;
}

bool ForkGuard::add(void* io_lock, const Ops& in_ops, ChildReset in_reset, const char* in_name) {
  std::lock_guard<std::mutex> lock(s_registryMutex);
  installLocked();
  if (s_guardedCount == MAX_GUARDED) {
    return false;
  }
  s_guarded[s_guardedCount++] = Guarded{io_lock, in_ops, in_reset, in_name};
  return true;
}

void ForkGuard::forget(const void* io_lock) {
  std::lock_guard<std::mutex> lock(s_registryMutex);
  // From the last: the locks of the process and of its driver come first and stay, while a
  // handle's lock, added as the handle is made, is forgotten as it goes, most often among the
  // last added.
  for (size_t i = s_guardedCount; i-- > 0;) {
    if (s_guarded[i].m_lock == io_lock) {
      s_guarded[i] = s_guarded[--s_guardedCount];
      return;
    }
  }
}

std::vector<ForkGuard::Entry> ForkGuard::guardedNamed(const char* in_name) {
  std::vector<Entry> found;
  std::lock_guard<std::mutex> lock(s_registryMutex);
  for (size_t i = 0; i < s_guardedCount; ++i) {
    const Guarded& guarded = s_guarded[i];
    if (guarded.m_name != nullptr && std::strcmp(guarded.m_name, in_name) == 0) {
      found.push_back(Entry{guarded.m_lock, guarded.m_ops});
    }
  }
  return found;
}

}  // namespace Raziv
