// The byte stream under a connection. Plain TCP now; an encrypting stream can take its place.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Raziv::TestServer {

class Transport {
 public:
  virtual ~Transport() = default;

  // Blocking; returns 0 with in_error set at end of stream or on failure.
  virtual size_t readSome(uint8_t* out_buffer, size_t in_size,
                          boost::system::error_code& out_error) = 0;
  // Blocking; writes everything or fails.
  virtual void writeAll(const uint8_t* in_data, size_t in_size,
                        boost::system::error_code& out_error) = 0;
  // Any thread: ends the stream both ways so that a blocked read or write returns.
  virtual void shutdown() = 0;
  // The serving thread: releases the socket.
  virtual void close() = 0;
  // The serving thread: releases the socket so that the peer sees the connection reset rather
  // than ended; a stream that cannot ends it as close does.
  virtual void reset() { close(); }
};

class PlainTransport : public Transport {
 public:
  explicit PlainTransport(boost::asio::ip::tcp::socket in_socket);
  ~PlainTransport() override;

  size_t readSome(uint8_t* out_buffer, size_t in_size,
                  boost::system::error_code& out_error) override;
  void writeAll(const uint8_t* in_data, size_t in_size,
                boost::system::error_code& out_error) override;
  void shutdown() override;
  void close() override;
  void reset() override;

 private:
  boost::asio::ip::tcp::socket m_socket;
  // Kept apart from the socket object so that another thread can shut the connection down
  // without touching the object that the serving thread is using; m_closeMutex guards against
  // shutting down a descriptor number that was already closed and reused.
  const int m_descriptor;
  std::mutex m_closeMutex;
  bool m_closed = false;
};

}  // namespace Raziv::TestServer
