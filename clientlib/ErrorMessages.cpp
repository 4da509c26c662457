#include "raziv/ErrorMessages.h"

#include <cstdarg>
#include <cstdio>

namespace Raziv {

const ErrorMessage errorMessages[ERR_MSG_COUNT] = {
    {30000, ERR_CATEGORY_NONE, 0, "No Error."},
    {30001, ERR_CATEGORY_CONN, 0, "Connection failure. Host:%s port:%s. Error: %s."},
    {30002, ERR_CATEGORY_CONN, 0, "Socket connection failure with the following exception: %s."},
    {30003, ERR_CATEGORY_CONN, 0, "Unknown protocol: %s."},
    {30004, ERR_CATEGORY_CONN, 0, "Connection failed with error: %s."},
    {30005, ERR_CATEGORY_CONN, 0, "Synchronous socket write failed with error: %s."},
    {30006, ERR_CATEGORY_CONN, 0, "Zookeeper error. %s"},
    {30007, ERR_CATEGORY_CONN, 0,
     "Handshake failed because the server killed the connection. Expected RPC version %d."},
    {30008, ERR_CATEGORY_CONN, 0, "Failed to connect to Zookeeper."},
    {30009, ERR_CATEGORY_CONN, 0, "Timed out while waiting to connect."},
    {30010, ERR_CATEGORY_CONN, 0, "Error in reading from Zookeeper (error code: %d)."},
    {30011, ERR_CATEGORY_CONN, 0,
     "Error in reading razivnode endpoint from Zookeeper (error code: %d)."},
    {30012, ERR_CATEGORY_CONN, 0, "No razivnode found with this Zookeeper."},
    {30013, ERR_CATEGORY_CONN, 0, "Authentication failed."},
    {30014, ERR_CATEGORY_CONN, 0, "Session expired."},
    {30015, ERR_CATEGORY_CONN, 0, "Handshake Timeout."},
    {30016, ERR_CATEGORY_CONN, 0,
     "Handshake failed because of a RPC version mismatch. Expected RPC version %d, got %d. "
     "[Server message was: (%s) %s]"},
    {30017, ERR_CATEGORY_CONN, 0,
     "User authentication failed (please check the username and password)."
     "[Server message was: (%s) %s]"},
    {30018, ERR_CATEGORY_CONN, 0,
     "Handshake Failed due to an error on the server. [Server message was: (%s) %s]"},
    {30019, ERR_CATEGORY_CONN, 0, "There is no connection to the server."},
    {30020, ERR_CATEGORY_CONN, 0, "This client is already connected to a server."},
    {30021, ERR_CATEGORY_CONN, 0, "Cannot connect if either host name or port number are empty."},
    {30022, ERR_CATEGORY_CONN, 0,
     "SSL certificate file %s could not be loaded (exception message: %s)."},
    {30023, ERR_CATEGORY_CONN, 0, "Failed to open socket connection."},
    {30024, ERR_CATEGORY_CONN, 0,
     "Client needs a secure connection but server does not support any security mechanisms. "
     "Please contact an administrator. [Warn: This could be due to a bad configuration or a "
     "security attack is in progress.]"},
    {30025, ERR_CATEGORY_CONN, 0,
     "Client needs encryption but encryption is disabled on the server. Please check connection "
     "parameters or contact administrator. [Warn: This could be due to a bad configuration or a "
     "security attack is in progress.]"},
    {30026, ERR_CATEGORY_CONN, 0, "Encountered an exception during SSL handshake. [Details: %s]"},
    {30027, ERR_CATEGORY_CONN, 0, "SSL certificate host name verification failure. [Details: %s]"},
    {30028, ERR_CATEGORY_CONN, 0, "SSL certificate verification failed. [Details: %s]"},
    {30029, ERR_CATEGORY_CONN, 0, "Unsupported TLS protocol version. [Details: %s]"},
    {30030, ERR_CATEGORY_CONN, 0, "Failed to set TLS SNI. Host: %s [Details: %s]"},
    {30031, ERR_CATEGORY_QRY, 0, "Out of memory."},
    {30032, ERR_CATEGORY_QRY, 0, "Communication error. %s"},
    {30033, ERR_CATEGORY_QRY, 0, "Internal Error: Received a message with an invalid read length."},
    {30034, ERR_CATEGORY_QRY, 0, "Internal Error: Cannot find query Id in internal structure."},
    {30035, ERR_CATEGORY_QRY, 0, "Unknown rpc type received from server:%d."},
    {30036, ERR_CATEGORY_QRY, 0,
     "Internal Error: Query result received before query id. Aborting ..."},
    {30037, ERR_CATEGORY_QRY, 0, "Rpc Error: %s."},
    {30038, ERR_CATEGORY_QRY, 0, "Timed out waiting for server to respond."},
    {30039, ERR_CATEGORY_QRY, 0, "Query execution error. Details:[ \n%s\n]"},
    {30040, ERR_CATEGORY_QRY, 0,
     "Receiving a selection_vector_2 from the server came as a complete surprise at this point"},
    {30041, ERR_CATEGORY_QRY, 0, "Received a RESPONSE_FAILURE from the server."},
    {30042, ERR_CATEGORY_QRY, 0, "Got an unknown query state message from the server."},
    {30043, ERR_CATEGORY_QRY, 0,
     "Query not found on server. It might have been terminated already."},
    {30044, ERR_CATEGORY_QRY, 0, "Query has been cancelled"},
    {30045, ERR_CATEGORY_QRY, 0, "Query completed."},
    {30046, ERR_CATEGORY_QRY, 0, "Query Failed."},
    {30047, ERR_CATEGORY_QRY, 0, "Query Failed."},
    {30048, ERR_CATEGORY_QRY, 0, "Query Failed."},
    {30049, ERR_CATEGORY_QRY, 0, "Query Failed."},
    {30050, ERR_CATEGORY_QRY, 0, "Query Failed."},
};

std::string getMessage(uint32_t in_msgId, ...) {
  std::string result = "[" + std::to_string(in_msgId) + "]";
  if (in_msgId < ERR_NONE || in_msgId >= ERR_QRY_MAX) {
    // Every caller passes a constant of the table; an id outside it must not read arguments.
    return result + "Unknown error message id.";
  }
  char buffer[ERR_MSG_FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, in_msgId);
  const int written =
      vsnprintf(buffer, sizeof(buffer), errorMessages[in_msgId - ERR_NONE].text, args);
  va_end(args);
  if (written < 0) {
    buffer[0] = '\0';
  }
  return result + buffer;
}

}  // namespace Raziv
