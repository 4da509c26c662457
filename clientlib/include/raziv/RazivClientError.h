// The error record the client keeps as its last error and hands to listeners.
#ifndef RAZIV_RAZIVCLIENTERROR_H
#define RAZIV_RAZIVCLIENTERROR_H

#include <cstdint>
#include <string>

namespace exec {
namespace shared {
class RazivPBError;
}  // namespace shared
}  // namespace exec

namespace Raziv {

/// Error codes are offset by kind so that connection and request errors never collide.
constexpr uint32_t CONN_ERROR_CODE_BASE = 100;
constexpr uint32_t QRY_ERROR_CODE_BASE = 200;

class RazivClientError {
 public:
  /// in_status is a connectionStatus_t for connection errors, a status_t for request errors;
  /// in_errorCode is the matching base plus that status; in_message is normally getMessage's text.
  RazivClientError(uint32_t in_status, uint32_t in_errorCode, std::string in_message)
      : m_status(in_status), m_errorCode(in_errorCode), m_message(std::move(in_message)) {}

  /// A new error (owned by the caller) for a failure the server reported: status QRY_FAILURE,
  /// code 201, and message 30039 around the server's text.
  static RazivClientError* getErrorObject(const exec::shared::RazivPBError& in_serverError);

  uint32_t m_status;
  uint32_t m_errorCode;
  std::string m_message;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTERROR_H
