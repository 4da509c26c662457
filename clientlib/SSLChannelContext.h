// The TLS settings of a channel, made from the connection's user properties: protocol versions,
// extra OpenSSL options, peer verification and the host name to expect; and the OpenSSL context
// its TLS stream is made from. That context is the process's: made once for each set of protocol
// settings (the method, the verification mode, the option bits) and shared by every connection
// that has the same; its settings never change once made. What is the connection's own stays
// here: the store it verifies the server with, shared with the connections whose trust sources
// have the same identity (TrustStores); the host name it checks; how the check went.
#ifndef RAZIV_SSLCHANNELCONTEXT_H
#define RAZIV_SSLCHANNELCONTEXT_H

#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "Channel.h"
#include "TlsLibraryObject.h"
#include "TrustStores.h"

namespace Raziv {

class SSLChannelContext : public ChannelContext {
 public:
  /// An OpenSSL context as the connections that share it hold it.
  struct SharedSslContext {
    template <typename... Args>
    explicit SharedSslContext(Args&&... in_args) : context(std::forward<Args>(in_args)...) {}

    TlsLibraryObject<boost::asio::ssl::context> context;
    /// False when its making met a failure: it serves its connect and is never kept.
    bool isKeepable = true;
    /// Set once a failed handshake on it had the library's own state looked at.
    std::atomic<bool> hasProbedLibrary{false};
  };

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

  /// Takes the store of what the connection trusts by in_trust (TrustStores::obtain): the
  /// default locations identified now and, with DEFAULT_LOCATIONS_AND_FILE, the file in_path
  /// read now, by in_deadline. Then takes the process's OpenSSL context for these settings,
  /// making it when there is none yet. False, with the path and the reason in out_failedPath and
  /// out_error, when the file cannot be read or loaded, in_deadline passed or the file kept
  /// changing. Throws boost::system::system_error when OpenSSL refuses a setting, or with
  /// TlsLibraryGate::shutDownError once the library is shut down, or with the library's failed
  /// allocation when it ran short of memory; throws std::bad_alloc when the process is out of
  /// memory.
  bool shareSslContext(Trust in_trust, const std::string& in_path,
                       const ConnectDeadline& in_deadline, std::string& out_failedPath,
                       std::string& out_error);

  /// The shared context; only once shareSslContext has returned true. Its settings are never
  /// changed: other connections use it at the same time.
  boost::asio::ssl::context& getSslContext() { return m_sslContext->context.get(); }
  /// The store the connection verifies the server with, shared; null when the chain is not
  /// verified.
  X509_STORE* getVerifyStore() const { return m_trustStore ? m_trustStore->get() : nullptr; }
  /// Drops the shared context from the process's cache, when it is still the one kept, so that
  /// the next connect with these settings makes it anew: a handshake failed on it for a cause
  /// other than a refused certificate.
  void forgetSslContext();
  /// Whether the library's own state is still to be looked at for a failure on this context;
  /// true only once for each context.
  bool takeLibraryProbe() { return !m_sslContext->hasProbedLibrary.exchange(true); }
  /// Whether the store holds a certificate the library could not finish; then the store leaves
  /// the cache, and the next connect reads its sources again. Under a pass.
  bool forgetTrustIfShort() {
    if (!m_trustStore || !m_trustStore->holdsUnfinishedCertificate()) {
      return false;
    }
    TrustStores::forget(m_trustStore);
    return true;
  }
  /// Whether the library reported a failure while it made the shared context.
  bool isSslContextShort() const { return !m_sslContext->isKeepable; }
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
  long m_options;                                  // the fixed bits included
  std::shared_ptr<SharedSslContext> m_sslContext;  // null until shareSslContext
  std::shared_ptr<const TrustStore> m_trustStore;  // null when nothing is verified
  std::string m_hostnameOverride;
  // The host-name verifier's decision on the last certificate it saw; true before any.
  bool m_certHostnameVerificationStatus;
  // Kept apart from the host-name decision so that a rejected chain is not reported as a wrong
  // host name.
  long m_certChainError = 0;
};

}  // namespace Raziv

#endif  // RAZIV_SSLCHANNELCONTEXT_H
