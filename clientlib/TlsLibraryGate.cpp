#include "TlsLibraryGate.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

// Plain data, constant-initialised and never destroyed: the exit handler, and threads that run
// after it, use them to the process's end.
std::atomic<bool> s_isClosed{false};
// Passes held by every thread, less those paused for a wait on the network.
std::atomic<long> s_inLibrary{0};
std::mutex s_registrationMutex;
bool s_isRegistered = false;
// The passes this thread holds, and whether it ever held one (and so may have state in the
// library).
thread_local long t_held = 0;
thread_local bool t_hasUsedLibrary = false;

class ShutDownCategory : public boost::system::error_category {
 public:
  constexpr ShutDownCategory() noexcept {}
  const char* name() const noexcept override { return "TLS library"; }
  std::string message(int /*in_value*/) const override {
    return "The TLS library has already been shut down at the process's exit.";
  }
};

const ShutDownCategory s_shutDownCategory;

// Both sides read what the other wrote first (sequentially consistent): either a thread sees the
// gate closed, or the exit handler sees its pass and waits for it.
bool enter() {
  s_inLibrary.fetch_add(1);
  if (s_isClosed.load()) {
    s_inLibrary.fetch_sub(1);
    return false;
  }
  ++t_held;
  t_hasUsedLibrary = true;
  return true;
}

void leave() {
  --t_held;
  s_inLibrary.fetch_sub(1);
}

// A child of fork has the forking thread alone: the passes of the parent's other threads never
// end in it, and its exit must not wait for them.
void forgetOtherThreadsInChild() {
  s_inLibrary.store(t_held);
}

// From the library's loading: a pass may be held before the first TLS context is made.
[[maybe_unused]] const bool s_isForkGuarded =
    ForkGuard::guard(s_registrationMutex, &forgetOtherThreadsInChild, "TlsLibraryGate");

void closeAtExitHandler() {
  TlsLibraryGate::closeAtExit();
}

}  // namespace

// ---- Pass ----

TlsLibraryGate::Pass::Pass() : m_isHeld(enter()) {}

TlsLibraryGate::Pass::~Pass() {
  if (m_isHeld) {
    leave();
  }
}

// ---- NetworkWait ----

TlsLibraryGate::NetworkWait::NetworkWait() : m_paused(t_held) {
  if (m_paused > 0) {
    s_inLibrary.fetch_sub(m_paused);
  }
}

TlsLibraryGate::NetworkWait::~NetworkWait() {
  (void)isClosedAfter();
}

bool TlsLibraryGate::NetworkWait::isClosedAfter() {
  if (m_paused > 0) {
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
      // Its state goes now, while the library is sure to stay: left to the thread's end, it
      // would go at a moment of the system's choosing.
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

bool TlsLibraryGate::isLibraryRunning() {
  // The set-up a new context asks for first, and nothing more: once the library is cleaned up it
  // answers 0 from its own flags alone (the error it raises then finds no error queue to go to).
  return OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) == 1;
}

bool TlsLibraryGate::holdsExitOrder() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (!s_isRegistered) {
    // Handlers run in the reverse order of their registration, this one before OpenSSL's. The
    // driver is never unloaded, so the handler runs at the process's exit alone.
    s_isRegistered = std::atexit(&closeAtExitHandler) == 0;
  }
  return s_isRegistered;
}

boost::system::error_code TlsLibraryGate::shutDownError() {
  return boost::system::error_code(1, s_shutDownCategory);
}

bool TlsLibraryGate::isShutDownError(const boost::system::error_code& in_error) {
  return in_error.category() == s_shutDownCategory;
}

void TlsLibraryGate::closeAtExit() {
  s_isClosed.store(true);
  // Only the work already inside the library is waited for: its steps never wait for the
  // application, and its waits on the network are not counted.
  const long own = t_held;
  for (unsigned round = 0; s_inLibrary.load() > own; ++round) {
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

}  // namespace Raziv
