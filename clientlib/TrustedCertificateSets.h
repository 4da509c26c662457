// What a connection trusts, gathered at its connect: the certificate sets of a trusted file and of
// the default bundle, each parsed once for the process per identity (the file's content; the
// bundle's real path and status) and shared by every connection that trusts it, and the default
// hashed folders by their real paths. A connect reads the trusted file and identifies the default
// locations anew, so that it trusts what a fresh process would at that moment.
#ifndef RAZIV_TRUSTEDCERTIFICATESETS_H
#define RAZIV_TRUSTEDCERTIFICATESETS_H

#include <string>

#include "CertificateLookup.h"
#include "ConnectDeadline.h"

namespace Raziv {

class TrustedCertificateSets {
 public:
  /// The set of the file in_path (with in_withFile: read now, whole, by in_deadline) and the
  /// default locations (with in_withDefaults): the bundle's set when it holds anything, and
  /// the folders. False, with the path that failed in out_path and the reason in out_error, when
  /// the file gives no certificate, in_deadline passed, or the bundle kept changing while it
  /// was read. Under a pass of the TLS library's gate; throws std::bad_alloc.
  static bool gather(bool in_withFile, const std::string& in_path, bool in_withDefaults,
                     const ConnectDeadline& in_deadline, TrustSources& out_sources,
                     std::string& out_path, std::string& out_error);

  TrustedCertificateSets() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_TRUSTEDCERTIFICATESETS_H
