// Where a TLS context's trusted certificates come from: a file the connection names, read
// safely at each connect, and the TLS library's default locations (the system's store). What
// tells a connect whether a context made earlier still trusts what it would load now: the
// file's digest and the default locations' identity.
#ifndef RAZIV_TRUSTEDCERTIFICATES_H
#define RAZIV_TRUSTEDCERTIFICATES_H

#include <openssl/x509_vfy.h>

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
  /// False, with the reason in out_error, when it could not be read, is larger, or in_deadline
  /// passed.
  static bool readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                       std::string& out_content, std::string& out_error);

  /// Adds the certificates and revocation lists of the PEM text in_content to io_store, as
  /// OpenSSL's own loading of a file does. False, with the reason in out_error, when there is
  /// none or one could not be added. Under a pass of the TLS library's gate.
  static bool addTo(X509_STORE* io_store, const std::string& in_content, std::string& out_error);

  /// The SHA-256 digest of in_content. Under a pass of the TLS library's gate; throws
  /// boost::system::system_error when the library cannot make it.
  static std::string digest(const std::string& in_content);

  /// Names what the default locations hold now: the file and folders the library would read
  /// (the environment may name others) with each one's device, inode, size and times. A bundle
  /// replaced or rewritten, or a folder whose entries changed, gives another name. Only file
  /// status is read. Under a pass of the TLS library's gate.
  static std::string defaultLocations();

  TrustedCertificates() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TRUSTEDCERTIFICATES_H
