#include "raziv/ThreadData.h"

#include "raziv/ForkGuard.h"

#include <exception>
#include <mutex>

#if defined(__GLIBC__)
#include <link.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The C library's entry that makes a module's block on the calling thread.
struct RazivTlsIndex {
  unsigned long module;
  unsigned long offset;
};
extern "C" void* __tls_get_addr(RazivTlsIndex* in_index);
#endif

namespace Raziv {

#if defined(__GLIBC__)
namespace {

// More modules with thread-local data than a process loads in practice; one past this many are
// left to their lazy start.
constexpr std::size_t MAX_MODULES = 256;
// Room for what the thread does first after it is prepared (the first exception, a log line)
// without going back to the system for it.
constexpr std::size_t SPARE_BYTES = 16 * 1024;
// Entries the C library adds to a thread's module vector beyond the highest module when it
// grows it, and the two it keeps in front; each entry is two words.
constexpr std::size_t VECTOR_SURPLUS = 14 + 2;
constexpr std::size_t VECTOR_ENTRY_BYTES = 2 * sizeof(void*);

struct MissingBlock {
  std::size_t module;
  std::size_t bytes;
};

// The modules whose block the calling thread does not have yet.
struct Census {
  MissingBlock missing[MAX_MODULES];
  std::size_t count = 0;
  std::size_t highestModule = 0;
};

extern "C" int noteModule(dl_phdr_info* in_info, size_t /*in_size*/, void* io_census) {
  Census& census = *static_cast<Census*>(io_census);
  if (in_info->dlpi_tls_modid == 0) {
    return 0;
  }
  if (in_info->dlpi_tls_modid > census.highestModule) {
    census.highestModule = in_info->dlpi_tls_modid;
  }
  if (in_info->dlpi_tls_data != nullptr || census.count == MAX_MODULES) {
    return 0;
  }
  for (ElfW(Half) i = 0; i < in_info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = in_info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) {
      // An over-aligned block is allocated with room to align it.
      census.missing[census.count++] = {in_info->dlpi_tls_modid,
                                        static_cast<std::size_t>(header.p_memsz + header.p_align)};
      break;
    }
  }
  return 0;
}

// Holds blocks of the sizes the thread's data will take, and gives them back on every way out,
// so that the allocations that follow find them at hand (the small ones in this thread's own
// cache).
class Reserve {
 public:
  Reserve() = default;
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;
  ~Reserve() {
    while (m_count > 0) {
      std::free(m_blocks[--m_count]);
    }
  }

  bool take(std::size_t in_bytes) {
    if (m_count == MAX_BLOCKS) {
      return true;
    }
    void* block = std::malloc(in_bytes);
    if (block == nullptr) {
      return false;
    }
    m_blocks[m_count++] = block;
    return true;
  }

 private:
  static constexpr std::size_t MAX_BLOCKS = MAX_MODULES + 2;
  void* m_blocks[MAX_BLOCKS] = {};
  std::size_t m_count = 0;
};

// The census holds the loader's list lock, which a child forked meanwhile would inherit held and
// wait on at its own first thread: a fork waits for the preparation under way instead.
std::mutex s_preparing;
[[maybe_unused]] const bool s_isPreparingGuarded = ForkGuard::guard(s_preparing);

pthread_key_t s_preparedKey;
bool s_hasPreparedKey = false;

void createPreparedKey() {
  s_hasPreparedKey = pthread_key_create(&s_preparedKey, nullptr) == 0;
}

}  // namespace

bool prepareThreadData() noexcept {
  std::lock_guard<std::mutex> preparing(s_preparing);
  Census census;
  dl_iterate_phdr(noteModule, &census);
  {
    Reserve reserve;
    if (!reserve.take(SPARE_BYTES) ||
        !reserve.take((census.highestModule + VECTOR_SURPLUS) * VECTOR_ENTRY_BYTES)) {
      return false;
    }
    for (std::size_t i = 0; i < census.count; ++i) {
      if (!reserve.take(census.missing[i].bytes)) {
        return false;
      }
    }
  }
  for (std::size_t i = 0; i < census.count; ++i) {
    RazivTlsIndex index = {census.missing[i].module, 0};
    __tls_get_addr(&index);
  }
  // The C++ runtime's exception data, whatever the census saw of its module.
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

bool ensureThreadData() noexcept {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, createPreparedKey);
  if (s_hasPreparedKey && pthread_getspecific(s_preparedKey) != nullptr) {
    return true;
  }
  if (!prepareThreadData()) {
    return false;
  }
  if (s_hasPreparedKey) {
    // The mark costs an allocation only past the first keys; a failure leaves it unmarked.
    static char s_prepared;
    pthread_setspecific(s_preparedKey, &s_prepared);
  }
  return true;
}

#else

// Elsewhere thread-local data is made with the thread, or its failure is not fatal.
bool prepareThreadData() noexcept {
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

bool ensureThreadData() noexcept {
  return prepareThreadData();
}

#endif

bool ThreadStartAnswer::prepareAndAnswer() noexcept {
  const bool isReady = prepareThreadData();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isReady = isReady;
    m_isAnswered = true;
    m_answered.notify_one();
  }
  return isReady;
}

bool ThreadStartAnswer::await() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_answered.wait(lock, [this] { return m_isAnswered; });
  return m_isReady;
}

}  // namespace Raziv
