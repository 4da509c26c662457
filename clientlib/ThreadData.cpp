#include "raziv/ThreadData.h"

#include "raziv/ForkGuard.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

#if defined(__GLIBC__)
#include <link.h>
#include <pthread.h>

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

// The module whose needs are prepared is found by an address inside it; by default this file's
// own (a static's, which no other module's symbol can stand in for).
char s_ownAddress;
std::atomic<const void*> s_root{&s_ownAddress};

}  // namespace

void setThreadDataStepHook(void (*in_hook)(ThreadDataStep)) noexcept {
  s_stepHook = in_hook;
}

void setThreadDataRoot(const void* in_address) noexcept {
  s_root = in_address;
}

#if defined(__GLIBC__)
namespace {

// Room for what an application's thread does first in the driver after it is prepared (the
// first exception, a log line) without going back to the system for it. A thread the driver
// starts runs only the driver's handlers, which each survive a shortage, and goes without: the
// room it would take from the system stays in its arena for as long as the connection is open,
// about 4 KB a connection as measured.
constexpr std::size_t SPARE_BYTES = 16 * 1024;
// The allocator makes a thread's own cache (640 bytes here) at the thread's first allocation, and
// goes on without one when it has no room for it; a block given back would then wait in the heap
// every thread shares, where another thread, or the cache's own next try, can take it before the
// C library's call. A first block at least this big is refused where the cache could not be
// made. Past the largest block the cache keeps, so that it goes back to the heap.
constexpr std::size_t CACHE_ROOM_BYTES = 1088;
// Entries the C library adds to a thread's module vector beyond the highest module when it
// grows it, and the two it keeps in front; each entry is two words.
constexpr std::size_t VECTOR_SURPLUS = 14 + 2;
constexpr std::size_t VECTOR_ENTRY_BYTES = 2 * sizeof(void*);
// The needed modules with per-thread data that are prepared; more are left to their lazy start.
constexpr std::size_t MAX_NEEDED = 32;
// The loaded modules looked at to find the needed ones.
constexpr std::size_t MAX_LOADED = 256;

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
  static constexpr std::size_t MAX_BLOCKS = MAX_NEEDED + 2;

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

// A module with per-thread data that the driver needs: loaded before the driver's code first
// runs, and unloaded only after the driver is, so its id and address stay.
struct NeededModule {
  std::size_t m_id;
  std::uintptr_t m_address;
  // What the C library asks malloc for when it makes the block.
  std::size_t m_bytes;
};

NeededModule s_needed[MAX_NEEDED];
std::size_t s_neededCount = 0;
std::atomic<bool> s_isNeedKnown{false};

// A loaded module as its dynamic section describes it, read while the loader's list lock is
// held: its memory stays mapped only that long.
struct LoadedModule {
  const dl_phdr_info* m_info;
  const ElfW(Dyn) * m_dynamic;
  const char* m_strings;
  const char* m_soname;
  bool m_isNeeded;
  bool m_isExpanded;
};

LoadedModule s_loaded[MAX_LOADED];
dl_phdr_info s_infos[MAX_LOADED];
std::size_t s_loadedCount = 0;

bool isInside(const dl_phdr_info& in_info, std::uintptr_t in_address) {
  for (ElfW(Half) i = 0; i < in_info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = in_info.dlpi_phdr[i];
    const std::uintptr_t start = in_info.dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD && in_address >= start && in_address - start < header.p_memsz) {
      return true;
    }
  }
  return false;
}

// The module's string table. The loader has made its address absolute in most modules but not
// in all (the kernel's own is left as written), so it is taken either way and used only inside
// the module.
const char* stringTable(const dl_phdr_info& in_info, const ElfW(Dyn) * in_dynamic) {
  for (const ElfW(Dyn)* entry = in_dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_STRTAB) {
      std::uintptr_t address = entry->d_un.d_ptr;
      if (!isInside(in_info, address)) {
        address += in_info.dlpi_addr;
      }
      return isInside(in_info, address) ? reinterpret_cast<const char*>(address) : nullptr;
    }
  }
  return nullptr;
}

int noteLoaded(dl_phdr_info* in_info, std::size_t /*in_size*/, void* /*io_data*/) {
  if (s_loadedCount == MAX_LOADED) {
    return 1;
  }
  s_infos[s_loadedCount] = *in_info;
  LoadedModule& module = s_loaded[s_loadedCount];
  module = {&s_infos[s_loadedCount], nullptr, nullptr, nullptr, false, false};
  ++s_loadedCount;
  for (ElfW(Half) i = 0; i < in_info->dlpi_phnum; ++i) {
    if (in_info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
      module.m_dynamic =
          reinterpret_cast<const ElfW(Dyn)*>(in_info->dlpi_addr + in_info->dlpi_phdr[i].p_vaddr);
    }
  }
  if (module.m_dynamic == nullptr ||
      (module.m_strings = stringTable(*in_info, module.m_dynamic)) == nullptr) {
    return 0;
  }
  for (const ElfW(Dyn)* entry = module.m_dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_SONAME) {
      module.m_soname = module.m_strings + entry->d_un.d_val;
    }
  }
  if (module.m_soname == nullptr && in_info->dlpi_name != nullptr) {
    const char* slash = std::strrchr(in_info->dlpi_name, '/');
    module.m_soname = slash == nullptr ? in_info->dlpi_name : slash + 1;
  }
  return 0;
}

// Whether a module answers to the name another one's DT_NEEDED entry gives: its own name, or its
// path when the entry is one.
bool answersTo(const LoadedModule& in_module, const char* in_name) {
  if (std::strchr(in_name, '/') != nullptr) {
    return in_module.m_info->dlpi_name != nullptr &&
           std::strcmp(in_module.m_info->dlpi_name, in_name) == 0;
  }
  return in_module.m_soname != nullptr && std::strcmp(in_module.m_soname, in_name) == 0;
}

void markNeededBy(const LoadedModule& in_module) {
  for (const ElfW(Dyn)* entry = in_module.m_dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag != DT_NEEDED) {
      continue;
    }
    const char* name = in_module.m_strings + entry->d_un.d_val;
    for (std::size_t i = 0; i < s_loadedCount; ++i) {
      if (!s_loaded[i].m_isNeeded && answersTo(s_loaded[i], name)) {
        s_loaded[i].m_isNeeded = true;
      }
    }
  }
}

// Runs once, inside a look through the modules: a nested look (the lock is the same thread's)
// notes them all, and what the root module needs is marked while none can go away.
int findNeeded(dl_phdr_info* /*in_info*/, std::size_t /*in_size*/, void* /*io_data*/) {
  s_loadedCount = 0;
  dl_iterate_phdr(noteLoaded, nullptr);
  const auto root = reinterpret_cast<std::uintptr_t>(s_root.load());
  for (std::size_t i = 0; i < s_loadedCount; ++i) {
    if (isInside(*s_loaded[i].m_info, root)) {
      s_loaded[i].m_isNeeded = true;
    }
  }
  for (bool isGrowing = true; isGrowing;) {
    isGrowing = false;
    for (std::size_t i = 0; i < s_loadedCount; ++i) {
      LoadedModule& module = s_loaded[i];
      if (module.m_isNeeded && !module.m_isExpanded) {
        module.m_isExpanded = true;
        isGrowing = true;
        if (module.m_strings != nullptr) {
          markNeededBy(module);
        }
      }
    }
  }
  s_neededCount = 0;
  for (std::size_t i = 0; i < s_loadedCount && s_neededCount < MAX_NEEDED; ++i) {
    const dl_phdr_info& info = *s_loaded[i].m_info;
    if (!s_loaded[i].m_isNeeded || info.dlpi_tls_modid == 0) {
      continue;
    }
    for (ElfW(Half) j = 0; j < info.dlpi_phnum; ++j) {
      if (info.dlpi_phdr[j].p_type == PT_TLS) {
        s_needed[s_neededCount++] = {info.dlpi_tls_modid, info.dlpi_addr,
                                     blockRequestBytes(info.dlpi_phdr[j])};
        break;
      }
    }
  }
  return 1;
}

// What one thread lacks of the needed modules' blocks, as one look found it.
struct Census {
  std::uint8_t m_missing[MAX_NEEDED];
  std::size_t m_missingCount = 0;
  std::size_t m_highestModule = 0;
};

int noteMissing(dl_phdr_info* in_info, std::size_t /*in_size*/, void* io_census) {
  Census& census = *static_cast<Census*>(io_census);
  if (in_info->dlpi_tls_modid == 0) {
    return 0;
  }
  if (in_info->dlpi_tls_modid > census.m_highestModule) {
    census.m_highestModule = in_info->dlpi_tls_modid;
  }
  if (in_info->dlpi_tls_data != nullptr) {
    return 0;
  }
  for (std::size_t i = 0; i < s_neededCount; ++i) {
    if (s_needed[i].m_id == in_info->dlpi_tls_modid &&
        s_needed[i].m_address == in_info->dlpi_addr) {
      census.m_missing[census.m_missingCount++] = static_cast<std::uint8_t>(i);
      break;
    }
  }
  return 0;
}

// A look through the modules holds the loader's list lock, which a child forked meanwhile would
// inherit held and wait on at its own first thread: a fork waits for the look under way
// instead. Nothing else is done under it.
std::mutex s_preparing;
[[maybe_unused]] const bool s_isPreparingGuarded = ForkGuard::guard(s_preparing);

void takeCensus(Census& out_census) {
  std::lock_guard<std::mutex> preparing(s_preparing);
  if (!s_isNeedKnown.load(std::memory_order_acquire)) {
    dl_iterate_phdr(findNeeded, nullptr);
    s_isNeedKnown.store(true, std::memory_order_release);
  }
  dl_iterate_phdr(noteMissing, &out_census);
}

bool makeBlocks(const Census& in_census, std::size_t in_spareBytes) noexcept {
  Reserve reserve;
  if (reserve.take(std::max(in_spareBytes, CACHE_ROOM_BYTES)) == Reserve::MAX_BLOCKS) {
    return false;
  }
  const std::size_t vector =
      reserve.take((in_census.m_highestModule + VECTOR_SURPLUS) * VECTOR_ENTRY_BYTES);
  if (vector == Reserve::MAX_BLOCKS) {
    return false;
  }
  std::size_t blocks[MAX_NEEDED];
  for (std::size_t i = 0; i < in_census.m_missingCount; ++i) {
    blocks[i] = reserve.take(s_needed[in_census.m_missing[i]].m_bytes);
    if (blocks[i] == Reserve::MAX_BLOCKS) {
      return false;
    }
  }
  for (std::size_t i = 0; i < in_census.m_missingCount; ++i) {
    // The first call brings the thread's module vector up to date, growing it if it must.
    if (i == 0) {
      reserve.giveBack(vector);
    }
    reserve.giveBack(blocks[i]);
    reachStep(ThreadDataStep::BlockGivenBack);
    RazivTlsIndex index = {s_needed[in_census.m_missing[i]].m_id, 0};
    __tls_get_addr(&index);
  }
  // The C++ runtime's exception data, whatever was found of its module.
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

void createPreparedKey() {
  impl::g_preparedKey.m_isMade = pthread_key_create(&impl::g_preparedKey.m_key, nullptr) == 0;
}

bool prepare(std::size_t in_spareBytes) noexcept {
  Census census;
  takeCensus(census);
  reachStep(ThreadDataStep::CensusTaken);
  return makeBlocks(census, in_spareBytes);
}

}  // namespace

bool prepareThreadData() noexcept {
  return prepare(SPARE_BYTES);
}

namespace impl {

PreparedKey g_preparedKey;

bool ensureThreadDataSlowly() noexcept {
  if (!g_preparedKey.m_isTried.load(std::memory_order_acquire)) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, createPreparedKey);
    g_preparedKey.m_isTried.store(true, std::memory_order_release);
  }
  if (g_preparedKey.m_isMade && pthread_getspecific(g_preparedKey.m_key) != nullptr) {
    return true;
  }
  if (!prepareThreadData()) {
    return false;
  }
  if (g_preparedKey.m_isMade) {
    // The mark costs an allocation only past the first keys; a failure leaves it unmarked.
    static char s_prepared;
    pthread_setspecific(g_preparedKey.m_key, &s_prepared);
  }
  return true;
}

}  // namespace impl

#else

namespace {

bool prepare(std::size_t /*in_spareBytes*/) noexcept {
  static_cast<void>(std::uncaught_exceptions());
  return true;
}

}  // namespace

// Elsewhere thread-local data is made with the thread, or its failure is not fatal.
bool prepareThreadData() noexcept {
  return prepare(0);
}

namespace impl {

bool ensureThreadDataSlowly() noexcept {
  return prepareThreadData();
}

}  // namespace impl

#endif

bool ThreadStartAnswer::prepareAndAnswer() noexcept {
  return prepareAndTell(false);
}

bool ThreadStartAnswer::prepareAndAnswerShared() noexcept {
  return prepareAndTell(true);
}

bool ThreadStartAnswer::prepareAndTell(bool in_isShared) noexcept {
  const bool isReady = prepare(0);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isReady = isReady;
    m_isAnswered = true;
    if (!in_isShared) {
      // The starter may destroy this object as soon as the lock is let go.
      m_answered.notify_one();
    }
  }
  if (in_isShared) {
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
