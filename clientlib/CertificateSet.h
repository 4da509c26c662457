// The certificates (and revocation lists) of one source of trust (a file of trusted
// certificates, the system's bundle, what a hashed folder gave for a name), parsed once and
// shared, unchanged, by every connection that trusts that source. Its certificates are the
// process's held ones (CertificatePool): a certificate that several sources name is held once.
#ifndef RAZIV_CERTIFICATESET_H
#define RAZIV_CERTIFICATESET_H

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "CertificatePool.h"

namespace Raziv {

struct X509CrlFree {
  void operator()(X509_CRL* in_crl) const { X509_CRL_free(in_crl); }
};
using OwnedX509Crl = std::unique_ptr<X509_CRL, X509CrlFree>;

class CertificateSet {
 public:
  /// Takes in_certificates (each held once, the same certificate named twice kept once) and
  /// in_crls. Under a pass of the TLS library's gate; throws std::bad_alloc when the library ran
  /// short of memory as it filled their fields, or had when it parsed one.
  CertificateSet(std::vector<OwnedX509> in_certificates, std::vector<OwnedX509Crl> in_crls);
  /// Frees the revocation lists under a pass; once the gate is closed they are left to the
  /// process's end, since the library may be freeing its own state.
  ~CertificateSet();

  CertificateSet(const CertificateSet&) = delete;
  CertificateSet& operator=(const CertificateSet&) = delete;

  size_t certificateCount() const { return m_certificates.size(); }
  size_t crlCount() const { return m_crls.size(); }
  /// What the set costs a cache that keeps it: its certificates, its lists and itself.
  size_t bytes() const { return m_bytes; }
  /// False when a certificate in it lacks a public key: such a set serves the connect that made
  /// it and is never kept.
  bool isKeepable() const { return m_isKeepable; }

  /// Adds to io_store every certificate whose subject is in_name, and sets out_first to the
  /// first of them (null when there is none). False when the store could not take one.
  bool addMatches(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first) const;
  /// Adds every certificate to io_store, and sets out_first to the first whose subject is
  /// in_name (null when there is none). False when the store could not take one.
  bool addAll(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first) const;
  /// Adds every revocation list to io_store; false when the store could not take one.
  bool addCrls(X509_STORE* io_store) const;

 private:
  std::vector<HeldX509> m_certificates;  // sorted by subject
  std::vector<OwnedX509Crl> m_crls;
  size_t m_bytes = 0;
  bool m_isKeepable = true;
};

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATESET_H
