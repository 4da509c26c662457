// The TLS settings of a channel, made from the connection's user properties: protocol versions,
// extra OpenSSL options, peer verification and the host name to expect; and the OpenSSL context
// its TLS stream is made from. That context is the process's: made once for each set of protocol
// settings (the method, the verification mode, the option bits) and shared by every connection
// that has the same; its settings never change once made. What is the connection's own stays
// here: what it trusts, as its connect identified it, from which each connection builds an
// X509_STORE of its own to verify the server with (the certificates in it parsed once and shared
// with the other connections that trust the same); the host name it checks; how the check went.
#ifndef RAZIV_SSLCHANNELCONTEXT_H
#define RAZIV_SSLCHANNELCONTEXT_H

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

#include "CertificateLookup.h"
#include "Channel.h"
#include "TlsLibraryObject.h"

namespace Raziv {

class SSLChannelContext : public ChannelContext {
 public:
  /// An OpenSSL context as the connections that share it hold it.
  using SharedSslContext = TlsLibraryObject<boost::asio::ssl::context>;

  /// What the connection trusts.
  enum class Trust {
    NOTHING,                     // the chain is not verified: nothing is read for it
    DEFAULT_LOCATIONS,           // the TLS library's default locations (the system's store)
    DEFAULT_LOCATIONS_AND_FILE,  // those, and the certificates of a file
  };

  /// The method for a "TLSProtocol" value: TLS 1.2 only unless the value names another.
  static boost::asio::ssl::context_base::method getTlsVersion(const std::string& in_protocol);
  /// The option bits that keep the versions below the "TLSProtocol" value's minimum out.
  static long ApplyMinTLSRestriction(const std::string& in_protocol);

  /// Reads "TLSProtocol", "disableCertVerification", "hostnameOverride" and
  /// "CustomSSLCtxOptions", and prepares the TLS library for the contexts to come; makes none
  /// to keep, but the process's first makes one to try the library's set-up.
  /// Throws boost::system::system_error when "CustomSSLCtxOptions" is not a decimal integer
  /// (naming it), when the library cannot set itself up (its own error), or with
  /// TlsLibraryGate::shutDownError once the library is shut down; throws std::bad_alloc when the
  /// process is out of memory.
  static SSLChannelContext* create(RazivUserProperties* in_properties);

  SSLChannelContext(RazivUserProperties* in_properties,
                    boost::asio::ssl::context_base::method in_method, int in_verifyMode,
                    const std::string& in_hostnameOverride, long in_options);

  /// Gathers what the connection trusts by in_trust (TrustedCertificateSets::gather): the
  /// default locations identified now and, with DEFAULT_LOCATIONS_AND_FILE, the file in_path
  /// read now, by in_deadline. Then takes the process's OpenSSL context for these settings,
  /// making it when there is none yet. False, with the path and the reason in out_failedPath and
  /// out_error, when the file gives no certificate, in_deadline passed or the default bundle kept
  /// changing. Throws boost::system::system_error when OpenSSL refuses a setting, or with
  /// TlsLibraryGate::shutDownError once the library is shut down; throws std::bad_alloc when
  /// the process is out of memory.
  bool shareSslContext(Trust in_trust, const std::string& in_path,
                       const ConnectDeadline& in_deadline, std::string& out_failedPath,
                       std::string& out_error);

  /// The shared context; only once shareSslContext has returned true. Its settings are never
  /// changed: other connections use it at the same time.
  boost::asio::ssl::context& getSslContext() { return m_sslContext->get(); }
  /// A new store of what the connection trusts, for its TLS stream to verify the server with
  /// (the caller owns it); null when the chain is not verified. Under a pass; throws
  /// std::bad_alloc.
  X509_STORE* newVerifyStore() const;
  /// Whether the verifier's lookup of a trusted certificate failed for want of memory.
  bool wasTrustShort() const { return m_trustSources && m_trustSources->wasShort.load(); }
  /// Whether the connect's time ran out while the verifier's lookup read a hashed folder.
  bool hasTrustTimedOut() const { return m_trustSources && m_trustSources->hasTimedOut.load(); }
  /// Whether the TLS library failed the verifier's lookup for no want of memory.
  bool hasTrustLibraryFailed() const {
    return m_trustSources && m_trustSources->hasLibraryFailed.load();
  }
  const std::string& GetHostnameOverride() const { return m_hostnameOverride; }
  void SetCertHostnameVerificationStatus(bool in_status) {
    m_certHostnameVerificationStatus = in_status;
  }
  bool GetCertificateHostnameVerificationStatus() const { return m_certHostnameVerificationStatus; }
  /// Why the certificate chain was rejected (an X509_V_ERR_* code), 0 while it was not.
  void SetCertChainError(long in_error) { m_certChainError = in_error; }
  long GetCertChainError() const { return m_certChainError; }

 private:
  // The process's context for these settings, made when there is none yet. Under a pass.
  std::shared_ptr<SharedSslContext> sharedContext() const;

  boost::asio::ssl::context_base::method m_method;
  int m_verifyMode;
  long m_options;                                      // the fixed bits included
  std::shared_ptr<SharedSslContext> m_sslContext;      // null until shareSslContext
  std::shared_ptr<const TrustSources> m_trustSources;  // null when nothing is trusted
  std::string m_hostnameOverride;
  // The host-name verifier's decision on the last certificate it saw; true before any.
  bool m_certHostnameVerificationStatus;
  // Kept apart from the host-name decision so that a rejected chain is not reported as a wrong
  // host name.
  long m_certChainError = 0;
};

}  // namespace Raziv

#endif  // RAZIV_SSLCHANNELCONTEXT_H
