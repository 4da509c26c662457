/*
 * Drives the client side of a SASL login through Cyrus SASL and, when encryption is wanted, the
 * wrapping of data afterwards. The constructor starts the library once per process; init then
 * picks a mechanism from the user's properties, opens the connection object and fills the first
 * message, and step answers each challenge until the library reports success or failure. With
 * encryption, verifyAndUpdateSaslProps must follow a finished handshake, as it reads what was
 * negotiated and passes the size limit to the encryption context. All these calls share one
 * sasl_conn_t, and the library fetches the user name and password through callbacks.
 */
#include "SaslAuthenticatorImpl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "EncryptionContext.h"
#include "Logger.h"
#include "Utils.h"
#include "raziv/ForkGuard.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

// Maps the mechanism name used in properties and messages to the one the SASL library knows; init
// looks it up with a lower-cased name.
const std::map<std::string, std::string>& SaslAuthenticatorImpl::MECHANISM_MAPPING() {
  // Never destroyed, as every table the client makes once: a call at process exit finds it.
  static const std::map<std::string, std::string>& s_value =
      *new std::map<std::string, std::string>{
          {KERBEROS_SIMPLE_NAME, KERBEROS_SASL_NAME},
          {PLAIN_NAME, PLAIN_NAME},
          {RADADO_SECURITY_SIMPLE_NAME, RADADO_SECURITY_SASL_NAME},
      };
  return s_value;
}

std::mutex SaslAuthenticatorImpl::s_mutex;
// Guarded by s_mutex and shared by all instances, since the library's client side is set up per
// process, not per connection.
bool SaslAuthenticatorImpl::s_initialized = false;

namespace {

const char* const NO_MECHANISM_TEXT = "No mechanism found that meets requested properties ";

// The SASL callback table takes one function type for every entry.
typedef int (*GenericCallback)();

// Cyrus SASL keeps every callback as int (*)(void) and calls it with its own type; the cast goes
// through void (*)(), the pointer type that converts to any other without a warning.
template <typename Function>
GenericCallback asGenericCallback(Function* in_function) {
  return reinterpret_cast<GenericCallback>(reinterpret_cast<void (*)()>(in_function));
}

}  // namespace

// The callback table holds the addresses of m_username and of this object, so the object must stay
// where it is while the connection lives. The password entry gets this rather than the secret,
// which is allocated later, in init.
SaslAuthenticatorImpl::SaslAuthenticatorImpl(const RazivUserProperties* in_properties)
    : m_pUserProperties(in_properties),
      m_pConnection(nullptr),
      m_pPasswordSecret(nullptr),
      m_pEncryptCtxt(nullptr),
      m_callbacks{{SASL_CB_USER, asGenericCallback(&userNameCallback), &m_username},
                  {SASL_CB_AUTHNAME, asGenericCallback(&userNameCallback), &m_username},
                  {SASL_CB_PASS, asGenericCallback(&passwordCallback), this},
                  {SASL_CB_LIST_END, nullptr, nullptr}} {
  [[maybe_unused]] static const bool s_isMutexGuarded = ForkGuard::guard(s_mutex);
  std::lock_guard<std::mutex> lock(s_mutex);
  if (s_initialized) {
    return;
  }
  const char* pluginPath = RazivClientConfig::getSaslPluginPath();
  if (pluginPath != nullptr) {
    // The path must be set before sasl_client_init, which is the call that loads the plugins.
    sasl_set_path(SASL_PATH_TYPE_PLUGIN, const_cast<char*>(pluginPath));
  }
  const int result = sasl_client_init(nullptr);
  if (result != SASL_OK) {
    std::ostringstream text;
    text << "Failed to load authentication libraries. code: " << result;
    RAZIV_LOG(LOG_TRACE) << text.str();
    throw std::runtime_error(text.str());
  }
  RAZIV_LOG(LOG_TRACE) << "SASL mechanisms available on client: ";
  const char** mechanisms = sasl_global_listmech();
  for (int i = 0; mechanisms != nullptr && mechanisms[i] != nullptr; ++i) {
    RAZIV_LOG(LOG_TRACE) << i << " : " << mechanisms[i];
  }
  // Set last, so a constructor that threw leaves it false and the next one tries the
  // initialization again.
  s_initialized = true;
}

SaslAuthenticatorImpl::~SaslAuthenticatorImpl() {
  std::free(m_pPasswordSecret);
  if (m_pConnection != nullptr) {
    sasl_dispose(&m_pConnection);
  }
}

int SaslAuthenticatorImpl::init(const std::vector<std::string>& in_serverMechanisms,
                                exec::shared::SaslMessage& out_message,
                                EncryptionContext* in_encryptCtxt) {
  m_pEncryptCtxt = in_encryptCtxt;
  std::string mechanism;
  std::string serviceName;
  std::string serviceHost;
  if (m_pUserProperties != nullptr) {
    // In key order, so a password (after "auth") always makes the mechanism PLAIN.
    for (const auto& property : *m_pUserProperties) {
      const std::string& key = property.first;
      const std::string& value = property.second;
      if (key == "service_host") {
        serviceHost = value;
      } else if (key == "service_name") {
        serviceName = value;
      } else if (key == "password") {
        std::free(m_pPasswordSecret);
        // sasl_secret_t ends in a one-byte array, so the password's bytes run on into the extra
        // space. A password of 8 bytes gives len 8, and data[8] is still zero from calloc.
        m_pPasswordSecret =
            static_cast<sasl_secret_t*>(std::calloc(1, sizeof(sasl_secret_t) + value.size()));
        // Without memory the secret stays null while the mechanism still becomes PLAIN, so the
        // callback hands the library a null secret.
        if (m_pPasswordSecret != nullptr) {
          m_pPasswordSecret->len = value.size();
          std::memcpy(m_pPasswordSecret->data, value.data(), value.size());
        }
        mechanism = PLAIN_NAME;
      } else if (key == "userName") {
        m_username = value;
      } else if (key == "auth") {
        mechanism = value;
      }
    }
  }
  // Kept as the user spelled it, before lower-casing, and recorded even when init goes on to fail.
  m_authMechanismName = mechanism;
  if (mechanism.empty()) {
    return SASL_NOMECH;
  }
  // "PLAIN" without a password lands here too: the PLAIN mechanism then reports the missing
  // secret itself.
  mechanism = Utils::toLower(mechanism);
  bool offered = false;
  for (const std::string& serverMechanism : in_serverMechanisms) {
    // The server's names are compared as they arrive; just the user's choice has been lower-cased.
    offered = offered || serverMechanism == mechanism;
  }
  const auto mapped = MECHANISM_MAPPING().find(mechanism);
  if (!offered || mapped == MECHANISM_MAPPING().end()) {
    return SASL_NOMECH;
  }
  if (serviceName.empty()) {
    serviceName = DEFAULT_SERVICE_NAME;
  }

  int result = sasl_client_new(serviceName.c_str(), serviceHost.c_str(), nullptr, nullptr,
                               m_callbacks, 0, &m_pConnection);
  RAZIV_LOG(LOG_TRACE) << "SaslAuthenticatorImpl::init: sasl_client_new code: " << result;
  if (result != SASL_OK) {
    return result;
  }
  // Has to come between sasl_client_new and sasl_client_start: it needs the connection, and the
  // start weighs mechanisms against these properties.
  setSecurityProps();

  const char* initial = nullptr;
  unsigned initialLength = 0;
  const char* chosen = nullptr;
  result = sasl_client_start(m_pConnection, mapped->second.c_str(), nullptr, &initial,
                             &initialLength, &chosen);
  RAZIV_LOG(LOG_TRACE) << "SaslAuthenticatorImpl::init: sasl_client_start code: " << result;
  if (result == SASL_OK || result == SASL_CONTINUE) {
    RAZIV_LOG(LOG_TRACE) << "SaslAuthenticatorImpl::init: chosen: " << mechanism;
    out_message.set_mechanism(mechanism);
    // The initial response belongs to the library, hence the copy. A null one means the mechanism
    // has nothing to send yet, and the message then carries empty data.
    out_message.set_data(initial != nullptr ? std::string(initial, initialLength) : std::string());
    out_message.set_status(exec::shared::SASL_START);
  }
  return result;
}

// Returns early when no encryption is required, which leaves the library's default properties in
// force.
void SaslAuthenticatorImpl::setSecurityProps() const {
  if (m_pEncryptCtxt == nullptr || !m_pEncryptCtxt->isEncryptionReqd()) {
    return;
  }
  sasl_security_properties_t properties;
  std::memset(&properties, 0, sizeof(properties));
  properties.min_ssf = MIN_SSF;
  properties.max_ssf = UINT_MAX;
  properties.maxbufsize = static_cast<unsigned>(m_pEncryptCtxt->getMaxWrappedSize());
  // Rules out mechanisms that send the password in clear, so PLAIN cannot start on a connection
  // that requires encryption.
  properties.security_flags = SASL_SEC_NOPLAINTEXT;
  sasl_setprop(m_pConnection, SASL_SEC_PROPS, &properties);
}

// Turns the library's result into the status sent to the server: SASL_OK becomes success,
// SASL_CONTINUE in progress, and anything else failed, including a missing connection. On failure
// the response's data is left untouched.
int SaslAuthenticatorImpl::step(const exec::shared::SaslMessage& in_challenge,
                                exec::shared::SaslMessage& out_response) const {
  const char* output = nullptr;
  unsigned outputLength = 0;
  const std::string& data = in_challenge.data();
  const int result = m_pConnection == nullptr ? SASL_NOTINIT
                                              : sasl_client_step(m_pConnection, data.data(),
                                                                 static_cast<unsigned>(data.size()),
                                                                 nullptr, &output, &outputLength);
  if (result == SASL_OK || result == SASL_CONTINUE) {
    out_response.set_data(output != nullptr ? std::string(output, outputLength) : std::string());
    out_response.set_status(result == SASL_OK ? exec::shared::SASL_SUCCESS
                                              : exec::shared::SASL_IN_PROGRESS);
  } else {
    out_response.set_status(exec::shared::SASL_FAILED);
  }
  RAZIV_LOG(LOG_TRACE) << "SaslAuthenticatorImpl::step: result: " << result;
  return result;
}

int SaslAuthenticatorImpl::verifyAndUpdateSaslProps() {
  if (m_pConnection == nullptr || m_pEncryptCtxt == nullptr) {
    return SASL_NOTINIT;
  }
  const void* value = nullptr;
  int result = sasl_getprop(m_pConnection, SASL_SSF, &value);
  if (result != SASL_OK) {
    return result;
  }
  // The library returns a pointer to its own value, so it is read at once, before the same
  // variable is reused for the next property.
  const sasl_ssf_t strength = *static_cast<const sasl_ssf_t*>(value);
  if (strength < MIN_SSF) {
    RAZIV_LOG(LOG_DEBUG) << "SaslAuthenticatorImpl::verifyAndUpdateSaslProps: "
                         << "Negotiated SSF parameter:" << strength
                         << " is less than Preferred one: " << MIN_SSF;
    return SASL_BADPARAM;
  }
  result = sasl_getprop(m_pConnection, SASL_MAXOUTBUF, &value);
  if (result != SASL_OK) {
    return result;
  }
  const unsigned maxOutBuf = *static_cast<const unsigned*>(value);
  RAZIV_LOG(LOG_DEBUG) << "SaslAuthenticatorImpl::verifyAndUpdateSaslProps: "
                       << "Negotiated Raw Wrap Buffer size: " << maxOutBuf;
  if (maxOutBuf == 0 || maxOutBuf > static_cast<unsigned>(INT_MAX)) {
    // A limit that does not fit the chunk count would stop the encrypted sender from making
    // progress.
    return SASL_BADPARAM;
  }
  // SASL_MAXOUTBUF is the most plain data one sasl_encode call accepts, so the sender must cut its
  // chunks to this size. The range check above keeps the cast to int from going negative.
  m_pEncryptCtxt->setWrapSizeLimit(static_cast<int>(maxOutBuf));
  return SASL_OK;
}

// Needs the connection made by init and a length that is not negative, as the cast would turn -1
// into 4294967295. The output buffer belongs to the connection: the caller must not free it and
// should use it before the next wrap.
int SaslAuthenticatorImpl::wrap(const char* in_data, const int& in_length, const char** out_data,
                                uint32_t& out_length) {
  unsigned length = 0;
  const int result =
      sasl_encode(m_pConnection, in_data, static_cast<unsigned>(in_length), out_data, &length);
  out_length = length;
  return result;
}

// Success with a length of zero is possible: the library holds back an incomplete packet until the
// rest of it arrives. As with wrap, the output stays the connection's.
int SaslAuthenticatorImpl::unwrap(const char* in_data, const int& in_length, const char** out_data,
                                  uint32_t& out_length) {
  unsigned length = 0;
  const int result =
      sasl_decode(m_pConnection, in_data, static_cast<unsigned>(in_length), out_data, &length);
  out_length = length;
  return result;
}

// init can return SASL_NOMECH before a connection exists, hence the fixed text. For other codes
// the text describes the connection's latest error, whatever in_code says.
const char* SaslAuthenticatorImpl::getErrorMessage(int in_code) {
  if (in_code == SASL_NOMECH) {
    return NO_MECHANISM_TEXT;
  }
  return m_pConnection != nullptr ? sasl_errdetail(m_pConnection) : "";
}

// Answers for both the authorization and the authentication name, so the two are always the same
// user. The result points into m_username, which must not change while the library uses it.
int SaslAuthenticatorImpl::userNameCallback(void* in_context, int in_id, const char** out_result,
                                            unsigned* out_length) {
  if ((in_id == SASL_CB_USER || in_id == SASL_CB_AUTHNAME) && in_context != nullptr) {
    const std::string* name = static_cast<const std::string*>(in_context);
    *out_result = name->c_str();
    if (out_length != nullptr) {
      *out_length = static_cast<unsigned>(name->size());
    }
  }
  return SASL_OK;
}

// Reads the secret at the time of the call, so it sees the one init allocated. Ownership stays
// with the authenticator, whose destructor frees it.
int SaslAuthenticatorImpl::passwordCallback(sasl_conn_t* /*in_connection*/, void* in_context,
                                            int in_id, sasl_secret_t** out_secret) {
  if (in_id == SASL_CB_PASS && in_context != nullptr) {
    *out_secret = static_cast<SaslAuthenticatorImpl*>(in_context)->m_pPasswordSecret;
  }
  return SASL_OK;
}

}  // namespace Raziv
