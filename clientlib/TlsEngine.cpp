#include "TlsEngine.h"

#include <openssl/err.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <climits>
#include <utility>

#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"

namespace Raziv {

TlsEngine::TlsEngine(boost::asio::io_context& io_ioContext, boost::asio::ssl::context& io_context)
    : m_stream(io_ioContext), m_transport(m_stream), m_ssl(SSL_new(io_context.native_handle())) {
  if (m_ssl == nullptr) {
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(ERR_get_error()),
                                  boost::asio::error::get_ssl_category()),
        "engine");
  }
  try {
    BIO* bio = m_transport.newBio();
    SSL_set_bio(m_ssl, bio, bio);
  } catch (...) {
    SSL_free(m_ssl);
    throw;
  }
  // Records are written from the caller's buffer, which may move between the tries of one
  // record; the reads take all that has arrived at once, as many records as one buffer holds,
  // and what the server sent first whole. The record buffers are let go where the connection
  // falls idle (releaseIdleBuffers), not after every record as SSL_MODE_RELEASE_BUFFERS would:
  // taking them again for each record and handshake flight leaves the connecting thread's heap
  // some 5 KB a connection larger.
  SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_read_ahead(m_ssl, 1);
}

TlsEngine::~TlsEngine() {
  SSL_free(m_ssl);
}

void TlsEngine::setVerifyCallback(VerifyCallback in_callback) {
  m_verify = std::move(in_callback);
  SSL_set_app_data(m_ssl, this);
  SSL_set_verify(m_ssl, SSL_get_verify_mode(m_ssl), &TlsEngine::verifyChain);
}

int TlsEngine::verifyChain(int in_preverified, X509_STORE_CTX* io_context) {
  if (io_context == nullptr) {
    return 0;
  }
  SSL* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(io_context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  TlsEngine* engine = ssl != nullptr ? static_cast<TlsEngine*>(SSL_get_app_data(ssl)) : nullptr;
  if (engine == nullptr || !engine->m_verify) {
    return 0;
  }
  try {
    boost::asio::ssl::verify_context context(io_context);
    return engine->m_verify(in_preverified != 0, context) ? 1 : 0;
  } catch (...) {
    engine->m_verifyThrown = std::current_exception();
    return 0;
  }
}

size_t TlsEngine::readSome(const boost::asio::mutable_buffer& in_buffer,
                           boost::system::error_code& out_error) {
  const size_t count = transfer(
      in_buffer.size(), [&](int in_size) { return SSL_read(m_ssl, in_buffer.data(), in_size); },
      out_error);
  if (out_error == boost::asio::error::would_block) {
    // The connection waits for the peer from here.
    releaseIdleBuffers();
  }
  return count;
}

size_t TlsEngine::writeSome(const boost::asio::const_buffer& in_buffer,
                            boost::system::error_code& out_error) {
  const size_t count = transfer(
      in_buffer.size(), [&](int in_size) { return SSL_write(m_ssl, in_buffer.data(), in_size); },
      out_error);
  // Unless the library was shut down during a wait for the socket.
  if (!TlsLibraryGate::isShutDownError(out_error)) {
    releaseIdleBuffers();
  }
  return count;
}

void TlsEngine::releaseIdleBuffers() {
  // Not while part of a record waits in them, read or still to be sent: OpenSSL then keeps
  // them all.
  if (SSL_has_pending(m_ssl) == 0) {
    static_cast<void>(SSL_free_buffers(m_ssl));
  }
}

void TlsEngine::handshake() {
  boost::system::error_code error;
  m_verifyThrown = nullptr;
  perform([this] { return SSL_connect(m_ssl); }, error);
  if (m_verifyThrown) {
    std::rethrow_exception(std::exchange(m_verifyThrown, nullptr));
  }
  if (error) {
    throw boost::system::system_error(error, "handshake");
  }
}

void TlsEngine::shutdown(boost::system::error_code& out_error) {
  perform(
      [this] {
        // The second call only takes the peer's close if it has already come.
        const int result = SSL_shutdown(m_ssl);
        return result == 0 ? SSL_shutdown(m_ssl) : result;
      },
      out_error);
}

template <typename Transfer>
size_t TlsEngine::transfer(size_t in_size, Transfer in_transfer,
                           boost::system::error_code& out_error) {
  if (in_size == 0) {
    out_error.clear();
    return 0;
  }
  const int size = in_size < INT_MAX ? static_cast<int>(in_size) : INT_MAX;
  return perform([&] { return in_transfer(size); }, out_error);
}

template <typename Call>
size_t TlsEngine::perform(Call in_call, boost::system::error_code& out_error) {
  m_transport.beginStep();
  for (;;) {
    m_transport.beginCall();
    // An empty queue is the common case, and clearing costs OpenSSL a pass over every slot.
    if (ERR_peek_error() != 0) {
      ERR_clear_error();
    }
    const int result = in_call();
    const int failure = SSL_get_error(m_ssl, result);
    m_faults = StepFaults();
    int code = static_cast<int>(ERR_get_error());
    if (code != 0) {
      // A failed allocation anywhere in the queue is the step's failure, whatever came first.
      for (unsigned long next = static_cast<unsigned long>(code); next != 0;
           next = ERR_get_error()) {
        m_faults.hasLibraryFault =
            m_faults.hasLibraryFault || TlsLibraryReport::isLibraryFault(next);
        if (!m_faults.isShortOfMemory && TlsLibraryReport::isMemoryError(next)) {
          m_faults.isShortOfMemory = true;
          code = static_cast<int>(next);
        }
      }
    }
    // The library's own failure first: a transport failure meanwhile could only have been in
    // sending its alert.
    if (failure == SSL_ERROR_SSL) {
      out_error = boost::system::error_code(code, boost::asio::error::get_ssl_category());
      return 0;
    }
    if (failure == SSL_ERROR_SYSCALL) {
      out_error = code == 0
                      ? boost::system::error_code(boost::asio::ssl::error::unspecified_system_error)
                      : boost::system::error_code(code, boost::asio::error::get_ssl_category());
      return 0;
    }
    const size_t moved = result > 0 ? static_cast<size_t>(result) : 0;
    const TlsTransport::Blocked blocked = m_transport.blocked();
    if (moved == 0 && blocked != TlsTransport::Blocked::NOT) {
      // Waited for outside the library, which the process's exit does not wait for: once the
      // gate has closed, nothing more is asked of the library.
      out_error = blocked == TlsTransport::Blocked::WRITING ? m_stream.waitToSend()
                                                            : m_stream.waitToReceive();
      if (!out_error) {
        continue;
      }
      return 0;
    }
    if (m_transport.stepError()) {
      out_error = m_transport.stepError();
    } else if (failure == SSL_ERROR_ZERO_RETURN) {
      out_error = boost::asio::error::eof;
    } else if (failure == SSL_ERROR_NONE) {
      out_error.clear();
    } else {
      out_error = boost::asio::ssl::error::unexpected_result;
    }
    // The end of the stream is a plain end only after the peer's TLS close.
    if (out_error == boost::asio::error::eof &&
        (SSL_get_shutdown(m_ssl) & SSL_RECEIVED_SHUTDOWN) == 0) {
      out_error = boost::asio::ssl::error::stream_truncated;
    }
    return moved;
  }
}

}  // namespace Raziv
