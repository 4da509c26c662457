#include "SslSocket.h"

#include <openssl/err.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <climits>
#include <new>
#include <utility>

#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"

namespace Raziv {

namespace {

// A peer that drops the connection without the TLS close reads like a plain end of stream.
void plainEndOfStream(boost::system::error_code& io_error) {
  if (io_error == boost::asio::ssl::error::stream_truncated) {
    io_error = boost::asio::error::eof;
  }
}

}  // namespace

struct SslSocket::PendingRead {
  boost::asio::mutable_buffer buffer;
  ReadHandler handler;
  size_t transferred;
};

SslSocket::SslSocket(boost::asio::io_context& io_ioContext, SSL_CTX* in_context)
    : m_ioContext(io_ioContext), m_stream(io_ioContext), m_ssl(SSL_new(in_context)) {
  if (m_ssl == nullptr) {
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(ERR_get_error()),
                                  boost::asio::error::get_ssl_category()),
        "engine");
  }
  BIO* bio = nullptr;
  try {
    bio = BIO_new(bioMethod());
  } catch (const std::bad_alloc&) {
  }
  if (bio == nullptr) {
    SSL_free(m_ssl);
    throw std::bad_alloc();
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(m_ssl, bio, bio);
  // Records are written from the caller's buffer, which may move between tries; a read takes all
  // that has arrived. The record buffers go where the connection falls idle, not after every
  // record (SSL_MODE_RELEASE_BUFFERS), which leaves the connecting thread's heap 5 KB larger.
  SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_read_ahead(m_ssl, 1);
}

SslSocket::~SslSocket() {
  boost::system::error_code ignored;
  m_stream.lowestLayer().close(ignored);
  const TlsLibraryGate::Pass pass;
  if (pass) {
    SSL_free(m_ssl);  // else left to the process's end, since the library may be cleaned up
  }
}

size_t SslSocket::writeSome(const boost::asio::const_buffers_1& in_buffer,
                            boost::system::error_code& io_error) {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    io_error = TlsLibraryGate::shutDownError();
    return 0;
  }
  const size_t count = transfer(
      in_buffer.size(), [&](int in_size) { return SSL_write(m_ssl, in_buffer.data(), in_size); },
      io_error);
  // Unless the library was shut down during a wait for the socket.
  if (!TlsLibraryGate::isShutDownError(io_error)) {
    releaseIdleBuffers();
  }
  return count;
}

size_t SslSocket::receiveNow(const boost::asio::mutable_buffers_1& /*in_buffer*/,
                             boost::system::error_code& out_error) noexcept {
  out_error = boost::asio::error::would_block;
  return 0;
}

void SslSocket::asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) {
  auto read = std::make_shared<PendingRead>(
      PendingRead{boost::asio::mutable_buffer(in_buffer), std::move(in_handler), 0});
  boost::asio::post(m_ioContext, [this, read] { continueRead(read); });
}

void SslSocket::continueRead(const std::shared_ptr<PendingRead>& in_read) {
  boost::system::error_code error;
  try {
    std::lock_guard<std::mutex> lock(m_engineMutex);
    const TlsLibraryGate::Pass pass;
    if (!pass) {
      error = TlsLibraryGate::shutDownError();
    }
    m_stream.setReadWait(ReadWait::notAtAll());
    while (pass && in_read->transferred < in_read->buffer.size()) {
      in_read->transferred += readSome(in_read->buffer + in_read->transferred, error);
      if (error) {
        break;
      }
    }
    if (error == boost::asio::error::would_block) {
      // The engine holds nothing more: wait for the peer. A cancelled wait (the read time-out)
      // ends the read with operation_aborted.
      m_stream.lowestLayer().async_wait(boost::asio::ip::tcp::socket::wait_read,
                                        [this, in_read](const boost::system::error_code& in_error) {
                                          if (in_error) {
                                            in_read->handler(in_error, in_read->transferred);
                                          } else {
                                            continueRead(in_read);
                                          }
                                        });
      return;
    }
  } catch (const std::bad_alloc&) {
    // Run on the I/O service, not in asyncRead: a wait that cannot be begun ends the read here,
    // or its handler would never run and the read would stay pending for good.
    error = boost::asio::error::no_memory;
  }
  plainEndOfStream(error);
  in_read->handler(error, in_read->transferred);
}

void SslSocket::protocolHandshake(bool /*in_useSystemTrustStore*/, const ReadWait& in_wait) {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    throw boost::system::system_error(TlsLibraryGate::shutDownError());
  }
  // A server that accepts the connection but never answers must not hold the connecting thread
  // past the connect's deadline.
  m_stream.setReadWait(in_wait);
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

void SslSocket::protocolClose(bool in_isShutDown) {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  boost::system::error_code ignored;
  m_stream.setReadWait(ReadWait::notAtAll());
  const TlsLibraryGate::Pass pass;
  if (pass) {
    perform(
        [this] {
          // The second call only takes the peer's close if it has already come.
          const int result = SSL_shutdown(m_ssl);
          return result == 0 ? SSL_shutdown(m_ssl) : result;
        },
        ignored);
  }
  if (!in_isShutDown) {
    m_stream.lowestLayer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }
}

void SslSocket::setVerifyCallback(VerifyCallback in_callback) {
  m_verify = std::move(in_callback);
  SSL_set_app_data(m_ssl, this);
  SSL_set_verify(m_ssl, SSL_get_verify_mode(m_ssl), &SslSocket::verifyChain);
}

int SslSocket::verifyChain(int in_preverified, X509_STORE_CTX* io_context) {
  if (io_context == nullptr) {
    return 0;
  }
  SSL* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(io_context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  SslSocket* engine = ssl != nullptr ? static_cast<SslSocket*>(SSL_get_app_data(ssl)) : nullptr;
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

size_t SslSocket::readSome(const boost::asio::mutable_buffer& in_buffer,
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

void SslSocket::releaseIdleBuffers() {
  // Not while part of a record waits in them, read or still to be sent: OpenSSL then keeps
  // them all.
  if (SSL_has_pending(m_ssl) == 0) {
    static_cast<void>(SSL_free_buffers(m_ssl));
  }
}

BIO_METHOD* SslSocket::bioMethod() {
  // Made once for the process and never freed; a failure to make it is retried at the next.
  static BIO_METHOD* const s_method = [] {
    const int index = BIO_get_new_index();
    BIO_METHOD* made =
        index == -1 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "raziv tcp");
    if (made == nullptr || BIO_meth_set_read_ex(made, &bioRead) != 1 ||
        BIO_meth_set_write_ex(made, &bioWrite) != 1 || BIO_meth_set_ctrl(made, &bioControl) != 1) {
      BIO_meth_free(made);
      throw std::bad_alloc();
    }
    return made;
  }();
  return s_method;
}

int SslSocket::bioRead(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count) {
  SslSocket& engine = *static_cast<SslSocket*>(BIO_get_data(io_bio));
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

int SslSocket::bioWrite(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count) {
  SslSocket& engine = *static_cast<SslSocket*>(BIO_get_data(io_bio));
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

long SslSocket::bioControl(BIO* /*io_bio*/, int in_command, long /*in_number*/,
                           void* /*io_pointer*/) {
  // Every byte written has already left: a flush has nothing to do.
  return in_command == BIO_CTRL_FLUSH ? 1 : 0;
}

template <typename Transfer>
size_t SslSocket::transfer(size_t in_size, Transfer in_transfer,
                           boost::system::error_code& out_error) {
  if (in_size == 0) {
    out_error.clear();
    return 0;
  }
  const int size = in_size < INT_MAX ? static_cast<int>(in_size) : INT_MAX;
  return perform([&] { return in_transfer(size); }, out_error);
}

template <typename Call>
size_t SslSocket::perform(Call in_call, boost::system::error_code& out_error) {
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
