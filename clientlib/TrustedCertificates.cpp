#include "TrustedCertificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Raziv {

namespace {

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

}  // namespace

bool TrustedCertificates::isSameStatus(const struct stat& in_left, const struct stat& in_right) {
  return in_left.st_dev == in_right.st_dev && in_left.st_ino == in_right.st_ino &&
         in_left.st_size == in_right.st_size && in_left.st_mode == in_right.st_mode &&
         in_left.st_mtim.tv_sec == in_right.st_mtim.tv_sec &&
         in_left.st_mtim.tv_nsec == in_right.st_mtim.tv_nsec &&
         in_left.st_ctim.tv_sec == in_right.st_ctim.tv_sec &&
         in_left.st_ctim.tv_nsec == in_right.st_ctim.tv_nsec;
}

void TrustedCertificates::appendStatus(const struct stat& in_status, std::string& io_text) {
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

const char* const TrustedCertificates::CHANGED = "the file changed while it was read";

bool TrustedCertificates::readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                                   std::string& out_content, struct stat& out_status,
                                   std::string& out_error) {
  const int fd = openRegularFile(in_path, out_error);
  if (fd < 0) {
    return false;
  }
  bool isRead = ::fstat(fd, &out_status) == 0;
  if (!isRead) {
    out_error = std::strerror(errno);
  }
  isRead = isRead && readWhole(fd, MAX_FILE_BYTES, in_deadline, out_content, out_error);
  struct stat after;
  if (isRead && (::fstat(fd, &after) != 0 || !isSameStatus(after, out_status))) {
    out_status = after;
    out_error = CHANGED;
    isRead = false;
  }
  ::close(fd);
  return isRead;
}

}  // namespace Raziv
