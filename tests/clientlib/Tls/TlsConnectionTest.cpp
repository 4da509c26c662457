// What a TLS connection checks before the handshake of the protocol begins: the server's
// certificate, its host name, the protocol versions both sides allow, and the options the
// connection asks for. Each row records the status, the message and the name sent as SNI.
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "GeneralRPC.pb.h"
#include "TlsFixture.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "testserver/FrameCodec.h"

namespace TlsTest {
namespace {

enum class ServerCert { SERVER, OTHER_NAME, EXPIRED, SELF_SIGNED };

struct Row {
  const char* name;
  ServerCert cert;
  Properties properties;  // "certFilePath" of "CA" names the test CA's file
  std::string host;
  int serverMaxVersion;
  int serverSecurityLevel;
  Raziv::connectionStatus_t status;  // what connect returns
  uint32_t errorStatus;              // the recorded error's status (0: no error)
  uint32_t messageId;                // 0: no message expected
  std::optional<std::string> sni;    // the server name the server saw
  std::string version;               // negotiated, when the connection is up
};

void PrintTo(const Row& in_row, std::ostream* out_stream) { *out_stream << in_row.name; }

const std::string NO_TLS13 = std::to_string(SSL_OP_NO_TLSv1_3);

const Row ROWS[] = {
    {"trusted", ServerCert::SERVER, {{"certFilePath", "CA"}}, "localhost", 0, -1,
     Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"trusted by address", ServerCert::SERVER, {{"certFilePath", "CA"}}, "127.0.0.1", 0, -1,
     Raziv::CONN_SUCCESS, 0, 0, "127.0.0.1", "TLSv1.2"},
    {"wrong host", ServerCert::OTHER_NAME, {{"certFilePath", "CA"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30027, "localhost", ""},
    {"host name override", ServerCert::OTHER_NAME,
     {{"certFilePath", "CA"}, {"hostnameOverride", "other.example"}}, "127.0.0.1", 0, -1,
     Raziv::CONN_SUCCESS, 0, 0, "other.example", "TLSv1.2"},
    {"override to a wrong name", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"hostnameOverride", "other.example"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30027, "other.example", ""},
    {"host check off", ServerCert::OTHER_NAME,
     {{"certFilePath", "CA"}, {"disableHostVerification", "true"}}, "localhost", 0, -1,
     Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    // A rejected chain is named as such, not as a wrong host name.
    {"untrusted issuer", ServerCert::SELF_SIGNED, {{"certFilePath", "CA"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30028, "localhost", ""},
    {"untrusted issuer, no host check", ServerCert::SELF_SIGNED,
     {{"certFilePath", "CA"}, {"disableHostVerification", "true"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30028, "localhost", ""},
    {"expired", ServerCert::EXPIRED, {{"certFilePath", "CA"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30028, "localhost", ""},
    {"expired, no host check", ServerCert::EXPIRED,
     {{"certFilePath", "CA"}, {"disableHostVerification", "true"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30028, "localhost", ""},
    // Longer than a server name may be: refused before connecting.
    {"server name too long", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"hostnameOverride", std::string(300, 'a')}}, "localhost", 0, -1,
     Raziv::CONN_SSLERROR, 12, 30030, std::nullopt, ""},
    {"certificate check off", ServerCert::SELF_SIGNED,
     {{"certFilePath", "CA"}, {"disableCertVerification", "true"}}, "localhost", 0, -1,
     Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"no certificate file", ServerCert::SERVER, {}, "localhost", 0, -1, Raziv::CONN_FAILURE, 12,
     30022, std::nullopt, ""},
    // Nothing would read the trusted certificates, so they need not be there.
    {"certificate check off, no certificate file", ServerCert::SELF_SIGNED,
     {{"disableCertVerification", "true"}}, "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0,
     "localhost", "TLSv1.2"},
    {"certificate check off, missing certificate file", ServerCert::SELF_SIGNED,
     {{"certFilePath", "/no/such/ca.pem"}, {"disableCertVerification", "true"}}, "localhost", 0,
     -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"empty certificate file", ServerCert::SERVER, {{"certFilePath", ""}}, "localhost", 0, -1,
     Raziv::CONN_FAILURE, 12, 30022, std::nullopt, ""},
    {"missing certificate file", ServerCert::SERVER, {{"certFilePath", "/no/such/ca.pem"}},
     "localhost", 0, -1, Raziv::CONN_FAILURE, 12, 30022, std::nullopt, ""},
    // The file is never read; the system store does not know the test CA.
    {"system store", ServerCert::SERVER,
     {{"useSystemTrustStore", "true"}, {"certFilePath", "/no/such/ca.pem"}}, "localhost", 0, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30028, "localhost", ""},
    {"system store, certificate check off", ServerCert::SERVER,
     {{"useSystemTrustStore", "true"}, {"certFilePath", "/no/such/ca.pem"},
      {"disableCertVerification", "true"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"tlsv12", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv12"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"tlsv13", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv13"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.3"},
    {"tlsv13, server capped at TLS 1.2", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv13"}}, "localhost", TLS1_2_VERSION, -1,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30029, std::nullopt, ""},
    {"other letter case", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "TLSv1+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
    {"tlsv1+", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv1+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.3"},
    {"tlsv11+", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv11+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.3"},
    {"tlsv12+", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv12+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.3"},
    // OpenSSL completes TLS 1.0 and 1.1 only at security level 0, which the client never sets;
    // a second look names the version the server offers instead.
    {"tlsv1", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv1"}}, "localhost",
     0, -1, Raziv::CONN_HANDSHAKE_FAILED, 2, 30029, std::nullopt, ""},
    {"tlsv11", ServerCert::SERVER, {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv11"}},
     "localhost", 0, -1, Raziv::CONN_HANDSHAKE_FAILED, 2, 30029, std::nullopt, ""},
    {"server capped at TLS 1.1", ServerCert::SERVER, {{"certFilePath", "CA"}}, "localhost",
     TLS1_1_VERSION, 0, Raziv::CONN_HANDSHAKE_FAILED, 2, 30029, "localhost", ""},
    // The server's alert comes before it reads the server name; a second look names the
    // version it offers.
    {"server capped at TLS 1.1, tlsv12+", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"TLSProtocol", "tlsv12+"}}, "localhost", TLS1_1_VERSION, 0,
     Raziv::CONN_HANDSHAKE_FAILED, 2, 30029, std::nullopt, ""},
    {"no extra options", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"CustomSSLCtxOptions", "0"}, {"TLSProtocol", "tlsv1+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.3"},
    {"no TLS 1.3", ServerCert::SERVER,
     {{"certFilePath", "CA"}, {"CustomSSLCtxOptions", NO_TLS13}, {"TLSProtocol", "tlsv1+"}},
     "localhost", 0, -1, Raziv::CONN_SUCCESS, 0, 0, "localhost", "TLSv1.2"},
};

class TlsConnection : public TlsFixture,
                      public testing::WithParamInterface<Row> {
 protected:
  const QuarnTest::TestCertificates::Pair& certificate(ServerCert in_cert) const {
    switch (in_cert) {
      case ServerCert::OTHER_NAME:
        return m_certificates.otherName();
      case ServerCert::EXPIRED:
        return m_certificates.expired();
      case ServerCert::SELF_SIGNED:
        return m_certificates.selfSigned();
      case ServerCert::SERVER:
        break;
    }
    return m_certificates.server();
  }
};

TEST_P(TlsConnection, ChecksAndReports) {
  const Row& row = GetParam();
  startServer(certificate(row.cert), row.serverMaxVersion, row.serverSecurityLevel);
  Properties properties = row.properties;
  if (properties.count("certFilePath") != 0 && properties["certFilePath"] == "CA") {
    properties["certFilePath"] = m_certificates.caFile();
  }
  Raziv::RazivUserProperties userProps = userProperties(properties);
  Raziv::RazivClientImpl client;
  ASSERT_EQ(connect(client, userProps, row.host), row.status);

  const Raziv::RazivClientError* error = client.getError();
  if (row.errorStatus == 0) {
    ASSERT_EQ(error, nullptr) << error->m_message;
    Collector collector;
    Raziv::RazivClientQueryResult* query = client.SubmitQuery(
        exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 3", collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      EXPECT_TRUE(collector.errors.empty()) << collector.errors[0].message;
      EXPECT_EQ(collector.firstColumn, numbersText(1, 3));
    }
    client.freeQueryResources(query);
  } else {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->m_status, row.errorStatus);
    EXPECT_EQ(error->m_errorCode, 100 + row.errorStatus);
    EXPECT_EQ(messageIdOf(error->m_message), row.messageId) << error->m_message;
    EXPECT_FALSE(client.Active());
  }

  if (row.errorStatus == Raziv::CONN_SSLERROR) {
    EXPECT_EQ(m_server->connectionCount(), 0u);  // refused before connecting
  }
  if (row.sni) {
    const std::optional<ts::TlsSessionRecord> session = m_server->waitForTlsSession(0, 5s);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->serverName, *row.sni);
    EXPECT_EQ(session->established, row.errorStatus == 0) << session->error;
    if (row.errorStatus == 0) {
      EXPECT_EQ(session->version, row.version);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsConnection, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<Row>& in_info) {
                           std::string name;
                           for (const char* c = in_info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The trusted certificates must be a regular file (a link to one serves): a FIFO is refused at
// once as a file that cannot be loaded, before anything connects, instead of holding the
// connect with no deadline. Every certificate of a bundle is trusted.
TEST_F(TlsFixture, TrustedCertificatesComeOnlyFromARegularFile) {
  startServer(m_certificates.server());
  const std::string folder = m_certificates.directory().Path();
  const std::string fifo = folder + "/fifo.pem";
  const std::string link = folder + "/link.pem";
  const std::string bundle = folder + "/bundle.pem";
  const std::string empty = folder + "/empty.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(m_certificates.caFile().c_str(), link.c_str()), 0);
  // The system's whole bundle and the CA; a PEM block that never ends, past the bound and
  // within it.
  const std::string large = folder + "/large.pem";
  const std::string endless = folder + "/endless.pem";
  const std::string unended = folder + "/unended.pem";
  {
    std::ofstream out(bundle);
    out << std::ifstream(m_certificates.selfSigned().certificate).rdbuf()
        << std::ifstream(m_certificates.caFile()).rdbuf();
    std::ofstream(empty) << "no certificate here\n";
    std::ofstream(large) << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf()
                         << std::ifstream(m_certificates.caFile()).rdbuf();
    const std::string line = std::string(64, 'A') + "\n";
    std::ofstream endlessOut(endless);
    std::ofstream unendedOut(unended);
    endlessOut << "-----BEGIN CERTIFICATE-----\n";
    unendedOut << "-----BEGIN CERTIFICATE-----\n";
    for (size_t written = 0; written < (8u << 20); written += line.size()) {
      endlessOut << line;
      if (written < (512u << 10)) {
        unendedOut << line;
      }
    }
  }
  const struct {
    std::string path;
    const char* reason;  // null: the connection is made
  } cases[] = {
      {fifo, "not a regular file"},
      {folder, "not a regular file"},
      {empty, "no certificate"},
      {endless, "the file is larger than 4 MiB"},
      {unended, ""},
      {link, nullptr},
      {bundle, nullptr},
      {large, nullptr},
  };
  for (const auto& c : cases) {
    Raziv::RazivUserProperties userProps = userProperties({{"certFilePath", c.path}});
    Raziv::RazivClientImpl client;
    const Raziv::connectionStatus_t status = connect(client, userProps, "localhost");
    if (c.reason == nullptr) {
      EXPECT_EQ(status, Raziv::CONN_SUCCESS) << c.path;
      continue;
    }
    EXPECT_EQ(status, Raziv::CONN_FAILURE) << c.path;
    ASSERT_NE(client.getError(), nullptr) << c.path;
    EXPECT_EQ(client.getError()->m_status, static_cast<uint32_t>(Raziv::CONN_SSLERROR));
    EXPECT_EQ(messageIdOf(client.getError()->m_message), 30022u) << c.path;
    EXPECT_NE(client.getError()->m_message.find(c.reason), std::string::npos)
        << client.getError()->m_message;
  }
  // Only the three good files reached the server.
  EXPECT_EQ(m_server->connectionCount(), 3u);
}

// A "CustomSSLCtxOptions" that is not a decimal number fails the connect with an error that
// names it; nothing connects.
TEST_F(TlsFixture, NonDecimalOptionsFailTheConnectNamingTheKey) {
  startServer(m_certificates.server());
  for (const char* value : {"abc", "0x10", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    Raziv::RazivUserProperties userProps = userProperties(
        {{"certFilePath", m_certificates.caFile()}, {"CustomSSLCtxOptions", value}});
    Raziv::RazivClientImpl client;
    EXPECT_EQ(client.connect(connectString("localhost").c_str(), &userProps),
              Raziv::CONN_SSLERROR);
    ASSERT_NE(client.getError(), nullptr);
    EXPECT_NE(client.getError()->m_message.find("CustomSSLCtxOptions '" + std::string(value) +
                                                "' is not a whole number"),
              std::string::npos)
        << client.getError()->m_message;
    EXPECT_FALSE(client.Active());
  }
  EXPECT_EQ(m_server->connectionCount(), 0u);
}

// A TLS front that answers each connection it accepts by a script of its own, in order, and
// counts them: a connection past the scripts is closed at once.
class ScriptedFront {
 public:
  using Script = std::function<void(int in_socket)>;

  explicit ScriptedFront(std::vector<Script> in_scripts) : m_scripts(std::move(in_scripts)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listener";
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptAll(); });
  }

  ~ScriptedFront() {
    m_stop = true;
    m_acceptor.join();
    for (std::thread& connection : m_connections) {
      connection.join();
    }
    ::close(m_listener);
  }

  std::string connectString() const { return "local=127.0.0.1:" + std::to_string(m_port); }
  size_t accepted() const { return m_accepted; }

  // Reads what the client sent first (its hello), for as long as more keeps coming.
  static void readHello(int in_socket) {
    char buffer[4096];
    for (int wait = 5000; waitReadable(in_socket, wait); wait = 100) {
      if (::recv(in_socket, buffer, sizeof buffer, 0) <= 0) {
        return;
      }
    }
  }

  // Ends the sending side, then waits for the client to close its own.
  static void endAndDrain(int in_socket) {
    ::shutdown(in_socket, SHUT_WR);
    char buffer[4096];
    while (waitReadable(in_socket, 10000) && ::recv(in_socket, buffer, sizeof buffer, 0) > 0) {
    }
  }

  static Script answer(std::string in_bytes) {
    return [in_bytes](int in_socket) {
      readHello(in_socket);
      ::send(in_socket, in_bytes.data(), in_bytes.size(), MSG_NOSIGNAL);
      endAndDrain(in_socket);
    };
  }

  static Script closeSilently() {
    return [](int in_socket) {
      readHello(in_socket);
      endAndDrain(in_socket);
    };
  }

  static Script reset() {
    return [](int in_socket) {
      readHello(in_socket);
      const linger abort{1, 0};
      ::setsockopt(in_socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    };
  }

 private:
  static bool waitReadable(int in_socket, int in_milliseconds) {
    pollfd entry{in_socket, POLLIN, 0};
    return ::poll(&entry, 1, in_milliseconds) > 0;
  }

  void acceptAll() {
    while (!m_stop) {
      if (!waitReadable(m_listener, 50)) {
        continue;
      }
      const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        continue;
      }
      const size_t index = m_accepted++;
      // Each on its own thread: the client keeps a failed connection open while it looks again.
      m_connections.emplace_back([this, connection, index] {
        if (index < m_scripts.size()) {
          m_scripts[index](connection);
        }
        ::close(connection);
      });
    }
  }

  std::vector<Script> m_scripts;
  int m_listener = -1;
  unsigned short m_port = 0;
  std::atomic<size_t> m_accepted{0};
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;  // only the acceptor's thread adds to it
};

// A fatal TLS alert record of the given description.
std::string tlsAlert(unsigned char in_description) {
  return std::string("\x15\x03\x03\x00\x02\x02", 6) + static_cast<char>(in_description);
}

// What a plain server answers to a hello it cannot read: a refusal frame of its protocol.
std::string plainRefusal() {
  exec::shared::RazivPBError error;
  error.set_message("not a handshake");
  return ts::encodeFrame(
      ts::makeFrame(exec::rpc::RESPONSE_FAILURE, exec::user::HANDSHAKE, 1, error));
}

// A failed TLS handshake names what the server really said: an alert is named even when a
// second connection hears something else, a second connection is made only after a TLS record
// or a close without a word, and only a server that answers in the plain protocol is one the
// message says may be reached without TLS.
TEST(TlsHandshake, FailureNamesWhatTheServerSaid) {
  const std::string GARBAGE = "HTTP/1.1 400 Bad Request\r\n\r\n";
  const std::string PROTOCOL_ALERT = "refused the handshake with the TLS alert \"protocol version\"";
  const std::string NOT_TLS = "does not answer in TLS";
  const std::string NO_TLS_ADVICE = "reached without it";
  using S = ScriptedFront;
  const struct {
    const char* name;
    std::vector<S::Script> scripts;
    uint32_t messageId;
    std::vector<std::string> words;
    std::vector<std::string> absent;
    size_t connections;
  } rows[] = {
      {"alert, then garbage", {S::answer(tlsAlert(70)), S::answer(GARBAGE)}, 30029,
       {PROTOCOL_ALERT}, {NOT_TLS, NO_TLS_ADVICE}, 2},
      {"alert, then a reset", {S::answer(tlsAlert(70)), S::reset()}, 30029, {PROTOCOL_ALERT},
       {NOT_TLS, NO_TLS_ADVICE}, 2},
      {"handshake failure alert, then garbage", {S::answer(tlsAlert(40)), S::answer(GARBAGE)},
       30026, {"TLS alert \"handshake failure\""}, {NOT_TLS, NO_TLS_ADVICE}, 2},
      {"plain refusal", {S::answer(plainRefusal())}, 30026, {NOT_TLS, NO_TLS_ADVICE}, {}, 1},
      {"another protocol", {S::answer(GARBAGE)}, 30026, {NOT_TLS}, {NO_TLS_ADVICE}, 1},
      {"silent close, then garbage", {S::closeSilently(), S::answer(GARBAGE)}, 30026, {NOT_TLS},
       {NO_TLS_ADVICE}, 2},
      {"silent close twice", {S::closeSilently(), S::closeSilently()}, 30026,
       {"closed the connection without a TLS answer"}, {NO_TLS_ADVICE}, 2},
      {"silent close, then a plain refusal", {S::closeSilently(), S::answer(plainRefusal())},
       30026, {NOT_TLS, NO_TLS_ADVICE}, {}, 2},
  };
  Raziv::RazivClientConfig::setHandshakeTimeout(30);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedFront front(row.scripts);
    Raziv::RazivUserProperties userProps =
        userProperties({{"disableCertVerification", "true"}});
    {
      Raziv::RazivClientImpl client;
      EXPECT_EQ(client.connect(front.connectString().c_str(), &userProps),
                Raziv::CONN_HANDSHAKE_FAILED);
      ASSERT_NE(client.getError(), nullptr);
      const std::string& message = client.getError()->m_message;
      EXPECT_EQ(messageIdOf(message), row.messageId) << message;
      for (const std::string& word : row.words) {
        EXPECT_NE(message.find(word), std::string::npos) << word << " in " << message;
      }
      for (const std::string& word : row.absent) {
        EXPECT_EQ(message.find(word), std::string::npos) << word << " in " << message;
      }
    }
    EXPECT_EQ(front.accepted(), row.connections);
  }
}

// A server that takes the connection but never answers the TLS handshake is given up at the
// connect time-out, as a time-out rather than a TLS failure. The time-out covers the whole
// connect: on a loaded machine the steps before the handshake (the trusted certificates, the
// TCP connect) may use it up, and the connect then never meets the silent server. So the
// time-out is doubled until the server was reached, and only that connect is judged.
TEST(TlsHandshake, SilentServerIsGivenUpAtTheTimeout) {
  QuarnTest::TestCertificates certificates;
  boost::asio::io_context io;
  // Listens, and so completes TCP connections, but never accepts one while the client waits.
  boost::asio::ip::tcp::acceptor silent(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  silent.non_blocking(true);
  Raziv::RazivUserProperties userProps =
      userProperties({{"certFilePath", certificates.caFile()}});
  const std::string where = "local=127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  const std::string handshakeTimeout = "[30015]Handshake Timeout.";
  std::string message;
  for (int32_t seconds = 1; message != handshakeTimeout && seconds <= 64; seconds *= 2) {
    SCOPED_TRACE("time-out " + std::to_string(seconds) + " s");
    Raziv::RazivClientConfig::setHandshakeTimeout(seconds);
    Raziv::RazivClientImpl client;
    // Whichever step the time ran out in, the connect fails as a time-out.
    EXPECT_EQ(client.connect(where.c_str(), &userProps), Raziv::CONN_HANDSHAKE_TIMEOUT);
    ASSERT_NE(client.getError(), nullptr);
    message = client.getError()->m_message;
    // Taken from the backlog, so that the next connect is the only one there.
    boost::asio::ip::tcp::socket taken(io);
    boost::system::error_code error;
    silent.accept(taken, error);
    // On a loaded machine the time may run out before the client has seen the TCP connection
    // the kernel made for it; a longer time lets the client reach the handshake and wait there.
  }
  EXPECT_EQ(message, handshakeTimeout) << "no connect reached the handshake";
}

}  // namespace
}  // namespace TlsTest
