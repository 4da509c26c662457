// Certificates (and revocation lists) parsed once from one source of trust (a file of trusted
// certificates, the system's bundle, a hashed folder) and shared, unchanged, by every TLS context
// that trusts that source. Each certificate's cached fields, which the TLS library otherwise
// fills on first use, are filled before the set is shared: handshakes on other threads then only
// read them.
#ifndef RAZIV_CERTIFICATESET_H
#define RAZIV_CERTIFICATESET_H

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Raziv {

struct X509Free {
  void operator()(X509* in_certificate) const { X509_free(in_certificate); }
};
struct X509CrlFree {
  void operator()(X509_CRL* in_crl) const { X509_CRL_free(in_crl); }
};
using OwnedX509 = std::unique_ptr<X509, X509Free>;
using OwnedX509Crl = std::unique_ptr<X509_CRL, X509CrlFree>;

class CertificateSet {
 public:
  /// Takes in_certificates and in_crls. Under a pass of the TLS library's gate; throws
  /// std::bad_alloc when the library ran short of memory as it filled their fields.
  CertificateSet(std::vector<OwnedX509> in_certificates, std::vector<OwnedX509Crl> in_crls);
  /// Frees the references under a pass; once the gate is closed they are left to the process's
  /// end, since the library may be freeing its own state.
  ~CertificateSet();

  CertificateSet(const CertificateSet&) = delete;
  CertificateSet& operator=(const CertificateSet&) = delete;

  size_t certificateCount() const { return m_certificates.size(); }
  size_t crlCount() const { return m_crls.size(); }

  /// Adds to io_store every certificate whose subject is in_name, and sets out_first to the
  /// first of them (null when there is none). False when the store could not take one.
  bool addMatches(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first) const;
  /// Adds every revocation list to io_store; false when the store could not take one.
  bool addCrls(X509_STORE* io_store) const;

 private:
  std::vector<OwnedX509> m_certificates;  // sorted by subject
  std::vector<OwnedX509Crl> m_crls;
};

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATESET_H
