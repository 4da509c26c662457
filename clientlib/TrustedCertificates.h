// Reading trusted certificates: a file read safely, whole, and the certificates of its PEM text,
// parsed as the TLS library parses a file of trusted certificates or a hashed folder's entry.
#ifndef RAZIV_TRUSTEDCERTIFICATES_H
#define RAZIV_TRUSTEDCERTIFICATES_H

#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "CertificateSet.h"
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
  /// False, with the reason in out_error, when it could not be read, is larger, or in_deadline
  /// passed.
  static bool readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                       std::string& out_content, std::string& out_error);
  /// As readFile, and out_status tells the file read: its status before the read, which it
  /// still had once read. False, with "changed" in out_error and in_path's new status in
  /// out_status, when the file changed while it was read.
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

  /// The content of the open regular file in_fd, read whole in large reads from where it
  /// stands, up to in_limit bytes and until in_deadline; false with the reason in out_error.
  static bool readOpenFile(int in_fd, size_t in_limit, const ConnectDeadline& in_deadline,
                           std::string& out_content, std::string& out_error);

  /// Empties the TLS library's error queue of this thread; true when it told of a failed
  /// allocation. What a shortage spoiled is never kept: the next connect reads it again.
  static bool hadShortage();

  /// The certificates and revocation lists of the PEM text in_content, as the TLS library loads
  /// a file of them: all or none. False, with the reason in out_error, when the text holds none
  /// or one could not be read. A text of certificates alone is read for its structure: their
  /// keys are not decoded, and they serve to be named and encoded, as a CertificateSet takes
  /// them, never to verify with. Under a pass of the TLS library's gate; throws std::bad_alloc,
  /// also when the library ran short of memory while it parsed.
  static bool parseBundle(const std::string& in_content, std::vector<OwnedX509>& out_certificates,
                          std::vector<OwnedX509Crl>& out_crls, std::string& out_error);

  /// The certificates of the PEM text in_content of a hashed folder's entry named for in_hash,
  /// read in turn up to the first that cannot be read, as the library reads such an entry; only
  /// those whose subject's hash is in_hash, the ones a lookup by that name is sure to find. True
  /// when the library's folder lookup goes on to the entry of the next index: the text held a
  /// certificate and ended with no block it could not read. Under a pass of the TLS library's
  /// gate; throws std::bad_alloc, also when the library ran short of memory while it parsed.
  static bool parseHashedEntry(const std::string& in_content, unsigned long in_hash,
                               std::vector<OwnedX509>& out_certificates);

  TrustedCertificates() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TRUSTEDCERTIFICATES_H
