// The stores a connection verifies the server with: each an X509_STORE that the TLS library's own
// loaders and lookups fill, as its default store would be filled (the default file loaded, the
// default folders and its store lookup over them added, in the library's order), and with the
// connection's trusted file loaded last. A store is made once for each identity of its sources
// (the default file, each default folder and the store lookup's location by real path and status,
// and the trusted file by real path, status and content) and shared by reference by every
// connection whose sources have that identity; a source changed since gives a new store at the
// next connect. What the default file gave the library is parsed once and handed by reference to
// every store that names it.
#ifndef RAZIV_TRUSTSTORES_H
#define RAZIV_TRUSTSTORES_H

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "ConnectDeadline.h"

namespace Raziv {

/// One store, owned; freed under a pass of the TLS library's gate, or left to the process's end
/// once the gate has closed.
class TrustStore {
  friend class TrustStores;

 public:
  /// Takes in_store, made for the identity in_key. in_bytes is what the store's own sources
  /// hold; a store that is not keepable serves its connect and is never cached.
  TrustStore(X509_STORE* in_store, std::string in_key, size_t in_bytes, bool in_isKeepable);
  ~TrustStore();

  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  X509_STORE* get() const { return m_store; }
  const std::string& key() const { return m_key; }
  size_t bytes() const { return m_bytes; }
  /// Whether the library holds a certificate here that it could not finish (a failed allocation
  /// leaves one without its key or its digest, without a word): a chain through it cannot verify
  /// until it is read again. Under a pass.
  bool holdsUnfinishedCertificate() const;
  /// Notes the default file's objects the store was given, and their identity.
  void setFileObjects(std::string in_key, std::shared_ptr<const void> in_objects) {
    m_fileKey = std::move(in_key);
    m_fileObjects = std::move(in_objects);
  }
  bool isKeepable() const { return m_isKeepable; }

 private:
  X509_STORE* m_store;  // owned
  std::string m_key;
  std::string m_fileKey;
  std::shared_ptr<const void> m_fileObjects;  // the default file's, shared with other stores
  size_t m_bytes;
  bool m_isKeepable;
};

class TrustStores {
 public:
  /// At most this many stores are kept, and stores whose trusted files hold at most STORE_BYTES
  /// together; a store no connection uses is freed once it leaves the cache.
  static constexpr size_t STORE_CAPACITY = 16;
  static constexpr size_t STORE_BYTES = 5u << 20;

  /// The store of the default locations as they are now and, with in_withFile, of the file
  /// in_path read now, by in_deadline. Null, with the path that failed in out_path and the
  /// reason in out_error, when the file cannot be read or loaded, in_deadline passed, or the
  /// file kept changing while it was read. Under a pass of the TLS library's gate; throws
  /// std::bad_alloc, or boost::system::system_error with the library's failed allocation when
  /// the library ran short of memory while it made the store.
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
