// Public interface of the Raziv client library.
#ifndef RAZIV_RAZIVCLIENT_H
#define RAZIV_RAZIVCLIENT_H

#include <cstdint>
#include <string>

#include "raziv/AllocatedBuffer.h"
#include "raziv/ConnectionSettings.h"
#include "raziv/ErrorMessages.h"
#include "raziv/Metadata.h"
#include "raziv/PreparedStatement.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivTypes.h"
#include "raziv/RazivUserProperties.h"
#include "raziv/RecordBatch.h"

namespace Raziv {

class RazivClientImpl;
class RazivClientImplBase;

/// The language of a submitted query text; the values are the protocol's own.
enum QueryType { SQL = 1, LOGICAL = 2, PHYSICAL = 3 };

/// Checks the protobuf runtime and seeds the C library's random generator when the library
/// loads (the seed feeds the first coordination id of every connection).
class RazivClientInitializer {
 public:
  RazivClientInitializer();
  // Nothing to undo: the protobuf library is left running, since the driver may be unloaded and
  // loaded again and other libraries in the process may still use it.
  ~RazivClientInitializer() = default;
};

/// The one class through which the driver uses the client: every operation forwards to the
/// connection behind it.
///
/// A process forked after the connect shares the parent's socket. There the client neither
/// sends, reads, waits nor shuts the socket down: requests fail at once (status
/// QRY_COMM_ERROR, message 30019), isActive is false, and close and destruction close only the
/// child's copy of the socket, leaving the rest to the parent's threads, which may have held
/// its locks at the fork.
class RazivClient {
 public:
  RazivClient();
  /// Deletes the connection, which tears itself down.
  ~RazivClient();
  RazivClient(const RazivClient&) = delete;
  RazivClient& operator=(const RazivClient&) = delete;

  /// Opens the log file when in_logPath is not null (through in_open when given, see
  /// RazivClientConfig::initLogging); always sets the level.
  static void initLogging(const char* in_logPath, logLevel_t in_level,
                          const LogSinkFactory& in_open = LogSinkFactory());

  /// This client's own log instead of the process-wide one: the lines of its connects, its
  /// requests and its listener go to the file for in_logPath (shared with the process-wide log
  /// and every client that names the same path; see initLogging for its name) when at least
  /// in_level; a null path: this client writes no line at all. Set before connect.
  void setLogging(const char* in_logPath, logLevel_t in_level,
                  const LogSinkFactory& in_open = LogSinkFactory());

  /// The time-outs, heartbeat and names of this client's connections, instead of the
  /// process-wide configuration's values; set before connect.
  void setConnectionSettings(const ConnectionSettings& in_settings);

  /// Opens the connection and runs the handshake, all within the settings' connect time-out
  /// (CONN_HANDSHAKE_TIMEOUT when it runs out); 0 on success, else the failure status with
  /// its text in getError.
  connectionStatus_t connect(const char* in_connectString, RazivUserProperties* in_properties);

  void close();

  /// Whether the connection (for a pool: at least one of its connections) is up. False from the
  /// moment a failure that ends the connection is reported to its requests.
  bool isActive();

  /// The text of the last error; empty when none was recorded.
  const std::string& getError();
  /// The status of the last error (a connectionStatus_t or status_t value); 0 when none.
  int32_t getErrorStatus();

  /// Whether this is the process that made the client, not a child forked from it.
  bool isInOwnerProcess() const;

  /// The host of the Razivnode the last connect chose (for a ZooKeeper connect string, the
  /// address of the node entry it picked), also when connecting to it failed; empty when the
  /// connect chose none.
  std::string getRazivnodeHost();
  /// The same Razivnode as "host:port"; empty when the connect chose none.
  std::string getRazivnodeAddress();

  /// Submit a query. The handle (null when nothing could be submitted) is written to
  /// out_handle in every case; the result is 0 with a handle, else the status of the recorded
  /// error. A shortage of memory throws std::bad_alloc with out_handle null: no answer to the
  /// request then reaches the listener.
  status_t submitQuery(QueryType in_type, const std::string& in_query,
                       resultsListener_t in_listener, void* in_listenerCtx, void** out_handle);
  status_t prepareQuery(const std::string& in_query, prepareListener_t in_listener,
                        void* in_listenerCtx, void** out_handle);
  status_t executeQuery(const PreparedStatement& in_statement, resultsListener_t in_listener,
                        void* in_listenerCtx, void** out_handle);

  /// Cancels the request on the server once its query id is known; null does nothing.
  void cancelQuery(void* in_handle);
  /// The listener context given with the request (the handle must not be null).
  static void* getApplicationContext(void* in_handle);
  /// The status last recorded on the request (the handle must not be null).
  static status_t getQueryStatus(void* in_handle);
  /// Ends the hold its listener put on reading with QRY_HOLD_READING (the handle must not be
  /// null); reading goes on once no request of the connection holds it. Any thread.
  static void resumeReading(void* in_handle);

  /// Marks a call that waits for the next answer of a request, until that answer arrives or the
  /// object goes: while any call waits on a connection, it reads whatever the holds of its
  /// other requests and the receive budget say, as only reading can end the wait. A null
  /// handle, or a forked child's, marks nothing. The request may be freed meanwhile; its
  /// connection must outlive the object.
  class AnswerWait {
   public:
    explicit AnswerWait(void* in_handle);
    /// The client's own waits (the SASL exchange, the server's metadata).
    explicit AnswerWait(RazivClientImpl& io_connection);
    ~AnswerWait();
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;

   private:
    RazivClientImpl* m_connection;
    uint64_t m_wait;
  };

  /// Frees the request and sets *io_handle to null.
  void freeQueryResources(void** io_handle);
  /// The server's capabilities and the catalog requests; null when the server's answer failed,
  /// or (status CONN_HANDSHAKE_TIMEOUT) did not come within what was left of the connect's time
  /// when asked for as the connect ends. Throws std::bad_alloc when the answer came but could
  /// not be held for want of memory.
  /// Owned by the caller until freeMetadata, which must come before the client goes.
  Metadata* getMetadata();
  /// Frees the object and sets *io_metadata to null; null does nothing.
  void freeMetadata(Metadata** io_metadata);

  /// Frees a batch a results listener received, returning its bytes to the receive budget;
  /// null does nothing.
  void freeRecordBatch(RecordBatch* in_batch);

 private:
  status_t handleResult(void* in_handle, void** out_handle);
  /// A request in a forked child: no handle, and why in the log.
  status_t refuseInForkedChild(void** out_handle);

  RazivClientImplBase* m_pImpl;

  static RazivClientInitializer s_init;
  static RazivClientConfig s_config;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENT_H
