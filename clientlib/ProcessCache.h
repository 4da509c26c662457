// The process's OnceCache for Tag (which gives its NAME, CAPACITY, BYTES and bytesOf): made in the library's
// storage at its first use and never destroyed, since connections may be made and freed until the
// process's very end, and guarded against fork from the library's loading, so that no fork finds
// it half made.
#ifndef RAZIV_PROCESSCACHE_H
#define RAZIV_PROCESSCACHE_H

#include <new>

#include "OnceCache.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

template <typename Tag, typename Key, typename Value>
class ProcessCache {
 public:
  using Cache = OnceCache<Key, Value>;

  static Cache& get() {
    (void)s_isForkGuarded;  // registered as the library loads
    return cache();
  }

  ProcessCache() = delete;

 private:
  static Cache& cache() {
    alignas(Cache) static unsigned char s_storage[sizeof(Cache)];
    static Cache& s_cache = *new (s_storage) Cache(Tag::CAPACITY, Tag::BYTES, &Tag::bytesOf);
    return s_cache;
  }

  // The values the parent's other threads were making are never made in the child.
  static void forgetUnfinishedInChild() { cache().forgetUnfinishedInChild(); }

  static const bool s_isForkGuarded;
};

template <typename Tag, typename Key, typename Value>
const bool ProcessCache<Tag, Key, Value>::s_isForkGuarded =
    ForkGuard::guard(cache().lockForFork(), &forgetUnfinishedInChild, Tag::NAME);

}  // namespace Raziv

#endif  // RAZIV_PROCESSCACHE_H
