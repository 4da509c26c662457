// A file descriptor, closed when it goes.
#ifndef RAZIV_DESCRIPTOR_H
#define RAZIV_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace Raziv {

class Descriptor {
 public:
  /// Takes in_fd, which may be -1 (none).
  explicit Descriptor(int in_fd) : m_fd(in_fd) {}
  ~Descriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return m_fd; }
  /// Gives the descriptor up to the caller.
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

}  // namespace Raziv

#endif  // RAZIV_DESCRIPTOR_H
