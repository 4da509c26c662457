// Threads connect at once, round after round, over trusted-certificate files of their own, so
// every round's first file brings certificates, parsed once and shared, that no handshake has
// used yet. The TLS library fills a certificate's cached fields (its key's
// identifier among them) on first use, and a verifier compares those fields for each issuer it
// finds in the store. Under the thread sanitizer, the round's handshakes must not race on them.
// The server's certificate comes through an intermediate CA that only the trust files hold, and
// both certificates name their issuer's key, so every handshake looks up two shared
// certificates and compares the key identifier of each.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TlsFixture.h"
#include "raziv/RazivClientError.h"

namespace TlsTest {
namespace {

constexpr size_t THREADS = 8;
constexpr size_t CONNECTS = 40;
// Files whose certificates meet their first handshakes in the rounds.
constexpr size_t TRUST_FILES = 20;

// Holds the server's thread of each connection until a round's worth of them has come, then lets
// them go together: the round's handshakes then verify the server at once, instead of spread out
// by the server's accepts. It only lines them up: a round that does not fill within a while goes
// on as it is. Only the server's threads meet here, so it orders nothing among the client's.
class RoundGate {
 public:
  explicit RoundGate(size_t in_size) : m_size(in_size) {}

  void arrive() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t round = m_round;
    if (++m_waiting < m_size &&
        m_filled.wait_for(lock, std::chrono::seconds(5), [&] { return m_round != round; })) {
      return;
    }
    if (m_round == round) {
      m_waiting = 0;
      ++m_round;
      m_filled.notify_all();
    }
  }

 private:
  const size_t m_size;
  std::mutex m_mutex;
  std::condition_variable m_filled;
  size_t m_waiting = 0;
  uint64_t m_round = 0;
};

std::string contentOf(const std::string& in_path) {
  std::ostringstream content;
  content << std::ifstream(in_path).rdbuf();
  return content.str();
}

TEST_F(TlsFixture, ThreadsConnectAtOnceOnEachNewContext) {
  ts::TlsSettings settings;
  settings.certificateFile = m_certificates.chained().certificate;
  settings.keyFile = m_certificates.chained().key;
  m_server = std::make_unique<ts::TestServer>();
  m_server->setTls(settings);
  auto gate = std::make_shared<RoundGate>(THREADS);
  ts::TestServer* server = m_server.get();
  m_server->setThreadStart([gate, server] {
    // The server's I/O thread starts before its first connection, and goes on at once.
    if (server->connectionCount() > 0) {
      gate->arrive();
    }
  });
  m_server->start();

  // A line of text outside the certificates makes each file's content, and so its parsed
  // certificates, its own.
  const std::string chain =
      contentOf(m_certificates.intermediateFile()) + contentOf(m_certificates.caFile());
  std::vector<std::string> trustFiles;
  for (size_t i = 0; i < TRUST_FILES; ++i) {
    trustFiles.push_back(m_certificates.directory() / ("trust" + std::to_string(i) + ".pem"));
    std::ofstream(trustFiles.back()) << "Trust file " << i << "\n" << chain;
  }

  std::vector<std::string> failures(THREADS);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // Every thread takes the files in the same order, so each round meets on one new file.
      for (size_t i = 0; i < CONNECTS; ++i) {
        Raziv::RazivUserProperties properties =
            userProperties({{"certFilePath", trustFiles[i % TRUST_FILES]}});
        Raziv::RazivClientImpl client;
        const Raziv::connectionStatus_t status = connect(client, properties);
        const Raziv::RazivClientError* error = client.getError();
        if (status != Raziv::CONN_SUCCESS || error != nullptr) {
          failures[t] += "connect " + std::to_string(i) + ": status " + std::to_string(status) +
                         ": " + (error != nullptr ? error->m_message : std::string()) + "\n";
        }
      }
    });
  }
  joinExpectingNoFailure(threads, failures);
}

}  // namespace
}  // namespace TlsTest
