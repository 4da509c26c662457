/*
 * Runs a TCP server inside the calling process, with one I/O thread that accepts connections and a
 * Session object for each of them. TestServer is a thin front: its methods forward to Impl, which
 * owns the listener and the sessions, or through it to the ServerCore that they share. An accepted
 * socket is wrapped in a plain or TLS transport, then in the SASL layer, and given to a Session.
 * The life cycle goes one way, from NEW through RUNNING to STOPPED, and TLS has to be chosen while
 * the server is NEW.
 */
#include "testserver/TestServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ServerCore.h"
#include "Session.h"
#include "SaslHandler.h"
#include "SaslLayerTransport.h"
#include "TlsTransport.h"
#include "Transport.h"

namespace Raziv::TestServer {

namespace asio = boost::asio;
using asio::ip::tcp;

// Two mutexes split the work. m_lifecycleMutex serialises start(), stop() and the state queries,
// and m_sessionsMutex guards the session list, which the I/O thread also changes. The I/O thread
// never takes the first one, so stop() can hold it while joining that thread.
class TestServer::Impl {
 public:
  Impl(uint16_t in_port, std::string in_address)
      : m_requestedPort(in_port), m_address(std::move(in_address)) {}

  ~Impl() { stop(); }

  void start() {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    // A stopped server cannot be started again either, because stop() leaves the state at STOPPED.
    if (m_state != State::NEW) {
      throw std::logic_error("the test server can be started only once");
    }
    // The database is opened before the socket listens, so a failing data script shows up here and
    // no client ever connects to a server without its data.
    try {
      m_core.queries().openDatabase();
    } catch (const SqlError& e) {
      throw std::runtime_error(std::string("the test data script failed: ") + e.what());
    }
    try {
      const tcp::endpoint endpoint(asio::ip::make_address(m_address), m_requestedPort);
      m_acceptor.open(endpoint.protocol());
      m_acceptor.set_option(tcp::acceptor::reuse_address(true));
      m_acceptor.bind(endpoint);
      m_acceptor.listen();
      // Asked of the socket and not copied from the request: with port 0 the system picks a free
      // port, and port() has to report that one.
      m_port = m_acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
      // Closes whatever was opened, so that a failed bind holds no socket. The code is rethrown in
      // the generic category, where an errno value such as EADDRINUSE compares equal to its
      // std::errc constant.
      boost::system::error_code ignored;
      m_acceptor.close(ignored);
      throw std::system_error(
          e.code().value(), std::generic_category(),
          "cannot listen on " + m_address + ":" + std::to_string(m_requestedPort));
    }
    m_work.emplace(asio::make_work_guard(m_io));
    // The first accept is queued before the thread starts, so only the I/O thread touches the
    // acceptor once it runs.
    acceptNext();
    m_ioThread = std::thread([this] {
      m_core.runThreadStart();
      m_io.run();
    });
    m_state = State::RUNNING;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    // Also the path of a second stop() and of the destructor after an explicit one. A server that
    // was never started becomes STOPPED and cannot be started later.
    if (m_state != State::RUNNING) {
      m_state = State::STOPPED;
      return;
    }
    m_state = State::STOPPED;
    // Comes before the acceptor is closed, so that an accept completing in between sees stopping()
    // and adds no session.
    m_core.requestStop();
    // The acceptor belongs to the I/O thread; closing it there ends the pending accept, and
    // with the work guard gone the thread then runs out of work.
    asio::post(m_io, [this] {
      boost::system::error_code ignored;
      m_acceptor.close(ignored);
    });
    m_work.reset();
    // Joined before m_sessionsMutex is taken: addSession() needs that mutex on the I/O thread, and
    // holding it here would deadlock. After the join no new session can appear.
    m_ioThread.join();

    std::lock_guard<std::mutex> sessionsLock(m_sessionsMutex);
    // Two passes: all sessions are told to end first, so they wind down side by side and the joins
    // do not add up one connection after another.
    for (auto& session : m_sessions) {
      session->shutdown();
    }
    for (auto& session : m_sessions) {
      session->join();
    }
    m_sessions.clear();
  }

  bool running() const {
    // stop() holds this mutex until the last session has been joined, so a call made meanwhile
    // waits for that.
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    return m_state == State::RUNNING;
  }

  uint16_t port() const {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    return m_port;
  }

  ServerCore& core() { return m_core; }

  void setTls(const TlsSettings& in_settings) {
    std::lock_guard<std::mutex> lock(m_lifecycleMutex);
    if (m_state != State::NEW) {
      throw std::logic_error("TLS is chosen before the test server starts");
    }
    m_tls = std::make_unique<TlsEndpoint>(in_settings);
  }
  // Null for a plain server.
  TlsEndpoint* tls() { return m_tls.get(); }

 private:
  enum class State { NEW, RUNNING, STOPPED };

  void acceptNext() {
    m_acceptor.async_accept(
        [this](const boost::system::error_code& in_error, tcp::socket in_socket) {
          // Closing the acceptor reports operation_aborted, and not accepting again leaves the I/O
          // thread without work. Any other error costs just that one connection, and accepting
          // goes on.
          if (in_error == asio::error::operation_aborted || m_core.stopping()) {
            return;
          }
          if (!in_error) {
            addSession(std::move(in_socket));
          }
          acceptNext();
        });
  }

  void addSession(tcp::socket in_socket) {
    boost::system::error_code ignored;
    in_socket.set_option(tcp::no_delay(true), ignored);
    // This number identifies the connection from here on: the session gets it, and with TLS so
    // does the handshake record.
    const size_t index = m_core.connectionOpened();
    // The SASL layer goes over whatever stream carries the connection, plain or TLS.
    std::unique_ptr<Transport> transport = std::make_unique<SaslLayerTransport>(
        m_tls ? m_tls->makeTransport(std::move(in_socket), index)
              : std::make_unique<PlainTransport>(std::move(in_socket)));
    auto session = std::make_unique<Session>(m_core, index, std::move(transport));
    session->start();

    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    // Connections that have ended are let go here, so that a long-running server does not
    // keep a thread object per connection it ever served.
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                    [](const std::unique_ptr<Session>& in_session) {
                                      return in_session->finished();
                                    }),
                     m_sessions.end());
    m_sessions.push_back(std::move(session));
  }

  // Declared first so that it outlives the sockets of the acceptor and of every session.
  asio::io_context m_io;
  tcp::acceptor m_acceptor{m_io};
  // Keeps m_io.run() from returning while no handler is queued; stop() resets it to let the thread
  // end.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::thread m_ioThread;

  // Declared before m_sessions and thus destroyed after them, since each session is built on it.
  ServerCore m_core;
  std::unique_ptr<TlsEndpoint> m_tls;  // set before start, read-only afterwards
  std::mutex m_sessionsMutex;
  std::vector<std::unique_ptr<Session>> m_sessions;

  mutable std::mutex m_lifecycleMutex;
  State m_state = State::NEW;
  const uint16_t m_requestedPort;
  const std::string m_address;
  // Stays 0 until start() has bound the listener.
  uint16_t m_port = 0;
};

TestServer::TestServer(uint16_t in_port, std::string in_address)
    : m_impl(std::make_unique<Impl>(in_port, std::move(in_address))) {}

// Defaulted here, where Impl is a complete type, as unique_ptr needs. Destroying Impl stops a
// running server.
TestServer::~TestServer() = default;

void TestServer::start() {
  m_impl->start();
}
void TestServer::stop() {
  m_impl->stop();
}
bool TestServer::running() const {
  return m_impl->running();
}
uint16_t TestServer::port() const {
  return m_impl->port();
}

void TestServer::setHandshakeReply(const HandshakeReply& in_reply) {
  m_impl->core().setHandshakeReply(in_reply);
}
HandshakeReply TestServer::handshakeReply() const {
  return m_impl->core().handshakeReply();
}
void TestServer::setHandler(int32_t in_rpcType, RequestHandler in_handler) {
  m_impl->core().setHandler(in_rpcType, std::move(in_handler));
}

void TestServer::setClaimTransactions(bool in_claim) {
  m_impl->core().setClaimTransactions(in_claim);
}

void TestServer::setThreadStart(std::function<void()> in_start) {
  m_impl->core().setThreadStart(std::move(in_start));
}

void TestServer::setSasl(const SaslSettings& in_settings) {
  // SASL has no path of its own in the core: it is installed as the handler of one request type,
  // just as setHandler() does it.
  m_impl->core().setHandler(24 /* exec::user::SASL_MESSAGE */, makeSaslHandler(in_settings));
}

void TestServer::setDataScript(std::string in_sql) {
  m_impl->core().queries().setDataScript(std::move(in_sql));
}
void TestServer::setDataFile(const std::string& in_path) {
  std::ifstream file(in_path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Tested on the file and not on the string stream: copying an empty file sets the fail bit of
  // the string stream only, so an empty file counts as an empty script, while one that could not
  // be opened is an error.
  if (!file || file.bad()) {
    throw std::runtime_error("cannot read the test data file " + in_path);
  }
  setDataScript(text.str());
}
void TestServer::setBatchRows(size_t in_rows) {
  m_impl->core().queries().setBatchRows(in_rows);
}
void TestServer::setQueryScript(std::string in_sql, QueryScript in_script) {
  m_impl->core().queries().setScript(std::move(in_sql), std::move(in_script));
}
void TestServer::clearQueryScripts() {
  m_impl->core().queries().clearScripts();
}
std::vector<QueryRecord> TestServer::queries() const {
  return m_impl->core().queries().records();
}
std::optional<QueryRecord> TestServer::waitForQueryEnd(size_t in_index,
                                                       std::chrono::milliseconds in_timeout) const {
  return m_impl->core().queries().waitForQueryEnd(in_index, in_timeout);
}

void TestServer::setTls(const TlsSettings& in_settings) {
  m_impl->setTls(in_settings);
}
std::vector<TlsSessionRecord> TestServer::tlsSessions() const {
  return m_impl->tls() != nullptr ? m_impl->tls()->records() : std::vector<TlsSessionRecord>();
}
std::optional<TlsSessionRecord> TestServer::waitForTlsSession(
    size_t in_index, std::chrono::milliseconds in_timeout) const {
  // A plain server will never have a TLS record, so this returns at once and does not use up the
  // timeout.
  if (m_impl->tls() == nullptr) {
    return std::nullopt;
  }
  return m_impl->tls()->waitForRecord(in_index, in_timeout);
}

void TestServer::pushFault(const Fault& in_fault) {
  m_impl->core().pushFault(in_fault);
}
void TestServer::setConnectionFault(size_t in_connection, const Fault& in_fault) {
  m_impl->core().setConnectionFault(in_connection, in_fault);
}
void TestServer::setFrameFault(size_t in_connection, const FrameFault& in_fault) {
  m_impl->core().setFrameFault(in_connection, in_fault);
}
void TestServer::clearFaults() {
  m_impl->core().clearFaults();
}

void TestServer::setRecording(bool in_on) {
  m_impl->core().setRecording(in_on);
}
std::vector<RecordedFrame> TestServer::frames() const {
  return m_impl->core().frames();
}
size_t TestServer::frameCount() const {
  return m_impl->core().frameCount();
}
std::optional<RecordedFrame> TestServer::waitForFrame(size_t in_index,
                                                      std::chrono::milliseconds in_timeout) const {
  return m_impl->core().waitForFrame(in_index, in_timeout);
}

size_t TestServer::connectionCount() const {
  return m_impl->core().connectionCount();
}
size_t TestServer::closedConnectionCount() const {
  return m_impl->core().closedConnectionCount();
}
bool TestServer::waitForConnections(size_t in_count, std::chrono::milliseconds in_timeout) const {
  return m_impl->core().waitForConnections(in_count, in_timeout);
}
bool TestServer::waitForClosedConnections(size_t in_count,
                                          std::chrono::milliseconds in_timeout) const {
  return m_impl->core().waitForClosedConnections(in_count, in_timeout);
}

}  // namespace Raziv::TestServer
