// The TLS library's default locations of trusted certificates (the system's store): a bundle file
// and hashed folders, named by the environment or by the library's build. Each connect resolves
// them to their real paths at its start. The bundle is identified then (its device, inode, size
// and times) and loaded only as identified; a folder is read as the library's hashed-folder lookup
// reads one, entry by entry as the verifier asks for a name and stopping where it stops, from its
// real path alone and only while that path is still the folder identified, so that a link
// re-pointed later never brings in what the connect did not name.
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

  enum class Lookup {
    DONE,          // out_first tells whether the folder gave the name
    TIMED_OUT,     // in_deadline passed before the folder was read
    STORE_FAILED,  // the store could not take a certificate
    NO_HASH,       // the library could not hash the name, for no want of memory
  };

  /// Adds to io_store the certificates the library's hashed-folder lookup reads for in_name's
  /// subject hash: "<hash>.0", "<hash>.1", ... up to the first entry that is missing or from which
  /// no certificate can be read, that entry's certificates before what could not be read
  /// included, and of each entry only the certificates of that hash. out_first is the first whose
  /// subject is in_name, null when there is none. Nothing when the real path no longer holds the
  /// folder identified. What was read is kept for the process by the entries' identities, and
  /// only checked again at the next lookup. Under a pass of the TLS library's gate; throws
  /// std::bad_alloc.
  Lookup addMatches(X509_STORE* io_store, const X509_NAME* in_name,
                    const ConnectDeadline& in_deadline, X509*& out_first) const;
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

  /// Reads the bundle in_trust identified, from its real path, whatever its size: all its
  /// certificates or none (none when it cannot be opened or read, or holds a block that cannot
  /// be read, as the library passes over a default file it cannot load). CHANGED when the file is
  /// no longer what was identified; FAILED, with the reason in out_error, when in_deadline
  /// passed. Under a pass of the TLS library's gate; throws std::bad_alloc.
  static Loaded loadBundle(const DefaultTrust& in_trust, const ConnectDeadline& in_deadline,
                           std::vector<OwnedX509>& out_certificates,
                           std::vector<OwnedX509Crl>& out_crls, std::string& out_error);

  DefaultTrustLocations() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_DEFAULTTRUSTLOCATIONS_H
