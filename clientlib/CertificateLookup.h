// Serves a TLS context's store from certificate sets shared with other contexts. When the
// verifier asks for a subject the store does not hold yet, every certificate of that subject in
// the sets is added to the store (by reference), as the library's own hashed-folder lookup adds
// what it reads: a context's store holds only what its verifications asked for, and no
// certificate is parsed again for it.
#ifndef RAZIV_CERTIFICATELOOKUP_H
#define RAZIV_CERTIFICATELOOKUP_H

#include <openssl/x509_vfy.h>

#include <memory>
#include <vector>

#include "CertificateSet.h"

namespace Raziv {

using CertificateSets = std::vector<std::shared_ptr<const CertificateSet>>;

/// A new store that trusts in_sets, which it keeps for as long as it lives, their revocation
/// lists added at once. Under a pass of the TLS library's gate. Throws std::bad_alloc when the
/// library could not make or fill it.
X509_STORE* newStoreTrusting(const CertificateSets& in_sets);

}  // namespace Raziv

#endif  // RAZIV_CERTIFICATELOOKUP_H
