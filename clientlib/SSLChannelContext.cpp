#include "SSLChannelContext.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>

#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

using Method = boost::asio::ssl::context_base::method;

// The literal bits, not this OpenSSL's SSL_OP_ALL: the workarounds every context gets, plus no
// SSLv3.
constexpr long FIXED_OPTIONS = 0x82000854L;
constexpr long NO_SSLV3 = 0x02000000L;
constexpr long NO_TLSV1 = 0x04000000L;
constexpr long NO_TLSV1_AND_TLSV1_1 = 0x14000000L;

struct ProtocolRow {
  const char* name;
  Method method;
  long restriction;
};

// Exact, case-sensitive names; anything else is TLS 1.2 only.
const ProtocolRow PROTOCOLS[] = {
    {"tlsv12", boost::asio::ssl::context::tlsv12, NO_SSLV3},
    {"tlsv13", boost::asio::ssl::context::tlsv13, NO_SSLV3},
    {"tlsv11", boost::asio::ssl::context::tlsv11, NO_SSLV3},
    {"tlsv1", boost::asio::ssl::context::tlsv1, NO_SSLV3},
    {"tlsv1+", boost::asio::ssl::context::sslv23, NO_SSLV3},
    {"tlsv11+", boost::asio::ssl::context::sslv23, NO_TLSV1},
    {"tlsv12+", boost::asio::ssl::context::sslv23, NO_TLSV1_AND_TLSV1_1},
};
const ProtocolRow DEFAULT_PROTOCOL = PROTOCOLS[0];

const ProtocolRow& protocolRow(const std::string& in_protocol) {
  for (const ProtocolRow& row : PROTOCOLS) {
    if (in_protocol == row.name) {
      return row;
    }
  }
  return DEFAULT_PROTOCOL;
}

std::string property(RazivUserProperties* in_properties, const std::string& in_name) {
  std::string value;
  if (in_properties != nullptr) {
    in_properties->getProp(in_name, value);
  }
  return value;
}

}  // namespace

Method SSLChannelContext::getTlsVersion(const std::string& in_protocol) {
  return protocolRow(in_protocol).method;
}

long SSLChannelContext::ApplyMinTLSRestriction(const std::string& in_protocol) {
  return protocolRow(in_protocol).restriction;
}

SSLChannelContext* SSLChannelContext::create(RazivUserProperties* in_properties) {
  const std::string protocol = property(in_properties, "TLSProtocol");
  const int verifyMode = property(in_properties, "disableCertVerification") == "true"
                             ? boost::asio::ssl::verify_none
                             : boost::asio::ssl::verify_peer;
  long options = ApplyMinTLSRestriction(protocol);
  const std::string custom = property(in_properties, "CustomSSLCtxOptions");
  if (!custom.empty()) {
    options |= static_cast<long>(boost::lexical_cast<int64_t>(custom));
  }
  return new SSLChannelContext(in_properties, getTlsVersion(protocol), verifyMode,
                               property(in_properties, "hostnameOverride"), options);
}

SSLChannelContext::SSLChannelContext(RazivUserProperties* in_properties, Method in_method,
                                     int in_verifyMode, const std::string& in_hostnameOverride,
                                     long in_options)
    : ChannelContext(in_properties),
      m_sslContext(in_method),
      m_hostnameOverride(in_hostnameOverride),
      m_certHostnameVerificationStatus(true) {
  m_sslContext.set_default_verify_paths();
  m_sslContext.set_options(static_cast<boost::asio::ssl::context::options>(in_options) |
                           FIXED_OPTIONS);
  m_sslContext.set_verify_mode(in_verifyMode);
}

}  // namespace Raziv
