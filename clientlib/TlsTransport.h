// The TCP stream under a TLS engine, as the BIO through which the engine's OpenSSL object reads
// and writes the socket itself: no byte waits in a buffer between the two. A step of the engine
// ends at its first transport failure, which the BIO keeps for the step to report: OpenSSL is
// told only that it must retry, so that its object is never left failed by the transport, and a
// write that fails is taken as done, since the stream is broken from then on anyway.
#ifndef RAZIV_TLSTRANSPORT_H
#define RAZIV_TLSTRANSPORT_H

#include <openssl/bio.h>

#include <boost/system/error_code.hpp>

#include <exception>

#include "TimedTcpStream.h"

namespace Raziv {

class TlsTransport {
 public:
  explicit TlsTransport(TimedTcpStream& io_stream) : m_stream(io_stream) {}

  TlsTransport(const TlsTransport&) = delete;
  TlsTransport& operator=(const TlsTransport&) = delete;

  /// A new BIO over this transport, owned by the caller; it must not outlive the transport.
  /// Throws std::bad_alloc.
  BIO* newBio();

  /// Begins a step of the engine: the last step's failure is forgotten.
  void beginStep() {
    m_error.clear();
    m_thrown = nullptr;
  }
  /// The step's first transport failure, or none.
  const boost::system::error_code& stepError() const { return m_error; }
  /// Rethrows what a read or write of the step threw, once the engine has returned.
  void rethrowStepException() const {
    if (m_thrown) {
      std::rethrow_exception(m_thrown);
    }
  }

 private:
  static int read(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count);
  static int write(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count);
  static long control(BIO* io_bio, int in_command, long in_number, void* io_pointer);
  static BIO_METHOD* method();

  TimedTcpStream& m_stream;
  boost::system::error_code m_error;
  std::exception_ptr m_thrown;  // nothing may unwind through OpenSSL's frames
};

}  // namespace Raziv

#endif  // RAZIV_TLSTRANSPORT_H
