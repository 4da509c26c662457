// The TLS settings of a channel, made from the connection's user properties (protocol versions,
// extra OpenSSL options, peer verification, the host name to expect), and the OpenSSL context
// its TLS stream is made from. That context is the process's: made once for each set of protocol
// settings and shared by every connection that has the same, never changed once made. What is
// the connection's own stays here: the store it verifies with (shared by TrustStores with the
// connections whose trust sources have the same identity), the host name, how the check went.
#ifndef RAZIV_SSLCHANNELCONTEXT_H
#define RAZIV_SSLCHANNELCONTEXT_H

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <string>

#include "Channel.h"
#include "TrustStores.h"

namespace Raziv {

class SSLChannelContext : public ChannelContext {
 public:
  /// An OpenSSL context as the connections that share it hold it; freed under a pass of the TLS
  /// library's gate, or left to the process's end once the gate has closed.
  struct SharedSslContext {
    explicit SharedSslContext(SSL_CTX* in_context) : context(in_context) {}
    ~SharedSslContext();
    SharedSslContext(const SharedSslContext&) = delete;
    SharedSslContext& operator=(const SharedSslContext&) = delete;

    SSL_CTX* const context;  // owned
    bool isKeepable = true;  // false when its making met a failure: it serves its connect alone
    std::atomic<bool> hasProbedLibrary{false};  // a failed handshake had the library looked at
  };

  /// What the connection trusts.
  enum class Trust {
    NOTHING,                     // the chain is not verified: nothing is read for it
    DEFAULT_LOCATIONS,           // the TLS library's default locations (the system's store)
    DEFAULT_LOCATIONS_AND_FILE,  // those, and the certificates of a file
  };

  /// Reads "TLSProtocol" (TLS 1.2 alone unless it names another), "disableCertVerification",
  /// "hostnameOverride" and "CustomSSLCtxOptions", and prepares the TLS library; the process's
  /// first makes a context to try the library's set-up. Throws boost::system::system_error when
  /// "CustomSSLCtxOptions" is not a decimal integer, when the library cannot set itself up, or
  /// with TlsLibraryGate::shutDownError; throws std::bad_alloc.
  static SSLChannelContext* create(RazivUserProperties* in_properties);

  /// in_version is the one version allowed (TLS1_2_VERSION, ...), 0 for any.
  SSLChannelContext(RazivUserProperties* in_properties, int in_version, int in_verifyMode,
                    const std::string& in_hostnameOverride, long in_options);

  /// Takes the store of what the connection trusts (TrustStores::obtain, with the file in_path
  /// for DEFAULT_LOCATIONS_AND_FILE), then the process's OpenSSL context for these settings.
  /// False, with the path and the reason in out_failedPath and out_error, as obtain tells.
  /// Throws boost::system::system_error when OpenSSL refuses a setting, is shut down or ran
  /// short of memory; throws std::bad_alloc.
  bool shareSslContext(Trust in_trust, const std::string& in_path,
                       const ConnectDeadline& in_deadline, std::string& out_failedPath,
                       std::string& out_error);

  /// The shared context, once shareSslContext has returned true; others use it at the same time.
  SSL_CTX* getSslContext() const { return m_sslContext->context; }
  /// The store the connection verifies with, shared; null when the chain is not verified.
  X509_STORE* getVerifyStore() const { return m_trustStore ? m_trustStore->get() : nullptr; }
  /// Drops the shared context from the process's cache, when it is still the one kept: a
  /// handshake failed on it for a cause other than a refused certificate.
  void forgetSslContext();
  /// Whether the library's own state is still to be looked at for a failure on this context.
  bool takeLibraryProbe() { return !m_sslContext->hasProbedLibrary.exchange(true); }
  /// Whether the store holds a certificate the library could not finish; the store then leaves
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

  int m_version;
  int m_verifyMode;
  long m_options;                                  // the fixed bits included
  std::shared_ptr<SharedSslContext> m_sslContext;  // null until shareSslContext
  std::shared_ptr<const TrustStore> m_trustStore;  // null when nothing is verified
  std::string m_hostnameOverride;
  bool m_certHostnameVerificationStatus;  // the verifier's decision on the last certificate
  long m_certChainError = 0;  // apart, so that a rejected chain is not told as a wrong host
};

}  // namespace Raziv

#endif  // RAZIV_SSLCHANNELCONTEXT_H
