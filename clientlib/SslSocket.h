// TLS over TCP: one OpenSSL object that reads and writes the socket through a BIO of its own, so
// that no byte waits in a buffer between the two. The BIO never waits: it has OpenSSL retry, and
// the step waits outside the library, which the process's exit (not waiting for the peer) then
// never finds a thread inside. The listener's reads and other threads' writes share the object,
// one step at a time under one lock, each holding a pass of the TLS library's gate; once it has
// closed a step fails with TlsLibraryGate::shutDownError and the object is left to the end.
#ifndef RAZIV_SSLSOCKET_H
#define RAZIV_SSLSOCKET_H

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "AsioStreamSocket.h"
#include "TimedTcpStream.h"

namespace Raziv {

class SslSocket : public AsioStreamSocket {
 public:
  typedef std::function<bool(bool, boost::asio::ssl::verify_context&)> VerifyCallback;

  /// Made from in_context as it is now, under a pass: its verification settings must be in
  /// place. Throws boost::system::system_error when OpenSSL makes no object, std::bad_alloc when
  /// its BIO cannot be made.
  SslSocket(boost::asio::io_context& io_ioContext, SSL_CTX* in_context);
  ~SslSocket() override;

  SslSocket(const SslSocket&) = delete;
  SslSocket& operator=(const SslSocket&) = delete;

  /// The connection's OpenSSL object.
  SSL* nativeHandle() const { return m_ssl; }
  /// What the server sent first; read it only once the handshake has ended.
  const ServerFirstBytes& firstBytes() const { return m_stream.firstBytes(); }
  /// Decides on each certificate of the peer's chain, on this connection alone, in place of the
  /// context's own callback. What it throws ends the handshake and leaves it.
  void setVerifyCallback(VerifyCallback in_callback);
  /// Whether the library failed itself in the last step (TlsLibraryReport::hasLibraryFault).
  bool hadLibraryFault() const { return m_hadLibraryFault; }

  boost::asio::ip::tcp::socket& getInnerSocket() override { return m_stream.lowestLayer(); }
  /// Sends at most one record's worth of in_buffer; returns how much it took.
  size_t writeSome(const boost::asio::const_buffers_1& in_buffer,
                   boost::system::error_code& io_error) override;
  /// Takes what the object already holds first; waits on the descriptor only when it holds
  /// nothing. The handler runs on the I/O service's thread, never inside this call.
  void asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) override;
  /// Takes nothing: the bytes on the socket are TLS records, which only the engine's read
  /// opens.
  size_t receiveNow(const boost::asio::mutable_buffers_1& in_buffer,
                    boost::system::error_code& out_error) noexcept override;
  /// The client side of the TLS handshake, bounded by in_wait. The system's store is among the
  /// default locations every verifying store holds: nothing more is loaded for it.
  void protocolHandshake(bool in_useSystemTrustStore, const ReadWait& in_wait) override;
  /// Sends the TLS close without waiting for the peer's, then shuts both directions down.
  void protocolClose(bool in_isShutDown) override;

  /// Some bytes, as the read wait allows, for the caller that runs the object's steps:
  /// would_block when nothing has arrived and the wait is NOT_AT_ALL, stream_truncated at an end
  /// without the peer's TLS close. The record buffers go whenever a read meets would_block and
  /// after each write, unless part of a record waits in them.
  size_t readSome(const boost::asio::mutable_buffer& in_buffer,
                  boost::system::error_code& out_error);

 private:
  struct PendingRead;
  enum class Blocked { NOT, READING, WRITING };

  void continueRead(const std::shared_ptr<PendingRead>& in_read);
  /// Runs one OpenSSL call, again after each wait the socket needs, and maps its outcome as
  /// Boost.Asio's TLS stream does; returns the bytes it moved.
  template <typename Call>
  size_t perform(Call in_call, boost::system::error_code& out_error);
  /// One read or write of at most in_size bytes through perform: nothing for an empty buffer.
  template <typename Transfer>
  size_t transfer(size_t in_size, Transfer in_transfer, boost::system::error_code& out_error);
  void releaseIdleBuffers();
  static int verifyChain(int in_preverified, X509_STORE_CTX* io_context);
  // The BIO's method (throws std::bad_alloc) and its calls, which never throw or wait: OpenSSL's
  // frames are under them.
  static BIO_METHOD* bioMethod();
  static int bioRead(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count);
  static int bioWrite(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count);
  static long bioControl(BIO* io_bio, int in_command, long in_number, void* io_pointer);

  boost::asio::io_context& m_ioContext;
  std::mutex m_engineMutex;  // every step of m_ssl
  TimedTcpStream m_stream;
  SSL* m_ssl;  // owned, and with it the BIO
  VerifyCallback m_verify;
  std::exception_ptr m_verifyThrown;      // nothing may unwind through OpenSSL's frames
  boost::system::error_code m_stepError;  // the step's first transport failure
  Blocked m_blocked = Blocked::NOT;       // which way the last call found the socket not ready
  bool m_hadLibraryFault = false;
};

}  // namespace Raziv

#endif  // RAZIV_SSLSOCKET_H
