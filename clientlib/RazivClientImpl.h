// One connection to one Razivnode: the channel, the handshake, the listener thread that runs
// every read, timer and callback of the connection, and the heartbeat.
#ifndef RAZIV_RAZIVCLIENTIMPL_H
#define RAZIV_RAZIVCLIENTIMPL_H

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RazivClientImplBase.h"
#include "RpcMessage.h"
#include "User.pb.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class AllocatedBuffer;
class Channel;
class RazivClientError;
class RazivClientQueryHandle;
class RazivUserProperties;

class RazivClientImpl : public RazivClientImplBase {
 public:
  RazivClientImpl();
  ~RazivClientImpl() override;

  // ---- Connection (RazivClientImpl.cpp) ----

  /// Opens the channel to the Razivnode named by the connect string. The handshake follows
  /// through validateHandshake.
  connectionStatus_t connect(const char* in_connectString,
                             RazivUserProperties* in_properties) override;
  /// The same for a host and port given separately.
  connectionStatus_t connect(const char* in_host, const char* in_port,
                             RazivUserProperties* in_properties);

  bool Active() override { return m_bIsConnected.load(); }
  void Close() override { shutdownSocket(); }
  /// The last connection error, owned by this object and valid until the next error.
  RazivClientError* getError() override;

  /// Records the error (status, 100 + status, text) and shuts the connection down. Returns the
  /// status.
  connectionStatus_t handleConnError(connectionStatus_t in_status, const std::string& in_message);
  /// Records a copy of in_error (not taken over); returns its status.
  connectionStatus_t handleConnError(const RazivClientError* in_error);

  /// Closes the socket, stops the I/O service and cancels the timers; the objects stay.
  void shutdownSocket();

  /// Writes every byte unless the write fails; the caller examines io_error.
  void doWriteToSocket(const uint8_t* in_data, size_t in_length,
                       boost::system::error_code& io_error);

  int32_t getNextCoordinationId() { return ++m_coordinationId; }

  // ---- Handshake (RazivClientImplHandshake.cpp) ----

  connectionStatus_t validateHandshake(RazivUserProperties* in_properties) override;

  /// Encodes the message into the write buffer and sends it with the current sender. The
  /// caller holds m_requestMutex.
  connectionStatus_t sendSyncCommon(rpc::OutBoundRpcMessage& in_message);
  connectionStatus_t sendSyncPlain();

  /// Reads exactly in_count bytes unless the read fails; the caller examines io_error.
  void doReadFromSocket(uint8_t* out_data, size_t in_count, boost::system::error_code& io_error);

  /// Decodes the varint length prefix; returns the prefix's byte count, or -1 (length 0) when
  /// the prefix is not valid.
  int64_t rpcLengthDecode(const uint8_t* in_buffer, uint32_t& out_length);

  bool clientNeedsEncryption(const RazivUserProperties* in_properties) const;
  static bool clientNeedsAuthentication(const RazivUserProperties* in_properties);
  bool handleComplexTypes(const RazivUserProperties* in_properties) const;

  const exec::user::RpcEndpointInfos& getServerInfos() const { return m_serverInfos; }
  const std::vector<exec::user::RpcType>& getSupportedMethods() const {
    return m_supportedMethods;
  }
  const std::vector<std::string>& getServerAuthMechanisms() const {
    return m_serverAuthMechanisms;
  }

  // ---- Heartbeat and listener thread (RazivClientImplHeartbeat.cpp) ----

  void startHeartbeatTimer();
  connectionStatus_t sendHeartbeat();
  void startMessageListener();

  // ---- Reading (RazivClientImplRead.cpp) ----

  /// Posts the read of the next frame. The caller holds m_requestMutex.
  void getNextResult();
  void waitForResults() override;

  // ---- Requests (RazivClientImplRequests.cpp) ----

  RazivClientQueryResult* SubmitQuery(::exec::shared::QueryType in_type,
                                      const std::string& in_query, resultsListener_t in_listener,
                                      void* in_listenerCtx) override;
  RazivClientPrepareHandle* PrepareQuery(const std::string& in_query,
                                         prepareListener_t in_listener,
                                         void* in_listenerCtx) override;
  RazivClientQueryResult* ExecuteQuery(const PreparedStatement& in_statement,
                                       resultsListener_t in_listener,
                                       void* in_listenerCtx) override;
  void freeQueryResources(RazivClientQueryHandle* in_handle) override;
  meta::RazivMetadata* getMetadata() override;
  void freeMetadata(meta::RazivMetadata* in_metadata) override;

  /// Reports an error to one request, or (null handle) to all of them and shuts the
  /// connection down. Returns the status.
  status_t handleQryError(status_t in_status, const std::string& in_message,
                          RazivClientQueryHandle* in_handle);
  /// Takes in_error over, delivers a copy to every registered request and shuts down.
  void broadcastError(RazivClientError* in_error);

 private:
  friend class RazivClientImplTestPeer;

  typedef status_t (RazivClientImpl::*ReadHandlerFn)(uint8_t* in_prefix,
                                                     AllocatedBuffer*& out_frame,
                                                     rpc::InBoundRpcMessage& out_message);
  typedef connectionStatus_t (RazivClientImpl::*SendHandlerFn)();
  typedef int64_t (RazivClientImpl::*LengthDecoderFn)(const uint8_t* in_buffer,
                                                      uint32_t& out_length);

  connectionStatus_t connectChannel(Channel* in_channel, RazivUserProperties* in_properties);
  void setError(RazivClientError* in_error);
  void cancelTimers();

  connectionStatus_t recvHandshake();
  void startHandshakeRead(size_t in_offset, size_t in_count,
                          void (RazivClientImpl::*in_handler)(const boost::system::error_code&,
                                                              size_t));
  void handlePrefixByte(const boost::system::error_code& in_error, size_t in_bytes);
  void handleHandshakeBody(const boost::system::error_code& in_error, size_t in_bytes);
  void finishHandshakeRead(connectionStatus_t in_status, const std::string& in_message);
  void storeHandshake(const exec::user::BitToUserHandshake& in_reply);
  void handleHShakeReadTimeout(const boost::system::error_code& in_error);
  connectionStatus_t handleAuthentication(RazivUserProperties* in_properties);

  void handleHeartbeatTimeout(const boost::system::error_code& in_error);

  void handleRead(uint8_t* in_prefix, const boost::system::error_code& in_error, size_t in_bytes);
  status_t readMsg(uint8_t* in_prefix, AllocatedBuffer*& out_frame,
                   rpc::InBoundRpcMessage& out_message);
  status_t readLenBytesFromSocket(uint8_t* in_prefix, AllocatedBuffer*& out_frame,
                                  uint32_t& out_prefixLength, LengthDecoderFn in_decoder);
  void handleReadTimeout(const boost::system::error_code& in_error);
  void nextReadIfPending();

  std::atomic<int32_t> m_coordinationId;
  int32_t m_handshakeVersion;
  int32_t m_handshakeStatus;
  std::string m_handshakeErrorId;
  std::string m_handshakeErrorMsg;
  exec::user::RpcEndpointInfos m_serverInfos;
  std::vector<exec::user::RpcType> m_supportedMethods;
  // Read by Active from any thread while the listener thread may shut the connection down.
  std::atomic<bool> m_bIsConnected;
  std::vector<std::string> m_serverAuthMechanisms;
  ReadHandlerFn m_readHandler;
  SendHandlerFn m_sendHandler;
  std::string m_connectStr;
  // Lowered by the listener thread and cleared by shut-downs on any thread.
  std::atomic<size_t> m_pendingRequests;
  std::mutex m_dispatchMutex;
  std::mutex m_errorMutex;  // guards m_pError, which both threads replace
  std::unique_ptr<RazivClientError> m_pError;
  std::mutex m_listenerMutex;  // guards the creation of the listener thread
  std::unique_ptr<std::thread> m_pListenerThread;
  boost::asio::io_context m_ioContext;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      m_pWork;
  std::mutex m_channelMutex;
  std::unique_ptr<Channel> m_pChannel;
  // Asio timers are not safe for concurrent use; both are re-armed and cancelled from the
  // application and the listener thread, always under this innermost lock.
  std::mutex m_timerMutex;
  boost::asio::deadline_timer m_deadlineTimer;
  boost::asio::deadline_timer m_heartbeatTimer;
  std::string m_connectedHost;
  uint8_t* m_readBuf;
  // Owns m_readBuf; every pending read of the reply holds a copy, so the bytes outlive it.
  std::shared_ptr<uint8_t> m_readBufHolder;
  // Set while the handshake reply is awaited; late completions of an ended wait see it clear.
  bool m_handshakeWaiting;
  size_t m_handshakeLength;
  rpc::DataBuf m_writeBuf;
  std::mutex m_requestMutex;
  std::map<int32_t, RazivClientQueryHandle*> m_handlesByCoordId;
  std::condition_variable m_pendingRequestsCv;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTIMPL_H
