// What the fuzz targets share: a check that stops the run loudly, so that libFuzzer (or the
// replay) reports the input, and a reader that splits an input into a few parameters and a rest.
#ifndef QUARN_TESTS_FUZZ_FUZZCHECK_H
#define QUARN_TESTS_FUZZ_FUZZCHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace FuzzTest {

/// Takes parameters off the front of an input; what is missing reads as zero bytes.
class InputReader {
 public:
  InputReader(const uint8_t* in_data, size_t in_size) : m_data(in_data), m_size(in_size) {}

  template <typename T>
  T take() {
    T value{};
    const size_t count = m_size < sizeof(T) ? m_size : sizeof(T);
    if (count != 0) {
      std::memcpy(&value, m_data, count);
    }
    m_data += count;
    m_size -= count;
    return value;
  }

  /// The bytes not taken yet.
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  std::string rest() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

}  // namespace FuzzTest

#endif  // QUARN_TESTS_FUZZ_FUZZCHECK_H
