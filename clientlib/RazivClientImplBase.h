// The abstract implementation behind the client facade: one connection, or a pool of them.
#ifndef RAZIV_RAZIVCLIENTIMPLBASE_H
#define RAZIV_RAZIVCLIENTIMPLBASE_H

#include <sys/types.h>

#include <memory>
#include <string>

#include "UserBitShared.pb.h"
#include "raziv/ForkGuard.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class ConnectionLog;
class RazivClientError;
struct ConnectionSettings;
class RazivClientQueryHandle;
class RazivClientQueryResult;
class RazivClientPrepareHandle;
class RazivUserProperties;
class PreparedStatement;
namespace meta {
class RazivMetadata;
}  // namespace meta

/// Calling order every implementation supports: connect, then validateHandshake with the same
/// properties; then any number of requests and metadata calls with their frees; getError after a
/// failure; Close; destruction.
class RazivClientImplBase {
 public:
  RazivClientImplBase() {}
  virtual ~RazivClientImplBase() {}

  virtual connectionStatus_t connect(const char* in_connectString,
                                     RazivUserProperties* in_properties) = 0;

  /// The settings every later connect uses instead of the process-wide configuration's.
  virtual void setConnectionSettings(const ConnectionSettings& in_settings) = 0;

  /// The log of this client's lines, set before connect; null: the process-wide log.
  void setLog(std::shared_ptr<const ConnectionLog> in_log) { m_pLog = std::move(in_log); }
  const std::shared_ptr<const ConnectionLog>& getLog() const { return m_pLog; }

  /// Whether the connection (for a pool: at least one connection) is up.
  virtual bool Active() = 0;

  virtual void Close() = 0;

  /// In a process forked after the connect, instead of Close and destruction: closes this
  /// process's copies of the sockets and touches nothing else. The connections stay the
  /// parent's, whose threads may have held this object's locks at the fork; the object is left
  /// unused and undestroyed.
  virtual void closeInheritedSockets() = 0;

  /// Whether this is the process that made the object, not a child forked from it.
  bool isInOwnerProcess() const { return ForkGuard::processId() == m_ownerPid; }
  pid_t getOwnerProcess() const { return m_ownerPid; }

  /// The last recorded error, owned by the implementation; null when none was recorded.
  virtual RazivClientError* getError() = 0;

  /// The host of the Razivnode the last connect chose, as its connect string or its ZooKeeper
  /// entry named it, whether or not the connection then succeeded; empty when none was chosen.
  virtual std::string getRazivnodeHost() = 0;
  /// The same Razivnode as "host:port"; empty when none was chosen.
  virtual std::string getRazivnodeAddress() = 0;

  /// A new query handle; null only when nothing could be submitted at all. When out_handle is
  /// given, the handle is stored there before the request is written, so that a listener
  /// called for a quick answer already finds it in the caller's place.
  virtual RazivClientQueryResult* SubmitQuery(::exec::shared::QueryType in_type,
                                              const std::string& in_query,
                                              resultsListener_t in_listener, void* in_listenerCtx,
                                              void** out_handle = nullptr) = 0;

  /// A new prepare handle; null as for SubmitQuery.
  virtual RazivClientPrepareHandle* PrepareQuery(const std::string& in_query,
                                                 prepareListener_t in_listener,
                                                 void* in_listenerCtx,
                                                 void** out_handle = nullptr) = 0;

  /// A new query handle executing a prepared statement; null as for SubmitQuery.
  virtual RazivClientQueryResult* ExecuteQuery(const PreparedStatement& in_statement,
                                               resultsListener_t in_listener, void* in_listenerCtx,
                                               void** out_handle = nullptr) = 0;

  /// Returns when no request is pending.
  virtual void waitForResults() = 0;

  virtual connectionStatus_t validateHandshake(RazivUserProperties* in_properties) = 0;

  virtual void freeQueryResources(RazivClientQueryHandle* in_handle) = 0;

  /// A new metadata object owned by the caller until freeMetadata; null on failure.
  virtual meta::RazivMetadata* getMetadata() = 0;

  virtual void freeMetadata(meta::RazivMetadata* in_metadata) = 0;

 private:
  std::shared_ptr<const ConnectionLog> m_pLog;
  const pid_t m_ownerPid = ForkGuard::processId();

  RazivClientImplBase(const RazivClientImplBase&) = delete;
  RazivClientImplBase& operator=(const RazivClientImplBase&) = delete;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTIMPLBASE_H
