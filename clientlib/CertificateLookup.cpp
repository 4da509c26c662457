#include "CertificateLookup.h"

#include <atomic>
#include <new>
#include <vector>

namespace Raziv {

namespace {

// A store's lookup data: the sources it trusts, and the certificates its verification found that
// their sets do not keep, held as long as the store.
struct HeldSources {
  std::shared_ptr<const TrustSources> sources;
  std::vector<HeldX509> unkept;
};

HeldSources* sourcesOf(X509_LOOKUP* in_lookup) {
  return static_cast<HeldSources*>(X509_LOOKUP_get_method_data(in_lookup));
}

int bySubject(X509_LOOKUP* in_lookup, X509_LOOKUP_TYPE in_type, const X509_NAME* in_name,
              X509_OBJECT* out_object) {
  HeldSources* held = sourcesOf(in_lookup);
  if (in_type != X509_LU_X509 || held == nullptr || in_name == nullptr) {
    return 0;  // revocation lists are in the store from the start
  }
  X509_STORE* store = X509_LOOKUP_get_store(in_lookup);
  const TrustSources& trust = *held->sources;
  X509* found = nullptr;
  try {
    for (const auto& set : trust.sets) {
      X509* first = nullptr;
      if (!set->addMatches(store, in_name, first, held->unkept)) {
        trust.wasShort.store(true);
        return 0;
      }
      found = found != nullptr ? found : first;
    }
    // A subject the sets hold is theirs: the library looks in no folder for what its store holds.
    for (auto folder = trust.folders.begin(); found == nullptr && folder != trust.folders.end();
         ++folder) {
      switch (folder->addMatches(store, in_name, trust.deadline, found)) {
        case HashedFolder::Lookup::DONE:
          break;
        case HashedFolder::Lookup::TIMED_OUT:
          trust.hasTimedOut.store(true);
          return 0;
        case HashedFolder::Lookup::STORE_FAILED:
          trust.wasShort.store(true);
          return 0;
        case HashedFolder::Lookup::NO_HASH:
          trust.hasLibraryFailed.store(true);
          return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    // Never through the library's frames: the verification fails, and says why.
    trust.wasShort.store(true);
    return 0;
  }
  if (found == nullptr || X509_OBJECT_set1_X509(out_object, found) != 1) {
    return 0;
  }
  // The library's caller takes its own reference to what it is given and never frees the object
  // it passed: the reference set1 took is given back, and its source (the set, the folder's
  // reading, or the store's unkept ones) keeps the certificate alive.
  X509_free(found);
  return 1;
}

void freeSources(X509_LOOKUP* in_lookup) {
  delete sourcesOf(in_lookup);
  (void)X509_LOOKUP_set_method_data(in_lookup, nullptr);
}

std::atomic<X509_LOOKUP_METHOD*> s_method{nullptr};  // made once it could be, never freed

// The method, made at the first need; a failure to make it is tried again at the next. No lock:
// a thread that loses the race to publish its method frees it.
X509_LOOKUP_METHOD* lookupMethod() {
  X509_LOOKUP_METHOD* published = s_method.load();
  if (published != nullptr) {
    return published;
  }
  X509_LOOKUP_METHOD* method = X509_LOOKUP_meth_new("Raziv shared certificate sets");
  if (method == nullptr || X509_LOOKUP_meth_set_get_by_subject(method, &bySubject) != 1 ||
      X509_LOOKUP_meth_set_free(method, &freeSources) != 1) {
    X509_LOOKUP_meth_free(method);
    return nullptr;
  }
  if (!s_method.compare_exchange_strong(published, method)) {
    X509_LOOKUP_meth_free(method);
    return published;
  }
  return method;
}

}  // namespace

X509_STORE* newStoreTrusting(const std::shared_ptr<const TrustSources>& in_sources) {
  X509_LOOKUP_METHOD* method = lookupMethod();
  if (method == nullptr) {
    throw std::bad_alloc();
  }
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) {
    throw std::bad_alloc();
  }
  for (const auto& set : in_sources->sets) {
    if (!set->addCrls(store.get())) {
      throw std::bad_alloc();
    }
  }
  auto held = std::make_unique<HeldSources>();
  held->sources = in_sources;
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), method);
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, held.get()) != 1) {
    throw std::bad_alloc();
  }
  (void)held.release();  // the lookup's now, freed with the store
  return store.release();
}

}  // namespace Raziv
