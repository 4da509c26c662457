#include "DefaultTrustLocations.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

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

int hexDigit(char in_char, bool in_anyCase) {
  if (in_char >= '0' && in_char <= '9') {
    return in_char - '0';
  }
  if (in_char >= 'a' && in_char <= 'f') {
    return in_char - 'a' + 10;
  }
  if (in_anyCase && in_char >= 'A' && in_char <= 'F') {
    return in_char - 'A' + 10;
  }
  return -1;
}

// Whether in_name is a hashed entry of certificates ("<8 hex digits>.<index>"), with its hash
// and index. The library's folder lookup asks for each hash's entries by exact name, lower case
// and the index without leading zeros, from 0 up to the first missing one; its store lookup,
// which reads a lone folder too, takes the hex digits in any case and any decimal index.
bool parseHashedName(const char* in_name, bool in_lenient, unsigned long& out_hash,
                     unsigned long& out_index) {
  out_hash = 0;
  for (int i = 0; i < 8; ++i) {
    const int digit = hexDigit(in_name[i], in_lenient);
    if (digit < 0) {
      return false;
    }
    out_hash = out_hash * 16 + static_cast<unsigned long>(digit);
  }
  const char* index = in_name + 8;
  if (*index++ != '.' || *index < '0' || *index > '9') {
    return false;
  }
  if (!in_lenient && index[0] == '0' && index[1] != '\0') {
    return false;
  }
  out_index = 0;
  for (; *index >= '0' && *index <= '9'; ++index) {
    if (out_index > 100000000UL) {
      return false;  // past any index the library would reach
    }
    out_index = out_index * 10 + static_cast<unsigned long>(*index - '0');
  }
  return *index == '\0';
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int in_fd) : m_fd(in_fd) {}
  ~Descriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

struct ClosesListing {
  void operator()(DIR* in_listing) const { ::closedir(in_listing); }
};

struct Found {
  TrustLocation::Entry entry;
  unsigned long index = 0;
  bool isPresent = false;  // as a link, even a broken one: it keeps the indices after it reachable
};

// The folder at in_realPath and its hashed entries, by the library's rule for a folder of a list
// (in_lenient: a lone folder). False when it cannot be opened as a folder.
bool identifyFolder(const std::string& in_realPath, bool in_lenient, TrustLocation& out_location) {
  const int folder = ::open(in_realPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    return false;
  }
  std::unique_ptr<DIR, ClosesListing> listing(::fdopendir(folder));
  if (!listing) {
    ::close(folder);
    return false;
  }
  out_location.isFolder = true;
  out_location.realPath = in_realPath;
  if (::fstat(folder, &out_location.status) != 0) {
    return false;
  }
  std::vector<Found> found;
  while (const dirent* item = ::readdir(listing.get())) {
    Found one;
    if (!parseHashedName(item->d_name, in_lenient, one.entry.hash, one.index)) {
      continue;
    }
    one.entry.name = item->d_name;
    one.isPresent = true;
    if (::fstatat(folder, item->d_name, &one.entry.status, 0) != 0 ||
        !S_ISREG(one.entry.status.st_mode)) {
      // A broken link or no file: nothing read, but a later index is still asked for.
      one.entry.status = {};
    }
    found.push_back(std::move(one));
  }
  std::sort(found.begin(), found.end(), [](const Found& in_left, const Found& in_right) {
    return in_left.entry.hash != in_right.entry.hash ? in_left.entry.hash < in_right.entry.hash
                                                     : in_left.index < in_right.index;
  });
  unsigned long expected = 0;
  bool isCut = false;
  for (size_t i = 0; i < found.size(); ++i) {
    if (i == 0 || found[i].entry.hash != found[i - 1].entry.hash) {
      expected = 0;
      isCut = false;
    }
    // The folder lookup stops at the first index missing.
    isCut = isCut || (!in_lenient && found[i].index != expected);
    ++expected;
    if (!isCut && S_ISREG(found[i].entry.status.st_mode)) {
      out_location.entries.push_back(std::move(found[i].entry));
    }
  }
  return true;
}

// Reads the file open as in_fd when it is still what in_identified says, and still is once
// read.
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

constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string TrustLocation::identity() const {
  std::string text = isFolder ? "folder " : "file ";
  text += realPath;
  text += '\n';
  if (isFolder) {
    // A folder counts by what it is, not by its times: entries that are not hashed change them.
    text += std::to_string(status.st_dev) + ' ' + std::to_string(status.st_ino);
  } else {
    appendStatus(status, text);
  }
  text += '\n';
  for (const Entry& entry : entries) {
    text += entry.name;
    appendStatus(entry.status, text);
    text += '\n';
  }
  return text;
}

std::vector<TrustLocation> DefaultTrustLocations::identify() {
  std::vector<TrustLocation> locations;
  const char* file = environment(X509_get_default_cert_file_env());
  const std::string filePath = realPathOf(file != nullptr ? file : X509_get_default_cert_file());
  TrustLocation bundle;
  if (!filePath.empty() && ::stat(filePath.c_str(), &bundle.status) == 0 &&
      S_ISREG(bundle.status.st_mode)) {
    bundle.realPath = filePath;
    bundle.entries.push_back(TrustLocation::Entry{std::string(), 0, bundle.status});
    locations.push_back(std::move(bundle));
  }
  // A list of folders; the library reads each once, in order.
  const char* folders = environment(X509_get_default_cert_dir_env());
  const std::string list = folders != nullptr ? folders : X509_get_default_cert_dir();
  std::vector<std::string> names;
  for (size_t begin = 0; begin <= list.size();) {
    const size_t end = std::min(list.find(':', begin), list.size());
    if (end > begin) {
      std::string name = list.substr(begin, end - begin);
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
    begin = end + 1;
  }
  std::vector<std::string> realPaths;
  for (const std::string& name : names) {
    const std::string realPath = realPathOf(name);
    if (realPath.empty() ||
        std::find(realPaths.begin(), realPaths.end(), realPath) != realPaths.end()) {
      continue;
    }
    realPaths.push_back(realPath);
    TrustLocation folder;
    if (identifyFolder(realPath, names.size() == 1, folder)) {
      locations.push_back(std::move(folder));
    }
  }
  return locations;
}

DefaultTrustLocations::Loaded DefaultTrustLocations::load(const TrustLocation& in_location,
                                                          const ConnectDeadline& in_deadline,
                                                          std::vector<OwnedX509>& out_certificates,
                                                          std::vector<OwnedX509Crl>& out_crls,
                                                          std::string& out_error) {
  out_certificates.clear();
  out_crls.clear();
  std::string content;
  if (!in_location.isFolder) {
    const Descriptor file(::open(in_location.realPath.c_str(), READ_FLAGS));
    if (file.get() < 0) {
      return Loaded::CHANGED;
    }
    const Loaded read =
        readIdentified(file.get(), in_location.status, in_deadline, content, out_error);
    std::string ignored;
    if (read == Loaded::DONE && !content.empty() &&
        !TrustedCertificates::parseBundle(content, out_certificates, out_crls, ignored)) {
      out_certificates.clear();  // the library ignores a default file it cannot load
      out_crls.clear();
    }
    return read;
  }
  const Descriptor folder(::open(in_location.realPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return Loaded::CHANGED;
  }
  struct stat status;
  const bool isSameFolder = ::fstat(folder.get(), &status) == 0 &&
                            status.st_dev == in_location.status.st_dev &&
                            status.st_ino == in_location.status.st_ino;
  Loaded result = isSameFolder ? Loaded::DONE : Loaded::CHANGED;
  for (size_t i = 0; result == Loaded::DONE && i < in_location.entries.size(); ++i) {
    const TrustLocation::Entry& entry = in_location.entries[i];
    const Descriptor file(::openat(folder.get(), entry.name.c_str(), READ_FLAGS));
    if (file.get() < 0) {
      return Loaded::CHANGED;
    }
    result = readIdentified(file.get(), entry.status, in_deadline, content, out_error);
    if (result == Loaded::DONE) {
      TrustedCertificates::parseHashedEntry(content, entry.hash, out_certificates);
    }
  }
  return result;
}

}  // namespace Raziv
