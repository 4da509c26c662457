// The client side of one SASL authentication (Cyrus SASL): maps the connection's mechanism to a
// SASL mechanism, produces the exchange's messages, checks the negotiated security layer and
// afterwards wraps and unwraps the encrypted stream.
#ifndef RAZIV_SASLAUTHENTICATORIMPL_H
#define RAZIV_SASLAUTHENTICATORIMPL_H

#include <sasl/sasl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "UserBitShared.pb.h"

namespace Raziv {

class EncryptionContext;
class RazivUserProperties;

// Constant data, never destroyed: an authentication at process exit still reads them.
inline constexpr char DEFAULT_SERVICE_NAME[] = "raziv";
inline constexpr char KERBEROS_SASL_NAME[] = "gssapi";
inline constexpr char RADADO_SECURITY_SASL_NAME[] = "radado-security";

class SaslAuthenticatorImpl {
 public:
  static constexpr char KERBEROS_SIMPLE_NAME[] = "kerberos";
  static constexpr char PLAIN_NAME[] = "plain";
  static constexpr char RADADO_SECURITY_SIMPLE_NAME[] = "radadosasl";
  /// Raziv mechanism name (lower case) to SASL mechanism name.
  // Made on first use, so that loading the library allocates nothing.
  static const std::map<std::string, std::string>& MECHANISM_MAPPING();

  /// Initialises the SASL library once per process; throws std::runtime_error when it cannot.
  explicit SaslAuthenticatorImpl(const RazivUserProperties* in_properties);
  ~SaslAuthenticatorImpl();
  SaslAuthenticatorImpl(const SaslAuthenticatorImpl&) = delete;
  SaslAuthenticatorImpl& operator=(const SaslAuthenticatorImpl&) = delete;

  /// Chooses the mechanism and fills the first message of the exchange. Returns the SASL
  /// result: 0 or 1 when the message may be sent, SASL_NOMECH when no usable mechanism exists.
  int init(const std::vector<std::string>& in_serverMechanisms,
           exec::shared::SaslMessage& out_message, EncryptionContext* in_encryptCtxt);
  /// Answers one server challenge.
  int step(const exec::shared::SaslMessage& in_challenge,
           exec::shared::SaslMessage& out_response) const;
  /// After a successful exchange that requires encryption: checks the negotiated strength and
  /// stores the negotiated wrap size limit in the encryption context.
  int verifyAndUpdateSaslProps();

  /// The result bytes belong to the SASL connection and stay valid until its next call.
  int wrap(const char* in_data, const int& in_length, const char** out_data, uint32_t& out_length);
  int unwrap(const char* in_data, const int& in_length, const char** out_data,
             uint32_t& out_length);

  const char* getErrorMessage(int in_code);
  const std::string& getAuthMechanismName() const { return m_authMechanismName; }

  /// The strength asked for when the server requires encryption.
  static constexpr unsigned MIN_SSF = 56;

 private:
  void setSecurityProps() const;

  static int userNameCallback(void* in_context, int in_id, const char** out_result,
                              unsigned* out_length);
  static int passwordCallback(sasl_conn_t* in_connection, void* in_context, int in_id,
                              sasl_secret_t** out_secret);

  static std::mutex s_mutex;
  static bool s_initialized;

  const RazivUserProperties* m_pUserProperties;
  sasl_conn_t* m_pConnection;
  std::string m_username;
  sasl_secret_t* m_pPasswordSecret;
  EncryptionContext* m_pEncryptCtxt;
  std::string m_authMechanismName;
  // The SASL connection refers to this table for its whole life.
  sasl_callback_t m_callbacks[4];
};

}  // namespace Raziv

#endif  // RAZIV_SASLAUTHENTICATORIMPL_H
