// A test server that speaks TLS with certificates made for the test, and connections to it.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QueryTestSupport.h"
#include "TestCertificates.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"

namespace TlsTest {

using namespace QueryTest;
using Properties = std::map<std::string, std::string>;

inline Raziv::RazivUserProperties userProperties(const Properties& in_properties) {
  Raziv::RazivUserProperties properties;
  properties.setProperty("enableTLS", "true");
  for (const auto& [name, value] : in_properties) {
    properties.setProperty(name, value);
  }
  return properties;
}

// The number of a client message ("[30027]..."), 0 for a text without one.
inline uint32_t messageIdOf(const std::string& in_message) {
  return in_message.size() > 6 && in_message[0] == '['
             ? static_cast<uint32_t>(std::stoul(in_message.substr(1, 5)))
             : 0;
}

// Joins in_threads, then expects each thread's failures (in_failures, one text per thread) empty.
inline void joinExpectingNoFailure(std::vector<std::thread>& io_threads,
                                   const std::vector<std::string>& in_failures) {
  for (std::thread& thread : io_threads) {
    thread.join();
  }
  for (const std::string& failure : in_failures) {
    EXPECT_EQ(failure, "");
  }
}

class TlsFixture : public testing::Test {
 protected:
  // A test that judges the handshake's time-out sets its own: a TLS handshake under the
  // sanitizers on a loaded machine may take longer than the 5 s default.
  TlsFixture() { Raziv::RazivClientConfig::setHandshakeTimeout(60); }

  // Starts a server with the certificate and protocol bounds given.
  void startServer(const QuarnTest::TestCertificates::Pair& in_certificate, int in_maxVersion = 0,
                   int in_securityLevel = -1) {
    ts::TlsSettings settings;
    settings.certificateFile = in_certificate.certificate;
    settings.keyFile = in_certificate.key;
    settings.maxVersion = in_maxVersion;
    settings.securityLevel = in_securityLevel;
    m_server = std::make_unique<ts::TestServer>();
    m_server->setTls(settings);
    m_server->start();
  }

  std::string connectString(const std::string& in_host) const {
    return "local=" + in_host + ":" + std::to_string(m_server->port());
  }

  // Connects and runs the handshake; returns the first failing status, or CONN_SUCCESS.
  Raziv::connectionStatus_t connect(Raziv::RazivClientImpl& io_client,
                                    Raziv::RazivUserProperties& io_properties,
                                    const std::string& in_host = "localhost") {
    const Raziv::connectionStatus_t status =
        io_client.connect(connectString(in_host).c_str(), &io_properties);
    return status != Raziv::CONN_SUCCESS ? status : io_client.validateHandshake(&io_properties);
  }

  QuarnTest::TestCertificates m_certificates;
  std::unique_ptr<ts::TestServer> m_server;
};

}  // namespace TlsTest
