// The TLS library's default locations of trusted certificates (the system's store): a bundle file
// and hashed folders, named by the environment or by the library's build. Each connect resolves
// them to their real paths and identifies what they hold at that moment (each file's device,
// inode, size and times); what is loaded is read from those real paths alone and checked against
// that identity, so that a link re-pointed later, or a file replaced while it was read, never
// brings in what was not identified.
#ifndef RAZIV_DEFAULTTRUSTLOCATIONS_H
#define RAZIV_DEFAULTTRUSTLOCATIONS_H

#include <sys/stat.h>

#include <string>
#include <vector>

#include "CertificateSet.h"
#include "ConnectDeadline.h"

namespace Raziv {

/// One default location as it was identified.
struct TrustLocation {
  struct Entry {
    std::string name;        // within the folder; empty for the bundle file
    unsigned long hash = 0;  // the subject hash that the entry's name gives
    struct stat status = {};
  };

  bool isFolder = false;
  std::string realPath;
  struct stat status = {};     // of the folder; of the file for the bundle
  std::vector<Entry> entries;  // the bundle file's one, or the folder's hashed entries by name

  /// Names the location and everything identified in it: equal for equal content.
  std::string identity() const;
};

class DefaultTrustLocations {
 public:
  /// The default bundle file and folders as they are now, each that exists resolved to its
  /// real path. Only file status is read.
  static std::vector<TrustLocation> identify();

  enum class Loaded { DONE, CHANGED, FAILED };

  /// Reads in_location's certificates from its real path: the bundle file's all or none (none
  /// when it cannot be read, as the library ignores a default file it cannot load), a folder's
  /// entries each by the library's rule for hashed entries. CHANGED when a file is no longer
  /// what was identified; FAILED, with the reason in out_error, when in_deadline passed. Under
  /// a pass of the TLS library's gate; throws std::bad_alloc.
  static Loaded load(const TrustLocation& in_location, const ConnectDeadline& in_deadline,
                     std::vector<OwnedX509>& out_certificates, std::vector<OwnedX509Crl>& out_crls,
                     std::string& out_error);

  DefaultTrustLocations() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_DEFAULTTRUSTLOCATIONS_H
