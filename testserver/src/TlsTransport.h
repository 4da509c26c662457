// TLS under a test-server connection, through OpenSSL directly. The session's thread reads while
// query streams write from theirs; one OpenSSL connection allows one step at a time, so every
// step runs under one lock, on a non-blocking socket, and the waits for the socket happen
// outside it.
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Transport.h"
#include "testserver/TlsSettings.h"

namespace Raziv::TestServer {

// The server's TLS context and the record of every TLS connection's handshake.
class TlsEndpoint {
 public:
  // Throws std::runtime_error when OpenSSL refuses the settings or the files.
  explicit TlsEndpoint(const TlsSettings& in_settings);
  ~TlsEndpoint();
  TlsEndpoint(const TlsEndpoint&) = delete;
  TlsEndpoint& operator=(const TlsEndpoint&) = delete;

  std::unique_ptr<Transport> makeTransport(boost::asio::ip::tcp::socket in_socket,
                                           size_t in_connection);

  void record(TlsSessionRecord in_record);
  std::vector<TlsSessionRecord> records() const;
  std::optional<TlsSessionRecord> waitForRecord(size_t in_index,
                                                std::chrono::milliseconds in_timeout) const;

 private:
  SSL_CTX* m_context;
  mutable std::mutex m_recordMutex;
  mutable std::condition_variable m_recordCv;
  std::vector<TlsSessionRecord> m_records;
};

class TlsTransport : public Transport {
 public:
  TlsTransport(boost::asio::ip::tcp::socket in_socket, SSL* in_ssl, TlsEndpoint& io_endpoint,
               size_t in_connection);
  ~TlsTransport() override;

  // The first read runs the handshake.
  size_t readSome(uint8_t* out_buffer, size_t in_size,
                  boost::system::error_code& out_error) override;
  // All of it in one TLS record when it fits one.
  void writeAll(const uint8_t* in_data, size_t in_size,
                boost::system::error_code& out_error) override;
  void shutdown() override;
  void close() override;

  // Set by the server-name callback during the handshake.
  void setServerName(const char* in_name) { m_serverName = in_name != nullptr ? in_name : ""; }

 private:
  bool handshake(boost::system::error_code& out_error);
  // Runs one OpenSSL step until it completes, waiting on the socket as it asks. Returns the
  // step's result; out_error is set when it failed.
  template <typename Step>
  int runStep(Step in_step, boost::system::error_code& out_error);

  boost::asio::ip::tcp::socket m_socket;
  const int m_descriptor;
  SSL* m_ssl;
  TlsEndpoint& m_endpoint;
  const size_t m_connection;
  std::mutex m_engineMutex;
  bool m_handshakeDone = false;
  std::string m_serverName;
  std::mutex m_closeMutex;
  bool m_closed = false;
};

}  // namespace Raziv::TestServer
