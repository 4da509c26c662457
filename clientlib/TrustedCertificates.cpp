#include "TrustedCertificates.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Raziv {

namespace {

// The first queued OpenSSL error as text, or in_fallback when there is none.
std::string openSslError(const char* in_fallback) {
  const unsigned long code = ERR_get_error();
  if (code == 0) {
    return in_fallback;
  }
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A descriptor of the regular file at in_path for reading, or -1 with the reason in out_error.
int openRegularFile(const std::string& in_path, std::string& out_error) {
  const int fd = ::open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out_error = std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    out_error = "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// The whole content of the open regular file in_fd, read in large pieces; false with the
// reason in out_error when it is larger than in_limit, a read fails or in_deadline passes.
bool readWhole(int in_fd, size_t in_limit, const ConnectDeadline& in_deadline,
               std::string& out_content, std::string& out_error) {
  const std::string tooLarge = "the file is larger than " + std::to_string(in_limit >> 20) + " MiB";
  struct stat status;
  if (::fstat(in_fd, &status) != 0) {
    out_error = std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) > in_limit) {
    out_error = tooLarge;
    return false;
  }
  constexpr size_t PIECE = 256 * 1024;
  out_content.clear();
  // The first read asks for the size the file has and one byte more, to see its end: a small
  // file costs no large buffer at each connect. A file that grows meanwhile is read in larger
  // pieces.
  size_t piece = std::min(PIECE, static_cast<size_t>(status.st_size) + 1);
  // The size may change while it is read: one byte past the limit is enough to tell.
  while (out_content.size() <= in_limit) {
    if (in_deadline.hasPassed()) {
      out_error = "the connect's time-out passed while the file was read";
      return false;
    }
    const size_t before = out_content.size();
    out_content.resize(before + std::min(piece, in_limit + 1 - before));
    piece = std::min(PIECE, std::max<size_t>(4096, before));
    const ssize_t count = ::read(in_fd, &out_content[before], out_content.size() - before);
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
      return true;
    }
  }
  out_error = tooLarge;
  return false;
}

// What the library reads from the environment, as it reads it: not in a program that runs with
// privileges its user lacks.
const char* environment(const char* in_name) {
#if defined(__GLIBC__)
  return ::secure_getenv(in_name);
#else
  return std::getenv(in_name);
#endif
}

// "path" and the identity of what is there now, or the reason there is nothing.
void appendIdentity(const std::string& in_path, std::string& io_text) {
  io_text += in_path;
  struct stat status;
  if (::stat(in_path.c_str(), &status) != 0) {
    io_text += " (none: " + std::to_string(errno) + ")\n";
    return;
  }
  io_text += " " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + " " +
             std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
             std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) +
             "." + std::to_string(status.st_ctim.tv_nsec) + "\n";
}

}  // namespace

bool TrustedCertificates::readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                                   std::string& out_content, std::string& out_error) {
  const int fd = openRegularFile(in_path, out_error);
  if (fd < 0) {
    return false;
  }
  const bool isRead = readWhole(fd, MAX_FILE_BYTES, in_deadline, out_content, out_error);
  ::close(fd);
  return isRead;
}

bool TrustedCertificates::addTo(X509_STORE* io_store, const std::string& in_content,
                                std::string& out_error) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(in_content.data(), static_cast<int>(in_content.size())), &BIO_free);
  if (!bio) {
    out_error = "out of memory";
    return false;
  }
  ERR_clear_error();
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO) * in_infos) { sk_X509_INFO_pop_free(in_infos, X509_INFO_free); });
  if (!infos) {
    out_error = openSslError("the file could not be read");
    return false;
  }
  int loaded = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if ((info->x509 != nullptr && X509_STORE_add_cert(io_store, info->x509) != 1) ||
        (info->crl != nullptr && X509_STORE_add_crl(io_store, info->crl) != 1)) {
      out_error = openSslError("a certificate could not be added");
      return false;
    }
    loaded += (info->x509 != nullptr ? 1 : 0) + (info->crl != nullptr ? 1 : 0);
  }
  if (loaded == 0) {
    out_error = "no certificate or CRL found";
    return false;
  }
  return true;
}

std::string TrustedCertificates::digest(const std::string& in_content) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ERR_clear_error();
  if (EVP_Digest(in_content.data(), in_content.size(), value, &length, EVP_sha256(), nullptr) !=
      1) {
    const unsigned long code = ERR_get_error();
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()),
        "the digest of the trusted certificates");
  }
  return std::string(reinterpret_cast<const char*>(value), length);
}

std::string TrustedCertificates::defaultLocations() {
  std::string text;
  const char* file = environment(X509_get_default_cert_file_env());
  appendIdentity(file != nullptr ? file : X509_get_default_cert_file(), text);
  // A list of folders, each read at verification, certificate by certificate.
  const char* folders = environment(X509_get_default_cert_dir_env());
  const std::string list = folders != nullptr ? folders : X509_get_default_cert_dir();
  for (size_t begin = 0; begin <= list.size();) {
    const size_t end = std::min(list.find(':', begin), list.size());
    if (end > begin) {
      appendIdentity(list.substr(begin, end - begin), text);
    }
    begin = end + 1;
  }
  return text;
}

}  // namespace Raziv
