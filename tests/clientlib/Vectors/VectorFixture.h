// Small helpers to lay out column bytes by hand and read what a vector writes.
#ifndef RAZIV_TESTS_VECTORFIXTURE_H
#define RAZIV_TESTS_VECTORFIXTURE_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "raziv/ValueVectorBase.h"

namespace VectorTest {

/// Column bytes, appended little-endian. The vector is sized exactly, so the address sanitizer
/// catches any read past the column.
class Bytes {
 public:
  template <typename T>
  Bytes& put(T in_value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &in_value, sizeof(T));
    m_data.insert(m_data.end(), raw, raw + sizeof(T));
    return *this;
  }
  Bytes& bytes(std::initializer_list<uint8_t> in_bytes) {
    m_data.insert(m_data.end(), in_bytes.begin(), in_bytes.end());
    return *this;
  }
  Bytes& text(const std::string& in_text) {
    m_data.insert(m_data.end(), in_text.begin(), in_text.end());
    return *this;
  }
  Bytes& append(const Bytes& in_other) {
    m_data.insert(m_data.end(), in_other.m_data.begin(), in_other.m_data.end());
    return *this;
  }
  /// Offsets 0, then the running end of each value, then the values themselves.
  Bytes& varWidth(std::initializer_list<std::string> in_values) {
    uint32_t end = 0;
    put<uint32_t>(0);
    for (const std::string& value : in_values) {
      end += static_cast<uint32_t>(value.size());
      put<uint32_t>(end);
    }
    for (const std::string& value : in_values) {
      text(value);
    }
    return *this;
  }

  /// A slice over all the bytes; the object must outlive it.
  Raziv::SlicedByteBuf slice() const {
    return Raziv::SlicedByteBuf(m_data.data(), 0, m_data.size());
  }
  size_t size() const { return m_data.size(); }
  const uint8_t* data() const { return m_data.data(); }

 private:
  std::vector<uint8_t> m_data;
};

/// The in_size bytes of a buffer after getValueAt wrote into it; bytes it left alone read '#'.
inline std::string written(const Raziv::ValueVectorBase& in_vector, size_t in_index,
                           size_t in_size) {
  std::string buffer(in_size, '#');
  in_vector.getValueAt(in_index, &buffer[0], in_size);
  return buffer;
}

/// The text getValueAt writes into a roomy buffer, up to its terminator.
inline std::string textOf(const Raziv::ValueVectorBase& in_vector, size_t in_index) {
  char buffer[128];
  std::memset(buffer, 0, sizeof(buffer));
  in_vector.getValueAt(in_index, buffer, sizeof(buffer) - 1);
  return std::string(buffer);
}

/// in_text followed by in_zeros zero bytes.
inline std::string padded(const std::string& in_text, size_t in_zeros) {
  return in_text + std::string(in_zeros, '\0');
}

}  // namespace VectorTest

#endif  // RAZIV_TESTS_VECTORFIXTURE_H
