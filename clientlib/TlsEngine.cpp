#include "TlsEngine.h"

#include <openssl/err.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <climits>
#include <new>
#include <utility>

#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"

namespace Raziv {

namespace {

// The BIO's method, made once for the process and never freed; a failure to make it is retried
// at the next engine. Throws std::bad_alloc.
BIO_METHOD* bioMethod(int (*in_read)(BIO*, char*, size_t, size_t*),
                      int (*in_write)(BIO*, const char*, size_t, size_t*),
                      long (*in_control)(BIO*, int, long, void*)) {
  static BIO_METHOD* const s_method = [&] {
    const int index = BIO_get_new_index();
    BIO_METHOD* made =
        index == -1 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "raziv tcp");
    if (made == nullptr || BIO_meth_set_read_ex(made, in_read) != 1 ||
        BIO_meth_set_write_ex(made, in_write) != 1 || BIO_meth_set_ctrl(made, in_control) != 1) {
      BIO_meth_free(made);
      throw std::bad_alloc();
    }
    return made;
  }();
  return s_method;
}

}  // namespace

TlsEngine::TlsEngine(boost::asio::io_context& io_ioContext, boost::asio::ssl::context& io_context)
    : m_stream(io_ioContext), m_ssl(SSL_new(io_context.native_handle())) {
  if (m_ssl == nullptr) {
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(ERR_get_error()),
                                  boost::asio::error::get_ssl_category()),
        "engine");
  }
  BIO* bio = nullptr;
  try {
    bio = BIO_new(bioMethod(&TlsEngine::bioRead, &TlsEngine::bioWrite, &TlsEngine::bioControl));
  } catch (...) {
    SSL_free(m_ssl);
    throw;
  }
  if (bio == nullptr) {
    SSL_free(m_ssl);
    throw std::bad_alloc();
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(m_ssl, bio, bio);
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

int TlsEngine::bioRead(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count) {
  TlsEngine& engine = *static_cast<TlsEngine*>(BIO_get_data(io_bio));
  BIO_clear_retry_flags(io_bio);
  *out_count = 0;
  if (!engine.m_stepError) {
    boost::system::error_code error;
    const size_t count = engine.m_stream.receiveNow(out_data, in_size, error);
    if (count > 0) {
      *out_count = count;
      return 1;
    }
    if (!error || error == boost::asio::error::would_block) {
      engine.m_blocked = Blocked::READING;
    } else {
      engine.m_stepError = error;
    }
  }
  BIO_set_retry_read(io_bio);
  return 0;
}

int TlsEngine::bioWrite(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count) {
  TlsEngine& engine = *static_cast<TlsEngine*>(BIO_get_data(io_bio));
  BIO_clear_retry_flags(io_bio);
  // A write that fails is taken as done: the stream is broken from then on anyway.
  *out_count = in_size;
  if (engine.m_stepError) {
    return 1;
  }
  boost::system::error_code error;
  const size_t count = engine.m_stream.sendNow(in_data, in_size, error);
  if (count > 0) {
    *out_count = count;
  } else if (!error || error == boost::asio::error::would_block) {
    engine.m_blocked = Blocked::WRITING;
    *out_count = 0;
    BIO_set_retry_write(io_bio);
    return 0;
  } else {
    engine.m_stepError = error;
  }
  return 1;
}

long TlsEngine::bioControl(BIO* /*io_bio*/, int in_command, long /*in_number*/,
                           void* /*io_pointer*/) {
  // Every byte written has already left: a flush has nothing to do.
  return in_command == BIO_CTRL_FLUSH ? 1 : 0;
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
  m_stepError.clear();
  for (;;) {
    m_blocked = Blocked::NOT;
    // An empty queue is the common case, and clearing costs OpenSSL a pass over every slot.
    if (ERR_peek_error() != 0) {
      ERR_clear_error();
    }
    const int result = in_call();
    const int failure = SSL_get_error(m_ssl, result);
    const TlsLibraryReport report = TlsLibraryReport::take();
    m_hadLibraryFault = report.hasLibraryFault();
    const int code = static_cast<int>(report.cause());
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
    if (moved == 0 && !m_stepError && m_blocked != Blocked::NOT) {
      // Waited for outside the library, which the process's exit does not wait for: once the
      // gate has closed, nothing more is asked of the library.
      out_error = m_blocked == Blocked::WRITING ? m_stream.waitToSend() : m_stream.waitToReceive();
      if (!out_error) {
        continue;
      }
      return 0;
    }
    if (m_stepError) {
      out_error = m_stepError;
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
