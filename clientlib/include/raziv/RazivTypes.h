// Status codes, log levels and the listener signatures shared by the whole Raziv client.
#ifndef RAZIV_RAZIVTYPES_H
#define RAZIV_RAZIVTYPES_H

#include <cstdint>

namespace Raziv {

class RazivClientError;
class RecordBatch;
class PreparedStatement;

/// Outcome of a request (query, prepare, metadata call).
enum status_t : int32_t {
  QRY_SUCCESS = 0,
  QRY_FAILURE = 1,
  QRY_SUCCESS_WITH_INFO = 2,
  QRY_NO_MORE_DATA = 3,
  QRY_CANCEL = 4,
  QRY_OUT_OF_BOUNDS = 5,
  QRY_CLIENT_OUTOFMEM = 6,
  QRY_INTERNAL_ERROR = 7,
  QRY_COMM_ERROR = 8,
  // 9 and 10 are the server's STARTING and RUNNING query states; they carry no name.
  QRY_COMPLETED = 11,
  QRY_CANCELED = 12,
  QRY_FAILED = 13,
  QRY_UNKNOWN_QUERY = 14,
  QRY_TIMEOUT = 15,
  // A results listener's answer to a batch it took but has no room after: the connection reads
  // nothing more until RazivClient::resumeReading is called for the handle, or the handle is
  // cancelled or freed, except while a call waits for an answer on it (RazivClient::AnswerWait).
  QRY_HOLD_READING = 16
};

/// Outcome of connecting. The error code of a connection error is 100 plus this value.
enum connectionStatus_t : int32_t {
  CONN_SUCCESS = 0,
  CONN_FAILURE = 1,
  CONN_HANDSHAKE_FAILED = 2,
  CONN_INVALID_INPUT = 3,
  CONN_ZOOKEEPER_ERROR = 4,
  CONN_HANDSHAKE_TIMEOUT = 5,
  CONN_HOSTNAME_RESOLUTION_ERROR = 6,
  CONN_AUTH_FAILED = 7,
  CONN_BAD_RPC_VER = 8,
  CONN_DEAD = 9,
  CONN_NOTCONNECTED = 10,
  CONN_ALREADYCONNECTED = 11,
  CONN_SSLERROR = 12,
  CONN_NOSOCKET = 13,
  /// The process lacked descriptors or threads; the message names the cause.
  CONN_NO_RESOURCES = 14,
  /// The process ran out of memory; the message names the cause.
  CONN_OUT_OF_MEMORY = 15,
  /// A TLS connection was asked for after the TLS library was shut down at the process's exit.
  CONN_TLS_LIBRARY_STOPPED = 16,
  /// A TLS connection was asked for after the TLS library was cleaned up while the process runs.
  CONN_TLS_LIBRARY_CLEANED_UP = 17
};

/// Levels of the client log; a line is written when its level is at least the threshold.
/// Any 32-bit value may be stored as a threshold (values above LOG_FATAL silence the log).
enum logLevel_t : int32_t {
  LOG_TRACE = 0,
  LOG_DEBUG = 1,
  LOG_INFO = 2,
  LOG_WARNING = 3,
  LOG_ERROR = 4,
  LOG_FATAL = 5
};

/// Opaque request handle handed to the caller of the submit, prepare and execute calls.
typedef void* requestHandle_t;

/// Receives each batch (handle, batch, null), the end of the query (handle, null, null) or a
/// failure (handle, null, error). The first argument is the query handle itself.
typedef status_t (*resultsListener_t)(void* in_handle, RecordBatch* in_batch,
                                      RazivClientError* in_error);

/// Receives the prepared statement (context, statement, null) or a failure (context, null, error).
typedef status_t (*prepareListener_t)(void* in_context, PreparedStatement* in_statement,
                                      RazivClientError* in_error);

}  // namespace Raziv

#endif  // RAZIV_RAZIVTYPES_H
