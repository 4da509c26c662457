// The client's use of the TLS library against the process's exit. OpenSSL cleans itself up in an
// exit handler it registers as it first sets itself up; a thread of the client still inside the
// library then (a listener that a closing server woke, ending its connection) would find the
// library freed under it. The gate's own exit handler, registered once the library has set
// itself up, runs before OpenSSL's: it closes the gate and waits for the work already inside the
// library, which never waits for the application. From then on the client does no TLS work: a
// TLS connect fails with shutDownError, a TLS link reads and writes nothing, and the library's
// objects are left to the process's end. The client never sets the library up or cleans it up
// itself: that stays the application's and OpenSSL's.
#ifndef RAZIV_TLSLIBRARYGATE_H
#define RAZIV_TLSLIBRARYGATE_H

#include <boost/system/error_code.hpp>

#include <condition_variable>
#include <mutex>

namespace Raziv {

class TlsLibraryGate {
 public:
  /// Held around every call the client makes into the library; false when the gate is closed,
  /// and then no call may be made.
  class Pass {
   public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    explicit operator bool() const { return m_isHeld; }

   private:
    bool m_isHeld;
  };

  /// Made around a wait on the network inside a pass (the TLS stream's reads and writes): the
  /// exit does not wait for the peer. Once the wait is over the thread's passes count again;
  /// isClosed then says whether the gate closed meanwhile, when the caller must end its step
  /// without more calls into the library.
  class NetworkWait {
   public:
    NetworkWait();
    ~NetworkWait();
    NetworkWait(const NetworkWait&) = delete;
    NetworkWait& operator=(const NetworkWait&) = delete;

    /// Ends the wait early; true when the gate closed while it lasted.
    bool isClosedAfter();

   private:
    long m_paused;
  };

  /// How a thread of the client that may have used the library ends, shared between the thread
  /// and the one that joins it.
  class ThreadEnd {
   public:
    /// The thread's last step: frees its state in the library while the gate is open. Once the
    /// gate is closed OpenSSL's clean-up may be freeing what that state refers to, so the thread
    /// never ends: it waits for the process's end, having left everything else behind.
    void endThread();

    /// For the joining thread: waits until the thread has reached endThread, and says whether it
    /// ends (join it) or stays until the process's end (detach it).
    bool awaitEnds();

   private:
    enum class State { RUNNING, ENDING, STAYING };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::RUNNING;
  };

  /// Before the library's first use for a new TLS context, under a pass: false when the library
  /// has already been cleaned up (an exit handler that runs after OpenSSL's). Asks for no more
  /// set-up than the context itself would.
  static bool isLibraryRunning();

  /// After the library made a context, and so set itself up and registered its clean-up: makes
  /// sure the gate's exit handler, registered after that, runs before it. False when the handler
  /// could not be registered for want of memory.
  static bool holdsExitOrder();

  /// The error of TLS work refused once the library is shut down at the process's exit.
  static boost::system::error_code shutDownError();
  static bool isShutDownError(const boost::system::error_code& in_error);

  /// What the exit handler does: closes the gate, then waits for the passes of other threads.
  static void closeAtExit();

  TlsLibraryGate() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TLSLIBRARYGATE_H
