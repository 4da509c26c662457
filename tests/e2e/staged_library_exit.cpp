// Preloaded into an application that set the TLS library up itself: it stops the first thread
// that registers a handler for the library's clean-up (the driver's first TLS connect, holding
// its way into the library) until the application's exit has begun, then holds it there a while
// longer. The clean-up must not begin while that thread is held; if it does, the process ends at
// once with CLEANED_UP_INSIDE, saying so.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

enum Stage { BEFORE, HELD, PASSED };

constexpr int CLEANED_UP_INSIDE = 99;
// Long beside an exit's handlers on a loaded machine: a clean-up that the exit does not hold
// back begins well inside it.
constexpr auto HOLD_AFTER_EXIT = std::chrono::seconds(3);
// Far beyond a connect's way to its first context: the application then fails on its own.
constexpr auto MOST_WAIT_FOR_EXIT = std::chrono::seconds(60);

std::atomic<int> s_stage{BEFORE};
std::atomic<bool> s_hasExitBegun{false};
std::atomic<bool> s_hasCleanUpBegun{false};

// The library itself: loaded by a module of the application's own, it may not be in the
// process's global scope, where a search from here would look.
template <typename Function>
Function next(const char* in_name) {
  void* const library = dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_NOLOAD);
  void* const function = library != nullptr ? dlsym(library, in_name) : nullptr;
  if (function == nullptr) {
    static const char s_text[] = "the TLS library is not loaded\n";
    (void)!write(STDOUT_FILENO, s_text, sizeof s_text - 1);
    _exit(98);
  }
  return reinterpret_cast<Function>(function);
}

template <typename Predicate>
void waitFor(Predicate in_isMet, std::chrono::steady_clock::duration in_most) {
  const auto end = std::chrono::steady_clock::now() + in_most;
  while (!in_isMet() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

extern "C" int OPENSSL_atexit(void (*in_handler)(void)) {
  int stage = BEFORE;
  if (s_stage.compare_exchange_strong(stage, HELD)) {
    waitFor([] { return s_hasExitBegun.load(); }, MOST_WAIT_FOR_EXIT);
    waitFor([] { return s_hasCleanUpBegun.load(); }, HOLD_AFTER_EXIT);
    s_stage.store(PASSED);
  }
  return next<int (*)(void (*)(void))>("OPENSSL_atexit")(in_handler);
}

extern "C" void OPENSSL_cleanup(void) {
  s_hasCleanUpBegun.store(true);
  if (s_stage.load() == HELD) {
    static const char s_text[] = "the library's clean-up began inside a connect's set-up\n";
    (void)!write(STDOUT_FILENO, s_text, sizeof s_text - 1);
    _exit(CLEANED_UP_INSIDE);
  }
  next<void (*)(void)>("OPENSSL_cleanup")();
}

// For the application: whether a thread is held, and its exit.
extern "C" int QuarnStagedIsHeld(void) {
  return s_stage.load() == HELD ? 1 : 0;
}

extern "C" void QuarnStagedExit(int in_status) {
  s_hasExitBegun.store(true);
  std::exit(in_status);
}
