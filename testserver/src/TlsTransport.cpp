/*
 * Carries a connection over TLS with OpenSSL on a non-blocking socket. TlsEndpoint holds the
 * context shared by all connections, makes a TlsTransport for each socket and collects one record
 * per handshake for others to wait on. In a transport, accept, read and write all go through
 * runStep(), which calls OpenSSL under m_engineMutex and polls the socket without it, so reading,
 * writing and closing can come from different threads. The first readSome() runs the handshake.
 * The endpoint must outlive its transports, which report back to it.
 */
#include "TlsTransport.h"

#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <csignal>
#include <ctime>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <stdexcept>

namespace Raziv::TestServer {

namespace {

// Empties the error queue of this thread and joins the entries with "; ", oldest first. An empty
// queue gives an empty string.
std::string openSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    text += text.empty() ? line : std::string("; ") + line;
  }
  return text;
}

// OpenSSL writes to the socket without MSG_NOSIGNAL, and a client may be gone by then: the
// broken pipe must come back as an error, not end the process that hosts the server. The
// signal is held back while a step runs, and one it raised is taken before letting go.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the step belongs to someone else and must stay pending, so
    // the destructor takes one only if there was none here.
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
  }
  ~BrokenPipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
      const timespec noWait{0, 0};
      // Takes the signal with a zero timeout while it is still blocked. Restoring the mask first
      // would deliver it, and its default action ends the process.
      sigtimedwait(&m_pipe, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_previous;
  bool m_wasPending = false;
};

int serverNameCallback(SSL* in_ssl, int* /*out_alert*/, void* /*in_arg*/) {
  auto* transport = static_cast<TlsTransport*>(SSL_get_app_data(in_ssl));
  if (transport != nullptr) {
    // The name is null when the client sent none. The handshake goes on in either case, as the
    // name is only noted for the record.
    transport->setServerName(SSL_get_servername(in_ssl, TLSEXT_NAMETYPE_host_name));
  }
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// ---- TlsEndpoint ----

TlsEndpoint::TlsEndpoint(const TlsSettings& in_settings)
    : m_context(SSL_CTX_new(TLS_server_method())) {
  // Frees the context itself, because the destructor does not run for an object whose constructor
  // throws. The error queue is read first, so that the message has the cause.
  auto fail = [this](const std::string& in_what) {
    const std::string details = openSslErrors();
    SSL_CTX_free(m_context);
    throw std::runtime_error("TLS set-up failed: " + in_what + ": " + details);
  };
  if (m_context == nullptr) {
    throw std::runtime_error("TLS set-up failed: no context: " + openSslErrors());
  }
  // A negative level keeps OpenSSL's default, as a version of 0 does for the protocol limits
  // below.
  if (in_settings.securityLevel >= 0) {
    SSL_CTX_set_security_level(m_context, in_settings.securityLevel);
  }
  if (SSL_CTX_use_certificate_chain_file(m_context, in_settings.certificateFile.c_str()) != 1) {
    fail("certificate " + in_settings.certificateFile);
  }
  if (SSL_CTX_use_PrivateKey_file(m_context, in_settings.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("key " + in_settings.keyFile);
  }
  if ((in_settings.minVersion != 0 &&
       SSL_CTX_set_min_proto_version(m_context, in_settings.minVersion) != 1) ||
      (in_settings.maxVersion != 0 &&
       SSL_CTX_set_max_proto_version(m_context, in_settings.maxVersion) != 1)) {
    fail("protocol versions");
  }
  // With partial writes SSL_write() may return after a single record, which is why writeAll()
  // loops. The second mode allows a retried write to come from another buffer address.
  SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_tlsext_servername_callback(m_context, serverNameCallback);
}

TlsEndpoint::~TlsEndpoint() {
  SSL_CTX_free(m_context);
}

std::unique_ptr<Transport> TlsEndpoint::makeTransport(boost::asio::ip::tcp::socket in_socket,
                                                      size_t in_connection) {
  SSL* ssl = SSL_new(m_context);
  if (ssl == nullptr) {
    throw std::runtime_error("TLS connection failed: " + openSslErrors());
  }
  // The transport takes over ssl and frees it in its destructor.
  return std::make_unique<TlsTransport>(std::move(in_socket), ssl, *this, in_connection);
}

void TlsEndpoint::record(TlsSessionRecord in_record) {
  {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_records.push_back(std::move(in_record));
  }
  m_recordCv.notify_all();
}

std::vector<TlsSessionRecord> TlsEndpoint::records() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_records;
}

std::optional<TlsSessionRecord> TlsEndpoint::waitForRecord(
    size_t in_index, std::chrono::milliseconds in_timeout) const {
  std::unique_lock<std::mutex> lock(m_recordMutex);
  // in_index counts records in the order the handshakes ended, which need not be the order of the
  // connections: index 0 waits for the first record, whichever connection it is from. The record's
  // connection field tells them apart.
  if (!m_recordCv.wait_for(lock, in_timeout, [&] { return m_records.size() > in_index; })) {
    return std::nullopt;
  }
  return m_records[in_index];
}

// ---- TlsTransport ----

TlsTransport::TlsTransport(boost::asio::ip::tcp::socket in_socket, SSL* in_ssl,
                           TlsEndpoint& io_endpoint, size_t in_connection)
    : m_socket(std::move(in_socket)),
      m_descriptor(m_socket.native_handle()),
      m_ssl(in_ssl),
      m_endpoint(io_endpoint),
      m_connection(in_connection) {
  boost::system::error_code ignored;
  // Without this a read waiting for the client would block inside OpenSSL with m_engineMutex held,
  // and a write or a close() would have to wait for it.
  m_socket.non_blocking(true, ignored);
  SSL_set_fd(m_ssl, m_descriptor);
  // Lets serverNameCallback() find this object again from the SSL handle.
  SSL_set_app_data(m_ssl, this);
}

TlsTransport::~TlsTransport() {
  // Comes first, since close() may still send the close alert through m_ssl.
  close();
  SSL_free(m_ssl);
}

// Repeats in_step until it makes progress or fails for good. Returns its positive result with
// out_error cleared, otherwise a result of 0 or less with out_error set.
template <typename Step>
int TlsTransport::runStep(Step in_step, boost::system::error_code& out_error) {
  for (;;) {
    short events = 0;
    {
      std::lock_guard<std::mutex> lock(m_engineMutex);
      // SSL_get_error() also looks at this thread's error queue, so an entry left by earlier work
      // would make a plain "want read" look like a failure.
      ERR_clear_error();
      int result = 0;
      {
        BrokenPipeGuard guard;
        result = in_step();
      }
      if (result > 0) {
        out_error.clear();
        return result;
      }
      const int reason = SSL_get_error(m_ssl, result);
      if (reason == SSL_ERROR_WANT_READ) {
        events = POLLIN;
      } else if (reason == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else if (reason == SSL_ERROR_ZERO_RETURN ||
                 (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
        // Covers both a proper TLS close and a connection that just ends without a queued error.
        out_error = boost::asio::error::eof;
        return result;
      } else {
        const std::string details = openSslErrors();
        out_error = boost::asio::error::connection_aborted;
        if (!m_handshakeDone) {
          TlsSessionRecord record;
          record.connection = m_connection;
          record.serverName = m_serverName;
          record.error = details;
          m_endpoint.record(record);
          m_handshakeDone = true;  // recorded once
        }
        return result;
      }
    }
    // Waits outside the lock and without a time limit; shutdown() ends the wait by shutting the
    // socket down. The returned events are not looked at, because the repeated step finds out by
    // itself what happened, and a signal merely causes one more try.
    pollfd descriptor{m_descriptor, events, 0};
    if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR) {
      out_error.assign(errno, boost::system::system_category());
      return -1;
    }
  }
}

bool TlsTransport::handshake(boost::system::error_code& out_error) {
  if (m_handshakeDone) {
    return true;
  }
  // The return value is not needed: success leaves out_error clear, and a protocol failure has
  // already set m_handshakeDone in runStep().
  runStep([this] { return SSL_accept(m_ssl); }, out_error);
  if (m_handshakeDone) {
    return false;  // failed, and recorded
  }
  {
    std::lock_guard<std::mutex> lock(m_engineMutex);  // close() reads it from other threads
    m_handshakeDone = true;
  }
  TlsSessionRecord record;
  record.connection = m_connection;
  record.serverName = m_serverName;
  // Reached with an error when the client hung up or the poll failed during the handshake;
  // runStep() records only protocol failures, so this one is recorded here.
  if (out_error) {
    record.error = out_error.message();
  } else {
    record.established = true;
    record.version = SSL_get_version(m_ssl);
  }
  m_endpoint.record(record);
  return !out_error;
}

size_t TlsTransport::readSome(uint8_t* out_buffer, size_t in_size,
                              boost::system::error_code& out_error) {
  if (!handshake(out_error)) {
    if (!out_error) {
      out_error = boost::asio::error::connection_aborted;
    }
    return 0;
  }
  const int count =
      runStep([&] { return SSL_read(m_ssl, out_buffer, static_cast<int>(in_size)); }, out_error);
  return count > 0 ? static_cast<size_t>(count) : 0;
}

void TlsTransport::writeAll(const uint8_t* in_data, size_t in_size,
                            boost::system::error_code& out_error) {
  out_error.clear();
  while (in_size > 0) {
    const int count =
        runStep([&] { return SSL_write(m_ssl, in_data, static_cast<int>(in_size)); }, out_error);
    if (count <= 0) {
      if (!out_error) {
        out_error = boost::asio::error::broken_pipe;
      }
      return;
    }
    // Example: 40000 bytes may go out as records of 16384, 16384 and 7232 bytes, leaving in_size
    // at 23616, 7232 and then 0.
    in_data += count;
    in_size -= static_cast<size_t>(count);
  }
}

void TlsTransport::shutdown() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // Keeps the descriptor open, so that a thread polling it wakes up and sees the end of the
  // stream. The mutex and m_closed make sure that the number has not been closed and given to
  // another socket.
  if (!m_closed) {
    ::shutdown(m_descriptor, SHUT_RDWR);
  }
}

void TlsTransport::close() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // Makes a second call do nothing, as when the destructor follows an explicit close(). The order
  // of locks is m_closeMutex, then m_engineMutex; code holding the engine lock must not call
  // close().
  if (!m_closed) {
    m_closed = true;
    {
      std::lock_guard<std::mutex> engine(m_engineMutex);
      if (m_handshakeDone) {
        BrokenPipeGuard guard;
        SSL_shutdown(m_ssl);  // the close alert only; the socket does not wait for an answer
      }
    }
    boost::system::error_code ignored;
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }
}

}  // namespace Raziv::TestServer
