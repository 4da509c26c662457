#include "TrustedCertificateSets.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "DefaultTrustLocations.h"
#include "ProcessCache.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

// Room for the system's bundle and the trusted files of many settings: a connection keeps its
// sets alive however the cache drops them.
struct SetCacheTag {
  static constexpr size_t CAPACITY = 128;
  static constexpr const char* NAME = "TrustedCertificateSets";
};
using SetCache = ProcessCache<SetCacheTag, std::string, CertificateSet>;
// A bundle that changes while it is read is identified and read again, this often.
constexpr int READ_ROUNDS = 3;

std::shared_ptr<CertificateSet> madeSet(std::vector<OwnedX509> in_certificates,
                                        std::vector<OwnedX509Crl> in_crls) {
  return std::make_shared<CertificateSet>(std::move(in_certificates), std::move(in_crls));
}

}  // namespace

bool TrustedCertificateSets::gather(bool in_withFile, const std::string& in_path,
                                    bool in_withDefaults, const ConnectDeadline& in_deadline,
                                    TrustSources& out_sources, std::string& out_path,
                                    std::string& out_error) {
  out_sources.sets.clear();
  out_sources.folders.clear();
  if (in_withFile) {
    // Read at every connect, so that a file changed since the last one is trusted as it is now;
    // its content is its identity.
    std::string key = "trusted file\n";
    std::string content;
    if (!TrustedCertificates::readFile(in_path, in_deadline, content, out_error)) {
      out_path = in_path;
      return false;
    }
    key += content;
    std::string parseError;
    std::shared_ptr<const CertificateSet> set =
        SetCache::get().obtain(key, [&]() -> std::shared_ptr<CertificateSet> {
          std::vector<OwnedX509> certificates;
          std::vector<OwnedX509Crl> crls;
          if (!TrustedCertificates::parseBundle(content, certificates, crls, parseError)) {
            return nullptr;
          }
          return madeSet(std::move(certificates), std::move(crls));
        });
    if (!set) {
      out_path = in_path;
      out_error = parseError;
      return false;
    }
    out_sources.sets.push_back(std::move(set));
  }
  if (!in_withDefaults) {
    return true;
  }
  for (int round = 1;; ++round) {
    DefaultTrust defaults = DefaultTrustLocations::identify();
    DefaultTrustLocations::Loaded loaded = DefaultTrustLocations::Loaded::DONE;
    std::shared_ptr<const CertificateSet> bundle;
    if (defaults.hasBundle) {
      bundle = SetCache::get().obtain(defaults.bundleIdentity(),
                                      [&]() -> std::shared_ptr<CertificateSet> {
                                        std::vector<OwnedX509> certificates;
                                        std::vector<OwnedX509Crl> crls;
                                        loaded = DefaultTrustLocations::loadBundle(
                                            defaults, in_deadline, certificates, crls, out_error);
                                        if (loaded != DefaultTrustLocations::Loaded::DONE) {
                                          return nullptr;
                                        }
                                        return madeSet(std::move(certificates), std::move(crls));
                                      });
    }
    if (loaded == DefaultTrustLocations::Loaded::FAILED) {
      out_path = defaults.bundlePath;
      return false;
    }
    if (loaded == DefaultTrustLocations::Loaded::DONE) {
      if (bundle && bundle->certificateCount() + bundle->crlCount() > 0) {
        out_sources.sets.push_back(std::move(bundle));
      }
      out_sources.folders = std::move(defaults.folders);
      return true;
    }
    if (round == READ_ROUNDS) {
      out_path = defaults.bundlePath;
      out_error = "the trusted certificates there kept changing while they were read";
      return false;
    }
  }
}
}  // namespace Raziv
