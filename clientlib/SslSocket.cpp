#include "SslSocket.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <new>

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

SslSocket::SslSocket(boost::asio::io_context& io_ioContext,
                     boost::asio::ssl::context& io_sslContext)
    : m_ioContext(io_ioContext), m_engine(io_ioContext, io_sslContext) {}

SslSocket::~SslSocket() {
  boost::system::error_code ignored;
  m_engine.get().lowestLayer().close(ignored);
}

size_t SslSocket::writeSome(const boost::asio::const_buffers_1& in_buffer,
                            boost::system::error_code& io_error) {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    io_error = TlsLibraryGate::shutDownError();
    return 0;
  }
  return m_engine.get().writeSome(in_buffer, io_error);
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
    m_engine.get().nextLayer().setReadWait(ReadWait::notAtAll());
    while (pass && in_read->transferred < in_read->buffer.size()) {
      in_read->transferred +=
          m_engine.get().readSome(in_read->buffer + in_read->transferred, error);
      if (error) {
        break;
      }
    }
    if (error == boost::asio::error::would_block) {
      // The engine holds nothing more: wait for the peer. A cancelled wait (the read time-out)
      // ends the read with operation_aborted.
      m_engine.get().lowestLayer().async_wait(
          boost::asio::ip::tcp::socket::wait_read,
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
  m_engine.get().nextLayer().setReadWait(in_wait);
  m_engine.get().handshake();
}

void SslSocket::protocolClose() {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  boost::system::error_code ignored;
  m_engine.get().nextLayer().setReadWait(ReadWait::notAtAll());
  const TlsLibraryGate::Pass pass;
  if (pass) {
    m_engine.get().shutdown(ignored);
  }
  m_engine.get().lowestLayer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace Raziv
