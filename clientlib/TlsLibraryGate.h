// The client's use of the TLS library against the library's clean-up. OpenSSL cleans itself up in
// an exit handler, or when the application asks; a thread of the client still inside the library
// then would find it freed under it. The gate's hook, which the clean-up runs first, closes the
// gate and waits for the work already inside the library, which never waits for the application.
// From then on the client does no TLS work: a TLS connect fails with shutDownError, a TLS link
// reads and writes nothing, and the library's objects are left to the process's end. The client
// never sets the library up or cleans it up itself.
#ifndef RAZIV_TLSLIBRARYGATE_H
#define RAZIV_TLSLIBRARYGATE_H

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <condition_variable>
#include <mutex>
#include <string>

#include "raziv/RazivTypes.h"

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

  /// Made around a wait on the network inside a pass: the clean-up does not wait for the peer.
  /// The thread's passes count again once it ends.
  class NetworkWait {
   public:
    NetworkWait();
    ~NetworkWait();
    NetworkWait(const NetworkWait&) = delete;
    NetworkWait& operator=(const NetworkWait&) = delete;

    /// Ends the wait early; true when the gate closed meanwhile, and the caller must then end
    /// its step without more calls into the library.
    bool isClosedAfter();

   private:
    long m_paused;
  };

  /// How a thread of the client that may have used the library ends, shared with its joiner.
  class ThreadEnd {
   public:
    /// The thread's last step: frees its state in the library while the gate is open; once it
    /// is closed (the clean-up may be freeing what that state refers to) waits for the end.
    void endThread();

    /// Waits until the thread has reached endThread: true when it ends (join it), false when it
    /// stays (detach it).
    bool awaitEnds();

   private:
    enum class State { RUNNING, ENDING, STAYING };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::RUNNING;
  };

  /// Before a new TLS context is made, under a pass: hooks the gate into the library's clean-up
  /// first, then lets the library set itself up as a context would. Empty when it is ready,
  /// shutDownError() once cleaned up, else the library's own error (Boost.Asio's SSL category).
  /// Throws std::bad_alloc when a hook could not be registered.
  static boost::system::error_code prepareLibrary();

  /// Whether the library's clean-up has begun or ended, under a pass: it then answers 0 to the
  /// plainest set-up, and queues no error.
  static bool hasLibraryStopped();

  /// After a TLS step failed: whether the library's clean-up has begun, the gate closed or not
  /// (the library's calls fail with the words of other causes between its marking itself
  /// stopped and its running the hook). Takes a pass of its own.
  static bool hasCleanUpBegun();

  /// A failed TLS step's status and words.
  struct StepFailure {
    connectionStatus_t status;
    std::string message;
  };
  /// The one place every failed TLS step passes before it tells its failure: once the library's
  /// clean-up has begun (in_error is shutDownError, or hasCleanUpBegun) the failure is the
  /// clean-up's, told as shutDownError with shutDownStatus; else in_status and in_message stand.
  static StepFailure failedStep(
      connectionStatus_t in_status, std::string in_message,
      const boost::system::error_code& in_error = boost::system::error_code());

  /// The error of TLS work refused once the library is shut down; its text says "at the
  /// process's exit" only when the process was exiting as the gate closed.
  static boost::system::error_code shutDownError();
  static bool isShutDownError(const boost::system::error_code& in_error);
  /// The text of in_error. An error of the library (Boost.Asio's SSL category) is told in the
  /// library's words under a pass, and by its number once the gate is closed.
  static std::string describe(const boost::system::system_error& in_error);

  /// The status of a connect refused with in_error, a shutDownError.
  static connectionStatus_t shutDownStatus(const boost::system::error_code& in_error);

  /// The hook the library runs as its clean-up starts: closes the gate, then waits for the
  /// passes of other threads not paused for the network. A closing thread that holds a pass
  /// itself (stopped inside the library by a signal whose handler exits) waits a bounded time
  /// only, since the others may wait for a lock of the library it holds.
  static void closeForCleanUp();

  /// Notes that the process is exiting, for the words of a refusal; from the gate's exit
  /// handler, which runs before the library's clean-up at exit.
  static void noteExit();

  TlsLibraryGate() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TLSLIBRARYGATE_H
