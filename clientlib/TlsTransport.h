// The TCP stream under a TLS engine, as the BIO through which the engine's OpenSSL object reads
// and writes the socket itself: no byte waits in a buffer between the two. The BIO never waits:
// when the socket has nothing to give or takes nothing, it tells OpenSSL to retry and notes
// which way it is blocked, for the engine to wait outside the library and call again. A step of
// the engine ends at its first transport failure, which the BIO keeps for the step to report:
// OpenSSL too is told only to retry, so that its object is never left failed by the transport,
// and a write that fails is taken as done, since the stream is broken from then on anyway.
#ifndef RAZIV_TLSTRANSPORT_H
#define RAZIV_TLSTRANSPORT_H

#include <openssl/bio.h>

#include <boost/system/error_code.hpp>

#include "TimedTcpStream.h"

namespace Raziv {

class TlsTransport {
 public:
  enum class Blocked { NOT, READING, WRITING };

  explicit TlsTransport(TimedTcpStream& io_stream) : m_stream(io_stream) {}

  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  /// A new BIO over this transport, owned by the caller; it must not outlive the transport.
  /// Throws std::bad_alloc.
  BIO* newBio();

  /// Begins a call into the engine: what the last one met is forgotten; a failure stays.
  void beginCall() { m_blocked = Blocked::NOT; }
  /// Begins a step of the engine: its calls' failure is forgotten too.
  void beginStep() {
    m_error.clear();
    beginCall();
  }
  /// The step's first transport failure, or none.
  const boost::system::error_code& stepError() const { return m_error; }
  /// Which way the last call found the socket not ready, when it failed for nothing else.
  Blocked blocked() const { return m_error ? Blocked::NOT : m_blocked; }

 private:
  static int read(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count);
  static int write(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count);
  static long control(BIO* io_bio, int in_command, long in_number, void* io_pointer);
  static BIO_METHOD* method();

  TimedTcpStream& m_stream;
  boost::system::error_code m_error;
  Blocked m_blocked = Blocked::NOT;
};

}  // namespace Raziv

#endif  // RAZIV_TLSTRANSPORT_H
