// The certificates (and revocation lists) of one source of trust (a file of trusted
// certificates, the system's bundle), read once and shared by every connection that trusts that
// source. A certificate is kept as it was read, indexed by subject, and parsed whole only when a
// verification asks for its subject: what no verifier asks for is never parsed. Parsed ones are
// the process's held ones (CertificatePool): a certificate that several sources name is held once.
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
  /// Takes in_certificates (the same certificate named twice kept once; they may be read for
  /// their structure alone) and in_crls. Each certificate is parsed
  /// whole only when a lookup asks for its subject. Under a pass of the TLS library's gate;
  /// throws std::bad_alloc when the library ran short of memory.
  CertificateSet(std::vector<OwnedX509> in_certificates, std::vector<OwnedX509Crl> in_crls);
  /// Frees the revocation lists under a pass; once the gate is closed they are left to the
  /// process's end, since the library may be freeing its own state.
  ~CertificateSet();

  CertificateSet(const CertificateSet&) = delete;
  CertificateSet& operator=(const CertificateSet&) = delete;

  size_t certificateCount() const { return m_entries.size(); }
  size_t crlCount() const { return m_crls.size(); }
  /// What the set costs a cache that keeps it: its certificates (as if all were parsed), its
  /// lists and itself. A cache may always keep it: a certificate that lacks a public key is
  /// never kept in it (see addMatches).
  size_t bytes() const { return m_bytes; }
  /// Adds to io_store every certificate whose subject is in_name, each parsed whole (through
  /// CertificatePool) the first time it is asked for, and sets out_first to the first of them
  /// (null when there is none). A certificate that lacks a public key is parsed again at each ask
  /// and kept by io_unkept, which the caller keeps for as long as io_store: such a certificate
  /// serves the verification that asked, never a later one. False when the store could not take
  /// one. Safe on several threads at once; under a pass of the TLS library's gate; throws
  /// std::bad_alloc when the library ran short of memory, keeping nothing it half made.
  bool addMatches(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first,
                  std::vector<HeldX509>& io_unkept) const;
  /// Adds every revocation list to io_store; false when the store could not take one.
  bool addCrls(X509_STORE* io_store) const;

 private:
  struct Entry {
    OwnedX509 read;           // as given: named and encoded, never verified with
    mutable HeldX509 parsed;  // once asked for and whole; under the parse lock
  };

  /// The whole certificate of in_entry, parsed now when it is not yet; out_isKept tells whether
  /// in_entry keeps it.
  HeldX509 certificateOf(const Entry& in_entry, bool& out_isKept) const;

  std::vector<Entry> m_entries;  // sorted by subject
  std::vector<OwnedX509Crl> m_crls;
  size_t m_bytes = 0;
};

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATESET_H
