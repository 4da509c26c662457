#include "TrustedCertificateSets.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "DefaultTrustLocations.h"
#include "ProcessCache.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

// Room for the system's bundle and the trusted files of many settings, bounded by the bytes they
// hold: a connection keeps its sets alive however the cache drops them.
struct SetCacheTag {
  static constexpr size_t CAPACITY = 128;
  static constexpr size_t BYTES = 16u << 20;
  static constexpr const char* NAME = "TrustedCertificateSets";
  static size_t bytesOf(const std::string& in_key, const CertificateSet& in_set) {
    return in_key.size() + in_set.bytes();
  }
};
using SetCache = ProcessCache<SetCacheTag, std::string, CertificateSet>;
// A file that changes while it is read is identified and read again, this often.
constexpr int READ_ROUNDS = 3;
const char* const KEPT_CHANGING =
    "the trusted certificates there kept changing while they were read";

std::shared_ptr<CertificateSet> madeSet(std::vector<OwnedX509> in_certificates,
                                        std::vector<OwnedX509Crl> in_crls) {
  return std::make_shared<CertificateSet>(std::move(in_certificates), std::move(in_crls));
}

// The trusted file's set, read now: the file's status and a hash of its content name it, so that
// a file rewritten in place within the same tick of the clock is still told apart.
bool trustedFileSet(const std::string& in_path, const ConnectDeadline& in_deadline,
                    std::shared_ptr<const CertificateSet>& out_set, std::string& out_error) {
  for (int round = 1;; ++round) {
    std::string content;
    struct stat status;
    if (TrustedCertificates::readFile(in_path, in_deadline, content, status, out_error)) {
      std::string key = "trusted file";
      TrustedCertificates::appendStatus(status, key);
      key += ' ' + std::to_string(std::hash<std::string>()(content));
      std::string parseError;
      out_set = SetCache::get().obtain(key, [&]() -> std::shared_ptr<CertificateSet> {
        std::vector<OwnedX509> certificates;
        std::vector<OwnedX509Crl> crls;
        if (!TrustedCertificates::parseBundle(content, certificates, crls, parseError)) {
          return nullptr;
        }
        return madeSet(std::move(certificates), std::move(crls));
      });
      if (!out_set) {
        out_error = parseError.empty() ? std::string("the file could not be read") : parseError;
        return false;
      }
      return true;
    }
    if (out_error != TrustedCertificates::CHANGED) {
      return false;
    }
    if (round == READ_ROUNDS) {
      out_error = KEPT_CHANGING;
      return false;
    }
  }
}

}  // namespace

bool TrustedCertificateSets::gather(bool in_withFile, const std::string& in_path,
                                    bool in_withDefaults, const ConnectDeadline& in_deadline,
                                    TrustSources& out_sources, std::string& out_path,
                                    std::string& out_error) {
  out_sources.sets.clear();
  out_sources.folders.clear();
  out_sources.deadline = in_deadline;
  if (in_withFile) {
    // Read at every connect, so that a file changed since the last one is trusted as it is now.
    std::shared_ptr<const CertificateSet> set;
    if (!trustedFileSet(in_path, in_deadline, set, out_error)) {
      out_path = in_path;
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
      out_error = KEPT_CHANGING;
      return false;
    }
  }
}
}  // namespace Raziv
