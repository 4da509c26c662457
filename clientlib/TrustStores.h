// The stores a connection verifies the server with: each an X509_STORE that the TLS library's own
// loaders and lookups fill as its default store is filled (the default file loaded, the default
// folders and its store lookup over them added, in the library's order), the connection's
// trusted file loaded last. One is made for each identity of its sources (real paths and
// statuses, and the trusted file's content) and shared by reference; a source changed since
// gives a new store at the next connect. The default file is parsed once for every store.
#ifndef RAZIV_TRUSTSTORES_H
#define RAZIV_TRUSTSTORES_H

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <string>

#include "ConnectDeadline.h"

namespace Raziv {

/// One store, owned; freed under a pass of the TLS library's gate, or left to the process's end
/// once the gate has closed.
class TrustStore {
 public:
  /// Takes in_store, made for the identity in_key; in_bytes is what its own sources hold. One
  /// that is not keepable serves its connect and is never cached. in_fileObjects is the store of
  /// the default file whose objects it was given.
  TrustStore(X509_STORE* in_store, std::string in_key, size_t in_bytes, bool in_isKeepable,
             std::shared_ptr<TrustStore> in_fileObjects = nullptr);
  ~TrustStore();

  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  X509_STORE* get() const { return m_store; }
  const std::string& key() const { return m_key; }
  size_t bytes() const { return m_bytes; }
  bool isKeepable() const { return m_isKeepable; }
  /// Whether the library holds a certificate here that it could not finish (a failed allocation
  /// leaves one without its key or its digest, without a word): no chain through it verifies
  /// until it is read again. Under a pass.
  bool holdsUnfinishedCertificate() const;

 private:
  friend class TrustStores;

  X509_STORE* m_store;  // owned
  std::string m_key;
  size_t m_bytes;
  bool m_isKeepable;
  std::shared_ptr<TrustStore> m_fileObjects;  // the default file's, shared with other stores
};

class TrustStores {
 public:
  /// At most this many stores are kept, and stores whose trusted files hold at most STORE_BYTES
  /// together; a store no connection uses is freed once it leaves the cache.
  static constexpr size_t STORE_CAPACITY = 16;
  static constexpr size_t STORE_BYTES = 5u << 20;

  /// The store of the default locations as they are now and, with in_withFile, of the file
  /// in_path read now, by in_deadline. Null, with the path in out_path and the reason in
  /// out_error, when the file cannot be read or loaded, or kept changing. Under a pass; throws
  /// std::bad_alloc, or boost::system::system_error with the library's failed allocation.
  static std::shared_ptr<const TrustStore> obtain(bool in_withFile, const std::string& in_path,
                                                  const ConnectDeadline& in_deadline,
                                                  std::string& out_path, std::string& out_error);

  /// Drops in_store from the cache, when it is still the one kept for its identity, and the
  /// default file's objects it was given: the next connect reads them anew.
  static void forget(const std::shared_ptr<const TrustStore>& in_store);

  /// How many stores are kept now.
  static size_t keptCount();

  TrustStores() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TRUSTSTORES_H
