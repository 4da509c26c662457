// The certificates the process trusts, each held once however many sources name it: a certificate
// parsed again (from another file, a folder's entry, a file that changed) gives way to the one
// already held with the same encoding and trust settings. Only whole certificates are shared: one
// that a parse short of memory left without its public key is never given to another source.
#ifndef RAZIV_CERTIFICATEPOOL_H
#define RAZIV_CERTIFICATEPOOL_H

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>

namespace Raziv {

struct X509Free {
  void operator()(X509* in_certificate) const { X509_free(in_certificate); }
};
using OwnedX509 = std::unique_ptr<X509, X509Free>;

/// A certificate as its sources hold it; freed under a pass of the TLS library's gate with its
/// last holder, or left to the process's end once the gate is closed.
using HeldX509 = std::shared_ptr<X509>;

class CertificatePool {
 public:
  /// What hold made of a parsed certificate.
  struct Held {
    HeldX509 certificate;
    size_t bytes = 0;      // what it costs a cache that keeps it
    bool isShared = true;  // false for one without a public key, which is never shared
  };

  /// The held certificate equal to in_certificate, else in_certificate, held from now on. Its
  /// cached fields are filled before it is shared, so that handshakes on other threads only read
  /// them. Under a pass of the TLS library's gate; throws std::bad_alloc when the library ran
  /// short of memory, also when the parse that made in_certificate did (it lacks a public key a
  /// parse of its encoding gives).
  static Held hold(OwnedX509 in_certificate);

  /// The encoding of in_certificate with its trust settings, as the pool keys it. Under a pass
  /// of the TLS library's gate; throws std::bad_alloc.
  static std::string encodingOf(X509* in_certificate);

  /// How many distinct certificates are held.
  static size_t count();

  CertificatePool() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATEPOOL_H
