// The TLS settings of a channel, made from the connection's user properties: protocol versions,
// extra OpenSSL options, peer verification and the host name to expect.
#ifndef RAZIV_SSLCHANNELCONTEXT_H
#define RAZIV_SSLCHANNELCONTEXT_H

#include <boost/asio/ssl/context.hpp>

#include <string>

#include "Channel.h"
#include "TlsLibraryObject.h"

namespace Raziv {

class SSLChannelContext : public ChannelContext {
 public:
  /// The method for a "TLSProtocol" value: TLS 1.2 only unless the value names another.
  static boost::asio::ssl::context_base::method getTlsVersion(const std::string& in_protocol);
  /// The option bits that keep the versions below the "TLSProtocol" value's minimum out.
  static long ApplyMinTLSRestriction(const std::string& in_protocol);

  /// Reads "TLSProtocol", "disableCertVerification", "hostnameOverride" and
  /// "CustomSSLCtxOptions". Throws boost::system::system_error when OpenSSL refuses a setting,
  /// when "CustomSSLCtxOptions" is not a decimal integer (naming it), when the library cannot
  /// set itself up (its own error), or with TlsLibraryGate::shutDownError once the library is
  /// shut down; throws std::bad_alloc when the process is out of memory.
  static SSLChannelContext* create(RazivUserProperties* in_properties);

  /// Made under a pass of the TLS library's gate. Throws boost::system::system_error when
  /// OpenSSL refuses one of the settings.
  SSLChannelContext(RazivUserProperties* in_properties,
                    boost::asio::ssl::context_base::method in_method, int in_verifyMode,
                    const std::string& in_hostnameOverride, long in_options);

  /// The largest file of trusted certificates read (a system's whole bundle is some hundred
  /// KiB).
  static constexpr size_t MAX_TRUSTED_CERTIFICATES_BYTES = 4u << 20;

  /// Adds the certificates (and revocation lists) of the PEM file in_path to those trusted
  /// besides the default locations. The file must be a regular one: it is opened without
  /// waiting, so a FIFO planted at the path fails at once instead of holding the connect with
  /// no deadline. It is read whole, in large reads, up to MAX_TRUSTED_CERTIFICATES_BYTES and
  /// until in_deadline. False, with the reason in out_error, when nothing could be loaded, the
  /// file is larger, or in_deadline passed.
  bool loadTrustedCertificates(const std::string& in_path, const ConnectDeadline& in_deadline,
                               std::string& out_error);

  boost::asio::ssl::context& getSslContext() { return m_sslContext.get(); }
  const std::string& GetHostnameOverride() const { return m_hostnameOverride; }
  void SetCertHostnameVerificationStatus(bool in_status) {
    m_certHostnameVerificationStatus = in_status;
  }
  bool GetCertificateHostnameVerificationStatus() const { return m_certHostnameVerificationStatus; }
  /// Why the certificate chain was rejected (an X509_V_ERR_* code), 0 while it was not.
  void SetCertChainError(long in_error) { m_certChainError = in_error; }
  long GetCertChainError() const { return m_certChainError; }

 private:
  TlsLibraryObject<boost::asio::ssl::context> m_sslContext;
  std::string m_hostnameOverride;
  // The host-name verifier's decision on the last certificate it saw; true before any.
  bool m_certHostnameVerificationStatus;
  // Kept apart from the host-name decision so that a rejected chain is not reported as a wrong
  // host name.
  long m_certChainError = 0;
};

}  // namespace Raziv

#endif  // RAZIV_SSLCHANNELCONTEXT_H
