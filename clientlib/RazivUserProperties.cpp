/*
 * Holds a connection's properties as name and value strings, beside a fixed table that gives known
 * names their USERPROP_ flags. The setters and getters never consult that table, so a name missing
 * from it is stored and read like the others. Explicit values have to be set before defaults,
 * since setProperty leaves an existing entry alone.
 */
#include "raziv/RazivUserProperties.h"

namespace Raziv {

const std::map<std::string, uint32_t>& RazivUserProperties::USER_PROPERTIES() {
  // Never destroyed, as every table the client makes once: a call at process exit finds it.
  static const std::map<std::string, uint32_t>& s_value = *new std::map<std::string, uint32_t>{
      {"userName", USERPROP_SERVER | USERPROP_USERNAME | USERPROP_TEXT},
      {"password", USERPROP_SERVER | USERPROP_SECRET},
      {"schema", USERPROP_SERVER | USERPROP_TEXT},
      {"impersonation_target", USERPROP_SERVER | USERPROP_TEXT},
      {"auth", USERPROP_TEXT},
      {"service_name", USERPROP_TEXT},
      {"service_host", USERPROP_TEXT},
      {"enableTLS", USERPROP_TLS | USERPROP_ONOFF},
      {"TLSProtocol", USERPROP_TLS | USERPROP_TEXT},
      {"certFilePath", USERPROP_TLS | USERPROP_FILEPATH | USERPROP_TEXT},
      {"hostnameOverride", USERPROP_TLS | USERPROP_TEXT},
      {"disableHostVerification", USERPROP_TLS | USERPROP_ONOFF},
      {"disableCertVerification", USERPROP_TLS | USERPROP_ONOFF},
      {"useSystemTrustStore", USERPROP_TLS | USERPROP_ONOFF},
      {"CustomSSLCtxOptions", USERPROP_TLS | USERPROP_TEXT},
      {"sasl_encrypt", USERPROP_TEXT},
  };
  return s_value;
}

// Keeps the first value: emplace does nothing for a name already present, so setting "schema" to
// "a" and then "b" leaves "a".
void RazivUserProperties::setProperty(const std::string& in_name, const std::string& in_value) {
  m_properties.emplace(in_name, in_value);
}

void RazivUserProperties::setDefaultProperty(const std::string& in_name,
                                             const std::string& in_value) {
  // operator[] adds an empty entry for a missing name, so isPropSet is true afterwards even when
  // the default is empty; a value explicitly set to empty is replaced too.
  std::string& value = m_properties[in_name];
  if (value.empty()) {
    value = in_value;
  }
}

bool RazivUserProperties::isPropSet(const std::string& in_name) const {
  return m_properties.find(in_name) != m_properties.end();
}

std::string& RazivUserProperties::getProp(const std::string& in_name,
                                          std::string& out_value) const {
  const auto found = m_properties.find(in_name);
  // An absent name leaves out_value untouched, so the caller's initial content serves as the
  // fallback.
  if (found != m_properties.end()) {
    out_value = found->second;
  }
  return out_value;
}

bool RazivUserProperties::validate(std::string& /*out_error*/) {
  return true;
}

}  // namespace Raziv
