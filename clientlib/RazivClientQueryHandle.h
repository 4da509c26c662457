// The handle of one request that expects answers: the connection registers it under the
// request's coordination id and delivers the answers, errors and end of the request to the
// listener the caller gave. The caller owns the handle and frees it exactly once.
#ifndef RAZIV_RAZIVCLIENTQUERYHANDLE_H
#define RAZIV_RAZIVCLIENTQUERYHANDLE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "User.pb.h"
#include "WaitClock.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class RazivClientImpl;

class RazivClientQueryHandle {
 public:
  RazivClientQueryHandle(RazivClientImpl& in_client, int32_t in_coordId,
                         const std::string& in_query, void* in_applicationContext,
                         int32_t in_expectedRpcType);
  /// Unregisters the handle from its connection, which must still exist.
  virtual ~RazivClientQueryHandle();
  RazivClientQueryHandle(const RazivClientQueryHandle&) = delete;
  RazivClientQueryHandle& operator=(const RazivClientQueryHandle&) = delete;

  /// Marks the request cancelled; sends nothing.
  virtual void cancel();
  /// Takes in_error over and keeps it as the last error, freeing the one before; null changes
  /// nothing.
  virtual void signalError(RazivClientError* in_error);
  /// Unregisters the handle and frees its error. Harmless when repeated.
  virtual void clearAndDestroy();
  /// Before an answer goes to the listener: the calls waiting for one are met. The caller holds
  /// the connection's request lock, as every delivery does.
  void answerArrivedLocked();

  const std::string& getQuery() const { return m_query; }
  void* getApplicationContext() const { return m_applicationContext; }
  status_t getQueryStatus() const { return m_queryStatus.load(); }
  void setQueryStatus(status_t in_status) { m_queryStatus.store(in_status); }
  bool isCancelled() const { return m_isCancelled.load(); }
  RazivClientImpl& client() const { return m_client; }
  int32_t getCoordinationId() const { return m_coordId; }
  exec::user::RpcType getExpectedRPCType() const {
    return static_cast<exec::user::RpcType>(m_expectedRpcType);
  }
  /// The last error signalled; owned by the handle, valid until the next one or the free.
  const RazivClientError* getError() const { return m_pError.get(); }
  /// The shortage error made with the handle, for telling it of a failure when nothing more
  /// can be allocated; the caller owns it. Null once taken.
  RazivClientError* takeShortageError() { return m_shortageError.release(); }

  /// Marks the request ended (answered, failed, cancelled or forgotten). True only for the call
  /// that ended it: whoever gets true tells the listener and settles the pending count, so both
  /// happen once.
  bool markEnded() { return !m_ended.exchange(true); }
  bool hasEnded() const { return m_ended.load(); }
  /// The connection's wait-clock reading at the request's last progress (sent, its handle, a
  /// batch, a result); its time-out counts from there. Guarded by the connection's request lock.
  void noteProgress(WaitClock::duration in_mark) { m_lastProgress = in_mark; }
  WaitClock::duration lastProgress() const { return m_lastProgress; }

 protected:
  RazivClientImpl& m_client;
  const int32_t m_coordId;
  const std::string m_query;
  // Read by the application while the listener thread records the outcome.
  std::atomic<status_t> m_queryStatus;
  // Set by any application thread, read by the listener thread.
  std::atomic<bool> m_isCancelled;
  const int32_t m_expectedRpcType;
  std::unique_ptr<RazivClientError> m_pError;
  // Made in advance: a request whose connection fails for want of memory is still told, so
  // that a wait for its answer with no time-out ends.
  std::unique_ptr<RazivClientError> m_shortageError;
  void* const m_applicationContext;
  std::atomic<bool> m_ended{false};
  WaitClock::duration m_lastProgress{};
};

/// A handle whose answers go to a listener of type Listener as values of type Value.
template <typename Listener, typename Value>
class RazivClientBaseHandle : public RazivClientQueryHandle {
 public:
  RazivClientBaseHandle(RazivClientImpl& in_client, int32_t in_coordId, const std::string& in_query,
                        Listener in_listener, void* in_applicationContext,
                        int32_t in_expectedRpcType)
      : RazivClientQueryHandle(in_client, in_coordId, in_query, in_applicationContext,
                               in_expectedRpcType),
        m_applicationListener(in_listener) {}

  ~RazivClientBaseHandle() override { RazivClientQueryHandle::clearAndDestroy(); }

  /// Keeps the error, then hands it to the listener.
  void signalError(RazivClientError* in_error) override {
    RazivClientQueryHandle::signalError(in_error);
    if (in_error != nullptr) {
      notifyListener(Value(), in_error);
    }
  }

  /// Calls the listener with the caller's context. A request given no listener has nobody to
  /// tell, rather than a call through a null pointer. Requests of this kind have one answer, so
  /// once told the request has ended.
  virtual status_t notifyListener(Value in_value, RazivClientError* in_error) {
    markEnded();
    answerArrivedLocked();
    if (m_applicationListener == nullptr) {
      return QRY_SUCCESS;
    }
    return m_applicationListener(m_applicationContext, in_value, in_error);
  }

  Listener getApplicationListener() const { return m_applicationListener; }

 protected:
  const Listener m_applicationListener;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTQUERYHANDLE_H
