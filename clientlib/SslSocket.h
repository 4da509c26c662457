// TLS over TCP. One TLS engine serves the listener's reads and every other thread's writes, and
// OpenSSL allows only one step of an engine at a time: every step runs under one lock here. The
// reads never block inside that lock without a bound the owner chose, so a write waits at most
// for one such step. Every step holds a pass of the TLS library's gate: once it has closed at the
// process's exit a step fails with TlsLibraryGate::shutDownError, and the close sends no TLS
// close.
#ifndef RAZIV_SSLSOCKET_H
#define RAZIV_SSLSOCKET_H

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <mutex>

#include "AsioStreamSocket.h"
#include "TlsEngine.h"
#include "TlsLibraryObject.h"

namespace Raziv {

class SslSocket : public AsioStreamSocket {
 public:
  /// The engine is made from in_sslContext as it is now: its verification settings must be in
  /// place.
  SslSocket(boost::asio::io_context& io_ioContext, boost::asio::ssl::context& io_sslContext);
  ~SslSocket() override;

  /// The TLS engine; its native handle is the connection's OpenSSL object.
  TlsEngine& getEngine() { return m_engine.get(); }

  boost::asio::ip::tcp::socket& getInnerSocket() override { return m_engine.get().lowestLayer(); }
  /// What the server sent first; read it only once the handshake has ended.
  const ServerFirstBytes& firstBytes() const { return m_engine.get().nextLayer().firstBytes(); }
  size_t writeSome(const boost::asio::const_buffers_1& in_buffer,
                   boost::system::error_code& io_error) override;
  /// Takes what the engine already holds first; waits on the descriptor only when it holds
  /// nothing. The handler runs on the I/O service's thread, never inside this call.
  void asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) override;
  /// The client side of the TLS handshake, bounded by the handshake time-out. The system's store
  /// is among the default locations every verifying store holds: nothing more is loaded for it.
  void protocolHandshake(bool in_useSystemTrustStore, const ReadWait& in_wait) override;
  /// Sends the TLS close without waiting for the peer's, then shuts both directions down.
  void protocolClose() override;

 private:
  struct PendingRead;
  void continueRead(const std::shared_ptr<PendingRead>& in_read);

  boost::asio::io_context& m_ioContext;
  std::mutex m_engineMutex;  // every use of m_engine
  TlsLibraryObject<TlsEngine> m_engine;
};

}  // namespace Raziv

#endif  // RAZIV_SSLSOCKET_H
