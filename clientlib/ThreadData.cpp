#include "raziv/ThreadData.h"

#include "raziv/ForkGuard.h"

#include <atomic>
#include <exception>
#include <mutex>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The C library's entry that makes a module's block on the calling thread.
struct RazivTlsIndex {
  unsigned long module;
  unsigned long offset;
};
extern "C" void* __tls_get_addr(RazivTlsIndex* in_index);
#endif

namespace Raziv {

namespace {

std::atomic<void (*)(ThreadDataStep)> s_stepHook{nullptr};

void reachStep(ThreadDataStep in_step) noexcept {
  if (void (*hook)(ThreadDataStep) = s_stepHook.load()) {
    hook(in_step);
  }
}

}  // namespace

void setThreadDataStepHook(void (*in_hook)(ThreadDataStep)) noexcept {
  s_stepHook = in_hook;
}

#if defined(__GLIBC__)
namespace {

// More modules with thread-local data than a process loads in practice, and room for their
// names; one past either is left to its lazy start.
constexpr std::size_t MAX_MODULES = 128;
constexpr std::size_t NAME_BYTES = 8 * 1024;
// Room for what the thread does first after it is prepared (the first exception, a log line)
// without going back to the system for it.
constexpr std::size_t SPARE_BYTES = 16 * 1024;
// Entries the C library adds to a thread's module vector beyond the highest module when it
// grows it, and the two it keeps in front; each entry is two words.
constexpr std::size_t VECTOR_SURPLUS = 14 + 2;
constexpr std::size_t VECTOR_ENTRY_BYTES = 2 * sizeof(void*);

// A module whose block the calling thread did not have at the census: its name to find it again
// by, and what tells that the module found is still that one.
struct MissingModule {
  std::size_t nameOffset;
  std::size_t module;
  ElfW(Addr) address;
  // What the C library asks malloc for: the block, plus room to align it only when malloc's own
  // alignment does not do.
  std::size_t bytes;
};

struct Census {
  MissingModule missing[MAX_MODULES];
  char names[NAME_BYTES];
  std::size_t count = 0;
  std::size_t namesUsed = 0;
  std::size_t highestModule = 0;
};

std::size_t blockRequestBytes(const ElfW(Phdr) & in_header) {
  const std::size_t size = static_cast<std::size_t>(in_header.p_memsz);
  const std::size_t alignment = static_cast<std::size_t>(in_header.p_align);
  const bool isPowerOfTwo = (alignment & (alignment - 1)) == 0;
  return isPowerOfTwo && alignment <= alignof(std::max_align_t) ? size : size + alignment;
}

// Runs under the loader's list lock: it copies what it needs and calls nothing of the loader's
// (taking the loader's other locks here could deadlock with a thread unloading a module).
extern "C" int noteModule(dl_phdr_info* in_info, size_t /*in_size*/, void* io_census) {
  Census& census = *static_cast<Census*>(io_census);
  if (in_info->dlpi_tls_modid == 0) {
    return 0;
  }
  if (in_info->dlpi_tls_modid > census.highestModule) {
    census.highestModule = in_info->dlpi_tls_modid;
  }
  // The program's own block is made with the thread, and it has no name to be found by.
  const char* name = in_info->dlpi_name;
  if (in_info->dlpi_tls_data != nullptr || census.count == MAX_MODULES || name == nullptr ||
      name[0] == '\0') {
    return 0;
  }
  const std::size_t nameBytes = std::strlen(name) + 1;
  if (nameBytes > NAME_BYTES - census.namesUsed) {
    return 0;
  }
  for (ElfW(Half) i = 0; i < in_info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = in_info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) {
      std::memcpy(census.names + census.namesUsed, name, nameBytes);
      census.missing[census.count++] = {census.namesUsed, in_info->dlpi_tls_modid,
                                        in_info->dlpi_addr, blockRequestBytes(header)};
      census.namesUsed += nameBytes;
      break;
    }
  }
  return 0;
}

// A reference on each module whose block is being made, so that none is unloaded meanwhile;
// each is given back on every way out (the last one unloads the module then).
class Pins {
 public:
  Pins() = default;
  Pins(const Pins&) = delete;
  Pins& operator=(const Pins&) = delete;
  ~Pins() {
    while (m_count > 0) {
      dlclose(m_handles[--m_count]);
    }
  }

  // The module of that name, held, or nullptr when it is no longer loaded.
  void* pin(const char* in_name) {
    void* handle = dlopen(in_name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
      m_handles[m_count++] = handle;
    }
    return handle;
  }

 private:
  void* m_handles[MAX_MODULES] = {};
  std::size_t m_count = 0;
};

// The held module is the one the census saw (not another loaded since under its name), and the
// calling thread still lacks its block.
bool isStillMissing(void* in_handle, const MissingModule& in_seen) {
  std::size_t module = 0;
  link_map* map = nullptr;
  void* block = nullptr;
  return dlinfo(in_handle, RTLD_DI_TLS_MODID, &module) == 0 && module == in_seen.module &&
         dlinfo(in_handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
         map->l_addr == in_seen.address && dlinfo(in_handle, RTLD_DI_TLS_DATA, &block) == 0 &&
         block == nullptr;
}

// Holds blocks of the sizes the thread's data will take. Each is given back just before the
// call that takes it: a small one then waits in this thread's own cache, where no other thread
// can take it. What is still held is given back on every way out.
class Reserve {
 public:
  static constexpr std::size_t MAX_BLOCKS = MAX_MODULES + 2;

  Reserve() = default;
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;
  ~Reserve() {
    while (m_count > 0) {
      std::free(m_blocks[--m_count]);
    }
  }

  // The index of a block of in_bytes, or MAX_BLOCKS when there is no memory for it.
  std::size_t take(std::size_t in_bytes) {
    void* block = std::malloc(in_bytes);
    if (block == nullptr) {
      return MAX_BLOCKS;
    }
    m_blocks[m_count] = block;
    return m_count++;
  }

  void giveBack(std::size_t in_index) {
    std::free(m_blocks[in_index]);
    m_blocks[in_index] = nullptr;
  }

 private:
  void* m_blocks[MAX_BLOCKS] = {};
  std::size_t m_count = 0;
};

// The census holds the loader's list lock, which a child forked meanwhile would inherit held and
// wait on at its own first thread: a fork waits for the census under way instead. Only the
// census: a library's constructor may call the driver while the loader's lock is held, and a
// thread holding this lock while it waits for the loader would deadlock with it.
std::mutex s_preparing;
[[maybe_unused]] const bool s_isPreparingGuarded = ForkGuard::guard(s_preparing);

pthread_key_t s_preparedKey;
bool s_hasPreparedKey = false;

void createPreparedKey() {
  s_hasPreparedKey = pthread_key_create(&s_preparedKey, nullptr) == 0;
}

}  // namespace

bool prepareThreadData() noexcept {
  Census census;
  {
    std::lock_guard<std::mutex> preparing(s_preparing);
    dl_iterate_phdr(noteModule, &census);
  }
  reachStep(ThreadDataStep::CensusTaken);

  // A module unloaded since the census is passed over: its id may already name another.
  Pins pins;
  std::size_t made[MAX_MODULES];
  std::size_t madeCount = 0;
  for (std::size_t i = 0; i < census.count; ++i) {
    void* handle = pins.pin(census.names + census.missing[i].nameOffset);
    if (handle != nullptr && isStillMissing(handle, census.missing[i])) {
      made[madeCount++] = i;
    }
  }

  Reserve reserve;
  if (reserve.take(SPARE_BYTES) == Reserve::MAX_BLOCKS) {
    return false;
  }
  const std::size_t vector =
      reserve.take((census.highestModule + VECTOR_SURPLUS) * VECTOR_ENTRY_BYTES);
  if (vector == Reserve::MAX_BLOCKS) {
    return false;
  }
  std::size_t blocks[MAX_MODULES];
  for (std::size_t i = 0; i < madeCount; ++i) {
    blocks[i] = reserve.take(census.missing[made[i]].bytes);
    if (blocks[i] == Reserve::MAX_BLOCKS) {
      return false;
    }
  }
  for (std::size_t i = 0; i < madeCount; ++i) {
    // The first call brings the thread's module vector up to date, growing it if it must.
    if (i == 0) {
      reserve.giveBack(vector);
    }
    reserve.giveBack(blocks[i]);
    reachStep(ThreadDataStep::BlockGivenBack);
    RazivTlsIndex index = {census.missing[made[i]].module, 0};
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
