/*
 * Keeps the opening bytes of a connection in a small fixed buffer and matches them against a TLS
 * record header or the start of a plain frame.
 */
#include "ServerFirstBytes.h"

#include <algorithm>
#include <cstring>

#include "RpcMessage.h"

namespace Raziv {

namespace {

constexpr uint8_t TLS_CHANGE_CIPHER_SPEC = 20;
constexpr uint8_t TLS_APPLICATION_DATA = 23;
constexpr uint8_t TLS_MAJOR_VERSION = 3;
constexpr uint8_t RPC_HEADER_TAG = 0x0A;  // field 1, length-delimited

}  // namespace

void ServerFirstBytes::note(const void* in_data, size_t in_size) {
  // With 6 of the 8 places filled, 5 more bytes give 2 here; a full buffer gives 0.
  const size_t taken = std::min(in_size, KEPT - m_count);
  if (taken > 0) {
    std::memcpy(m_bytes.data() + m_count, in_data, taken);
    m_count += taken;
  }
}

bool ServerFirstBytes::beginTlsRecord() const {
  return m_count >= 2 && m_bytes[0] >= TLS_CHANGE_CIPHER_SPEC &&
         m_bytes[0] <= TLS_APPLICATION_DATA && m_bytes[1] == TLS_MAJOR_VERSION;
}

bool ServerFirstBytes::beginPlainFrame() const {
  uint32_t length = 0;
  // The decoder reads at most five bytes; those past m_count are zero.
  const int64_t prefix = rpc::lengthDecode(m_bytes.data(), length);
  // A one-byte prefix needs two bytes kept, so that the tag tested has really arrived.
  return prefix > 0 && length > 0 && static_cast<size_t>(prefix) < m_count &&
         m_bytes[static_cast<size_t>(prefix)] == RPC_HEADER_TAG;
}

}  // namespace Raziv
