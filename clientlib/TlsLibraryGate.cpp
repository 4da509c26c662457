#include "TlsLibraryGate.h"

#include <boost/asio/ssl/error.hpp>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "MessageIds.h"
#include "TlsLibraryReport.h"
#include "raziv/ErrorMessages.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

// Far above any one step inside the library (a large trust file read under a sanitizer).
constexpr int STEP_INSIDE_LIBRARY_SECONDS = 10;

// Why the gate closed, for the words of a refusal.
enum ShutDownCause : int { OPEN = 0, AT_EXIT = 1, WHILE_RUNNING = 2 };

// Plain data, constant-initialised and never destroyed: the hooks use them to the end.
std::atomic<bool> s_isClosed{false};
std::atomic<int> s_closeCause{OPEN};
std::atomic<bool> s_isExiting{false};
// Whether the library has set itself up: from then on only its clean-up fails the plainest set-up.
std::atomic<bool> s_isSetUp{false};
// Passes held by every thread, less those paused for a wait on the network.
std::atomic<long> s_inLibrary{0};
std::mutex s_registrationMutex;
bool s_isCleanUpHooked = false;
bool s_isExitHooked = false;
// This thread's passes, those paused for the network, and whether it ever held one. Its share of
// s_inLibrary (t_held - t_paused) changes before it grows and after it shrinks, so that an exit
// from a signal handler in between never takes it for more than it is.
thread_local long t_held = 0;
thread_local long t_paused = 0;
thread_local bool t_hasUsedLibrary = false;

class ShutDownCategory final : public boost::system::error_category {
 public:
  constexpr ShutDownCategory() noexcept {}
  const char* name() const noexcept override { return "TLS library"; }
  std::string message(int in_value) const override {
    return in_value == AT_EXIT
               ? "The TLS library has already been shut down at the process's exit."
               : "The TLS library has already been shut down: it was cleaned up while the "
                 "process runs.";
  }
};

const ShutDownCategory s_shutDownCategory;

long ownShare() {
  return t_held - t_paused;
}

// Both sides read what the other wrote first (sequentially consistent): either a thread sees the
// gate closed, or the closing thread sees its pass and waits for it.
bool enter() {
  ++t_held;
  s_inLibrary.fetch_add(1);
  if (s_isClosed.load()) {
    s_inLibrary.fetch_sub(1);
    --t_held;
    return false;
  }
  t_hasUsedLibrary = true;
  return true;
}

void leave() {
  s_inLibrary.fetch_sub(1);
  --t_held;
}

void close() {
  int open = OPEN;
  (void)s_closeCause.compare_exchange_strong(open, s_isExiting.load() ? AT_EXIT : WHILE_RUNNING);
  s_isClosed.store(true);
}

// A child of fork has the forking thread alone: its exit must not wait for the others' passes.
void forgetOtherThreadsInChild() {
  s_inLibrary.store(ownShare());
}

// From the library's loading: a pass may be held before the first TLS context is made.
[[maybe_unused]] const bool s_isForkGuarded =
    ForkGuard::guard(s_registrationMutex, &forgetOtherThreadsInChild, "TlsLibraryGate");

// An application that set the library up itself registered its clean-up at exit before the
// driver loaded: registered as the driver loads, this runs before it, even when the exit begins
// before a first TLS connect hooked that clean-up.
void closeAtExitHandler() {
  TlsLibraryGate::noteExit();
  TlsLibraryGate::closeForCleanUp();
}

[[maybe_unused]] const bool s_isClosedAtExit = std::atexit(&closeAtExitHandler) == 0;

}  // namespace

// ---- Pass ----

TlsLibraryGate::Pass::Pass() : m_isHeld(enter()) {}

TlsLibraryGate::Pass::~Pass() {
  if (m_isHeld) {
    leave();
  }
}

// ---- NetworkWait ----

TlsLibraryGate::NetworkWait::NetworkWait() : m_paused(ownShare()) {
  if (m_paused > 0) {
    s_inLibrary.fetch_sub(m_paused);
    t_paused += m_paused;
  }
}

TlsLibraryGate::NetworkWait::~NetworkWait() {
  (void)isClosedAfter();
}

bool TlsLibraryGate::NetworkWait::isClosedAfter() {
  if (m_paused > 0) {
    t_paused -= m_paused;
    s_inLibrary.fetch_add(m_paused);
    m_paused = 0;
  }
  return t_held > 0 && s_isClosed.load();
}

// ---- ThreadEnd ----

void TlsLibraryGate::ThreadEnd::endThread() {
  bool stays = false;
  if (t_hasUsedLibrary) {
    const Pass pass;
    if (pass) {
      // Now, while the library is sure to stay, not at a moment of the system's choosing.
      OPENSSL_thread_stop();
    } else {
      stays = true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = stays ? State::STAYING : State::ENDING;
  }
  m_changed.notify_all();
  if (stays) {
    for (;;) {
      ::pause();
    }
  }
}

bool TlsLibraryGate::ThreadEnd::awaitEnds() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_state != State::RUNNING; });
  return m_state == State::ENDING;
}

// ---- The gate ----

boost::system::error_code TlsLibraryGate::prepareLibrary() {
  {
    std::lock_guard<std::mutex> lock(s_registrationMutex);
    // Before the library sets itself up: its clean-up may start the moment it is registered.
    if (!s_isCleanUpHooked) {
      s_isCleanUpHooked = OPENSSL_atexit(&TlsLibraryGate::closeForCleanUp) == 1;
      if (!s_isCleanUpHooked) {
        throw std::bad_alloc();
      }
    }
  }
  ERR_clear_error();
  // The set-up a new context asks for first, and nothing more.
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 1) {
    if (s_isClosed.load() || hasLibraryStopped()) {
      close();
      return shutDownError();
    }
    // Its configuration, say, failed: the first error it queued is the cause.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return boost::system::error_code(static_cast<int>(code),
                                     boost::asio::error::get_ssl_category());
  }
  s_isSetUp.store(true);
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (!s_isExitHooked) {
    // After the library's clean-up at exit, so that it runs before it (handlers run in reverse
    // order). The driver is never unloaded: it runs at the process's exit alone.
    s_isExitHooked = std::atexit(&TlsLibraryGate::noteExit) == 0;
    if (!s_isExitHooked) {
      throw std::bad_alloc();
    }
  }
  return boost::system::error_code();
}

bool TlsLibraryGate::hasLibraryStopped() {
  return OPENSSL_init_crypto(0, nullptr) != 1;
}

bool TlsLibraryGate::hasCleanUpBegun() {
  const Pass pass;
  return !pass || (s_isSetUp.load() && hasLibraryStopped());
}

TlsLibraryGate::StepFailure TlsLibraryGate::failedStep(connectionStatus_t in_status,
                                                       std::string in_message,
                                                       const boost::system::error_code& in_error) {
  if (!isShutDownError(in_error) && !hasCleanUpBegun()) {
    return StepFailure{in_status, std::move(in_message)};
  }
  const boost::system::error_code error = isShutDownError(in_error) ? in_error : shutDownError();
  return StepFailure{shutDownStatus(error), getMessage(MSG_TLS_EXCEPTION, error.message().c_str())};
}

boost::system::error_code TlsLibraryGate::shutDownError() {
  int cause = s_closeCause.load();
  if (cause == OPEN) {
    // The library has stopped, and its clean-up is about to close the gate.
    cause = s_isExiting.load() ? AT_EXIT : WHILE_RUNNING;
  }
  return boost::system::error_code(cause == AT_EXIT ? AT_EXIT : WHILE_RUNNING, s_shutDownCategory);
}

bool TlsLibraryGate::isShutDownError(const boost::system::error_code& in_error) {
  return in_error.category() == s_shutDownCategory;
}

std::string TlsLibraryGate::describe(const boost::system::system_error& in_error) {
  if (in_error.code().category() != boost::asio::error::get_ssl_category()) {
    return in_error.what();
  }
  const Pass pass;
  if (pass) {
    const unsigned long code = static_cast<unsigned int>(in_error.code().value());
    if (code == 0 || ERR_reason_error_string(code) != nullptr) {
      return in_error.what();
    }
    // Boost.Asio would say only "asio.ssl error": a failed allocation may have taken the strings.
    const std::string context = in_error.std::runtime_error::what();
    const std::string text = TlsLibraryReport::errorText(code);
    return context.empty() ? text : context + ": " + text;
  }
  char code[32];
  std::snprintf(code, sizeof code, "error:%08lX",
                static_cast<unsigned long>(static_cast<unsigned int>(in_error.code().value())));
  const std::string context = in_error.std::runtime_error::what();
  return context.empty() ? code : context + ": " + code;
}

connectionStatus_t TlsLibraryGate::shutDownStatus(const boost::system::error_code& in_error) {
  return in_error.value() == AT_EXIT ? CONN_TLS_LIBRARY_STOPPED : CONN_TLS_LIBRARY_CLEANED_UP;
}

void TlsLibraryGate::closeForCleanUp() {
  close();
  // Only work inside the library is waited for. A share of its own means this thread was stopped
  // inside it (an exit from a signal handler), perhaps holding a lock the others wait for: they
  // are then waited for a bounded time.
  const long own = ownShare();
  const auto givenUpAt =
      std::chrono::steady_clock::now() + std::chrono::seconds(STEP_INSIDE_LIBRARY_SECONDS);
  for (unsigned round = 0; s_inLibrary.load() > own; ++round) {
    if (round < 64) {
      std::this_thread::yield();
    } else if (own > 0 && std::chrono::steady_clock::now() >= givenUpAt) {
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

void TlsLibraryGate::noteExit() {
  s_isExiting.store(true);
}

}  // namespace Raziv
