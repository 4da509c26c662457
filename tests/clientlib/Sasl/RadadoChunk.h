// One chunk as the layer of the test-only Radado mechanism wraps it: the 4-byte big-endian
// length N, the tag 'R', then the N - 1 plain bytes XORed with the mechanism's key.
#pragma once

#include <cstdint>
#include <string>

namespace SaslTest {

inline std::string radadoChunk(const std::string& in_plain) {
  static const std::string KEY = "radado";
  std::string out;
  const uint32_t n = static_cast<uint32_t>(in_plain.size() + 1);
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out += 'R';
  for (size_t i = 0; i < in_plain.size(); ++i) {
    out += static_cast<char>(in_plain[i] ^ KEY[i % KEY.size()]);
  }
  return out;
}

}  // namespace SaslTest
