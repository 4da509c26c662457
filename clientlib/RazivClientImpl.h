// One connection to one Razivnode: the channel, the handshake, the listener thread that runs
// every read, timer and callback of the connection, and the heartbeat.
#ifndef RAZIV_RAZIVCLIENTIMPL_H
#define RAZIV_RAZIVCLIENTIMPL_H

#include <boost/asio/buffer.hpp>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConnectDeadline.h"
#include "EncryptionContext.h"
#include "RazivClientImplBase.h"
#include "RpcMessage.h"
#include "ServerFirstBytes.h"
#include "TlsLibraryGate.h"
#include "User.pb.h"
#include "WaitClock.h"
#include "UserBitShared.pb.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ConnectionSettings.h"
#include "raziv/Metadata.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class AllocatedBuffer;
class Channel;
enum channelType_t : int32_t;
class RazivClientCatalogResult;
class RazivClientColumnResult;
class RazivClientError;
class RazivClientPrepareHandle;
class RazivClientSchemaResult;
class RazivClientTableResult;
class RazivClientQueryHandle;
class RazivClientQueryResult;
class RazivUserProperties;
class SaslAuthenticatorImpl;

class RazivClientImpl : public RazivClientImplBase, private BudgetWaiter {
 public:
  RazivClientImpl();
  ~RazivClientImpl() override;

  // ---- Connection (RazivClientImpl.cpp) ----

  /// Opens the channel to the Razivnode named by the connect string. The handshake follows
  /// through validateHandshake.
  connectionStatus_t connect(const char* in_connectString,
                             RazivUserProperties* in_properties) override;
  /// The same for a host and port given separately. in_deadline, when given, is the deadline
  /// of a connect that began before (the pool's ZooKeeper lookup).
  connectionStatus_t connect(const char* in_host, const char* in_port,
                             RazivUserProperties* in_properties,
                             const ConnectDeadline* in_deadline = nullptr);

  /// The settings this connection uses from its next connect on, instead of the process-wide
  /// configuration's values of that moment.
  void setConnectionSettings(const ConnectionSettings& in_settings) override;
  const ConnectionSettings& getConnectionSettings() const { return m_settings; }

  bool Active() override { return m_bIsConnected.load(); }
  /// Shuts the connection down; requests still waiting fail with a communication error, as no
  /// read will complete for them.
  void Close() override;
  void closeInheritedSockets() override;
  /// The last connection error, owned by this object and valid until the next error.
  RazivClientError* getError() override;
  std::string getRazivnodeHost() override { return m_razivnodeHost; }
  std::string getRazivnodeAddress() override { return m_razivnodeAddress; }

  /// Records the error (status, 100 + status, text) and shuts the connection down. Returns the
  /// status.
  connectionStatus_t handleConnError(connectionStatus_t in_status, const std::string& in_message);
  /// Records a copy of in_error (not taken over); returns its status.
  connectionStatus_t handleConnError(const RazivClientError* in_error);

  /// Closes the socket, stops the I/O service and cancels the timers; the objects stay.
  void shutdownSocket();

  /// Writes every byte unless the write fails, counting those that left in m_frameBytesWritten;
  /// the caller examines io_error.
  void doWriteToSocket(const uint8_t* in_data, size_t in_length,
                       boost::system::error_code& io_error);

  int32_t getNextCoordinationId() { return ++m_coordinationId; }

  /// "host:port" of the Razivnode once connected.
  const std::string& getConnectedHost() const { return m_connectedHost; }

  // ---- Handshake (RazivClientImplHandshake.cpp) ----

  connectionStatus_t validateHandshake(RazivUserProperties* in_properties) override;

  /// Encodes the message into the write buffer and sends it with the current sender. The
  /// caller holds m_requestMutex.
  connectionStatus_t sendSyncCommon(rpc::OutBoundRpcMessage& in_message);
  // The message of the error that ended the link; empty while the link is up or when none was
  // recorded.
  std::string keptCause();
  /// Encodes and writes the message without reporting a failure; out_failure says what failed.
  /// The caller holds m_requestMutex.
  connectionStatus_t writeFrame(rpc::OutBoundRpcMessage& in_message, std::string& out_failure);
  /// After a failed or thrown write: when part of the frame left, ends the link without
  /// allocating, so that no later frame follows the cut one.
  void endLinkIfFrameCut() noexcept;
  connectionStatus_t sendSyncPlain(std::string& out_failure);

  /// Decodes the varint length prefix; returns the prefix's byte count, or -1 (length 0) when
  /// the prefix is not valid.
  int64_t rpcLengthDecode(const uint8_t* in_buffer, uint32_t& out_length);

  bool clientNeedsEncryption(const RazivUserProperties* in_properties) const;
  static bool clientNeedsAuthentication(const RazivUserProperties* in_properties);
  bool handleComplexTypes(const RazivUserProperties* in_properties) const;

  const exec::user::RpcEndpointInfos& getServerInfos() const { return m_serverInfos; }
  const std::vector<exec::user::RpcType>& getSupportedMethods() const { return m_supportedMethods; }
  const std::vector<std::string>& getServerAuthMechanisms() const { return m_serverAuthMechanisms; }

  // ---- SASL exchange and stream encryption (RazivClientImplSasl.cpp,
  //      RazivClientImplEncryption.cpp) ----

  connectionStatus_t handleAuthentication(RazivUserProperties* in_properties);
  void initiateAuthentication();
  /// Takes the received buffer over. Runs on the listener thread with m_dispatchMutex held.
  void processSaslChallenge(AllocatedBuffer* in_buffer, const rpc::InBoundRpcMessage& in_message);
  /// The caller holds m_dispatchMutex.
  void sendSaslResponse(const exec::shared::SaslMessage& in_message);
  void finishAuthentication();
  /// Wraps the write buffer chunk by chunk through the security layer. The caller holds
  /// m_requestMutex.
  connectionStatus_t sendSyncEncrypted(std::string& out_failure);
  /// The 4-byte big-endian length of a wrapped chunk; returns 4.
  int64_t lengthDecode(const uint8_t* in_buffer, uint32_t& out_length);

  // ---- Heartbeat and listener thread (RazivClientImplHeartbeat.cpp) ----

  /// Arms the heartbeat and starts the listener; false when either could not be done.
  bool startHeartbeatTimer();
  /// A read was posted: the next beat waits a whole period from now. Allocates nothing.
  void noteHeartbeatActivity() noexcept;
  connectionStatus_t sendHeartbeat();
  /// Starts the listener thread unless it runs. False, with no thread left behind, when the
  /// system gives no thread or the thread cannot have its per-thread data (a shortage of memory).
  bool startMessageListener();

  // ---- Reading (RazivClientImplRead.cpp) ----

  /// Posts the read of the next frame, unless one is posted, or (while no call waits for an
  /// answer) a request holds reading or the receive budget is used up. Over budget it posts
  /// nothing and waits for none: budgetFreed posts the read on the listener thread once there
  /// is room. The caller holds m_requestMutex.
  void getNextResult();
  /// On a thread that freed received bytes: hands the next read to the listener thread.
  void budgetFreed() override;
  void waitForResults() override;
  /// Drops the hold in_handle's listener put on reading; the last hold to go posts the next
  /// read when anything is awaited. Takes m_requestMutex itself.
  void resumeReading(const RazivClientQueryHandle* in_handle);
  /// The same, for a caller that holds m_requestMutex.
  void dropReadHoldLocked(const RazivClientQueryHandle* in_handle);
  /// A call begins waiting for an answer on this connection (its rows, a prepared statement,
  /// metadata): until the wait is met, the connection reads whatever the read holds and the
  /// receive budget say, since only reading can meet it. It is met by the next answer
  /// delivered to in_handle, or (null handle, and in any case) by endAnswerWait with the id
  /// returned. Any thread but the listener's; each takes m_requestMutex itself.
  uint64_t beginAnswerWait(const RazivClientQueryHandle* in_handle);
  void endAnswerWait(uint64_t in_wait);
  /// The listener delivers an answer (a batch, the end, a failure) to in_handle, or the handle
  /// leaves: the waits for it are met. The caller holds m_requestMutex.
  void answerDeliveredLocked(const RazivClientQueryHandle* in_handle);

  // ---- Requests (RazivClientImplRequests.cpp) ----

  RazivClientQueryResult* SubmitQuery(::exec::shared::QueryType in_type,
                                      const std::string& in_query, resultsListener_t in_listener,
                                      void* in_listenerCtx, void** out_handle = nullptr) override;
  RazivClientPrepareHandle* PrepareQuery(const std::string& in_query, prepareListener_t in_listener,
                                         void* in_listenerCtx,
                                         void** out_handle = nullptr) override;
  RazivClientQueryResult* ExecuteQuery(const PreparedStatement& in_statement,
                                       resultsListener_t in_listener, void* in_listenerCtx,
                                       void** out_handle = nullptr) override;
  void freeQueryResources(RazivClientQueryHandle* in_handle) override;
  meta::RazivMetadata* getMetadata() override;
  void freeMetadata(meta::RazivMetadata* in_metadata) override;

  /// Sends a request that expects answers: registers the handle the factory makes for the new
  /// coordination id (storing it in *out_handle when given), writes the request, counts it as
  /// pending and starts reading for the first pending request. Returns the handle.
  template <typename Handle, typename Factory>
  Handle* sendMsg(Factory in_factory, exec::user::RpcType in_type,
                  const google::protobuf::MessageLite& in_message, void** out_handle = nullptr) {
    Handle* handle = nullptr;
    sendRequest(
        [&](int32_t in_coordId) -> RazivClientQueryHandle* {
          handle = in_factory(in_coordId);
          return handle;
        },
        in_type, in_message, out_handle);
    return handle;
  }

  // ---- Metadata requests (RazivClientImplMetadata.cpp) ----

  /// Each sends one catalog request with every filter present (empty patterns included) and
  /// returns its handle, never null; the rows or any failure reach the listener.
  RazivClientCatalogResult* getCatalogs(const std::string& in_catalogPattern,
                                        const std::string& in_searchEscape,
                                        catalogsListener_t in_listener, void* in_listenerCtx);
  RazivClientSchemaResult* getSchemas(const std::string& in_catalogPattern,
                                      const std::string& in_schemaPattern,
                                      const std::string& in_searchEscape,
                                      schemasListener_t in_listener, void* in_listenerCtx);
  RazivClientTableResult* getTables(const std::string& in_catalogPattern,
                                    const std::string& in_schemaPattern,
                                    const std::string& in_tablePattern,
                                    const std::vector<std::string>* in_tableTypes,
                                    const std::string& in_searchEscape,
                                    tablesListener_t in_listener, void* in_listenerCtx);
  RazivClientColumnResult* getColumns(const std::string& in_catalogPattern,
                                      const std::string& in_schemaPattern,
                                      const std::string& in_tablePattern,
                                      const std::string& in_columnPattern,
                                      const std::string& in_searchEscape,
                                      columnsListener_t in_listener, void* in_listenerCtx);

  /// Each takes the received buffer over; run on the listener thread under m_dispatchMutex.
  status_t processCatalogsResult(AllocatedBuffer* in_buffer,
                                 const rpc::InBoundRpcMessage& in_message);
  status_t processSchemasResult(AllocatedBuffer* in_buffer,
                                const rpc::InBoundRpcMessage& in_message);
  status_t processTablesResult(AllocatedBuffer* in_buffer,
                               const rpc::InBoundRpcMessage& in_message);
  status_t processColumnsResult(AllocatedBuffer* in_buffer,
                                const rpc::InBoundRpcMessage& in_message);
  status_t processServerMetaResult(AllocatedBuffer* in_buffer,
                                   const rpc::InBoundRpcMessage& in_message);

  /// Unregisters a metadata handle that is being freed. A request that has not ended leaves its
  /// count to its answer, which is then dropped instead of failing the connection.
  void retireMetadataHandle(RazivClientQueryHandle* in_handle);

  // ---- Errors, cancellation and removal (RazivClientImplErrors.cpp) ----

  /// Reports an error to one request (lowering the pending count by one), or (null handle) to
  /// all of them and shuts the connection down. The caller holds m_requestMutex. Returns the
  /// status.
  status_t handleQryError(status_t in_status, const std::string& in_message,
                          RazivClientQueryHandle* in_handle);
  /// Reports an error the server sent for one request (never null). Returns the status.
  status_t handleQryError(status_t in_status, const exec::shared::RazivPBError& in_error,
                          RazivClientQueryHandle* in_handle);
  /// Takes in_error over, delivers a copy to every registered request and shuts down.
  void broadcastError(RazivClientError* in_error);
  /// Completes the query (QRY_COMPLETED) or fails it with the status and text.
  status_t handleTerminatedQryState(status_t in_status, const std::string& in_message,
                                    RazivClientQueryResult* in_query);
  /// Cancels a query that is still registered under its server query id: sends CANCEL_QUERY,
  /// records the status and unregisters it. Called without m_requestMutex. Returns the status.
  status_t handleQryCancellation(status_t in_status, RazivClientQueryResult* in_query);
  void sendCancel(const exec::shared::QueryId* in_queryId);
  /// Forgets the handle (it is not freed); an unregistered handle changes nothing.
  void removeQueryHandle(RazivClientQueryHandle* in_handle);

  // ---- Answers (RazivClientImplResults.cpp, RazivClientImplData.cpp,
  //      RazivClientImplPrepare.cpp) ----

  /// Each takes the received buffer over and returns the outcome for the read loop.
  status_t processQueryId(AllocatedBuffer* in_buffer, const rpc::InBoundRpcMessage& in_message);
  status_t processQueryResult(AllocatedBuffer* in_buffer, const rpc::InBoundRpcMessage& in_message);
  status_t processQueryData(AllocatedBuffer* in_buffer, const rpc::InBoundRpcMessage& in_message);
  status_t processPreparedStatement(AllocatedBuffer* in_buffer,
                                    const rpc::InBoundRpcMessage& in_message);

  status_t validateResultMessage(const rpc::InBoundRpcMessage& in_message,
                                 const exec::shared::QueryResult& in_result,
                                 std::string& out_error);
  status_t processQueryStatusResult(exec::shared::QueryResult* in_result,
                                    RazivClientQueryResult* in_query);
  status_t validateDataMessage(const rpc::InBoundRpcMessage& in_message,
                               const exec::shared::QueryData& in_data, std::string& out_error);
  /// The registered query with an equal id, or null. The caller holds m_requestMutex.
  RazivClientQueryResult* findQueryResult(const exec::shared::QueryId& in_queryId);
  bool validateResultRPCType(const RazivClientQueryHandle* in_handle,
                             const rpc::InBoundRpcMessage& in_message);
  /// Acknowledges a server request; takes m_requestMutex itself.
  void sendAck(const rpc::InBoundRpcMessage& in_message, bool in_ok);
  /// "[part1:part2] ".
  static std::string debugPrintQid(const exec::shared::QueryId& in_queryId);
  /// Orders query ids by value: part1, then part2.
  static bool compareQueryId(const exec::shared::QueryId* in_left,
                             const exec::shared::QueryId* in_right);

 private:
  friend class RazivClientImplTestPeer;
  friend class SaslLayerTestPeer;

  /// Goes on with a frame whose first bytes (the prefix read) have arrived: plain, or a
  /// chunk of the security layer.
  typedef void (RazivClientImpl::*FrameStartFn)(const uint8_t* in_prefix);
  typedef connectionStatus_t (RazivClientImpl::*SendHandlerFn)(std::string& out_failure);

  /// The steps both connects share; in_makeChannel makes the channel of the given type for the
  /// endpoint that connect was given, and in_connectStr names that endpoint.
  connectionStatus_t openChannel(const std::string& in_connectStr,
                                 RazivUserProperties* in_properties,
                                 const ConnectDeadline* in_deadline,
                                 const std::function<Channel*(channelType_t)>& in_makeChannel);
  connectionStatus_t connectChannel(Channel* in_channel, RazivUserProperties* in_properties);
  /// Takes the settings for this connect and starts its deadline.
  void startConnect(const ConnectDeadline* in_deadline = nullptr);
  void setError(RazivClientError* in_error);
  void cancelTimers();
  /// Shuts both directions of the connected socket down without the channel lock, so that a
  /// read blocked while holding that lock ends.
  void interruptSocket();

  connectionStatus_t recvHandshake();
  /// A plain handshake that failed against a server that speaks TLS is reported as that, a
  /// failed handshake; returns the status to report.
  connectionStatus_t explainPlainHandshakeFailure(connectionStatus_t in_status);
  void startHandshakeRead(size_t in_offset, size_t in_count,
                          void (RazivClientImpl::*in_handler)(const boost::system::error_code&,
                                                              size_t));
  void handlePrefixByte(const boost::system::error_code& in_error, size_t in_bytes);
  void handleHandshakeBody(const boost::system::error_code& in_error, size_t in_bytes);
  void finishHandshakeRead(connectionStatus_t in_status, const std::string& in_message);
  /// A failed read of the reply: over TLS through the one check of a failed TLS step
  /// (TlsLibraryGate::failedStep), then finishHandshakeRead.
  void failHandshakeRead(connectionStatus_t in_status, const std::string& in_message,
                         const boost::system::error_code& in_error);
  void storeHandshake(const exec::user::BitToUserHandshake& in_reply);
  void handleHShakeReadTimeout(const boost::system::error_code& in_error);
  /// Checks the negotiated layer and switches to the encrypted routines; the caller holds
  /// m_dispatchMutex. Returns the SASL result of the check.
  int enableSecurityLayer();
  /// Ends a running exchange as failed because the connection went away; in_text (when not
  /// empty) is what is reported.
  void abortAuthentication(const std::string& in_text);
  /// Refuses an incoming wrapped message: reports 30032 with in_text to every request.
  void failWrappedMessage(const std::string& in_text);

  void handleHeartbeatTimeout(const boost::system::error_code& in_error);
  /// Arms the heartbeat timer for the next beat; false when that could not be recorded.
  bool scheduleHeartbeat(std::chrono::microseconds in_delay) noexcept;

  /// Takes a frame over and handles it, reporting its own errors.
  typedef void (*FrameHandlerFn)(RazivClientImpl& io_client, AllocatedBuffer* in_frame,
                                 const rpc::InBoundRpcMessage& in_message);

  /// The listener's turn on the first bytes of a frame: reads the rest, then dispatches it.
  void handleRead(uint8_t* in_prefix, const boost::system::error_code& in_error, size_t in_bytes);
  void startPlainFrame(const uint8_t* in_prefix);
  void finishPlainFrame(const boost::system::error_code& in_error);
  /// What decodeFrame made of a whole frame.
  enum class FrameDecode { DECODED, REFUSED, SHORT_OF_MEMORY };
  /// Decodes the in_size bytes of a frame's message at in_bytes; a shortage is met once more
  /// with the failure reserve given back, SHORT_OF_MEMORY when it lasts.
  static FrameDecode decodeFrame(const uint8_t* in_bytes, size_t in_size,
                                 rpc::InBoundRpcMessage& out_message);
  // The security layer's chunks (RazivClientImplEncryption.cpp).
  void startWrappedChunk(const uint8_t* in_header);
  void finishWrappedChunk(const boost::system::error_code& in_error);
  /// Posts the read of the next chunk's header of a message that more chunks carry.
  void readNextChunkHeader();
  /// Reads bytes [in_from, m_bufSize) of in_block (owned by m_incoming) a piece at a time,
  /// counting each piece against the budget as it arrives, then calls in_done on the listener
  /// thread. Nothing is held while the bytes are awaited, and the wait clock runs on: the
  /// query time-out counts the time a frame stays incomplete.
  void readRestOf(AllocatedBuffer* in_block, size_t in_from,
                  void (RazivClientImpl::*in_done)(const boost::system::error_code&));
  /// The end of the piece readRestOf posted, as m_incoming tells it.
  void restPieceRead(const boost::system::error_code& in_error, size_t in_bytes);
  /// What postRead did.
  enum class ReadPost { POSTED, NO_CHANNEL, SHORT_OF_MEMORY };
  /// Posts a read of in_buffer on the connection's stream, under m_channelMutex, whose end
  /// calls in_handler (a callable taking the error and the bytes read); NO_CHANNEL when there is
  /// no stream to read. A shortage that keeps the read from being posted is met once more with
  /// the failure reserve given back; SHORT_OF_MEMORY when it lasts. The caller then ends the
  /// connection, each request told at once, unless nothing awaits the read: a read never posted
  /// would leave every wait on the connection to its time-out.
  template <typename Handler>
  ReadPost postRead(const boost::asio::mutable_buffers_1& in_buffer, Handler in_handler) noexcept;
  /// The block a frame's first bytes are read into, owned by the read posted for them; null
  /// when memory lasts short once the failure reserve is given back.
  static std::shared_ptr<uint8_t> makeReadPrefix() noexcept;
  /// Runs in_step, and once more with the failure reserve given back when it throws
  /// std::bad_alloc, as every step of the listener; false when the shortage lasts. A failure
  /// that escaped the listener's handler would post no read, and every wait would stay.
  template <typename Step>
  static bool runShortOfMemoryOnce(Step&& in_step) noexcept {
    for (int attempt = 0;; ++attempt) {
      try {
        in_step();
        return true;
      } catch (const std::bad_alloc&) {
        if (attempt > 0) {
          return false;
        }
        releaseFailureReserve();
      }
    }
  }
  /// Ends the connection for a read that could not be posted: takes m_requestMutex.
  void failReadShortOfMemory() noexcept;
  /// Ends the frame being read, and the connection, for want of memory: each request is told
  /// with what was set aside for it, and the read loop's turn ends. Takes m_requestMutex.
  void failFrameReadShortOfMemory() noexcept;
  /// Reads past the plain frame of in_size bytes (length prefix of in_prefixLength included)
  /// whose first in_heldCount bytes are at in_held, for lack of memory to hold it; then fails
  /// the request it answers and goes on with the next frame. A frame whose header and protobuf
  /// body do not fit the connection's head buffer fails the connection instead.
  void skipFrame(const uint8_t* in_held, size_t in_heldCount, size_t in_size,
                 size_t in_prefixLength);
  void readSkippedFrame();
  void finishSkippedFrame();
  // Takes a head of in_size bytes at most SKIPPED_HEAD_SIZE for the frame read past; false when
  // neither memory nor the process's head is to be had.
  bool takeSkippedHead(size_t in_size) noexcept;
  // Gives the head back, once the frame is read past or its reading has failed.
  void releaseSkippedHead() noexcept;
  /// A whole frame: the wait clock stops, and it is dispatched under m_dispatchMutex.
  void frameArrived(std::unique_ptr<AllocatedBuffer> in_frame,
                    const rpc::InBoundRpcMessage& in_message);
  /// Ends the frame being read with a failure of the connection.
  /// Fails what a frame answers when its handler ran short of memory. Never throws.
  void failFrameShortOfMemory(const rpc::InBoundRpcMessage& in_message) noexcept;
  /// failFrameShortOfMemory's work, under m_requestMutex; throws when memory is still short.
  void failFrameShortOfMemoryLocked(const rpc::InBoundRpcMessage& in_message);
  /// Takes the process's failure reserve again when a failure gave it back. Never throws.
  static void renewFailureReserve() noexcept;
  /// Gives the failure reserve back, so that telling a failure has room. Never throws.
  static void releaseFailureReserve() noexcept;
  void failFrameRead(status_t in_status, const std::string& in_message);
  /// The same for a failed read: a communication error with its text.
  void failFrameRead(const boost::system::error_code& in_error) noexcept;
  /// A block of in_size bytes (owned by the caller) reserved for a frame or chunk, its first
  /// five taken from in_first; null, with the failure reported, when it cannot be had.
  AllocatedBuffer* reserveStartingWith(const uint8_t* in_first, size_t in_size);
  void dispatchFrame(std::unique_ptr<AllocatedBuffer> in_frame,
                     const rpc::InBoundRpcMessage& in_message);
  /// The handler of a message of the mode and rpc type, or null for one the client does not
  /// take.
  static FrameHandlerFn answerHandler(exec::rpc::RpcMode in_mode, int32_t in_rpcType);
  void handlePong();
  /// Whether a response is dropped unhandled: a handshake or ack, or a second answer to a
  /// request that has ended.
  bool isIgnoredResponse(const rpc::InBoundRpcMessage& in_message);
  /// Fails every request for a frame the client does not take; in_answer: it had the mode of
  /// an answer, so the stream may go on.
  void refuseFrame(const rpc::InBoundRpcMessage& in_message, bool in_answer);
  /// Checks a decoded length prefix of in_prefixLength bytes against the 5 bytes the prefix
  /// read took; records the failure and returns false when no frame can hold them.
  bool acceptFrameLength(int64_t in_prefixLength, uint32_t in_length);
  void handleReadTimeout(const boost::system::error_code& in_error);
  /// Ends the handling of a frame: posts the next read while anything is awaited.
  void nextReadIfPending() noexcept;
  /// Ends the read loop's turn without a next read.
  void stopReading();
  /// Ends a read that met a shortage before it took any byte, when nothing awaits it: the
  /// link stays up, and the next request reads it. False, with nothing done, when a request
  /// waits. Takes m_requestMutex.
  bool leaveUnawaitedRead() noexcept;
  /// Ends the connection for a handler of the listener that failed without reporting it: it
  /// may have been the read or the deadline that the requests wait on. Takes m_requestMutex.
  void failUnreportedHandler(const char* in_cause) noexcept;
  /// The text a failed read reports its cause with.
  static std::string readFailureCause(const boost::system::error_code& in_error);

  // Watching an idle link (RazivClientImplIdleWatch.cpp). Between requests no read is posted,
  // so nothing would see the server's close or reset until the next request or heartbeat.
  /// Begins watching, on the connecting thread before the listener thread starts (no thread
  /// then runs the I/O service, and none needs waking); false, with nothing begun, when that
  /// cannot be done. Takes m_requestMutex.
  bool startIdleWatch() noexcept;
  /// While nothing is awaited and no read is posted, waits on the listener's thread for the
  /// socket to turn readable, consuming nothing; does nothing when such a wait is pending. The
  /// caller holds m_requestMutex.
  void watchIdleLinkLocked();
  /// Runs on the listener's thread: an end or reset of the link fails it with the cause a read
  /// would give; bytes that nothing awaits are read as any frame is; nothing at all (the bytes
  /// a read took meanwhile) waits again. Does nothing once a read or a close owns the socket,
  /// and then takes no lock: the sender of the request that owns it may still hold
  /// m_requestMutex.
  void idleLinkReadable(uint64_t in_watch, const boost::system::error_code& in_error);

  /// Throws when the request cannot be made; the caller then holds no handle (out_handle is
  /// null) and no answer to it reaches a listener. Returns the handle, owned by the caller.
  RazivClientQueryHandle* sendRequest(
      const std::function<RazivClientQueryHandle*(int32_t)>& in_factory,
      exec::user::RpcType in_type, const google::protobuf::MessageLite& in_message,
      void** out_handle);
  /// Registers the handle (out_isRegistered), writes its request and counts it
  /// (out_isCounted) under the connection's locks, and posts the read of its answer.
  void sendRegistered(RazivClientQueryHandle& io_handle, exec::user::RpcType in_type,
                      const google::protobuf::MessageLite& in_message, void** out_handle,
                      bool& out_isRegistered, bool& out_isCounted);
  // The caller holds m_requestMutex for each of these.
  void sendCancelLocked(const exec::shared::QueryId* in_queryId);
  status_t cancelQueryLocked(status_t in_status, RazivClientQueryResult* in_query);
  void removeQueryHandleLocked(RazivClientQueryHandle* in_handle);
  bool isRegisteredQuery(const RazivClientQueryResult* in_query) const;
  /// Fails a query whose data cannot be delivered and stops it on the server; its final result
  /// then lowers the pending count, once.
  status_t abandonQueryLocked(status_t in_status, const std::string& in_message,
                              RazivClientQueryResult* in_query);
  /// Fails the query a QUERY_RESULT or QUERY_DATA body that does not decode is addressed to,
  /// or every waiting query when its id cannot be read. Returns QRY_COMM_ERROR.
  /// in_final: the message was a QUERY_RESULT, after which nothing more comes for the query.
  status_t processUndecodableLocked(const exec::shared::QueryId& in_queryId, bool in_final,
                                    const std::string& in_what);
  static bool readableQueryId(const exec::shared::QueryId& in_queryId);
  /// Lowers the pending count by one, never below zero, and wakes the waiters at zero.
  void decrementPendingRequests();

  template <typename Handle>
  status_t processMetadataResult(AllocatedBuffer* in_buffer,
                                 const rpc::InBoundRpcMessage& in_message);
  /// The handle an answer under the message's id is for, or null when the answer is to be
  /// dropped (its status is then in out_status). The caller holds m_requestMutex.
  RazivClientQueryHandle* findAnswerHandle(const rpc::InBoundRpcMessage& in_message,
                                           const std::string& in_prefix, status_t& out_status);
  /// Whether in_coordId was handed out by this connection. The caller holds m_requestMutex.
  bool isIssuedCoordinationId(int32_t in_coordId) const;

  // What the connection awaits from the server and until when (RazivClientImplPending.cpp).
  // Each request, heartbeat and awaited final result counts once in m_pendingRequests. The
  // caller holds m_requestMutex for each of these.
  /// Ends a registered request: true (and the count lowered) only for the call that ended it.
  bool endRequestLocked(RazivClientQueryHandle* in_handle);
  /// Makes the entries that the release of in_handles registered requests records. Throws
  /// when memory is short; what it made stays.
  void reserveReleaseLocked(size_t in_handles);
  /// A query that leaves before its final result (cancelled, abandoned, freed): its count now
  /// waits for that result instead. Never throws: it takes a spare entry.
  void awaitFinalResultLocked(const exec::shared::QueryId& in_queryId) noexcept;
  /// The same for the answer of a metadata request freed before it. Never throws.
  void awaitAnswerLocked(int32_t in_coordId, WaitClock::duration in_since) noexcept;
  /// Ends every request with the shortage and shuts the connection down, when a release could
  /// not post the read the others wait for. Never throws.
  void failConnectionShortOfMemoryLocked() noexcept;
  /// A query whose id never became known: its count waits for a final result of a query no
  /// request knows.
  void awaitUnknownFinalResultLocked();
  /// True (and the count lowered) when in_queryId names an awaited final result, or when it
  /// names no registered query and the final result of a query of unknown id is awaited.
  bool takeFinalResultLocked(const exec::shared::QueryId& in_queryId);
  /// True when in_coordId names a registered request that has ended: a duplicate answer.
  bool hasEndedLocked(int32_t in_coordId) const;
  /// Fails every query still waiting, for a message that names none of them readably.
  void failWaitingQueriesLocked(status_t in_status, const std::string& in_message);
  /// Arms the query time-out for the earliest deadline of what is awaited.
  void armDeadlineTimerLocked();
  /// Forgets awaited final results and answers past their time; true when a request or
  /// heartbeat is.
  bool expireLocked();
  void notePingSentLocked();
  void notePongLocked();

  struct QueryIdLess {
    bool operator()(const exec::shared::QueryId* in_left,
                    const exec::shared::QueryId* in_right) const {
      return compareQueryId(in_left, in_right);
    }
  };

  // Written by the connecting thread before the listener thread starts, then only read.
  ConnectionSettings m_settings;
  bool m_hasOwnSettings;
  // The deadline of the connect under way (and of the one that is done); set by startConnect.
  ConnectDeadline m_connectDeadline;
  bool m_connectStarted;
  std::atomic<int32_t> m_coordinationId;
  // The first id this connection hands out; ids run up from it.
  const int32_t m_firstCoordinationId;
  int32_t m_handshakeVersion;
  int32_t m_handshakeStatus;
  std::string m_handshakeErrorId;
  std::string m_handshakeErrorMsg;
  exec::user::RpcEndpointInfos m_serverInfos;
  std::vector<exec::user::RpcType> m_supportedMethods;
  // Read by Active from any thread while the listener thread may shut the connection down.
  std::atomic<bool> m_bIsConnected;
  std::vector<std::string> m_serverAuthMechanisms;
  // Created under m_dispatchMutex; shut-downs disable it (m_saslEnabled) and only the
  // destructor frees it, after the listener thread has ended, so no wrap or unwrap ever runs on
  // a freed one.
  std::unique_ptr<SaslAuthenticatorImpl> m_saslAuthenticator;
  int m_saslResultCode;
  bool m_saslStarted;
  bool m_saslDone;
  // Cleared by a shut-down: the security layer is not used any more.
  std::atomic<bool> m_saslEnabled;
  // Set when the exchange ended because the connection failed; m_saslFailure says why.
  bool m_saslAborted;
  std::string m_saslFailure;
  int m_saslLayerResult;
  std::mutex m_saslMutex;
  std::condition_variable m_saslCv;
  EncryptionContext m_encryptionCtxt;
  FrameStartFn m_frameStart;
  SendHandlerFn m_sendHandler;
  std::string m_connectStr;
  // Lowered by the listener thread and cleared by shut-downs on any thread.
  std::atomic<size_t> m_pendingRequests;
  std::mutex m_dispatchMutex;
  std::mutex m_errorMutex;  // guards m_pError, which both threads replace
  std::unique_ptr<RazivClientError> m_pError;
  std::mutex m_listenerMutex;  // guards the creation of the listener thread
  std::unique_ptr<std::thread> m_pListenerThread;
  // How the listener ends, shared with it: once the TLS library is shut down it may never end.
  std::shared_ptr<TlsLibraryGate::ThreadEnd> m_pListenerEnd;
  boost::asio::io_context m_ioContext;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_pWork;
  std::mutex m_channelMutex;
  std::unique_ptr<Channel> m_pChannel;
  // Descriptor of the connected socket (-1 when none), readable without m_channelMutex: a
  // writer blocked on a full socket holds that lock.
  std::atomic<int> m_socketHandle{-1};
  // Set once that descriptor's both directions are shut down: later shut-downs and closes of the
  // connection leave it at that.
  std::atomic<bool> m_isSocketShut{false};
  // Asio timers are not safe for concurrent use; both are re-armed and cancelled from the
  // application and the listener thread, always under this innermost lock.
  std::mutex m_timerMutex;
  boost::asio::deadline_timer m_deadlineTimer;
  // When the query wait armed on m_deadlineTimer ends, max() when none is armed: a later wait
  // that ends no sooner is left to it, whose handler looks again and arms the rest. Anything
  // else that sets or cancels the timer clears it.
  std::chrono::steady_clock::time_point m_queryWaitUntil =
      std::chrono::steady_clock::time_point::max();
  boost::asio::deadline_timer m_heartbeatTimer;
  // The steady clock's reading (its ticks) when a read was last posted.
  std::atomic<std::chrono::steady_clock::rep> m_heartbeatActivity{0};
  std::string m_connectedHost;
  // Written by connect, read by the thread that connects once connect has returned.
  std::string m_razivnodeHost;
  std::string m_razivnodeAddress;
  uint8_t* m_readBuf;
  // Owns m_readBuf; every pending read of the reply holds a copy, so the bytes outlive it.
  std::shared_ptr<uint8_t> m_readBufHolder;
  // Set while the handshake reply is awaited; late completions of an ended wait see it clear.
  bool m_handshakeWaiting;
  size_t m_handshakeLength;
  // The start of the handshake's answer, and whether the server ended the connection.
  ServerFirstBytes m_answerStart;
  rpc::DataBuf m_writeBuf;
  // Bytes of the frame being written that have left; guarded by m_requestMutex, as every write.
  size_t m_frameBytesWritten = 0;
  // Set when a frame was cut part way: the link ended, whether or not its error was recorded.
  std::atomic<bool> m_isFrameCut{false};
  std::mutex m_requestMutex;
  std::map<int32_t, RazivClientQueryHandle*> m_handlesByCoordId;
  std::map<exec::shared::QueryId*, RazivClientQueryResult*, QueryIdLess> m_queryResults;
  // Queries whose listener has no room for another batch (it answered QRY_HOLD_READING): no
  // read is posted while any is here. The listener thread waits this way holding nothing, so
  // that another request's cancel, free or time-out never waits for this one's consumer.
  // Guarded by m_requestMutex.
  std::set<const RazivClientQueryHandle*> m_readHolds;
  std::condition_variable m_pendingRequestsCv;
  // Guarded by m_requestMutex: the wait clock that time-outs count on, the final results of
  // queries that left early, and the heartbeats not yet answered (both with the clock's reading
  // when they began to be awaited).
  WaitClock m_waitClock;
  typedef std::multimap<std::pair<int64_t, int64_t>, WaitClock::duration> AwaitedResults;
  AwaitedResults m_awaitedResults;
  std::deque<WaitClock::duration> m_awaitedUnknownResults;
  std::deque<WaitClock::duration> m_awaitedPongs;
  // Metadata requests freed before their answer, by coordination id: each counts until its
  // answer comes or its time is up.
  typedef std::map<int32_t, WaitClock::duration> AwaitedAnswers;
  AwaitedAnswers m_awaitedAnswers;
  // Entries of both made when a request is sent, at least one of each per registered request:
  // the release of a request (a destructor, often) moves one in and allocates nothing.
  std::vector<AwaitedResults::node_type> m_spareResults;
  std::vector<AwaitedAnswers::node_type> m_spareAnswers;
  // Set from posting a read until its frame has been handled: one read at a time.
  std::atomic<bool> m_readPosted{false};
  // Guarded by m_requestMutex: whether a wait on the idle link is pending, and the number of
  // the last one begun (a completion of an earlier one, from a closed socket, does nothing).
  // Written under m_requestMutex on the listener's thread (or before it started), and so read
  // there without the lock too.
  std::atomic<bool> m_isIdleWatched{false};
  std::atomic<uint64_t> m_idleWatch{0};
  // Calls waiting for an answer on this connection (beginAnswerWait), by id, each with the
  // request whose answer meets it (or null); guarded by m_requestMutex.
  std::map<uint64_t, const RazivClientQueryHandle*> m_answerWaits;
  // Its size, stored under m_requestMutex after each change: a caller that finds it 0 knows its
  // own wait was met and ends it without the lock, which the listener that met it may still hold.
  std::atomic<size_t> m_answerWaitCount{0};
  uint64_t m_lastAnswerWait = 0;
  // The frame being read, touched only by the listener thread's completions: its block (the
  // whole frame, reserved at its declared size), the security layer's chunk being read and the
  // header of the next one.
  // A plain frame that memory could not be had for is read past instead: its first bytes, which
  // tell whose it is, in a buffer taken for the frame alone, the rest into the same buffer once
  // they have been decoded. The buffer is the frame's own while memory can be had for it, else
  // the one the process keeps for that; an open connection holds none.
  static constexpr size_t SKIPPED_HEAD_SIZE = 64 * 1024;
  struct SkippedFrame {
    uint8_t* head = nullptr;
    std::unique_ptr<uint8_t[]> ownHead;  // head when it is the frame's own
    bool hasSpareHead = false;           // head is the process's
    size_t headSize = 0;  // the head's bytes wanted: the frame's first, at most SKIPPED_HEAD_SIZE
    size_t size = 0;      // the whole frame, its length prefix included
    size_t read = 0;      // the frame's bytes read so far
    size_t prefixLength = 0;
    bool isDecoded = false;
    rpc::InBoundRpcMessage message;
  };
  struct IncomingFrame {
    std::unique_ptr<AllocatedBuffer> frame;
    size_t filled = 0;
    size_t prefixLength = 0;
    std::unique_ptr<AllocatedBuffer> chunk;
    uint8_t chunkHeader[5] = {};
    // The piece readRestOf awaits: kept here, the read's handler holds only the connection and
    // costs no allocation.
    AllocatedBuffer* restBlock = nullptr;
    size_t restFrom = 0;
    void (RazivClientImpl::*restDone)(const boost::system::error_code&) = nullptr;
    SkippedFrame skipped;
  };
  IncomingFrame m_incoming;
  // The header of the last batch delivered, given back once built and cleared for the next
  // one, whose parse then reuses its fields and strings; dropped once no request is pending,
  // so that an idle connection holds none. Guarded by m_requestMutex.
  std::unique_ptr<exec::shared::QueryData> m_spareQueryData;
  // Connection errors replaced by later ones; kept, since a caller may still hold them.
  std::vector<std::unique_ptr<RazivClientError>> m_retiredErrors;
  // The cause a connection that ends for want of memory is recorded with, made while the
  // connect had memory (with room to retire the error before it): the listener that ends it
  // may have none left. Guarded by m_requestMutex.
  std::unique_ptr<RazivClientError> m_shortageCause;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTIMPL_H
