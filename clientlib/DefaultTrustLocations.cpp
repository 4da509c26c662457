#include "DefaultTrustLocations.h"

#include <fcntl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Descriptor.h"
#include "ProcessCache.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

// What the library reads from the environment, as it reads it: not in a program that runs with
// privileges its user lacks.
const char* environment(const char* in_name) {
#if defined(__GLIBC__)
  return ::secure_getenv(in_name);
#else
  return std::getenv(in_name);
#endif
}

std::string realPathOf(const std::string& in_path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(in_path.c_str(), nullptr),
                                                   &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool isSameFile(const struct stat& in_left, const struct stat& in_right) {
  return in_left.st_dev == in_right.st_dev && in_left.st_ino == in_right.st_ino &&
         in_left.st_size == in_right.st_size && in_left.st_mode == in_right.st_mode &&
         in_left.st_mtim.tv_sec == in_right.st_mtim.tv_sec &&
         in_left.st_mtim.tv_nsec == in_right.st_mtim.tv_nsec &&
         in_left.st_ctim.tv_sec == in_right.st_ctim.tv_sec &&
         in_left.st_ctim.tv_nsec == in_right.st_ctim.tv_nsec;
}

void appendStatus(const struct stat& in_status, std::string& io_text) {
  for (const unsigned long long value :
       {static_cast<unsigned long long>(in_status.st_dev),
        static_cast<unsigned long long>(in_status.st_ino),
        static_cast<unsigned long long>(in_status.st_mode),
        static_cast<unsigned long long>(in_status.st_size),
        static_cast<unsigned long long>(in_status.st_mtim.tv_sec),
        static_cast<unsigned long long>(in_status.st_mtim.tv_nsec),
        static_cast<unsigned long long>(in_status.st_ctim.tv_sec),
        static_cast<unsigned long long>(in_status.st_ctim.tv_nsec)}) {
    io_text += ' ';
    io_text += std::to_string(value);
  }
}

constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Reads the file open as in_fd when it is still what in_identified says, and still is once
// read: a file replaced or rewritten meanwhile is not taken for the one identified.
DefaultTrustLocations::Loaded readIdentified(int in_fd, const struct stat& in_identified,
                                             const ConnectDeadline& in_deadline,
                                             std::string& out_content, std::string& out_error) {
  struct stat status;
  if (::fstat(in_fd, &status) != 0 || !isSameFile(status, in_identified)) {
    return DefaultTrustLocations::Loaded::CHANGED;
  }
  std::string reason;
  if (!TrustedCertificates::readOpenFile(in_fd, TrustedCertificates::MAX_FILE_BYTES, in_deadline,
                                         out_content, reason)) {
    if (in_deadline.hasPassed()) {
      out_error = reason;
      return DefaultTrustLocations::Loaded::FAILED;
    }
    out_content.clear();  // unreadable or too large: nothing of it is trusted
  }
  if (::fstat(in_fd, &status) != 0 || !isSameFile(status, in_identified)) {
    return DefaultTrustLocations::Loaded::CHANGED;
  }
  return DefaultTrustLocations::Loaded::DONE;
}

// The parsed entries of hashed folders, once per entry's identity: few of a system's authorities
// sign the servers a process meets, and each is parsed once.
struct EntryCacheTag {
  static constexpr size_t CAPACITY = 256;
  static constexpr const char* NAME = "HashedFolderEntries";
};
using EntryCache = ProcessCache<EntryCacheTag, std::string, CertificateSet>;

// The certificates of the open entry in_fd, whose status is in_status, for in_hash: those of
// the cache when it has read a file of that identity, else read now through in_fd. Null when
// the file changed while it was read.
std::shared_ptr<CertificateSet> entryCertificates(int in_fd, const struct stat& in_status,
                                                  unsigned long in_hash) {
  std::string key = "entry";
  appendStatus(in_status, key);
  key += ' ' + std::to_string(in_hash);
  return EntryCache::get().obtain(key, [&]() -> std::shared_ptr<CertificateSet> {
    std::string content;
    std::string error;
    if (readIdentified(in_fd, in_status, ConnectDeadline(), content, error) !=
        DefaultTrustLocations::Loaded::DONE) {
      return nullptr;
    }
    std::vector<OwnedX509> certificates;
    TrustedCertificates::parseHashedEntry(content, in_hash, certificates);
    return std::make_shared<CertificateSet>(std::move(certificates), std::vector<OwnedX509Crl>());
  });
}

}  // namespace

bool HashedFolder::addMatches(X509_STORE* io_store, const X509_NAME* in_name,
                              X509*& out_first) const {
  out_first = nullptr;
  int isHashed = 0;
  const unsigned long hash = X509_NAME_hash_ex(in_name, nullptr, nullptr, &isHashed);
  if (isHashed != 1) {
    return true;
  }
  // The folder the connect identified, through no link: a path that holds another now is read
  // no more.
  const Descriptor folder(::open(realPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0 || status.st_dev != device ||
      status.st_ino != inode) {
    return true;
  }
  char name[32];
  for (unsigned long index = 0;; ++index) {
    std::snprintf(name, sizeof name, "%08lx.%lu", hash, index);
    const Descriptor file(::openat(folder.get(), name, READ_FLAGS));
    if (file.get() < 0) {
      // A broken link still lets the library ask for the next index; nothing there ends it.
      struct stat link;
      if (::fstatat(folder.get(), name, &link, AT_SYMLINK_NOFOLLOW) == 0) {
        continue;
      }
      return true;
    }
    struct stat entry;
    if (::fstat(file.get(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
      continue;
    }
    const std::shared_ptr<CertificateSet> certificates = entryCertificates(file.get(), entry, hash);
    X509* first = nullptr;
    if (certificates && !certificates->addMatches(io_store, in_name, first)) {
      return false;
    }
    out_first = out_first != nullptr ? out_first : first;
  }
}

std::string DefaultTrust::bundleIdentity() const {
  std::string text = "bundle " + bundlePath;
  appendStatus(bundleStatus, text);
  return text;
}

DefaultTrust DefaultTrustLocations::identify() {
  DefaultTrust trust;
  const char* file = environment(X509_get_default_cert_file_env());
  trust.bundlePath = realPathOf(file != nullptr ? file : X509_get_default_cert_file());
  trust.hasBundle = !trust.bundlePath.empty() &&
                    ::stat(trust.bundlePath.c_str(), &trust.bundleStatus) == 0 &&
                    S_ISREG(trust.bundleStatus.st_mode);
  // A list of folders; the library reads each once, in order.
  const char* folders = environment(X509_get_default_cert_dir_env());
  const std::string list = folders != nullptr ? folders : X509_get_default_cert_dir();
  for (size_t begin = 0; begin <= list.size();) {
    const size_t end = std::min(list.find(':', begin), list.size());
    HashedFolder folder;
    struct stat status;
    if (end > begin) {
      folder.realPath = realPathOf(list.substr(begin, end - begin));
    }
    if (!folder.realPath.empty() && ::stat(folder.realPath.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
      folder.device = status.st_dev;
      folder.inode = status.st_ino;
      if (std::none_of(trust.folders.begin(), trust.folders.end(),
                       [&](const HashedFolder& in_other) {
                         return in_other.device == folder.device && in_other.inode == folder.inode;
                       })) {
        trust.folders.push_back(std::move(folder));
      }
    }
    begin = end + 1;
  }
  return trust;
}

DefaultTrustLocations::Loaded DefaultTrustLocations::loadBundle(
    const DefaultTrust& in_trust, const ConnectDeadline& in_deadline,
    std::vector<OwnedX509>& out_certificates, std::vector<OwnedX509Crl>& out_crls,
    std::string& out_error) {
  out_certificates.clear();
  out_crls.clear();
  if (!in_trust.hasBundle) {
    return Loaded::DONE;
  }
  const Descriptor file(::open(in_trust.bundlePath.c_str(), READ_FLAGS));
  if (file.get() < 0) {
    return Loaded::CHANGED;
  }
  std::string content;
  const Loaded read =
      readIdentified(file.get(), in_trust.bundleStatus, in_deadline, content, out_error);
  std::string ignored;
  if (read == Loaded::DONE && !content.empty() &&
      !TrustedCertificates::parseBundle(content, out_certificates, out_crls, ignored)) {
    out_certificates.clear();  // the library ignores a default file it cannot load
    out_crls.clear();
  }
  return read;
}

}  // namespace Raziv
