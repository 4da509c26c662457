// The client's use of the TLS library against the library's clean-up. OpenSSL cleans itself up in
// an exit handler it registers as it first sets itself up, or when the application asks; a thread
// of the client still inside the library then (a listener that a closing server woke, a connect
// making the process's first context) would find the library freed under it. The gate's hook,
// which the library runs first thing in its clean-up, closes the gate and waits for the work
// already inside the library, which never waits for the application. From then on the client
// does no TLS work: a TLS connect fails with shutDownError, a TLS link reads and writes nothing,
// and the library's objects are left to the process's end. The client never sets the library up
// or cleans it up itself: that stays the application's and OpenSSL's.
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

  /// Made around a wait on the network inside a pass (the TLS stream's reads and writes): the
  /// library's clean-up does not wait for the peer. Once the wait is over the thread's passes count again;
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
    /// never ends: it waits for the process's end, having left everything else behind (after an
    /// application's clean-up while the process runs too, since nothing tells when the clean-up
    /// is over).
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

  /// Before a new TLS context is made, under a pass, from the process's first TLS step on: puts
  /// the gate's hook in the library's clean-up before anything else is asked of the library, then
  /// lets the library set itself up as the context would, and asks for nothing more. Empty when
  /// the library is ready; shutDownError() once it has been cleaned up; the library's own error
  /// (in Boost.Asio's SSL category) when it cannot set itself up. Throws std::bad_alloc when a hook
  /// could not be registered for want of memory.
  static boost::system::error_code prepareLibrary();

  /// Whether the library's clean-up has begun or ended, under a pass: it then answers 0 to the
  /// plainest set-up from its own flags alone, and queues no error.
  static bool hasLibraryStopped();

  /// After a TLS step failed: whether the library's clean-up has begun, so that the failure is
  /// the clean-up's and is told as shutDownError. True once the gate is closed, and also in the
  /// moment between the library marking itself stopped and its running the gate's hook, when its
  /// calls fail with the words of other causes (a file that cannot be read, a digest). Takes a
  /// pass of its own.
  static bool hasCleanUpBegun();

  /// A failed TLS step's status and words.
  struct StepFailure {
    connectionStatus_t status;
    std::string message;
  };
  /// The one place every failed TLS step passes before it tells its failure (a step with no
  /// error code of its own gives none): once the library's clean-up has begun (in_error is
  /// shutDownError, or hasCleanUpBegun) the failure is the clean-up's, whatever the step's own
  /// words, and is told as shutDownError with its status (shutDownStatus); else in_status and
  /// in_message stand.
  static StepFailure failedStep(
      connectionStatus_t in_status, std::string in_message,
      const boost::system::error_code& in_error = boost::system::error_code());

  /// The error of TLS work refused once the library is shut down: its text says "at the
  /// process's exit" only when the process was exiting as the gate closed (or, before the gate
  /// closed, as the refusal was made).
  static boost::system::error_code shutDownError();
  static bool isShutDownError(const boost::system::error_code& in_error);
  /// The text of in_error. The reason of an error of the library (Boost.Asio's SSL category) is
  /// the library's own, looked up under a pass; once the gate is closed such an error is told
  /// by its number, since the library may be freeing its tables.
  static std::string describe(const boost::system::system_error& in_error);

  /// The status of a connect refused with in_error, a shutDownError: whether it came with the
  /// process's exit.
  static connectionStatus_t shutDownStatus(const boost::system::error_code& in_error);

  /// The hook the library runs as its clean-up starts: closes the gate, then waits for the
  /// passes of other threads. A thread's passes paused for the network are not waited for,
  /// those of the closing thread among them. A closing thread stopped inside the library itself
  /// (by a signal whose handler exits) waits for the others a bounded time only, since they may
  /// wait for a lock of the library it holds.
  static void closeForCleanUp();

  /// What the gate's exit handler does, which runs before the library's clean-up at exit: notes
  /// that the process is exiting, for the words of a refusal.
  static void noteExit();

  TlsLibraryGate() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TLSLIBRARYGATE_H
