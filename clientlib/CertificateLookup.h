// Serves a connection's store of trusted certificates from what its connect identified:
// certificate sets shared with other connections, and hashed folders. When the verifier asks for
// a subject the store does not hold yet, every certificate of that subject is added to the store
// (by reference), as the library's own hashed-folder lookup adds what it reads: the store holds
// only what its verification asked for, and no certificate is parsed again for it.
#ifndef RAZIV_CERTIFICATELOOKUP_H
#define RAZIV_CERTIFICATELOOKUP_H

#include <openssl/x509_vfy.h>

#include <atomic>
#include <memory>
#include <vector>

#include "CertificateSet.h"
#include "DefaultTrustLocations.h"

namespace Raziv {

using CertificateSets = std::vector<std::shared_ptr<const CertificateSet>>;

/// What a connection trusts, as its connect identified it.
struct TrustSources {
  CertificateSets sets;               // in the order they are asked
  std::vector<HashedFolder> folders;  // asked after the sets
  /// Set when a lookup failed for want of memory: the verification's failure is the shortage's.
  mutable std::atomic<bool> wasShort{false};
};

/// A new store that trusts in_sources, which it keeps for as long as it lives, the sets'
/// revocation lists added at once. Under a pass of the TLS library's gate. Throws
/// std::bad_alloc when the library could not make or fill it.
X509_STORE* newStoreTrusting(const std::shared_ptr<const TrustSources>& in_sources);

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATELOOKUP_H
