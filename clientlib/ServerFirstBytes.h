// The first bytes a server sent on a connection, and what they begin: a TLS record or a frame
// of the plain protocol. A failed handshake is judged by them before anything more is asked of
// the server.
#ifndef RAZIV_SERVERFIRSTBYTES_H
#define RAZIV_SERVERFIRSTBYTES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace Raziv {

class ServerFirstBytes {
 public:
  /// Keeps what of in_data still fits after the bytes kept before.
  void note(const void* in_data, size_t in_size);
  /// The server ended the connection, or reset it.
  void noteEnd() { m_ended = true; }

  size_t count() const { return m_count; }
  bool ended() const { return m_ended; }
  /// The server ended the connection before it sent a byte.
  bool endedSilently() const { return m_ended && m_count == 0; }

  /// A TLS record's header: a content type from 20 to 23 (change cipher spec, alert,
  /// handshake, application data), then the major version 3.
  bool beginTlsRecord() const;

  /// A length prefix, then the tag of the RPC header that every frame of the plain protocol
  /// begins with.
  bool beginPlainFrame() const;

 private:
  static constexpr size_t KEPT = 8;
  std::array<uint8_t, KEPT> m_bytes{};  // zero past m_count
  size_t m_count = 0;
  bool m_ended = false;
};

}  // namespace Raziv

#endif  // RAZIV_SERVERFIRSTBYTES_H
