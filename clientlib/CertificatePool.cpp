#include "CertificatePool.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "TlsLibraryGate.h"
#include "TrustedCertificates.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

struct PoolSlot {
  std::weak_ptr<X509> held;
  X509* certificate = nullptr;  // whose slot it is: a slot outlives a certificate made anew
};

// Keyed by the encoding with its trust settings. Made in the library's storage at its first use
// and never destroyed: certificates may be freed until the process's very end.
struct PoolTable {
  std::mutex mutex;
  std::unordered_map<std::string, PoolSlot> slots;
};

PoolTable& poolTable() {
  alignas(PoolTable) static unsigned char s_storage[sizeof(PoolTable)];
  static PoolTable& s_table = *new (s_storage) PoolTable;
  return s_table;
}

// A fork finds the table whole.
const bool s_isPoolForkGuarded = ForkGuard::guard(poolTable().mutex, nullptr, "CertificatePool");

// Frees a held certificate with its last holder, and its slot when the slot is still its own.
struct PoolRelease {
  const std::string* key = nullptr;  // the slot's, while it is in the table

  void operator()(X509* in_certificate) const {
    if (key != nullptr) {
      PoolTable& table = poolTable();
      std::lock_guard<std::mutex> lock(table.mutex);
      const auto found = table.slots.find(*key);
      if (found != table.slots.end() && found->second.certificate == in_certificate) {
        table.slots.erase(found);
      }
    }
    const TlsLibraryGate::Pass pass;
    if (pass) {
      X509_free(in_certificate);
    }
    // Once the gate is closed the library may be freeing its own state: left to the process's end.
  }
};

// What the verifier reads of a certificate that a parse, or the filling of its cached fields,
// may leave short without a word when an allocation fails: its public key (every key the library
// decodes has a size and a strength; the verifier finds one cut short too weak), its extensions'
// cache (a failure marks it invalid, and the verifier then misreads its constraints) and the
// strength of its signature; and whether it is self-signed (a comparison of its key's type that
// fails for want of memory leaves a root that names itself its own issuer not taken for
// self-signed, and the verifier then finds its chain too long).
struct Soundness {
  bool hasWholeKey = false;
  bool hasValidExtensions = false;
  bool tellsSignatureStrength = false;
  bool isSelfSignedIfSelfNamed = false;
  uint32_t flags = 0;

  static Soundness of(X509* in_certificate) {
    ERR_clear_error();
    // Fills the extensions' cache (key identifiers, constraints, the fingerprint, the signature's
    // strength) that verification and comparisons read; its outcome is the verifier's to judge.
    (void)X509_check_purpose(in_certificate, -1, 0);
    Soundness sound;
    EVP_PKEY* key = X509_get0_pubkey(in_certificate);
    sound.hasWholeKey =
        key != nullptr && EVP_PKEY_get_bits(key) > 0 && EVP_PKEY_get_security_bits(key) > 0;
    sound.flags = X509_get_extension_flags(in_certificate);
    sound.hasValidExtensions = (sound.flags & EXFLAG_INVALID) == 0;
    sound.isSelfSignedIfSelfNamed =
        (sound.flags & EXFLAG_SS) != 0 || X509_NAME_cmp(X509_get_subject_name(in_certificate),
                                                        X509_get_issuer_name(in_certificate)) != 0;
    int strength = 0;
    uint32_t flags = 0;
    sound.tellsSignatureStrength =
        X509_get_signature_info(in_certificate, nullptr, nullptr, &strength, &flags) == 1 &&
        strength > 0 && (flags & X509_SIG_INFO_VALID) != 0;
    return sound;
  }
  bool isWhole() const {
    return hasWholeKey && hasValidExtensions && tellsSignatureStrength && isSelfSignedIfSelfNamed;
  }
  // Whether in_other, of the same encoding, was filled otherwise: what this lacks, it has.
  bool differsFrom(const Soundness& in_other) const {
    return in_other.flags != flags || (in_other.hasWholeKey && !hasWholeKey) ||
           (in_other.tellsSignatureStrength && !tellsSignatureStrength);
  }
};

// Whether in_certificate has what a whole parse gives it. One that lacks something is parsed again
// from its encoding: when that parse gives more, a shortage spoilt the first, and std::bad_alloc
// is thrown; when it gives no more, the lack is the certificate's own (an algorithm this library
// lacks, an extension it cannot read), and false is returned.
bool isSound(X509* in_certificate) {
  const Soundness first = Soundness::of(in_certificate);
  if (TrustedCertificates::hadShortage()) {
    throw std::bad_alloc();
  }
  if (first.isWhole()) {
    return true;
  }
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_AUX(in_certificate, &bytes);
  if (length <= 0 || bytes == nullptr) {
    TrustedCertificates::hadShortage();
    throw std::bad_alloc();
  }
  const unsigned char* cursor = bytes;
  OwnedX509 again(d2i_X509_AUX(nullptr, &cursor, length));
  OPENSSL_free(bytes);
  const bool isShort =
      !again || first.differsFrom(Soundness::of(again.get())) || TrustedCertificates::hadShortage();
  if (isShort) {
    throw std::bad_alloc();
  }
  return false;
}

// A parsed certificate costs its caches about six times its encoding.
size_t heldBytes(const std::string& in_encoding) {
  return 6 * in_encoding.size() + 1024;
}

}  // namespace

CertificatePool::Held CertificatePool::hold(OwnedX509 in_certificate) {
  (void)s_isPoolForkGuarded;
  const bool isWhole = isSound(in_certificate.get());
  std::string encoding = encodingOf(in_certificate.get());
  Held made;
  made.bytes = heldBytes(encoding) + (isWhole ? 0 : encoding.size());
  // Made before the table's lock is taken: a shared pointer that cannot be made frees what it
  // was given through its deleter, which takes that lock.
  made.certificate = HeldX509(in_certificate.release(), PoolRelease{});
  if (!isWhole) {
    made.isShared = false;
    return made;
  }
  PoolTable& table = poolTable();
  HeldX509 superseded;  // freed once the lock is let go
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto [slot, isNew] = table.slots.try_emplace(std::move(encoding));
  if (!isNew) {
    HeldX509 held = slot->second.held.lock();
    if (held) {
      superseded = std::move(made.certificate);
      made.certificate = std::move(held);
      return made;
    }
  }
  slot->second.held = made.certificate;
  slot->second.certificate = made.certificate.get();
  std::get_deleter<PoolRelease>(made.certificate)->key = &slot->first;
  return made;
}

std::string CertificatePool::encodingOf(X509* in_certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_AUX(in_certificate, &bytes);
  if (length <= 0 || bytes == nullptr) {
    TrustedCertificates::hadShortage();
    throw std::bad_alloc();
  }
  std::string encoding(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  OPENSSL_free(bytes);
  return encoding;
}

size_t CertificatePool::count() {
  PoolTable& table = poolTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.slots.size();
}

}  // namespace Raziv
