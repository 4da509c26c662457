// A TLS connection's engine: one OpenSSL object that reads and writes its TCP stream through a
// BIO of its own, so that a byte is held in no buffer but the object's record buffers, and those
// only while a record is under way. The BIO never waits: it tells OpenSSL to retry and notes
// which way it is blocked, and the step waits outside the library, so that the process's exit,
// which does not wait for the peer, never finds a thread inside it. A step ends at its first
// transport failure, kept for the step to report (OpenSSL is told only to retry, so its object
// is never left failed by the transport). Steps answer as Boost.Asio's TLS stream answers: the
// same error codes, the end of the stream without the peer's TLS close read as
// boost::asio::ssl::error::stream_truncated. The owner runs one step at a time.
#ifndef RAZIV_TLSENGINE_H
#define RAZIV_TLSENGINE_H

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <exception>
#include <functional>

#include "TimedTcpStream.h"

namespace Raziv {

class TlsEngine {
 public:
  typedef std::function<bool(bool, boost::asio::ssl::verify_context&)> VerifyCallback;

  /// Made from io_context as it is now. Throws boost::system::system_error when OpenSSL makes
  /// no object, std::bad_alloc when its BIO cannot be made.
  TlsEngine(boost::asio::io_context& io_ioContext, boost::asio::ssl::context& io_context);
  ~TlsEngine();

  TlsEngine(const TlsEngine&) = delete;
  TlsEngine& operator=(const TlsEngine&) = delete;

  /// The connection's OpenSSL object.
  SSL* nativeHandle() const { return m_ssl; }
  TimedTcpStream& nextLayer() { return m_stream; }
  const TimedTcpStream& nextLayer() const { return m_stream; }
  boost::asio::ip::tcp::socket& lowestLayer() { return m_stream.lowestLayer(); }

  /// Decides on each certificate of the peer's chain, on this connection alone, in place of the
  /// context's own callback. What it throws ends the handshake and leaves it.
  void setVerifyCallback(VerifyCallback in_callback);

  /// Some bytes, as the next layer's read wait allows: boost::asio::error::would_block when
  /// nothing has arrived and the wait is NOT_AT_ALL. An idle connection holds no record buffer
  /// unless part of a record waits in it: they go when a read meets would_block and after each
  /// write.
  size_t readSome(const boost::asio::mutable_buffer& in_buffer,
                  boost::system::error_code& out_error);
  /// Sends at most one record's worth of in_buffer; returns how much it took.
  size_t writeSome(const boost::asio::const_buffer& in_buffer,
                   boost::system::error_code& out_error);
  /// The client's handshake; throws boost::system::system_error ("handshake").
  void handshake();

  /// Whether the library failed itself in the last step (TlsLibraryReport::hasLibraryFault).
  bool hadLibraryFault() const { return m_hadLibraryFault; }
  /// Sends the TLS close and does not wait for the peer's.
  void shutdown(boost::system::error_code& out_error);

 private:
  /// Runs one OpenSSL call, again after each wait the socket needs, and maps its outcome;
  /// returns the bytes it moved.
  template <typename Call>
  size_t perform(Call in_call, boost::system::error_code& out_error);
  /// One read or write of at most in_size bytes through perform: nothing for an empty buffer.
  template <typename Transfer>
  size_t transfer(size_t in_size, Transfer in_transfer, boost::system::error_code& out_error);
  void releaseIdleBuffers();
  static int verifyChain(int in_preverified, X509_STORE_CTX* io_context);
  // The BIO's calls; none throws or waits, since OpenSSL's frames are under them.
  static int bioRead(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count);
  static int bioWrite(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count);
  static long bioControl(BIO* io_bio, int in_command, long in_number, void* io_pointer);

  enum class Blocked { NOT, READING, WRITING };

  TimedTcpStream m_stream;
  SSL* m_ssl;  // owned, and with it the BIO
  VerifyCallback m_verify;
  std::exception_ptr m_verifyThrown;      // nothing may unwind through OpenSSL's frames
  boost::system::error_code m_stepError;  // the step's first transport failure
  Blocked m_blocked = Blocked::NOT;       // which way the last call found the socket not ready
  bool m_hadLibraryFault = false;
};

}  // namespace Raziv

#endif  // RAZIV_TLSENGINE_H
