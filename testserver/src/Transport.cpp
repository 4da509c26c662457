/*
 * Moves bytes over a plain TCP socket with blocking Boost.Asio calls and ends the connection in an
 * orderly way or with a reset. Reads and writes take no lock, while shutdown, close and reset
 * share m_closeMutex and m_closed. The first close or reset releases the socket, and later calls,
 * including the destructor's, do nothing.
 */
#include "Transport.h"

#include <boost/asio/write.hpp>

#include <sys/socket.h>

namespace Raziv::TestServer {

PlainTransport::PlainTransport(boost::asio::ip::tcp::socket in_socket)
    : m_socket(std::move(in_socket)), m_descriptor(m_socket.native_handle()) {}

PlainTransport::~PlainTransport() {
  close();
}

size_t PlainTransport::readSome(uint8_t* out_buffer, size_t in_size,
                                boost::system::error_code& out_error) {
  return m_socket.read_some(boost::asio::buffer(out_buffer, in_size), out_error);
}

void PlainTransport::writeAll(const uint8_t* in_data, size_t in_size,
                              boost::system::error_code& out_error) {
  boost::asio::write(m_socket, boost::asio::buffer(in_data, in_size), out_error);
}

void PlainTransport::shutdown() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // m_closed stays false here, so a later close still releases the descriptor.
  if (!m_closed) {
    ::shutdown(m_descriptor, SHUT_RDWR);
  }
}

void PlainTransport::close() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  if (!m_closed) {
    m_closed = true;
    boost::system::error_code ignored;
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }
}

void PlainTransport::reset() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  if (!m_closed) {
    m_closed = true;
    // Closed at once with no time to linger: the kernel sends a reset instead of an end.
    boost::system::error_code ignored;
    // No shutdown comes first, since that would already begin an orderly end.
    m_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    m_socket.close(ignored);
  }
}

}  // namespace Raziv::TestServer
