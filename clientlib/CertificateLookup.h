// Serves a connection's store of trusted certificates from what its connect identified, as the
// TLS library's own store would serve it: when the verifier asks for a subject the store does not
// hold yet, the certificate sets (the trusted file's, the default bundle's), which the library
// holds from the start, decide a subject they hold; only for a subject they lack are the hashed
// folders read, in their listed order, the first that gives the subject ending the search. What
// is found is added to the store by reference: the store holds only what its verification asked
// for, and no certificate is parsed again for it.
#ifndef RAZIV_CERTIFICATELOOKUP_H
#define RAZIV_CERTIFICATELOOKUP_H

#include <openssl/x509_vfy.h>

#include <atomic>
#include <memory>
#include <vector>

#include "CertificateSet.h"
#include "ConnectDeadline.h"
#include "DefaultTrustLocations.h"

namespace Raziv {

using CertificateSets = std::vector<std::shared_ptr<const CertificateSet>>;

/// What a connection trusts, as its connect identified it.
struct TrustSources {
  CertificateSets sets;               // together, as the library's store holds them from the start
  std::vector<HashedFolder> folders;  // asked after the sets, in order
  ConnectDeadline deadline;           // the connect's: a folder is read no longer
  /// Set when a lookup failed for want of memory: the verification's failure is the shortage's.
  mutable std::atomic<bool> wasShort{false};
  /// Set when the connect's time ran out while a folder was read.
  mutable std::atomic<bool> hasTimedOut{false};
  /// Set when the TLS library failed a lookup for no want of memory (it could not hash a name).
  mutable std::atomic<bool> hasLibraryFailed{false};
};

/// A new store that trusts in_sources, which it keeps for as long as it lives, the sets'
/// revocation lists added at once. Under a pass of the TLS library's gate. Throws
/// std::bad_alloc when the library could not make or fill it.
X509_STORE* newStoreTrusting(const std::shared_ptr<const TrustSources>& in_sources);

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATELOOKUP_H
