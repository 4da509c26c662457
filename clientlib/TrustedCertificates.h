// Reading a file of trusted certificates safely, whole, to tell what it holds: its status and its
// content name the store that trusts it. The certificates in it are the TLS library's to read.
#ifndef RAZIV_TRUSTEDCERTIFICATES_H
#define RAZIV_TRUSTEDCERTIFICATES_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "ConnectDeadline.h"

namespace Raziv {

class TrustedCertificates {
 public:
  /// The largest file of trusted certificates read (a system's whole bundle is some hundred
  /// KiB).
  static constexpr size_t MAX_FILE_BYTES = 4u << 20;

  /// The content of the file in_path. It must be a regular one: it is opened without waiting,
  /// so a FIFO planted at the path fails at once instead of holding the connect with no
  /// deadline. It is read whole, in large reads, up to MAX_FILE_BYTES and until in_deadline.
  /// out_status tells the file read: its status before the read, which it still had once read.
  /// False, with the reason in out_error, when it could not be read, is larger, in_deadline
  /// passed, or it changed while it was read (CHANGED, with in_path's new status in out_status).
  static bool readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                       std::string& out_content, struct stat& out_status, std::string& out_error);
  /// Whether two statuses are of the same file with the same content: its device, inode, size,
  /// mode and times of change.
  static bool isSameStatus(const struct stat& in_left, const struct stat& in_right);

  /// Appends to io_text what isSameStatus compares of in_status, as numbers: equal texts name a
  /// file with the same content.
  static void appendStatus(const struct stat& in_status, std::string& io_text);

  /// The reason readFile gives for a file that changed while it was read.
  static const char* const CHANGED;

  TrustedCertificates() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TRUSTEDCERTIFICATES_H
