#include "ThreadRoom.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>

namespace Raziv {

namespace {

constexpr std::size_t MAX_THREADS = 8;

// Keeps every started thread alive until all have been started, so that each has a stack of
// its own. The C library's own primitives: nothing here may throw.
struct Gate {
  pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t m_opened = PTHREAD_COND_INITIALIZER;
  bool m_isOpen = false;
};

extern "C" void* waitAtGate(void* io_gate) {
  Gate& gate = *static_cast<Gate*>(io_gate);
  pthread_mutex_lock(&gate.m_mutex);
  while (!gate.m_isOpen) {
    pthread_cond_wait(&gate.m_opened, &gate.m_mutex);
  }
  pthread_mutex_unlock(&gate.m_mutex);
  return nullptr;
}

}  // namespace

int makeRoomForThreads(std::size_t in_count) noexcept {
  Gate gate;
  pthread_t threads[MAX_THREADS];
  std::size_t started = 0;
  int error = 0;
  while (started < in_count && started < MAX_THREADS) {
    error = pthread_create(&threads[started], nullptr, waitAtGate, &gate);
    if (error != 0) {
      break;
    }
    ++started;
  }
  pthread_mutex_lock(&gate.m_mutex);
  gate.m_isOpen = true;
  pthread_cond_broadcast(&gate.m_opened);
  pthread_mutex_unlock(&gate.m_mutex);
  for (std::size_t i = 0; i < started; ++i) {
    pthread_join(threads[i], nullptr);
  }
  return error;
}

int AddressSpaceReserve::take(std::size_t in_size) noexcept {
  release();
  // Inaccessible and not reserved in swap: it counts against the address-space limit only.
  void* start =
      mmap(nullptr, in_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) {
    return errno;
  }
  m_start = start;
  m_size = in_size;
  return 0;
}

void AddressSpaceReserve::release() noexcept {
  if (m_start != nullptr) {
    munmap(m_start, m_size);
    m_start = nullptr;
    m_size = 0;
  }
}

}  // namespace Raziv
