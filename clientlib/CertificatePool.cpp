#include "CertificatePool.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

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

// The encoding of in_certificate with its trust settings; throws std::bad_alloc.
std::string encodingOf(X509* in_certificate) {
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

// Whether in_certificate's public key was decoded whole: every key the library decodes has a
// size and a strength, and a decoding cut short by a failed allocation leaves no key, or one that
// lacks them (the verifier then finds it too weak).
bool isKeyWhole(X509* in_certificate) {
  EVP_PKEY* key = X509_get0_pubkey(in_certificate);
  return key != nullptr && EVP_PKEY_get_bits(key) > 0 && EVP_PKEY_get_security_bits(key) > 0;
}

// Whether in_certificate has what a whole parse gives it: its extensions' cache filled and, when
// its key is not whole, a parse of its encoding giving no better one. The parse keeps a
// certificate whose key it could not decode for want of memory and says nothing of it; a key that
// no parse decodes (an algorithm this library lacks) is the certificate's own. Throws
// std::bad_alloc when a shortage spoilt it.
bool hasWholeKey(X509* in_certificate) {
  ERR_clear_error();
  // Fills the extensions' cache (key identifiers, constraints, the fingerprint) that
  // verification and comparisons read; its outcome is the verifier's to judge.
  (void)X509_check_purpose(in_certificate, -1, 0);
  if (TrustedCertificates::hadShortage()) {
    throw std::bad_alloc();
  }
  if (isKeyWhole(in_certificate)) {
    return true;
  }
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(in_certificate, &bytes);
  if (length <= 0 || bytes == nullptr) {
    TrustedCertificates::hadShortage();
    throw std::bad_alloc();
  }
  const unsigned char* cursor = bytes;
  OwnedX509 again(d2i_X509(nullptr, &cursor, length));
  OPENSSL_free(bytes);
  const bool isShort = !again || isKeyWhole(again.get());
  TrustedCertificates::hadShortage();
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
  const bool isWhole = hasWholeKey(in_certificate.get());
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

size_t CertificatePool::count() {
  PoolTable& table = poolTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.slots.size();
}

}  // namespace Raziv
