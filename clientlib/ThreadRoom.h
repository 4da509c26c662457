// Room for a library's own threads, made sure of before calling a library that ends the process
// when it cannot start them (ZooKeeper's client asserts when pthread_create fails).
#ifndef RAZIV_THREADROOM_H
#define RAZIV_THREADROOM_H

#include <cstddef>

namespace Raziv {

/// Starts in_count threads with the default attributes, all of them running at once, and joins
/// them. Their stacks, each with its module vector, then wait in the C library's cache, where the
/// next threads started with the default attributes find them without asking the system for
/// memory. 0, or the error of the first thread that could not start (EAGAIN for no room).
/// Another thread of the process may take a cached stack before the caller's library starts its
/// own: this makes the failure rare, not impossible.
int makeRoomForThreads(std::size_t in_count) noexcept;

/// Address space held back, unused, for a library's threads to make their first allocations in:
/// a new thread that finds no room for a malloc arena of its own gets each block mapped on its
/// own, and ZooKeeper's client uses its blocks without checking them. Held from take() until
/// release() (or destruction), to be released just before the library starts its threads.
class AddressSpaceReserve {
 public:
  AddressSpaceReserve() = default;
  ~AddressSpaceReserve() { release(); }
  AddressSpaceReserve(const AddressSpaceReserve&) = delete;
  AddressSpaceReserve& operator=(const AddressSpaceReserve&) = delete;

  /// Holds in_size bytes of address space (no memory). 0, or the system's error (ENOMEM).
  int take(std::size_t in_size) noexcept;

  /// Gives the room back to the process.
  void release() noexcept;

 private:
  void* m_start = nullptr;
  std::size_t m_size = 0;
};

}  // namespace Raziv

#endif
