#include "TrustStores.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "DefaultTrustLocations.h"
#include "Descriptor.h"
#include "ProcessCache.h"
#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"

namespace Raziv {

namespace {

// A file that changes while it is read is identified and read again, this often.
constexpr int READ_ROUNDS = 3;
const char* const KEPT_CHANGING =
    "the trusted certificates there kept changing while they were read";
const char* const CHANGED = "the file changed while it was read";
// The largest trusted file read (a system's whole bundle is some hundred KiB).
constexpr size_t MAX_FILE_BYTES = 4u << 20;

using OwnedStore = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Whether in_store holds a certificate the library could not finish: kept without its key or
// with one of no strength (its reader passes over a key it failed to decode without a word), or
// without the extensions or digest it works out once. No chain through it verifies until the file is read again.
bool holdsUnfinished(X509_STORE* in_store) {
  if (X509_STORE_lock(in_store) != 1) {
    return true;
  }
  bool isUnfinished = false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(in_store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects) && !isUnfinished; ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    EVP_PKEY* key = certificate != nullptr ? X509_get0_pubkey(certificate) : nullptr;
    isUnfinished =
        certificate != nullptr &&
        (key == nullptr || EVP_PKEY_get_security_bits(key) <= 0 ||
         (X509_get_extension_flags(certificate) & (EXFLAG_INVALID | EXFLAG_NO_FINGERPRINT)) != 0);
  }
  X509_STORE_unlock(in_store);
  return isUnfinished;
}

// Adds every object of in_from to io_to by reference, in the order in_from holds them; false
// when io_to could not take one.
bool addObjects(X509_STORE* in_from, X509_STORE* io_to) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(in_from);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    X509* certificate = X509_OBJECT_get0_X509(object);
    const int added = certificate != nullptr
                          ? X509_STORE_add_cert(io_to, certificate)
                          : X509_STORE_add_crl(io_to, X509_OBJECT_get0_X509_CRL(object));
    if (added != 1) {
      return false;
    }
  }
  return true;
}

size_t keptBytes(const std::string& in_key, const TrustStore& in_store) {
  return in_store.isKeepable() ? in_key.size() + in_store.bytes() : SIZE_MAX;
}

// The loader's own stores of default files, which no connection verifies with.
struct FileObjectsTag {
  static constexpr size_t CAPACITY = 4;
  static constexpr size_t BYTES = 32u << 20;
  static constexpr const char* NAME = "TrustedFileObjects";
  static size_t bytesOf(const std::string& in_key, const TrustStore& in_store) {
    return keptBytes(in_key, in_store);
  }
};
using FileObjectsCache = ProcessCache<FileObjectsTag, std::string, TrustStore>;

struct StoresTag {
  static constexpr size_t CAPACITY = TrustStores::STORE_CAPACITY;
  static constexpr size_t BYTES = TrustStores::STORE_BYTES;
  static constexpr const char* NAME = "TrustStores";
  static size_t bytesOf(const std::string& in_key, const TrustStore& in_store) {
    return keptBytes(in_key, in_store);
  }
};
using StoreCache = ProcessCache<StoresTag, std::string, TrustStore>;

// Whether in_path is still the file of in_status.
bool isStill(const std::string& in_path, const struct stat& in_status) {
  const TrustLocation now = DefaultTrustLocations::locate(in_path);
  return now.isResolved && DefaultTrustLocations::isSameStatus(now.status, in_status);
}

// The loader's own store of the default file in_file, keyed in_key: kept only when the library
// reported no fault of its own and the file is still what was identified.
std::shared_ptr<TrustStore> loadedFile(const TrustLocation& in_file, const std::string& in_key) {
  ERR_clear_error();
  OwnedStore scratch(X509_STORE_new(), &X509_STORE_free);
  if (!scratch) {
    throw std::bad_alloc();
  }
  // What the file holds, or nothing, as the default store passes over a file it cannot load.
  (void)X509_STORE_load_file_ex(scratch.get(), in_file.path.c_str(), nullptr, nullptr);
  const TlsLibraryReport report = TlsLibraryReport::take();
  report.throwIfShortOfMemory();
  auto loaded = std::make_shared<TrustStore>(
      scratch.get(), in_key, static_cast<size_t>(in_file.status.st_size),
      !report.hasLibraryFault() && !holdsUnfinished(scratch.get()) &&
          isStill(in_file.path, in_file.status));
  (void)scratch.release();  // the TrustStore's now
  return loaded;
}

// The regular file in_path read whole, up to MAX_FILE_BYTES by in_deadline, with the status it
// had before and after (opened without waiting: a FIFO planted there fails at once). False with
// the reason in out_error: CHANGED, with the new status, when it changed while it was read.
bool readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
              std::string& out_content, struct stat& out_status, std::string& out_error) {
  const Descriptor fd(::open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    out_error = std::strerror(errno);
    return false;
  }
  if (::fstat(fd.get(), &out_status) != 0 || !S_ISREG(out_status.st_mode)) {
    out_error = "not a regular file";
    return false;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  constexpr size_t PIECE = 256 * 1024;
  // The file's size and one byte more, to see its end; a file that grows is read in larger
  // pieces, up to one byte past the limit.
  size_t piece = std::min(PIECE, static_cast<size_t>(out_status.st_size) + 1);
  out_content.clear();
  while (static_cast<uint64_t>(out_status.st_size) <= MAX_FILE_BYTES &&
         out_content.size() <= MAX_FILE_BYTES) {
    if (in_deadline.hasPassed()) {
      out_error = "the connect's time-out passed while the file was read";
      return false;
    }
    const size_t before = out_content.size();
    out_content.resize(before + std::min(piece, MAX_FILE_BYTES + 1 - before));
    piece = std::min(PIECE, std::max<size_t>(4096, before));
    const ssize_t count = ::read(fd.get(), &out_content[before], out_content.size() - before);
    if (count < 0 && errno == EINTR) {
      out_content.resize(before);
      continue;
    }
    if (count < 0) {
      out_error = std::strerror(errno);
      return false;
    }
    out_content.resize(before + static_cast<size_t>(count));
    if (count == 0) {
      struct stat after;
      if (::fstat(fd.get(), &after) != 0 ||
          !DefaultTrustLocations::isSameStatus(after, out_status)) {
        out_status = after;
        out_error = CHANGED;
        return false;
      }
      return true;
    }
  }
  out_error = "the file is larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MiB";
  return false;
}

// The trusted file as this connect read it.
struct TrustedFile {
  std::string realPath;
  struct stat status = {};
  size_t bytes = 0;
  std::string identity;
};

// Reads in_path now, whole, to name what it holds; false with the reason in out_error.
bool readTrustedFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                     TrustedFile& out_file, std::string& out_error) {
  for (int round = 1;; ++round) {
    std::string content;
    if (readFile(in_path, in_deadline, content, out_file.status, out_error)) {
      // The library loads it from its real path, which must still be the file read.
      const TrustLocation located = DefaultTrustLocations::locate(in_path);
      if (located.isResolved &&
          DefaultTrustLocations::isSameStatus(located.status, out_file.status)) {
        out_file.realPath = located.path;
        out_file.bytes = content.size();
        out_file.identity = "trusted";
        located.appendIdentity(out_file.identity);
        out_file.identity += ' ' + std::to_string(std::hash<std::string>()(content));
        return true;
      }
      out_error = CHANGED;
    }
    if (out_error != CHANGED) {
      return false;
    }
    if (round == READ_ROUNDS) {
      out_error = KEPT_CHANGING;
      return false;
    }
  }
}

// A new store filled from in_defaults as the default store is, the trusted file loaded last.
// Null, with the library's words in out_error, when it could not load the trusted file.
std::shared_ptr<TrustStore> madeStore(const DefaultTrust& in_defaults, const TrustedFile* in_file,
                                      const std::string& in_key, std::string& out_error) {
  const std::string fileKey = in_defaults.fileIdentity();
  std::shared_ptr<TrustStore> fileObjects;
  if (in_defaults.file.isFile()) {
    fileObjects = FileObjectsCache::get().obtain(
        fileKey, [&] { return loadedFile(in_defaults.file, fileKey); });
  }
  ERR_clear_error();
  OwnedStore store(X509_STORE_new(), &X509_STORE_free);
  if (!store) {
    throw std::bad_alloc();
  }
  X509_LOOKUP* files = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
  bool isFilled = files != nullptr && (!fileObjects || addObjects(fileObjects->get(), store.get()));
  X509_LOOKUP* folders =
      isFilled ? X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()) : nullptr;
  isFilled = folders != nullptr;
  for (const TrustLocation& folder : in_defaults.folders) {
    isFilled =
        isFilled && X509_LOOKUP_add_dir(folders, folder.path.c_str(), X509_FILETYPE_PEM) == 1;
  }
  X509_LOOKUP* uris = isFilled ? X509_STORE_add_lookup(store.get(), X509_LOOKUP_store()) : nullptr;
  TlsLibraryReport report = TlsLibraryReport::take();
  report.throwIfShortOfMemory();
  if (uris == nullptr) {
    // Nothing but a shortage, reported or not, stops these steps.
    throw std::bad_alloc();
  }
  bool isKeepable = !report.hasLibraryFault() && (!fileObjects || fileObjects->isKeepable());
  // Kept whether or not the location opens, as the default store keeps it: only a shortage
  // counts. A location that does not exist now is not handed on: no fresh process opens it, and
  // the store is keyed by what exists.
  if (in_defaults.store.isResolved) {
    (void)X509_LOOKUP_add_store_ex(uris, in_defaults.store.path.c_str(), nullptr, nullptr);
    TlsLibraryReport::take().throwIfShortOfMemory();
  }
  if (in_file != nullptr) {
    const int loaded = X509_LOOKUP_load_file_ex(files, in_file->realPath.c_str(), X509_FILETYPE_PEM,
                                                nullptr, nullptr);
    report = TlsLibraryReport::take();
    report.throwIfShortOfMemory();
    if (loaded != 1) {
      out_error = report.hasFailed() ? report.words() : std::string("the file could not be loaded");
      return nullptr;
    }
    isKeepable =
        isKeepable && !report.hasLibraryFault() && isStill(in_file->realPath, in_file->status);
  }
  // Sources that changed while the store was made serve this connect alone.
  if (holdsUnfinished(store.get())) {
    // What the default file gave may be what was left unfinished: it is read again too.
    if (fileObjects) {
      FileObjectsCache::get().forget(fileKey, fileObjects);
    }
    isKeepable = false;
  }
  isKeepable = isKeepable && DefaultTrustLocations::identify().identity() == in_defaults.identity();
  const size_t bytes = in_file != nullptr ? in_file->bytes : 0;
  auto made = std::make_shared<TrustStore>(store.get(), in_key, bytes + in_key.size(), isKeepable,
                                           std::move(fileObjects));
  (void)store.release();  // the TrustStore's now
  return made;
}

}  // namespace

TrustStore::TrustStore(X509_STORE* in_store, std::string in_key, size_t in_bytes,
                       bool in_isKeepable, std::shared_ptr<TrustStore> in_fileObjects)
    : m_store(in_store),
      m_key(std::move(in_key)),
      m_bytes(in_bytes),
      m_isKeepable(in_isKeepable),
      m_fileObjects(std::move(in_fileObjects)) {}

bool TrustStore::holdsUnfinishedCertificate() const {
  return holdsUnfinished(m_store);
}

TrustStore::~TrustStore() {
  const TlsLibraryGate::Pass pass;
  if (pass) {
    X509_STORE_free(m_store);
  }
}

std::shared_ptr<const TrustStore> TrustStores::obtain(bool in_withFile, const std::string& in_path,
                                                      const ConnectDeadline& in_deadline,
                                                      std::string& out_path,
                                                      std::string& out_error) {
  TrustedFile file;
  if (in_withFile && !readTrustedFile(in_path, in_deadline, file, out_error)) {
    out_path = in_path;
    return nullptr;
  }
  const DefaultTrust defaults = DefaultTrustLocations::identify();
  std::string key = defaults.identity();
  if (in_withFile) {
    key += ' ';
    key += file.identity;
  }
  std::string loadError;
  std::shared_ptr<TrustStore> store = StoreCache::get().obtain(
      key, [&] { return madeStore(defaults, in_withFile ? &file : nullptr, key, loadError); });
  if (!store) {
    out_path = in_path;
    out_error = loadError.empty() ? std::string("the file could not be loaded") : loadError;
  }
  return store;
}

void TrustStores::forget(const std::shared_ptr<const TrustStore>& in_store) {
  StoreCache::get().forget(in_store->key(), std::const_pointer_cast<TrustStore>(in_store));
  if (in_store->m_fileObjects) {
    FileObjectsCache::get().forget(in_store->m_fileObjects->key(), in_store->m_fileObjects);
  }
}

size_t TrustStores::keptCount() {
  return StoreCache::get().size();
}

}  // namespace Raziv
