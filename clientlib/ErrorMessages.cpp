/*
 * Turns a message id and its printf-style arguments into a message text. One list of records is
 * expanded twice: into the constant table errorMessages, which holds the raw formats with their
 * categories, and into the cases of a switch in getMessage, which does the formatting. The
 * formatter does not read the table, yet the two stay in step as long as records are changed only
 * in the list. The arguments passed with an id must match its format in number, order and type,
 * since a variadic call carries no types to check at run time.
 */
#include "raziv/ErrorMessages.h"

#include <cstdarg>
#include <cstdio>

namespace Raziv {

// Every record, as X(id, category, format): the table and the formatting below are made of the
// one list, so each format reaches vsnprintf as a literal the compiler checks.
#define RAZIV_ERROR_MESSAGES(X)                                                                   \
  X(30000, ERR_CATEGORY_NONE, "No Error.")                                                        \
  X(30001, ERR_CATEGORY_CONN, "Connection failure. Host:%s port:%s. Error: %s.")                  \
  X(30002, ERR_CATEGORY_CONN, "Socket connection failure with the following exception: %s.")      \
  X(30003, ERR_CATEGORY_CONN, "Unknown protocol: %s.")                                            \
  X(30004, ERR_CATEGORY_CONN, "Connection failed with error: %s.")                                \
  X(30005, ERR_CATEGORY_CONN, "Synchronous socket write failed with error: %s.")                  \
  X(30006, ERR_CATEGORY_CONN, "Zookeeper error. %s")                                              \
  X(30007, ERR_CATEGORY_CONN,                                                                     \
    "Handshake failed because the server killed the connection. Expected RPC version %d.")        \
  X(30008, ERR_CATEGORY_CONN, "Failed to connect to Zookeeper.")                                  \
  X(30009, ERR_CATEGORY_CONN, "Timed out while waiting to connect.")                              \
  X(30010, ERR_CATEGORY_CONN, "Error in reading from Zookeeper (error code: %d).")                \
  X(30011, ERR_CATEGORY_CONN,                                                                     \
    "Error in reading razivnode endpoint from Zookeeper (error code: %d).")                       \
  X(30012, ERR_CATEGORY_CONN, "No razivnode found with this Zookeeper.")                          \
  X(30013, ERR_CATEGORY_CONN, "Authentication failed.")                                           \
  X(30014, ERR_CATEGORY_CONN, "Session expired.")                                                 \
  X(30015, ERR_CATEGORY_CONN, "Handshake Timeout.")                                               \
  X(30016, ERR_CATEGORY_CONN,                                                                     \
    "Handshake failed because of a RPC version mismatch. Expected RPC version %d, got %d. "       \
    "[Server message was: (%s) %s]")                                                              \
  X(30017, ERR_CATEGORY_CONN,                                                                     \
    "User authentication failed (please check the username and password)."                        \
    "[Server message was: (%s) %s]")                                                              \
  X(30018, ERR_CATEGORY_CONN,                                                                     \
    "Handshake Failed due to an error on the server. [Server message was: (%s) %s]")              \
  X(30019, ERR_CATEGORY_CONN, "There is no connection to the server.")                            \
  X(30020, ERR_CATEGORY_CONN, "This client is already connected to a server.")                    \
  X(30021, ERR_CATEGORY_CONN, "Cannot connect if either host name or port number are empty.")     \
  X(30022, ERR_CATEGORY_CONN,                                                                     \
    "SSL certificate file %s could not be loaded (exception message: %s).")                       \
  X(30023, ERR_CATEGORY_CONN, "Failed to open socket connection.")                                \
  X(30024, ERR_CATEGORY_CONN,                                                                     \
    "Client needs a secure connection but server does not support any security mechanisms. "      \
    "Please contact an administrator. [Warn: This could be due to a bad configuration or a "      \
    "security attack is in progress.]")                                                           \
  X(30025, ERR_CATEGORY_CONN,                                                                     \
    "Client needs encryption but encryption is disabled on the server. Please check connection "  \
    "parameters or contact administrator. [Warn: This could be due to a bad configuration or a "  \
    "security attack is in progress.]")                                                           \
  X(30026, ERR_CATEGORY_CONN, "Encountered an exception during SSL handshake. [Details: %s]")     \
  X(30027, ERR_CATEGORY_CONN, "SSL certificate host name verification failure. [Details: %s]")    \
  X(30028, ERR_CATEGORY_CONN, "SSL certificate verification failed. [Details: %s]")               \
  X(30029, ERR_CATEGORY_CONN, "Unsupported TLS protocol version. [Details: %s]")                  \
  X(30030, ERR_CATEGORY_CONN, "Failed to set TLS SNI. Host: %s [Details: %s]")                    \
  X(30031, ERR_CATEGORY_QRY, "Out of memory.")                                                    \
  X(30032, ERR_CATEGORY_QRY, "Communication error. %s")                                           \
  X(30033, ERR_CATEGORY_QRY, "Internal Error: Received a message with an invalid read length.")   \
  X(30034, ERR_CATEGORY_QRY, "Internal Error: Cannot find query Id in internal structure.")       \
  X(30035, ERR_CATEGORY_QRY, "Unknown rpc type received from server:%d.")                         \
  X(30036, ERR_CATEGORY_QRY,                                                                      \
    "Internal Error: Query result received before query id. Aborting ...")                        \
  X(30037, ERR_CATEGORY_QRY, "Rpc Error: %s.")                                                    \
  X(30038, ERR_CATEGORY_QRY, "Timed out waiting for server to respond.")                          \
  X(30039, ERR_CATEGORY_QRY, "Query execution error. Details:[ \n%s\n]")                          \
  X(30040, ERR_CATEGORY_QRY,                                                                      \
    "Receiving a selection_vector_2 from the server came as a complete surprise at this point")   \
  X(30041, ERR_CATEGORY_QRY, "Received a RESPONSE_FAILURE from the server.")                      \
  X(30042, ERR_CATEGORY_QRY, "Got an unknown query state message from the server.")               \
  X(30043, ERR_CATEGORY_QRY, "Query not found on server. It might have been terminated already.") \
  X(30044, ERR_CATEGORY_QRY, "Query has been cancelled")                                          \
  X(30045, ERR_CATEGORY_QRY, "Query completed.")                                                  \
  X(30046, ERR_CATEGORY_QRY, "Query Failed.")                                                     \
  X(30047, ERR_CATEGORY_QRY, "Query Failed.")                                                     \
  X(30048, ERR_CATEGORY_QRY, "Query Failed.")                                                     \
  X(30049, ERR_CATEGORY_QRY, "Query Failed.")                                                     \
  X(30050, ERR_CATEGORY_QRY, "Query Failed.")

// Makes one table record, with 0 as the third field of each. The comma at the end separates the
// records, and an initialiser list allows the one left after the last.
#define RAZIV_ERROR_RECORD(in_id, in_category, in_format) {in_id, in_category, 0, in_format},
// The ids run from 30000 to 30050 in steps of one, so the record of an id sits at index id -
// 30000: 30031 is at 31. A gap or a swap in the list would break that relation. More records than
// ERR_MSG_COUNT do not compile; with fewer, the rest of the array is zero-initialised.
const ErrorMessage errorMessages[ERR_MSG_COUNT] = {RAZIV_ERROR_MESSAGES(RAZIV_ERROR_RECORD)};
#undef RAZIV_ERROR_RECORD

// Gives the id in brackets directly followed by the text: getMessage(30035, 7) returns
// "[30035]Unknown rpc type received from server:7." An argument for %s must be a C string, not a
// std::string, and one for %d an int. The id must keep a type that default promotion leaves
// unchanged, as va_start requires of the last named parameter.
std::string getMessage(uint32_t in_msgId, ...) {
  std::string result = "[" + std::to_string(in_msgId) + "]";
  // The lower bound is a valid id and the upper one is not: ERR_QRY_MAX itself is already unknown.
  if (in_msgId < ERR_NONE || in_msgId >= ERR_QRY_MAX) {
    // Every caller passes a constant of the table; an id outside it must not read arguments.
    return result + "Unknown error message id.";
  }
  // Left uninitialised, so it must hold a terminated string by the time it is appended below. A
  // text that does not fit is cut to the buffer's size less one, and vsnprintf adds the
  // terminating null itself.
  char buffer[ERR_MSG_FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, in_msgId);
  // Stays negative if no case matches, that is, for an id within the bounds that has no record in
  // the list.
  int written = -1;
  switch (in_msgId) {
// Two records with the same id would give duplicate case labels, so the compiler refuses them. The
// break matters: vsnprintf uses up args, and falling through would read on from a spent list.
#define RAZIV_ERROR_FORMAT(in_id, in_category, in_format)         \
  case in_id:                                                     \
    written = vsnprintf(buffer, sizeof(buffer), in_format, args); \
    break;
    RAZIV_ERROR_MESSAGES(RAZIV_ERROR_FORMAT)
#undef RAZIV_ERROR_FORMAT
  }
  // The cases leave by break, not by return, so that each va_start meets its va_end in this
  // function.
  va_end(args);
  // A cut text does not count as a failure: vsnprintf then returns the length the whole text would
  // have had. A negative value comes from an output error or an unmatched id, and the message is
  // then the bracketed id alone.
  if (written < 0) {
    buffer[0] = '\0';
  }
  return result + buffer;
}

}  // namespace Raziv
