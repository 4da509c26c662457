/*
 * Passes bytes straight to the inner transport until the layer is enabled, then carries them as
 * SASL chunks, each behind a four-byte length. Reads collect one whole chunk, decode it and serve
 * callers from the plain bytes left over; writes cut the data into pieces and encode each. The
 * session must be set before the layer is enabled, because encoding and decoding use it. One mutex
 * guards the session on both paths, but it is not held while waiting for input.
 */
#include "SaslLayerTransport.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>

namespace Raziv::TestServer {

namespace {
constexpr size_t CHUNK_PREFIX_BYTES = 4;
// Far above any chunk the tests send; a larger announced length is a broken stream.
constexpr uint32_t MAX_CHUNK_BYTES = 64u * 1024 * 1024;
}  // namespace

SaslLayerTransport::SaslLayerTransport(std::unique_ptr<Transport> in_inner)
    : m_inner(std::move(in_inner)) {}

// The session is disposed of here, before the members go, so what its callbacks point to still
// exists at that moment.
SaslLayerTransport::~SaslLayerTransport() {
  if (m_conn != nullptr) {
    sasl_dispose(&m_conn);
  }
}

void SaslLayerTransport::setSasl(sasl_conn_t* in_conn, std::shared_ptr<void> in_keepAlive) {
  std::lock_guard<std::mutex> lock(m_layerMutex);
  // A repeated start replaces the session. The old one goes first, while m_keepAlive still holds
  // its callback data; only then is that released.
  if (m_conn != nullptr) {
    sasl_dispose(&m_conn);
  }
  m_conn = in_conn;
  m_keepAlive = std::move(in_keepAlive);
}

void SaslLayerTransport::enableLayer(unsigned in_maxOut, size_t in_connection,
                                     const SaslSettings& in_settings) {
  std::lock_guard<std::mutex> lock(m_layerMutex);
  m_layerOn = true;
  // At least 1, because a piece size of 0 would keep the loop in writeAll from ever advancing.
  m_maxOut = std::max(1u, in_maxOut);
  m_connection = in_connection;
  m_onChunk = in_settings.onChunk;
}

bool SaslLayerTransport::readExact(uint8_t* out_buffer, size_t in_size,
                                   boost::system::error_code& out_error) {
  while (in_size > 0) {
    const size_t got = m_inner->readSome(out_buffer, in_size, out_error);
    // Zero bytes means the stream ended or failed, so a chunk cut short is given up as a whole.
    if (got == 0) {
      return false;
    }
    out_buffer += got;
    in_size -= got;
  }
  return true;
}

size_t SaslLayerTransport::readSome(uint8_t* out_buffer, size_t in_size,
                                    boost::system::error_code& out_error) {
  bool layerOn = false;
  {
    std::lock_guard<std::mutex> lock(m_layerMutex);
    layerOn = m_layerOn;
  }
  if (!layerOn) {
    return m_inner->readSome(out_buffer, in_size, out_error);
  }
  // A loop rather than a single test, because a chunk may decode to no plain bytes, and returning
  // 0 for it would look like the end of the stream.
  while (m_plainBegin == m_plain.size()) {
    uint8_t prefix[CHUNK_PREFIX_BYTES];
    if (!readExact(prefix, CHUNK_PREFIX_BYTES, out_error)) {
      return 0;
    }
    // The length is big-endian and leaves out the prefix itself: bytes 00 00 01 02 announce 258
    // more bytes.
    const uint32_t length = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                            (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
    if (length > MAX_CHUNK_BYTES) {
      out_error = boost::asio::error::message_size;
      return 0;
    }
    // The prefix stays in front of the body because sasl_decode expects the chunk as it came off
    // the wire.
    std::vector<uint8_t> chunk(CHUNK_PREFIX_BYTES + length);
    std::memcpy(chunk.data(), prefix, CHUNK_PREFIX_BYTES);
    if (!readExact(chunk.data() + CHUNK_PREFIX_BYTES, length, out_error)) {
      return 0;
    }
    std::function<void(size_t, size_t)> onChunk;
    {
      std::lock_guard<std::mutex> lock(m_layerMutex);
      const char* plain = nullptr;
      unsigned plainLength = 0;
      if (sasl_decode(m_conn, reinterpret_cast<const char*>(chunk.data()),
                      static_cast<unsigned>(chunk.size()), &plain, &plainLength) != SASL_OK) {
        out_error = boost::asio::error::invalid_argument;
        return 0;
      }
      // Copied under the lock, since the decoded bytes belong to the SASL session and another call
      // on it may overwrite them.
      m_plain.assign(plain, plain + plainLength);
      m_plainBegin = 0;
      onChunk = m_onChunk;
    }
    // Called without the lock, so the hook does not hold up writers.
    if (onChunk) {
      onChunk(m_connection, m_plain.size());
    }
  }
  // Of 10 plain bytes, a caller asking for 4 at a time gets 4, 4 and 2; only the call after that
  // reads another chunk.
  const size_t take = std::min(in_size, m_plain.size() - m_plainBegin);
  std::memcpy(out_buffer, m_plain.data() + m_plainBegin, take);
  m_plainBegin += take;
  return take;
}

void SaslLayerTransport::writeAll(const uint8_t* in_data, size_t in_size,
                                  boost::system::error_code& out_error) {
  std::unique_lock<std::mutex> lock(m_layerMutex);
  if (!m_layerOn) {
    // Plain writes need no session, so the lock is released and a slow write cannot block the
    // reader's check of the switch.
    lock.unlock();
    m_inner->writeAll(in_data, in_size, out_error);
    return;
  }
  // With m_maxOut 100, 250 bytes go out as chunks of 100, 100 and 50 plain bytes. After a failure,
  // the earlier pieces have already been sent.
  for (size_t offset = 0; offset < in_size;) {
    const size_t piece = std::min<size_t>(m_maxOut, in_size - offset);
    const char* wrapped = nullptr;
    unsigned wrappedLength = 0;
    if (sasl_encode(m_conn, reinterpret_cast<const char*>(in_data) + offset,
                    static_cast<unsigned>(piece), &wrapped, &wrappedLength) != SASL_OK) {
      out_error = boost::asio::error::invalid_argument;
      return;
    }
    // Written under the lock: the wrapped bytes live in the SASL session until its next call.
    m_inner->writeAll(reinterpret_cast<const uint8_t*>(wrapped), wrappedLength, out_error);
    if (out_error) {
      return;
    }
    offset += piece;
  }
}

}  // namespace Raziv::TestServer
