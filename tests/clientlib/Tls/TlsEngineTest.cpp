// The TLS engine against OpenSSL's own server: a write that finds the socket full waits for the
// peer outside the library and goes on where it stopped, so that the peer reads every byte in
// order; a read takes what the peer sent and tells the end of the stream by the peer's close.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "TestCertificates.h"
#include "SslSocket.h"

namespace TlsTest {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;

// One connection of OpenSSL's server, run by in_serve on a thread of its own once its handshake
// is done; its SSL object is freed when in_serve returns.
class OpenSslServer {
 public:
  template <typename Serve>
  OpenSslServer(const QuarnTest::TestCertificates::Pair& in_certificate, Serve in_serve)
      : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
        m_context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free) {
    EXPECT_EQ(
        SSL_CTX_use_certificate_chain_file(m_context.get(), in_certificate.certificate.c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(m_context.get(), in_certificate.key.c_str(),
                                          SSL_FILETYPE_PEM),
              1);
    m_thread = std::thread([this, in_serve] {
      tcp::socket socket(m_io);
      m_acceptor.accept(socket);
      std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_context.get()), &SSL_free);
      SSL_set_fd(ssl.get(), socket.native_handle());
      if (SSL_accept(ssl.get()) == 1) {
        in_serve(ssl.get(), socket);
      }
      OPENSSL_thread_stop();
    });
  }
  ~OpenSslServer() { m_thread.join(); }

  unsigned short port() const { return m_acceptor.local_endpoint().port(); }

 private:
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
  std::thread m_thread;
};

class TlsEngineTest : public testing::Test {
 protected:
  // A client engine connected to in_server with its handshake done; in_sendBuffer, when set,
  // is the size of the socket's send buffer.
  std::unique_ptr<Raziv::SslSocket> connected(const OpenSslServer& in_server,
                                              int in_sendBuffer = 0) {
    auto engine = std::make_unique<Raziv::SslSocket>(m_io, m_context.native_handle());
    tcp::socket& socket = engine->getInnerSocket();
    socket.open(tcp::v4());
    if (in_sendBuffer > 0) {
      socket.set_option(tcp::socket::send_buffer_size(in_sendBuffer));
    }
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), in_server.port()));
    engine->protocolHandshake(false, Raziv::ReadWait::within(60s));
    return engine;
  }

  QuarnTest::TestCertificates m_certificates;
  boost::asio::io_context m_io;
  boost::asio::ssl::context m_context{boost::asio::ssl::context::tls_client};
};

TEST_F(TlsEngineTest, AWriteThatFindsTheSocketFullGoesOnOnceThePeerReads) {
  // Far more than the socket buffers hold, sent while the peer reads nothing yet.
  std::string sent(4 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<char>((i * 7919) >> 8);
  }
  std::string received;
  {
    // Closed after the server has read all: a close with the server's tickets unread would
    // reset the connection under the bytes still on their way.
    std::unique_ptr<Raziv::SslSocket> engine;
    OpenSslServer server(m_certificates.server(), [&](SSL* io_ssl, tcp::socket&) {
      std::this_thread::sleep_for(300ms);
      char buffer[16384];
      while (received.size() < sent.size()) {
        const int count = SSL_read(io_ssl, buffer, sizeof buffer);
        if (count <= 0) {
          return;
        }
        received.append(buffer, static_cast<size_t>(count));
      }
    });
    engine = connected(server, 4096);
    size_t written = 0;
    boost::system::error_code error;
    while (written < sent.size() && !error) {
      written += engine->writeSome(
          boost::asio::buffer(static_cast<const char*>(sent.data()) + written, sent.size() - written),
          error);
    }
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(written, sent.size());
  }
  EXPECT_TRUE(received == sent) << "the peer read " << received.size() << " bytes";
}

TEST_F(TlsEngineTest, TheEndOfTheStreamIsPlainOnlyAfterThePeersClose) {
  struct Row {
    const char* name;
    bool sendsClose;
    boost::system::error_code expected;
  };
  const Row rows[] = {
      {"TLS close", true, boost::asio::error::eof},
      {"drop without the TLS close", false, boost::asio::ssl::error::stream_truncated},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenSslServer server(m_certificates.server(), [&](SSL* io_ssl, tcp::socket& io_socket) {
      EXPECT_EQ(SSL_write(io_ssl, "last", 4), 4);
      if (row.sendsClose) {
        SSL_shutdown(io_ssl);
      }
      io_socket.shutdown(tcp::socket::shutdown_both);
    });
    auto engine = connected(server);
    std::string read;
    boost::system::error_code error;
    char buffer[64];
    while (!error) {
      read.append(buffer, engine->readSome(boost::asio::buffer(buffer), error));
    }
    EXPECT_EQ(read, "last");
    EXPECT_EQ(error, row.expected) << error.message();
  }
}

}  // namespace
}  // namespace TlsTest
