#include "DefaultTrustLocations.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <tuple>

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

// The hashed-folder lookup splits its list at this character; each folder is resolved alone.
constexpr char LIST_SEPARATOR = ':';

// What tells a file and its content apart: its device, inode, mode, size and times of change.
auto contentFields(const struct stat& in_status) {
  return std::make_tuple(in_status.st_dev, in_status.st_ino, in_status.st_mode, in_status.st_size,
                         in_status.st_mtim.tv_sec, in_status.st_mtim.tv_nsec,
                         in_status.st_ctim.tv_sec, in_status.st_ctim.tv_nsec);
}

}  // namespace

bool DefaultTrustLocations::isSameStatus(const struct stat& in_left, const struct stat& in_right) {
  return contentFields(in_left) == contentFields(in_right);
}

void TrustLocation::appendIdentity(std::string& io_text) const {
  io_text += isResolved ? " real " : " named ";
  io_text += std::to_string(path.size());
  io_text += ':';
  io_text += path;
  if (isResolved) {
    std::apply(
        [&](auto... in_fields) { ((io_text += ' ', io_text += std::to_string(in_fields)), ...); },
        contentFields(status));
  }
}

std::string DefaultTrust::fileIdentity() const {
  std::string text = "file";
  file.appendIdentity(text);
  return text;
}

std::string DefaultTrust::identity() const {
  std::string text = fileIdentity();
  for (const TrustLocation& folder : folders) {
    text += " folder";
    folder.appendIdentity(text);
  }
  text += " store";
  store.appendIdentity(text);
  return text;
}

TrustLocation DefaultTrustLocations::locate(const std::string& in_path) {
  TrustLocation location;
  location.path = in_path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(in_path.c_str(), nullptr),
                                                   &std::free);
  if (real && ::stat(real.get(), &location.status) == 0) {
    location.path = real.get();
    location.isResolved = true;
  }
  return location;
}

DefaultTrust DefaultTrustLocations::identify() {
  DefaultTrust trust;
  const char* file = trustEnvironment(X509_get_default_cert_file_env());
  trust.file = locate(file != nullptr ? file : X509_get_default_cert_file());
  const char* folders = trustEnvironment(X509_get_default_cert_dir_env());
  const std::string list = folders != nullptr ? folders : X509_get_default_cert_dir();
  for (size_t begin = 0; begin < list.size();) {
    size_t end = list.find(LIST_SEPARATOR, begin);
    end = end == std::string::npos ? list.size() : end;
    if (end > begin) {
      TrustLocation folder = locate(list.substr(begin, end - begin));
      // A real path the lookup would split again is handed over as it was named.
      if (folder.isResolved && folder.path.find(LIST_SEPARATOR) != std::string::npos) {
        folder.path = list.substr(begin, end - begin);
      }
      // A folder missing now is read by no fresh process either.
      if (folder.isResolved) {
        trust.folders.push_back(std::move(folder));
      }
    }
    begin = end + 1;
  }
  trust.store = locate(list);
  return trust;
}

}  // namespace Raziv
