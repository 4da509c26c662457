// The TLS library's default locations of trusted certificates (the system's store), named as the
// library names them: the default file, and the folder list its hashed-folder and store lookups
// read. A connect resolves them to real paths at its start, so that a link re-pointed later never
// brings in what the connect did not name.
#ifndef RAZIV_DEFAULTTRUSTLOCATIONS_H
#define RAZIV_DEFAULTTRUSTLOCATIONS_H

#include <sys/stat.h>

#include <string>
#include <vector>

namespace Raziv {

/// One location as a connect found it.
struct TrustLocation {
  std::string path;  // real when resolved, else as named
  bool isResolved = false;
  struct stat status = {};  // when resolved

  /// Whether a regular file is there.
  bool isFile() const { return isResolved && S_ISREG(status.st_mode); }
  /// Appends what tells this location and its content apart to io_text.
  void appendIdentity(std::string& io_text) const;
};

/// The default locations as a connect identified them.
struct DefaultTrust {
  TrustLocation file;
  std::vector<TrustLocation> folders;  // those that exist, in the list's order
  TrustLocation store;                 // the whole list, as the store lookup opens it

  /// Names every location and what it holds: equal for equal sources.
  std::string identity() const;
  /// Names the default file and what it holds.
  std::string fileIdentity() const;
};

class DefaultTrustLocations {
 public:
  /// The default locations as they are now. Only file status is read.
  static DefaultTrust identify();

  /// in_path resolved now, with its status; unresolved when it does not exist.
  static TrustLocation locate(const std::string& in_path);

  /// Whether two statuses are of the same file with the same content.
  static bool isSameStatus(const struct stat& in_left, const struct stat& in_right);

  DefaultTrustLocations() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_DEFAULTTRUSTLOCATIONS_H
