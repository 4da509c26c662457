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

// Room for what the thread does first after it is prepared (the first exception, a log line)
// without going back to the system for it.
constexpr std::size_t SPARE_BYTES = 16 * 1024;
// Entries the C library adds to a thread's module vector beyond the highest module when it
// grows it, and the two it keeps in front; each entry is two words.
constexpr std::size_t VECTOR_SURPLUS = 14 + 2;
constexpr std::size_t VECTOR_ENTRY_BYTES = 2 * sizeof(void*);

// What the C library asks malloc for a module's block: the block, plus room to align it only
// when malloc's own alignment does not do.
std::size_t blockRequestBytes(const ElfW(Phdr) & in_header) {
  const std::size_t size = static_cast<std::size_t>(in_header.p_memsz);
  const std::size_t alignment = static_cast<std::size_t>(in_header.p_align);
  const bool isPowerOfTwo = (alignment & (alignment - 1)) == 0;
  return isPowerOfTwo && alignment <= alignof(std::max_align_t) ? size : size + alignment;
}

// Holds blocks of the sizes the thread's data will take. Each is given back just before the
// call that takes it: a small one then waits in this thread's own cache, where no other thread
// can take it. What is still held is given back on every way out.
class Reserve {
 public:
  static constexpr std::size_t MAX_BLOCKS = 130;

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
    void* block = m_count < MAX_BLOCKS ? std::malloc(in_bytes) : nullptr;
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

// Runs under the loader's list lock: it copies what it needs and calls nothing of the loader's
// (taking the loader's other locks here could deadlock with a thread unloading a module).
int HeldModules::noteModule(dl_phdr_info* in_info, std::size_t /*in_size*/, void* io_held) {
  HeldModules& held = *static_cast<HeldModules*>(io_held);
  if (in_info->dlpi_tls_modid == 0) {
    return 0;
  }
  if (in_info->dlpi_tls_modid > held.m_highestModule) {
    held.m_highestModule = in_info->dlpi_tls_modid;
  }
  // The program's own block is made with the thread, and it has no name to be found by.
  const char* name = in_info->dlpi_name;
  if ((held.m_isOnlyMissingHere && in_info->dlpi_tls_data != nullptr) ||
      held.m_count == MAX_MODULES || name == nullptr || name[0] == '\0') {
    return 0;
  }
  const std::size_t nameBytes = std::strlen(name) + 1;
  if (nameBytes > NAME_BYTES - held.m_namesUsed) {
    return 0;  // left to its lazy start
  }
  for (ElfW(Half) i = 0; i < in_info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = in_info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) {
      std::memcpy(held.m_names + held.m_namesUsed, name, nameBytes);
      held.m_modules[held.m_count++] = {held.m_namesUsed, in_info->dlpi_tls_modid,
                                        in_info->dlpi_addr, blockRequestBytes(header), nullptr};
      held.m_namesUsed += nameBytes;
      break;
    }
  }
  return 0;
}

HeldModules::~HeldModules() {
  release();
}

void HeldModules::hold(bool in_onlyMissingHere) noexcept {
  release();
  m_namesUsed = 0;
  m_highestModule = 0;
  m_isOnlyMissingHere = in_onlyMissingHere;
  {
    std::lock_guard<std::mutex> preparing(s_preparing);
    dl_iterate_phdr(noteModule, this);
  }
  reachStep(ThreadDataStep::CensusTaken);
  // Each module found again by its name, if it is still the one the census saw (not another
  // loaded since under that name, whose id may be the same): one unloaded meanwhile is passed
  // over.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_count; ++i) {
    Module module = m_modules[i];
    module.m_handle = dlopen(m_names + module.m_nameOffset, RTLD_LAZY | RTLD_NOLOAD);
    if (module.m_handle == nullptr) {
      continue;
    }
    std::size_t id = 0;
    link_map* map = nullptr;
    if (dlinfo(module.m_handle, RTLD_DI_TLS_MODID, &id) != 0 || id != module.m_id ||
        dlinfo(module.m_handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_addr != module.m_address) {
      dlclose(module.m_handle);
      continue;
    }
    m_modules[kept++] = module;
  }
  m_count = kept;
}

bool HeldModules::makeBlocks() const noexcept {
  std::size_t missing[MAX_MODULES];
  std::size_t missingCount = 0;
  for (std::size_t i = 0; i < m_count; ++i) {
    void* block = nullptr;
    if (dlinfo(m_modules[i].m_handle, RTLD_DI_TLS_DATA, &block) == 0 && block == nullptr) {
      missing[missingCount++] = i;
    }
  }
  Reserve reserve;
  if (reserve.take(SPARE_BYTES) == Reserve::MAX_BLOCKS) {
    return false;
  }
  const std::size_t vector = reserve.take((m_highestModule + VECTOR_SURPLUS) * VECTOR_ENTRY_BYTES);
  if (vector == Reserve::MAX_BLOCKS) {
    return false;
  }
  std::size_t blocks[MAX_MODULES];
  for (std::size_t i = 0; i < missingCount; ++i) {
    blocks[i] = reserve.take(m_modules[missing[i]].m_bytes);
    if (blocks[i] == Reserve::MAX_BLOCKS) {
      return false;
    }
  }
  for (std::size_t i = 0; i < missingCount; ++i) {
    // The first call brings the thread's module vector up to date, growing it if it must.
    if (i == 0) {
      reserve.giveBack(vector);
    }
    reserve.giveBack(blocks[i]);
    reachStep(ThreadDataStep::BlockGivenBack);
    RazivTlsIndex index = {m_modules[missing[i]].m_id, 0};
    __tls_get_addr(&index);
  }
  // The C++ runtime's exception data, whatever the census saw of its module.
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

void HeldModules::release() noexcept {
  while (m_count > 0) {
    dlclose(m_modules[--m_count].m_handle);
  }
}

bool prepareThreadData() noexcept {
  HeldModules held;
  held.hold(true);
  return held.makeBlocks();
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
HeldModules::~HeldModules() = default;

void HeldModules::hold(bool) noexcept {}

bool HeldModules::makeBlocks() const noexcept {
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

void HeldModules::release() noexcept {}

bool prepareThreadData() noexcept {
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

bool ensureThreadData() noexcept {
  return prepareThreadData();
}

#endif

ThreadStartAnswer::ThreadStartAnswer() noexcept {
  m_held.hold(false);
}

bool ThreadStartAnswer::prepareAndAnswer() noexcept {
  const bool isReady = m_held.makeBlocks();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isReady = isReady;
    m_isAnswered = true;
    m_answered.notify_one();
  }
  return isReady;
}

bool ThreadStartAnswer::await() {
  bool isReady = false;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_answered.wait(lock, [this] { return m_isAnswered; });
    isReady = m_isReady;
  }
  m_held.release();
  return isReady;
}

}  // namespace Raziv
