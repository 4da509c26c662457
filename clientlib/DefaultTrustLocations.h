// The TLS library's default locations of trusted certificates (the system's store): a bundle file
// and hashed folders, named by the environment or by the library's build. Each connect resolves
// them to their real paths at its start. The bundle is identified then (its device, inode, size
// and times) and loaded only as identified; a folder is read as the library reads one, entry by
// entry as the verifier asks for a name, from its real path alone and only while that path is
// still the folder identified, so that a link re-pointed later never brings in what the connect
// did not name.
#ifndef RAZIV_DEFAULTTRUSTLOCATIONS_H
#define RAZIV_DEFAULTTRUSTLOCATIONS_H

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CertificateSet.h"
#include "ConnectDeadline.h"

namespace Raziv {

/// A hashed folder as a connect identified it.
struct HashedFolder {
  std::string realPath;
  dev_t device = 0;
  ino_t inode = 0;

  /// Adds to io_store the certificates of the folder's entries for in_name's subject hash
  /// ("<hash>.0", "<hash>.1", ... up to the first missing one, as the library asks for them),
  /// each parsed once per entry's identity for the process; out_first is the first whose subject
  /// is in_name, null when there is none. Nothing when the real path no longer holds the folder
  /// identified. False when the store could not take one. Under a pass of the TLS library's
  /// gate; throws std::bad_alloc.
  bool addMatches(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first) const;
};

/// The default locations as a connect identified them.
struct DefaultTrust {
  bool hasBundle = false;
  std::string bundlePath;  // real
  struct stat bundleStatus = {};
  std::vector<HashedFolder> folders;

  /// Names the bundle and what it holds: equal for equal content.
  std::string bundleIdentity() const;
};

class DefaultTrustLocations {
 public:
  /// The default bundle file and folders as they are now, each that exists resolved to its
  /// real path. Only file status is read.
  static DefaultTrust identify();

  enum class Loaded { DONE, CHANGED, FAILED };

  /// Reads the bundle in_trust identified, from its real path: all its certificates or none
  /// (none when it cannot be read, as the library ignores a default file it cannot load).
  /// CHANGED when the file is no longer what was identified; FAILED, with the reason in
  /// out_error, when in_deadline passed. Under a pass of the TLS library's gate; throws
  /// std::bad_alloc.
  static Loaded loadBundle(const DefaultTrust& in_trust, const ConnectDeadline& in_deadline,
                           std::vector<OwnedX509>& out_certificates,
                           std::vector<OwnedX509Crl>& out_crls, std::string& out_error);

  DefaultTrustLocations() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_DEFAULTTRUSTLOCATIONS_H
