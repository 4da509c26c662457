// Reads every value of a column vector the ways the driver will: null flag, size, raw bytes and
// text into buffers of several sizes, each a heap block of exactly that size.
#ifndef QUARN_TESTS_FUZZ_READEVERYVALUE_H
#define QUARN_TESTS_FUZZ_READEVERYVALUE_H

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "FuzzCheck.h"
#include "raziv/ValueVectorFixed.h"

namespace FuzzTest {

/// Reads values 0 to in_probe (one past the values, which must be as safe) of in_vector, whose
/// bytes lie in [in_begin, in_end). A text cut by a small buffer must be the start of the text a
/// large buffer gets. With in_validated, the raw bytes of each of the first in_count values (the
/// ones a caller reads) that the vector holds must lie in the bytes too; a vector that failed
/// validation only promises not to read outside them. (A BIT column's raw pointer is its value
/// index past the start, not the byte of the bit, so it is left out.)
inline void readEveryValue(const Raziv::ValueVectorBase& in_vector, size_t in_count,
                           size_t in_probe, const uint8_t* in_begin, const uint8_t* in_end,
                           bool in_validated) {
  // Enough rows to reach every byte of a column, not so many that one input takes seconds.
  const size_t last = std::min<size_t>(std::max(in_count, in_probe), 512);
  const size_t held = dynamic_cast<const Raziv::ValueVectorBit*>(&in_vector) != nullptr
                          ? 0
                          : std::min(in_count, in_vector.getNumRecords());
  const size_t LARGE = 512;
  const size_t SMALL_SIZES[] = {0, 1, 3, 17};
  std::unique_ptr<char[]> large(new char[LARGE]);
  std::unique_ptr<char[]> other(new char[LARGE]);
  const std::less<const uint8_t*> before;
  uint64_t sum = 0;
  for (size_t i = 0; i <= last; ++i) {
    sum += in_vector.isNull(i) ? 1 : 0;
    const uint32_t size = in_vector.getSize(i);
    const uint8_t* raw = in_vector.getRaw(i);
    if (in_validated && i < held && raw != nullptr && size != 0) {
      FUZZ_CHECK(!before(raw, in_begin) && size <= static_cast<size_t>(in_end - raw));
      for (uint32_t k = 0; k < size; ++k) {
        sum += raw[k];
      }
    }
    // Written twice over different fillers: a byte that differs was left alone.
    std::memset(large.get(), '#', LARGE);
    in_vector.getValueAt(i, large.get(), LARGE);
    std::memset(other.get(), '$', LARGE);
    in_vector.getValueAt(i, other.get(), LARGE);
    // Only a value that left the end of the large buffer alone fits it whole, and can be
    // compared with its cut copies.
    if (large[LARGE - 1] == other[LARGE - 1]) {
      continue;
    }
    for (const size_t small : SMALL_SIZES) {
      std::unique_ptr<char[]> cut(new char[small]);
      std::memset(cut.get(), '#', small);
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
