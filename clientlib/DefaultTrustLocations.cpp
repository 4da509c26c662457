#include "DefaultTrustLocations.h"

#include <fcntl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Descriptor.h"
#include "ProcessCache.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

// What the library reads from the environment, as it reads it: not in a program that runs with
// privileges its user lacks.
const char* trustEnvironment(const char* in_name) {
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

// Opened without waiting: a FIFO planted in a trusted location fails at once.
constexpr int TRUST_READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Reads the file open as in_fd, up to in_limit bytes, when it is still what in_identified says,
// and still is once read: a file replaced or rewritten meanwhile is not taken for the one
// identified. DONE with no content when it could not be read.
DefaultTrustLocations::Loaded readIdentified(int in_fd, const struct stat& in_identified,
                                             size_t in_limit, const ConnectDeadline& in_deadline,
                                             std::string& out_content, std::string& out_error) {
  struct stat status;
  if (::fstat(in_fd, &status) != 0 || !TrustedCertificates::isSameStatus(status, in_identified)) {
    return DefaultTrustLocations::Loaded::CHANGED;
  }
  std::string reason;
  if (!TrustedCertificates::readOpenFile(in_fd, in_limit, in_deadline, out_content, reason)) {
    if (in_deadline.hasPassed()) {
      out_error = reason;
      return DefaultTrustLocations::Loaded::FAILED;
    }
    out_content.clear();  // unreadable: nothing of it is trusted
  }
  if (::fstat(in_fd, &status) != 0 || !TrustedCertificates::isSameStatus(status, in_identified)) {
    return DefaultTrustLocations::Loaded::CHANGED;
  }
  return DefaultTrustLocations::Loaded::DONE;
}

// What identifies an entry's content: a file of the same status holds what was read.
struct EntryMark {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  uint64_t mode;
  int64_t times[4];  // change of content, then of status, each seconds and nanoseconds

  static EntryMark of(const struct stat& in_status) {
    return {static_cast<uint64_t>(in_status.st_dev),
            static_cast<uint64_t>(in_status.st_ino),
            static_cast<uint64_t>(in_status.st_size),
            static_cast<uint64_t>(in_status.st_mode),
            {static_cast<int64_t>(in_status.st_mtim.tv_sec),
             static_cast<int64_t>(in_status.st_mtim.tv_nsec),
             static_cast<int64_t>(in_status.st_ctim.tv_sec),
             static_cast<int64_t>(in_status.st_ctim.tv_nsec)}};
  }
  bool operator==(const EntryMark& in_other) const {
    return device == in_other.device && inode == in_other.inode && size == in_other.size &&
           mode == in_other.mode && std::equal(times, times + 4, in_other.times);
  }
};

// What the library's lookup read in one folder for one hash: the entries in index order, each
// as it was when read, and the certificates of that hash they gave.
struct FolderRead {
  std::vector<EntryMark> entries;
  // Whether the reading ended: at a missing entry (endsMissing), else at the last entry, which
  // gave no certificate or held what could not be read. Unended, each entry gave certificates and
  // the connect's time ran out before the next.
  bool isEnded = false;
  bool endsMissing = false;
  bool isKeepable = true;  // false when a certificate lacks its key, or an entry changed as read
  std::vector<HeldX509> certificates;
  size_t certificateBytes = 0;

  size_t bytes() const {
    return sizeof(*this) + entries.capacity() * sizeof(EntryMark) +
           certificates.capacity() * sizeof(HeldX509) + certificateBytes;
  }
};

struct FolderReadKey {
  uint64_t device;
  uint64_t inode;
  unsigned long hash;

  bool operator==(const FolderReadKey& in_other) const {
    return device == in_other.device && inode == in_other.inode && hash == in_other.hash;
  }
};

// What the process's connects read in hashed folders, so that a folder of many entries is read
// once and only checked at later connects. Bounded by the bytes it holds.
struct FolderReadsTag {
  static constexpr size_t CAPACITY = 1024;
  static constexpr size_t BYTES = 8u << 20;
  static constexpr const char* NAME = "HashedFolderReads";
  static size_t bytesOf(const FolderReadKey&, const FolderRead& in_read) {
    return in_read.isKeepable ? sizeof(FolderReadKey) + in_read.bytes() : SIZE_MAX;
  }
};
using FolderReads = ProcessCache<FolderReadsTag, FolderReadKey, FolderRead>;

void entryName(unsigned long in_hash, size_t in_index, char (&out_name)[32]) {
  std::snprintf(out_name, sizeof out_name, "%08lx.%zu", in_hash, in_index);
}

enum class Checked { SAME, CHANGED, TIMED_OUT };

// Whether the entries in_read holds are still as they were read, and the entry it ended at
// still missing.
Checked checkRead(int in_folder, unsigned long in_hash, const FolderRead& in_read,
                  const ConnectDeadline& in_deadline) {
  char name[32];
  for (size_t index = 0; index < in_read.entries.size(); ++index) {
    if ((index & 63) == 0 && in_deadline.hasPassed()) {
      return Checked::TIMED_OUT;
    }
    entryName(in_hash, index, name);
    struct stat status;
    if (::fstatat(in_folder, name, &status, 0) != 0 ||
        !(EntryMark::of(status) == in_read.entries[index])) {
      return Checked::CHANGED;
    }
  }
  if (in_read.isEnded && in_read.endsMissing) {
    entryName(in_hash, in_read.entries.size(), name);
    struct stat status;
    if (::fstatat(in_folder, name, &status, 0) == 0) {
      return Checked::CHANGED;
    }
  }
  return Checked::SAME;
}

// One entry's certificates and whether the reading goes on past it; entries of equal content
// read in one lookup are parsed once.
struct EntryParse {
  std::vector<HeldX509> certificates;
  std::vector<size_t> bytes;
  bool isShared = true;
  bool goesOn = false;
};

class FolderReader {
 public:
  FolderReader(int in_folder, unsigned long in_hash, const ConnectDeadline& in_deadline)
      : m_folder(in_folder), m_hash(in_hash), m_deadline(in_deadline) {}

  // Reads on from where io_read stopped until the reading ends; false when in_deadline passed
  // first (io_read then holds what was read).
  bool readOn(FolderRead& io_read) {
    for (const HeldX509& certificate : io_read.certificates) {
      m_taken.insert(certificate.get());
    }
    char name[32];
    for (size_t index = io_read.entries.size();; ++index) {
      if (m_deadline.hasPassed()) {
        return false;
      }
      entryName(m_hash, index, name);
      // The library asks whether the entry is there before it opens it: a broken link is not.
      struct stat status;
      if (::fstatat(m_folder, name, &status, 0) != 0) {
        io_read.isEnded = true;
        io_read.endsMissing = true;
        return true;
      }
      bool goesOn = false;
      const Descriptor file(::openat(m_folder, name, TRUST_READ_FLAGS));
      if (file.get() >= 0 && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        std::string content;
        std::string error;
        const DefaultTrustLocations::Loaded loaded = readIdentified(
            file.get(), status, TrustedCertificates::MAX_FILE_BYTES, m_deadline, content, error);
        if (loaded == DefaultTrustLocations::Loaded::FAILED) {
          return false;
        }
        if (loaded == DefaultTrustLocations::Loaded::CHANGED) {
          io_read.isKeepable = false;  // read again at the next lookup
        } else {
          goesOn = take(parse(content), io_read);
        }
      }
      // Something the library cannot read a certificate from ends its reading; so does a FIFO or
      // other non-file, which it would wait on.
      io_read.entries.push_back(EntryMark::of(status));
      if (!goesOn) {
        io_read.isEnded = true;
        return true;
      }
    }
  }

 private:
  const EntryParse& parse(const std::string& in_content) {
    const auto known = m_parsed.find(in_content);
    if (known != m_parsed.end()) {
      return known->second;
    }
    EntryParse parsed;
    std::vector<OwnedX509> certificates;
    parsed.goesOn = TrustedCertificates::parseHashedEntry(in_content, m_hash, certificates);
    for (OwnedX509& certificate : certificates) {
      CertificatePool::Held held = CertificatePool::hold(std::move(certificate));
      parsed.isShared = parsed.isShared && held.isShared;
      parsed.certificates.push_back(std::move(held.certificate));
      parsed.bytes.push_back(held.bytes);
    }
    // Contents are remembered while they are few: a folder of one certificate copied many times
    // is parsed once.
    if (m_parsedBytes + in_content.size() > PARSED_BYTES) {
      m_last = std::move(parsed);
      return m_last;
    }
    m_parsedBytes += in_content.size();
    return m_parsed.emplace(in_content, std::move(parsed)).first->second;
  }

  bool take(const EntryParse& in_parsed, FolderRead& io_read) {
    io_read.isKeepable = io_read.isKeepable && in_parsed.isShared;
    for (size_t i = 0; i < in_parsed.certificates.size(); ++i) {
      if (m_taken.insert(in_parsed.certificates[i].get()).second) {
        io_read.certificates.push_back(in_parsed.certificates[i]);
        io_read.certificateBytes += in_parsed.bytes[i];
      }
    }
    return in_parsed.goesOn;
  }

  static constexpr size_t PARSED_BYTES = 4u << 20;

  const int m_folder;
  const unsigned long m_hash;
  const ConnectDeadline& m_deadline;
  std::unordered_map<std::string, EntryParse> m_parsed;
  size_t m_parsedBytes = 0;
  EntryParse m_last;
  std::unordered_set<X509*> m_taken;  // each certificate is taken once
};

}  // namespace

HashedFolder::Lookup HashedFolder::addMatches(X509_STORE* io_store, const X509_NAME* in_name,
                                              const ConnectDeadline& in_deadline,
                                              X509*& out_first) const {
  out_first = nullptr;
  int isHashed = 0;
  const unsigned long hash = X509_NAME_hash_ex(in_name, nullptr, nullptr, &isHashed);
  if (isHashed != 1) {
    // The library computes no name either, and reads no folder: a failure of its own.
    if (TrustedCertificates::hadShortage()) {
      throw std::bad_alloc();
    }
    return Lookup::NO_HASH;
  }
  // The folder the connect identified, through no link: a path that holds another now is read
  // no more.
  const Descriptor folder(::open(realPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0 || status.st_dev != device ||
      status.st_ino != inode) {
    return Lookup::DONE;
  }
  const FolderReadKey key{static_cast<uint64_t>(device), static_cast<uint64_t>(inode), hash};
  std::shared_ptr<FolderRead> read = FolderReads::get().peek(key);
  if (read) {
    const Checked checked = checkRead(folder.get(), hash, *read, in_deadline);
    if (checked == Checked::TIMED_OUT) {
      return Lookup::TIMED_OUT;
    }
    if (checked == Checked::CHANGED) {
      read.reset();
    }
  }
  if (!read || !read->isEnded) {
    // Read on from what an earlier connect read before its time ran out, or from the start.
    auto fresh = read ? std::make_shared<FolderRead>(*read) : std::make_shared<FolderRead>();
    FolderReader reader(folder.get(), hash, in_deadline);
    const bool isEnded = reader.readOn(*fresh);
    if (fresh->isKeepable) {
      FolderReads::get().put(key, fresh);
    }
    if (!isEnded) {
      return Lookup::TIMED_OUT;
    }
    read = std::move(fresh);
  }
  // The library adds what it read to the store, and finds the name there.
  for (const HeldX509& certificate : read->certificates) {
    if (X509_STORE_add_cert(io_store, certificate.get()) != 1) {
      return Lookup::STORE_FAILED;
    }
    if (out_first == nullptr &&
        X509_NAME_cmp(X509_get_subject_name(certificate.get()), in_name) == 0) {
      out_first = certificate.get();
    }
  }
  return Lookup::DONE;
}

std::string DefaultTrust::bundleIdentity() const {
  std::string text = "bundle " + bundlePath;
  TrustedCertificates::appendStatus(bundleStatus, text);
  return text;
}

DefaultTrust DefaultTrustLocations::identify() {
  DefaultTrust trust;
  const char* file = trustEnvironment(X509_get_default_cert_file_env());
  trust.bundlePath = realPathOf(file != nullptr ? file : X509_get_default_cert_file());
  trust.hasBundle = !trust.bundlePath.empty() &&
                    ::stat(trust.bundlePath.c_str(), &trust.bundleStatus) == 0 &&
                    S_ISREG(trust.bundleStatus.st_mode);
  // A list of folders; the library reads each once, in order.
  const char* folders = trustEnvironment(X509_get_default_cert_dir_env());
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
  const Descriptor file(::open(in_trust.bundlePath.c_str(), TRUST_READ_FLAGS));
  if (file.get() < 0) {
    // Gone since it was identified: identified again. Any other failure is the library's too,
    // which passes over a default file it cannot open.
    return errno == ENOENT ? Loaded::CHANGED : Loaded::DONE;
  }
  // No limit but the library's: it reads a default file of any size.
  std::string content;
  const Loaded read =
      readIdentified(file.get(), in_trust.bundleStatus, std::numeric_limits<size_t>::max() - 1,
                     in_deadline, content, out_error);
  std::string ignored;
  if (read == Loaded::DONE && !content.empty() &&
      !TrustedCertificates::parseBundle(content, out_certificates, out_crls, ignored)) {
    out_certificates.clear();  // the library passes over a default file it cannot load
    out_crls.clear();
  }
  return read;
}

}  // namespace Raziv
