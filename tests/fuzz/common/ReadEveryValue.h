// Reads every value of a column vector the ways the driver will: null flag, size, raw bytes and
// text into buffers of several sizes, each a heap block of exactly that size.
#ifndef QUARN_TESTS_FUZZ_READEVERYVALUE_H
#define QUARN_TESTS_FUZZ_READEVERYVALUE_H

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "FuzzCheck.h"
#include "raziv/ValueVectorBase.h"

namespace FuzzTest {

/// Reads values 0 to in_count (one past, which must be as safe) of in_vector, whose bytes lie
/// in [in_begin, in_end). A text cut by a small buffer must be the start of the text a large
/// buffer gets. With in_validated, the raw bytes of each value must lie in the bytes too (a
/// vector that failed validation only promises not to read outside them).
inline void readEveryValue(const Raziv::ValueVectorBase& in_vector, size_t in_count,
                           const uint8_t* in_begin, const uint8_t* in_end, bool in_validated) {
  // Enough rows to reach every byte of a column, not so many that one input takes seconds.
  const size_t last = std::min<size_t>(in_count, 4096);
  const size_t LARGE = 512;
  const size_t SMALL_SIZES[] = {0, 1, 3, 17};
  std::unique_ptr<char[]> large(new char[LARGE]);
  const std::less<const uint8_t*> before;
  uint64_t sum = 0;
  for (size_t i = 0; i <= last; ++i) {
    sum += in_vector.isNull(i) ? 1 : 0;
    const uint32_t size = in_vector.getSize(i);
    const uint8_t* raw = in_vector.getRaw(i);
    if (in_validated && raw != nullptr && size != 0) {
      FUZZ_CHECK(!before(raw, in_begin) && size <= static_cast<size_t>(in_end - raw));
      for (uint32_t k = 0; k < size; ++k) {
        sum += raw[k];
      }
    }
    std::memset(large.get(), '#', LARGE);
    in_vector.getValueAt(i, large.get(), LARGE);
    // Only a text that fits the large buffer can be compared with its cut copies.
    if (std::memchr(large.get(), '\0', LARGE) == nullptr) {
      continue;
    }
    for (const size_t small : SMALL_SIZES) {
      std::unique_ptr<char[]> cut(new char[small]);
      in_vector.getValueAt(i, cut.get(), small);
      FUZZ_CHECK(std::memcmp(cut.get(), large.get(), small) == 0);
    }
  }
  // Keeps the reads from being optimised away.
  volatile uint64_t sink = sum;
  (void)sink;
}

}  // namespace FuzzTest

#endif  // QUARN_TESTS_FUZZ_READEVERYVALUE_H
