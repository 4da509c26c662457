// A pool of connections behind one client: requests are spread over up to RAZIV_MAX_CONN
// connections (default 10) to Razivnodes chosen round-robin, opened one per request until the
// pool is full, then dealt out by request count; a dead connection is replaced.
#ifndef RAZIV_POOLEDRAZIVCLIENTIMPL_H
#define RAZIV_POOLEDRAZIVCLIENTIMPL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RazivClientImplBase.h"
#include "raziv/ConnectionSettings.h"

namespace Raziv {

class RazivClientImpl;

class PooledRazivClientImpl : public RazivClientImplBase {
 public:
  /// Reads RAZIV_MAX_CONN: unset, 0 or without leading digits gives 10; a negative number
  /// removes the limit.
  PooledRazivClientImpl();
  ~PooledRazivClientImpl() override;

  /// Opens one more connection to the Razivnode that comes next round-robin; no handshake.
  connectionStatus_t connect(const char* in_connectString,
                             RazivUserProperties* in_properties) override;
  /// Every connection the pool opens from now on takes these.
  void setConnectionSettings(const ConnectionSettings& in_settings) override;
  bool Active() override;
  void Close() override;
  void closeInheritedSockets() override;
  /// Combines the errors the connections hold ("Query:" before each) into the pool's error.
  RazivClientError* getError() override;
  /// The host of the connection the pool opened last.
  std::string getRazivnodeHost() override;
  std::string getRazivnodeAddress() override;

  RazivClientQueryResult* SubmitQuery(::exec::shared::QueryType in_type,
                                      const std::string& in_query, resultsListener_t in_listener,
                                      void* in_listenerCtx, void** out_handle = nullptr) override;
  RazivClientPrepareHandle* PrepareQuery(const std::string& in_query, prepareListener_t in_listener,
                                         void* in_listenerCtx,
                                         void** out_handle = nullptr) override;
  RazivClientQueryResult* ExecuteQuery(const PreparedStatement& in_statement,
                                       resultsListener_t in_listener, void* in_listenerCtx,
                                       void** out_handle = nullptr) override;
  void waitForResults() override;
  /// Keeps a copy of the properties for every later connection and authenticates the first.
  connectionStatus_t validateHandshake(RazivUserProperties* in_properties) override;
  void freeQueryResources(RazivClientQueryHandle* in_handle) override;
  meta::RazivMetadata* getMetadata() override;
  void freeMetadata(meta::RazivMetadata* in_metadata) override;

  /// The connection for the next request, opened and authenticated when the pool is not full;
  /// null (with status 10 recorded) when none can be had.
  RazivClientImpl* getOneConnection();
  connectionStatus_t handleConnError(connectionStatus_t in_status, const std::string& in_text);
  int32_t getRazivnodeCount() const;

  static constexpr size_t DEFAULT_MAX_CONNECTIONS = 10;
  static constexpr int OPEN_ATTEMPTS = 3;

 private:
  /// Opens a connection as connect does and hands it to the caller without listing it.
  connectionStatus_t openConnection(const char* in_connectString,
                                    RazivUserProperties* in_properties,
                                    std::unique_ptr<RazivClientImpl>& out_connection);
  /// Moves a dead connection out of the list; it lives on until Close, because handles still
  /// point into it. The caller holds m_poolMutex.
  void retire(size_t in_index);

  template <typename Result, typename Request>
  Result* submit(Request in_request, void** out_handle);

  std::string m_connectStr;
  // Set before the first connect; null: each connection reads the process-wide configuration.
  std::unique_ptr<ConnectionSettings> m_pSettings;
  std::vector<std::unique_ptr<RazivClientImpl>> m_clientConnections;
  std::vector<std::unique_ptr<RazivClientImpl>> m_retiredConnections;
  std::mutex m_poolMutex;  // guards both lists and m_pError
  size_t m_lastConnection;
  mutable std::mutex m_cMutex;  // guards m_lastConnection, m_razivnodes and the Razivnode chosen
  std::atomic<size_t> m_queriesExecuted;
  size_t m_maxConcurrentConnections;
  std::unique_ptr<RazivClientError> m_pError;
  std::vector<std::string> m_razivnodes;
  std::string m_razivnodeHost;
  std::string m_razivnodeAddress;
  std::shared_ptr<RazivUserProperties> m_pUserProperties;
};

}  // namespace Raziv

#endif  // RAZIV_POOLEDRAZIVCLIENTIMPL_H
