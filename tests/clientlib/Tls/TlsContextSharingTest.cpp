// Connections with equal TLS settings share one OpenSSL context and its trusted certificates,
// made once for the process; a connection with other settings never takes it, and what each
// connection checks (its host name, the chain) is checked by its own settings even while another
// connection shares its context.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "SSLChannelContext.h"
#include "SslSocket.h"
#include "TlsFixture.h"
#include "raziv/RazivClientError.h"

namespace TlsTest {
namespace {

// A TLS channel to the test server, initialised (its context taken, its engine made) but not yet
// connected.
struct InitialisedChannel {
  Raziv::RazivUserProperties properties;
  std::unique_ptr<Raziv::Channel> channel;

  SSL* engine() const {
    return static_cast<Raziv::SslSocket*>(channel->getSocketStream())->nativeHandle();
  }
  SSL_CTX* context() const { return SSL_get_SSL_CTX(engine()); }
  X509_STORE* verifyStore() const {
    X509_STORE* store = nullptr;
    SSL_ctrl(engine(), SSL_CTRL_GET_VERIFY_CERT_STORE, 0, &store);
    return store;
  }
};

std::unique_ptr<InitialisedChannel> initialisedChannel(boost::asio::io_context& io_context,
                                                       const Properties& in_properties,
                                                       const std::string& in_port = "1") {
  auto made = std::make_unique<InitialisedChannel>();
  made->properties = userProperties(in_properties);
  made->channel.reset(Raziv::ChannelFactory::getChannel(
      Raziv::CHANNEL_TYPE_SSLSTREAM, io_context, "localhost", in_port.c_str(), &made->properties));
  if (made->channel == nullptr) {
    ADD_FAILURE() << "no channel";
    return nullptr;
  }
  const Raziv::connectionStatus_t status = made->channel->init(Raziv::ConnectDeadline());
  if (status != Raziv::CONN_SUCCESS) {
    ADD_FAILURE() << "init: " << status << " "
                  << (made->channel->getError() != nullptr ? made->channel->getError()->m_message
                                                           : "");
    return nullptr;
  }
  return made;
}

// The certificate of the PEM file in_path.
std::unique_ptr<X509, decltype(&X509_free)> certificateOf(const std::string& in_path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(in_path.c_str(), "r"), &std::fclose);
  return {file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free};
}

// The certificate a channel's engine finds for in_certificate's subject, as the verifier asks
// for an issuer: the store's own object, null when it trusts none of that subject.
X509* trustedFor(const InitialisedChannel& in_channel, X509* in_certificate) {
  X509_STORE* store = nullptr;
  SSL_ctrl(in_channel.engine(), SSL_CTRL_GET_VERIFY_CERT_STORE, 0, &store);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> lookup(X509_STORE_CTX_new(),
                                                                         &X509_STORE_CTX_free);
  if (store == nullptr) {
    return nullptr;
  }
  if (!lookup || X509_STORE_CTX_init(lookup.get(), store, nullptr, nullptr) != 1) {
    ADD_FAILURE() << "no store context";
    return nullptr;
  }
  std::unique_ptr<X509_OBJECT, decltype(&X509_OBJECT_free)> found(
      X509_STORE_CTX_get_obj_by_subject(lookup.get(), X509_LU_X509,
                                        X509_get_subject_name(in_certificate)),
      &X509_OBJECT_free);
  X509* trusted = found ? X509_OBJECT_get0_X509(found.get()) : nullptr;
  return trusted != nullptr && X509_cmp(trusted, in_certificate) == 0 ? trusted : nullptr;
}

// Connections whose protocol settings are equal share one context, whatever they trust; each
// engine verifies with what its own connection trusts, in one store for the connections that
// trust the same sources.
TEST(TlsContextSharing, EqualSettingsShareOneContextAndOthersDoNot) {
  QuarnTest::TestCertificates certificates;
  const std::string bundle = certificates.directory().Path() + "/bundle.pem";
  std::ofstream(bundle) << std::ifstream(certificates.caFile()).rdbuf()
                        << std::ifstream(certificates.selfSigned().certificate).rdbuf();
  const Properties trusted = {{"certFilePath", certificates.caFile()}};
  auto with = [&](const std::string& in_name, const std::string& in_value) {
    Properties properties = trusted;
    properties[in_name] = in_value;
    return properties;
  };
  boost::asio::io_context io;
  // Every channel lives to the end, so that no context is freed and its address reused.
  std::vector<std::unique_ptr<InitialisedChannel>> channels;
  auto channelOf = [&](const Properties& in_properties) -> const InitialisedChannel& {
    channels.push_back(initialisedChannel(io, in_properties));
    EXPECT_NE(channels.back(), nullptr);
    return *channels.back();
  };
  const auto ca = certificateOf(certificates.caFile());
  const auto selfSigned = certificateOf(certificates.selfSigned().certificate);
  ASSERT_TRUE(ca && selfSigned);

  const InitialisedChannel& first = channelOf(trusted);
  SSL_CTX* shared = first.context();
  X509* sharedCa = trustedFor(first, ca.get());
  EXPECT_NE(sharedCa, nullptr);
  EXPECT_EQ(trustedFor(first, selfSigned.get()), nullptr);
  const struct {
    const char* name;
    Properties properties;
    bool trustsCa;
    bool trustsSelfSigned;
  } sharing[] = {
      {"equal settings", trusted, true, false},
      // The host name checked and whether it is checked are the connection's own.
      {"another host name", with("hostnameOverride", "other.example"), true, false},
      {"no host name check", with("disableHostVerification", "true"), true, false},
      // So is what it trusts.
      {"other trusted certificates", with("certFilePath", bundle), true, true},
      {"the system's store alone", with("useSystemTrustStore", "true"), false, false},
  };
  for (const auto& row : sharing) {
    SCOPED_TRACE(row.name);
    const InitialisedChannel& channel = channelOf(row.properties);
    EXPECT_EQ(channel.context(), shared);
    X509* trustedCa = trustedFor(channel, ca.get());
    EXPECT_EQ(trustedCa != nullptr, row.trustsCa);
    EXPECT_EQ(trustedFor(channel, selfSigned.get()) != nullptr, row.trustsSelfSigned);
    // Connections that trust the same sources verify with one store.
    const bool sameTrust = row.properties.count("certFilePath") != 0 &&
                           row.properties.at("certFilePath") == certificates.caFile() &&
                           row.properties.count("useSystemTrustStore") == 0;
    EXPECT_EQ(channel.verifyStore() == first.verifyStore(), sameTrust);
    if (sameTrust) {
      EXPECT_EQ(trustedCa, sharedCa) << "the file's certificates parsed again";
    }
  }

  const struct {
    const char* name;
    Properties properties;
  } others[] = {
      {"TLS 1.3", with("TLSProtocol", "tlsv13")},
      {"TLS 1.2 or newer", with("TLSProtocol", "tlsv12+")},
      {"other options", with("CustomSSLCtxOptions", std::to_string(SSL_OP_NO_TICKET))},
      {"no verification", with("disableCertVerification", "true")},
  };
  std::vector<SSL_CTX*> seen = {shared};
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    SSL_CTX* context = channelOf(other.properties).context();
    ASSERT_NE(context, nullptr);
    for (SSL_CTX* earlier : seen) {
      EXPECT_NE(context, earlier);
    }
    seen.push_back(context);
    EXPECT_EQ(channelOf(other.properties).context(), context) << "made again for equal settings";
  }
  // Nothing is read for a chain that is not verified.
  EXPECT_EQ(trustedFor(channelOf(with("disableCertVerification", "true")), ca.get()), nullptr);
}

// Channels that share one context are initialised first, then connected in turn: each
// handshake is checked against its own connection's host name and trusted certificates, not
// those of the channel initialised last.
TEST_F(TlsFixture, EachConnectionIsCheckedByItsOwnSettings) {
  startServer(m_certificates.server());
  const std::string port = std::to_string(m_server->port());
  const std::string ca = m_certificates.caFile();
  const std::string otherCa = m_certificates.selfSigned().certificate;
  const struct {
    const char* name;
    Properties properties;
    uint32_t messageId;  // 0: connected
  } rows[] = {
      {"trusted", {{"certFilePath", ca}}, 0},
      {"another host expected", {{"certFilePath", ca}, {"hostnameOverride", "other.example"}},
       30027},
      {"another CA trusted", {{"certFilePath", otherCa}}, 30028},
      {"not verified", {{"certFilePath", otherCa}, {"disableCertVerification", "true"}}, 0},
      {"trusted again", {{"certFilePath", ca}}, 0},
  };
  boost::asio::io_context io;
  std::vector<std::unique_ptr<InitialisedChannel>> channels;
  for (const auto& row : rows) {
    channels.push_back(initialisedChannel(io, row.properties, port));
    ASSERT_NE(channels.back(), nullptr) << row.name;
  }
  ASSERT_EQ(channels[1]->context(), channels[0]->context());
  for (size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    Raziv::Channel& channel = *channels[i]->channel;
    const Raziv::connectionStatus_t status = channel.connect(Raziv::ConnectDeadline::after(60));
    if (rows[i].messageId == 0) {
      EXPECT_EQ(status, Raziv::CONN_SUCCESS)
          << (channel.getError() != nullptr ? channel.getError()->m_message : "");
    } else {
      EXPECT_EQ(status, Raziv::CONN_HANDSHAKE_FAILED);
      ASSERT_NE(channel.getError(), nullptr);
      EXPECT_EQ(messageIdOf(channel.getError()->m_message), rows[i].messageId)
          << channel.getError()->m_message;
    }
  }
  // The connections that were made are all open at once.
  for (size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ(channels[i]->channel->getState() == Raziv::Channel::CHANNEL_CONNECTED,
              rows[i].messageId == 0)
        << rows[i].name;
  }
}

// Threads connect at once, each in turn with settings that share a context and settings that do
// not, while the first context of each is still being made: every connect ends as its own
// settings say.
TEST_F(TlsFixture, ThreadsConnectingAtOnceEachGetWhatTheirSettingsSay) {
  startServer(m_certificates.server());
  const std::string otherCa = m_certificates.selfSigned().certificate;
  const struct {
    Properties properties;
    uint32_t messageId;  // 0: connected and answered
  } rows[] = {
      {{{"certFilePath", m_certificates.caFile()}}, 0},
      {{{"certFilePath", m_certificates.caFile()}, {"hostnameOverride", "other.example"}}, 30027},
      {{{"certFilePath", otherCa}}, 30028},
      {{{"certFilePath", otherCa}, {"disableCertVerification", "true"}}, 0},
  };
  constexpr size_t THREADS = 6;
  constexpr size_t ROUNDS = 2;
  std::atomic<size_t> ready{0};
  std::vector<std::string> failures(THREADS);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < THREADS) {
        std::this_thread::yield();
      }
      for (size_t i = 0; i < ROUNDS * std::size(rows); ++i) {
        const auto& row = rows[(t + i) % std::size(rows)];
        Raziv::RazivUserProperties properties = userProperties(row.properties);
        Raziv::RazivClientImpl client;
        const Raziv::connectionStatus_t status = connect(client, properties);
        const Raziv::RazivClientError* error = client.getError();
        const bool asExpected =
            row.messageId == 0
                ? status == Raziv::CONN_SUCCESS && error == nullptr
                : error != nullptr && messageIdOf(error->m_message) == row.messageId;
        if (!asExpected) {
          failures[t] += "status " + std::to_string(status) + ": " +
                         (error != nullptr ? error->m_message : std::string()) + "\n";
        }
      }
    });
  }
  joinExpectingNoFailure(threads, failures);
}

}  // namespace
}  // namespace TlsTest
