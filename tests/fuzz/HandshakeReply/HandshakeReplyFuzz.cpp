// The server's handshake reply, through the client's real connect: a loopback listener reads
// the handshake request and answers with the fuzzed bytes, then ends its side; so it does for
// every connection made while the client connects (a failed handshake may make a second one to
// learn whether the server speaks TLS). The client must
// come back (no hang, no crash) with a status, and with a text for any failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "FuzzCheck.h"
#include "ThreadingTestUtils.h"
#include "raziv/RazivClient.h"

namespace {

// One listening socket on 127.0.0.1 for the whole run.
class Listener {
 public:
  Listener() {
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(m_socket >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    FUZZ_CHECK(listen(m_socket, 4) == 0);
    socklen_t size = sizeof(address);
    FUZZ_CHECK(getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    m_port = ntohs(address.sin_port);
    // Nothing of the client goes to the console.
    Raziv::RazivClient::initLogging(nullptr, static_cast<Raziv::logLevel_t>(Raziv::LOG_FATAL + 1));
    Raziv::RazivClientConfig::setHandshakeTimeout(5);
  }
  ~Listener() { close(m_socket); }

  int descriptor() const { return m_socket; }
  unsigned port() const { return m_port; }

 private:
  int m_socket;
  unsigned m_port;
};

// True when in_socket has bytes (or an end) within in_milliseconds.
bool readable(int in_socket, int in_milliseconds) {
  pollfd entry = {in_socket, POLLIN, 0};
  return poll(&entry, 1, in_milliseconds) > 0;
}

// The server's side of one connection: take the request, answer, end, wait for the client.
void serveOne(int in_listener, const uint8_t* in_reply, size_t in_size) {
  const int connection = accept(in_listener, nullptr, nullptr);
  if (connection < 0) {
    return;
  }
  // The whole request frame is read (a varint length, then that many bytes): bytes left
  // unread would reset the connection instead of ending it.
  char request[4096];
  size_t have = 0;
  size_t need = 1;
  while (have < need && have < sizeof(request) && readable(connection, 5000)) {
    const ssize_t count = recv(connection, request + have, sizeof(request) - have, 0);
    if (count <= 0) {
      break;
    }
    have += static_cast<size_t>(count);
    size_t length = 0;
    size_t prefix = 0;
    while (prefix < have && prefix < 5) {
      length |= static_cast<size_t>(request[prefix] & 0x7F) << (7 * prefix);
      if ((request[prefix++] & 0x80) == 0) {
        need = prefix + length;
        break;
      }
    }
  }
  size_t sent = 0;
  while (sent < in_size) {
    const ssize_t count = send(connection, in_reply + sent, in_size - sent, MSG_NOSIGNAL);
    if (count <= 0) {
      break;
    }
    sent += static_cast<size_t>(count);
  }
  shutdown(connection, SHUT_WR);
  // The client closes once it has its verdict (after a successful one, when it is deleted).
  while (readable(connection, 10000) && recv(connection, request, sizeof(request), 0) > 0) {
  }
  close(connection);
}

// Every connection until in_done is set; one left in the backlog is served with the next input.
void serve(int in_listener, const uint8_t* in_reply, size_t in_size,
           const std::atomic<bool>& in_done) {
  while (!in_done.load()) {
    if (readable(in_listener, 50)) {
      serveOne(in_listener, in_reply, in_size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static Listener s_listener;
  std::atomic<bool> done(false);
  std::thread server(serve, s_listener.descriptor(), in_data, in_size, std::cref(done));
  {
    Raziv::RazivClient client;
    Raziv::RazivUserProperties properties;
    const std::string where = "local=127.0.0.1:" + std::to_string(s_listener.port());
    const Raziv::connectionStatus_t status = client.connect(where.c_str(), &properties);
    FUZZ_CHECK(status >= Raziv::CONN_SUCCESS && status <= Raziv::CONN_OUT_OF_MEMORY);
    FUZZ_CHECK(status != Raziv::CONN_HANDSHAKE_TIMEOUT);
    // A failure says why. After a success the server's close may end the link while this runs
    // (on a loaded machine the listener gets there first): an error then is that end's, and the
    // connection reads as ended.
    const bool isConnected = status == Raziv::CONN_SUCCESS;
    FUZZ_CHECK(isConnected || !client.getError().empty());
    if (isConnected && !client.getError().empty()) {
      FUZZ_CHECK(ThreadingTest::WaitUntil([&client] { return !client.isActive(); }));
    }
  }
  done.store(true);
  server.join();
  return 0;
}
