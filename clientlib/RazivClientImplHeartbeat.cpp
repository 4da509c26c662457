// The listener thread that runs the connection's I/O service, and the heartbeat that keeps an
// idle connection alive.
#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "GeneralRPC.pb.h"
#include "Logger.h"
#include "RazivClientImpl.h"
#include "TlsLibraryGate.h"
#include "User.pb.h"
#include "raziv/ErrorMessages.h"
#include "raziv/ThreadData.h"

#include <chrono>
#include <exception>
#include <new>
#include <system_error>

namespace Raziv {

bool RazivClientImpl::startHeartbeatTimer() {
  const int32_t frequency = m_settings.heartbeatFrequency;
  if (frequency > 0) {
    noteHeartbeatActivity();
    if (!scheduleHeartbeat(std::chrono::seconds(frequency))) {
      return false;
    }
  }
  // A connection that sends no heartbeats still has the listener run every read, and watch the
  // link while it idles. The watch is begun before the listener runs: begun after, it would
  // have to wake the listener to begin it there.
  startIdleWatch();
  return startMessageListener();
}

void RazivClientImpl::noteHeartbeatActivity() noexcept {
  m_heartbeatActivity.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

bool RazivClientImpl::scheduleHeartbeat(std::chrono::microseconds in_delay) noexcept {
  try {
    RAZIV_LOG(LOG_TRACE) << "Started new heartbeat timer with " << in_delay.count()
                         << " microseconds.";
  } catch (...) {
    // Only the line is lost.
  }
  try {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_heartbeatTimer.expires_from_now(boost::posix_time::microseconds(in_delay.count()));
    m_heartbeatTimer.async_wait(
        [this](const boost::system::error_code& in_error) { handleHeartbeatTimeout(in_error); });
    return true;
  } catch (...) {
    return false;
  }
}

void RazivClientImpl::handleHeartbeatTimeout(const boost::system::error_code& in_error) {
  if (in_error == boost::asio::error::operation_aborted) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_heartbeatTimer.expires_at() > boost::posix_time::microsec_clock::universal_time()) {
      return;  // re-armed after this expiry fired; the newer wait stays pending
    }
    m_heartbeatTimer.expires_at(boost::posix_time::pos_infin);
  }
  // Reads re-arm nothing (that could fail for want of memory and leave no beat pending): they
  // note the time, and the beat waits until a whole period has passed without one.
  const std::chrono::microseconds period = std::chrono::seconds(m_settings.heartbeatFrequency);
  const std::chrono::steady_clock::time_point lastActivity{
      std::chrono::steady_clock::duration(m_heartbeatActivity.load())};
  const auto idle = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - lastActivity);
  std::chrono::microseconds nextDelay = period;
  if (idle < period) {
    nextDelay = period - idle;
  } else {
    connectionStatus_t sent = CONN_FAILURE;
    try {
      sent = sendHeartbeat();
    } catch (const std::bad_alloc&) {
      // Short of memory before the beat was whole on the wire: the next period tries again. A
      // cut beat has ended the link, whose failed read reports it.
      if (!m_bIsConnected.load()) {
        return;
      }
      sent = CONN_SUCCESS;
    }
    if (sent != CONN_SUCCESS) {
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl:: No heartbeat. Closing connection.";
      // The failed write reported nothing: the loss is reported once, here, and recorded before
      // the connection shows as closed. The error walks the registered handles, which an
      // application thread may be freeing.
      std::lock_guard<std::mutex> lock(m_requestMutex);
      handleConnError(CONN_FAILURE, getMessage(ERR_QRY_COMMERR, "Connection to razivnode lost."));
      return;
    }
  }
  if (!scheduleHeartbeat(nextDelay)) {
    // Without its next beat the connection would go quiet for good: it fails now, told as a
    // shortage.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    failConnectionShortOfMemoryLocked();
  }
}

void RazivClientImpl::failUnreportedHandler(const char* in_cause) noexcept {
  // A frame the handler left half read is dropped with the connection.
  if (in_cause != nullptr) {
    try {
      failFrameRead(QRY_COMM_ERROR, getMessage(ERR_QRY_COMMERR, in_cause));
      return;
    } catch (...) {
      // Told as the shortage it has become.
    }
  }
  failFrameReadShortOfMemory();
}

connectionStatus_t RazivClientImpl::sendHeartbeat() {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  rpc::OutBoundRpcMessage message(exec::rpc::PING, exec::user::ACK, 0, &ack);

  std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
  std::lock_guard<std::mutex> requestLock(m_requestMutex);
  RAZIV_LOG(LOG_TRACE) << "Heartbeat sent.";
  std::string failure;
  if (writeFrame(message, failure) != CONN_SUCCESS) {
    // Nothing is awaited for a PING that never left; the caller reports the loss.
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::sendHeartbeat: " << failure;
    return CONN_DEAD;
  }
  notePingSentLocked();
  m_pendingRequests.fetch_add(1);
  getNextResult();
  return CONN_SUCCESS;
}

bool RazivClientImpl::startMessageListener() {
  std::lock_guard<std::mutex> lock(m_listenerMutex);
  if (m_pListenerThread) {
    return true;
  }
  if (m_ioContext.stopped()) {
    RAZIV_LOG(LOG_DEBUG)
        << "RazivClientImpl::startMessageListener: io_service is stopped. Restarting.";
    m_ioContext.restart();
  }
  m_pWork =
      std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          m_ioContext.get_executor());
  // Shared with the new thread, which tells its answer after letting go of the answer's lock.
  std::shared_ptr<ThreadStartAnswer> start;
  std::unique_ptr<std::thread> listener;
  std::shared_ptr<TlsLibraryGate::ThreadEnd> ending;
  try {
    start = std::make_shared<ThreadStartAnswer>();
    ending = std::make_shared<TlsLibraryGate::ThreadEnd>();
    listener = std::make_unique<std::thread>([this, start, log = getLog(), ending]() mutable {
      // Before any handler runs: a handler's first exception would otherwise need per-thread
      // data that a shortage of memory keeps it from having, and end the process.
      const bool isReady = start->prepareAndAnswerShared();
      start.reset();
      if (!isReady) {
        return;
      }
      {
        // Everything the listener writes is this connection's.
        const LogScope scope(log.get());
        for (bool isRunning = true; isRunning;) {
          try {
            m_ioContext.run();
            isRunning = false;
          } catch (const std::bad_alloc&) {
            // A handler's failure that it did not report ends the connection, not the
            // listener: the handler may have been the read every request waits on.
            failUnreportedHandler(nullptr);
          } catch (const std::exception& e) {
            failUnreportedHandler(e.what());
          } catch (...) {
            failUnreportedHandler("an unknown failure");
          }
        }
      }
      ending->endThread();
    });
  } catch (const std::system_error& e) {
    RAZIV_LOG(LOG_ERROR) << "RazivClientImpl::startMessageListener: no thread: " << e.what();
  } catch (const std::bad_alloc&) {
    RAZIV_LOG(LOG_ERROR) << "RazivClientImpl::startMessageListener: no memory for a thread.";
  }
  if (!listener || !start->await()) {
    if (listener) {
      listener->join();
    }
    m_pWork.reset();
    RAZIV_LOG(LOG_ERROR) << "RazivClientImpl::startMessageListener: the listener cannot run.";
    return false;
  }
  m_pListenerThread = std::move(listener);
  m_pListenerEnd = std::move(ending);
  RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::startMessageListener: Starting listener thread: "
                       << static_cast<const void*>(m_pListenerThread.get());
  return true;
}

}  // namespace Raziv
