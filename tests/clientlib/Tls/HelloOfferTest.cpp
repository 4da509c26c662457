// The signature algorithms read from a client's hello against what an OpenSSL server reads of
// the same client's hello, for contexts of every version and of narrowed algorithms.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "HelloOffer.h"

namespace {

using Raziv::HelloOffer;
using ContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;

// What a server's hello callback reads of the extension in the first hello of a client of
// in_context; "none" when the hello has none, "unread" when the callback was never reached.
std::string readByServer(SSL_CTX* in_context) {
  // This context gets no certificate or key: the callback ends the handshake before the server
  // would have to present one.
  ContextPtr serverContext(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  std::string offered = "unread";
  // The callback receives the address of the local string, so both handshake calls must run before
  // this function returns.
  SSL_CTX_set_client_hello_cb(
      serverContext.get(),
      [](SSL* in_ssl, int* out_alert, void* in_offered) {
        const unsigned char* data = nullptr;
        size_t length = 0;
        auto& offered = *static_cast<std::string*>(in_offered);
        // The bytes lie in the server's copy of the hello, so they are copied out here with their
        // length; a zero byte would cut a plain C string short. With "ed25519" alone the
        // extension's body is 00 02 08 07: a two-byte list length, then one algorithm.
        offered = SSL_client_hello_get0_ext(in_ssl, TLSEXT_TYPE_signature_algorithms, &data,
                                            &length) == 1
                      ? std::string(reinterpret_cast<const char*>(data), length)
                      : "none";
        *out_alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
      },
      &offered);
  SslPtr client(SSL_new(in_context), &SSL_free);
  SslPtr server(SSL_new(serverContext.get()), &SSL_free);
  BIO* clientEnd = nullptr;
  BIO* serverEnd = nullptr;
  // Size 0 picks the library's default buffer, large enough for the client to write its whole
  // hello in one call with no peer reading yet.
  EXPECT_EQ(BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0), 1);
  // Each SSL takes ownership of its end, and one BIO given for both reading and writing is freed
  // once, so neither end is freed here.
  SSL_set_bio(client.get(), clientEnd, clientEnd);
  SSL_set_bio(server.get(), serverEnd, serverEnd);
  // The client must go first: its call writes the hello and stops for want of an answer, and only
  // then does the server's call have something to read.
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(server.get());
  (void)SSL_do_handshake(client.get());
  (void)SSL_do_handshake(server.get());
  // The refused handshake leaves errors on this thread's queue; without clearing them the caller's
  // ERR_peek_error check would fail on them.
  ERR_clear_error();
  return offered;
}

TEST(HelloOffer, ReadsWhatAServerReadsOfTheHello) {
  const struct {
    const char* what;
    // 0 sets no bound at this end, leaving it to the oldest version the library supports, or the
    // newest for maxVersion.
    int minVersion;
    int maxVersion;
    const char* sigalgs;  // null: the library's own
    bool hasOffer;
    uint64_t options = 0;
  } rows[] = {
      {"any version", 0, 0, nullptr, true},
      {"TLS 1.2 alone", TLS1_2_VERSION, TLS1_2_VERSION, nullptr, true},
      {"TLS 1.3 alone", TLS1_3_VERSION, TLS1_3_VERSION, nullptr, true},
      {"TLS 1.0 to 1.2", TLS1_VERSION, TLS1_2_VERSION, nullptr, true},
      {"TLS 1.0 alone", TLS1_VERSION, TLS1_VERSION, nullptr, false},
      {"TLS 1.1 alone", TLS1_1_VERSION, TLS1_1_VERSION, nullptr, false},
      {"two algorithms", 0, TLS1_2_VERSION, "RSA+SHA256:ECDSA+SHA384", true},
      {"one algorithm", 0, 0, "ed25519", true},
      {"TLS 1.2 and 1.3", TLS1_2_VERSION, 0, nullptr, true},
      {"TLS 1.1 to 1.3", TLS1_1_VERSION, TLS1_3_VERSION, nullptr, true},
      {"any version but TLS 1.2: those below it", 0, 0, nullptr, false, SSL_OP_NO_TLSv1_2},
      {"TLS 1.0 and up but 1.1: 1.0 alone", TLS1_VERSION, 0, nullptr, false, SSL_OP_NO_TLSv1_1},
      {"TLS 1.0 to 1.2 but 1.2", TLS1_VERSION, TLS1_2_VERSION, nullptr, false, SSL_OP_NO_TLSv1_2},
      {"TLS 1.3 alone, narrowed", TLS1_3_VERSION, 0, "ECDSA+SHA256:rsa_pss_rsae_sha256", true},
  };
  for (const auto& row : rows) {
    ContextPtr context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_TRUE(context) << row.what;
    // Versions below TLS 1.2 are offered at the lowest security level only.
    SSL_CTX_set_security_level(context.get(), row.minVersion == 0 ? 1 : 0);
    ASSERT_EQ(SSL_CTX_set_min_proto_version(context.get(), row.minVersion), 1) << row.what;
    ASSERT_EQ(SSL_CTX_set_max_proto_version(context.get(), row.maxVersion), 1) << row.what;
    SSL_CTX_set_options(context.get(), row.options);
    if (row.sigalgs != nullptr) {
      ASSERT_EQ(SSL_CTX_set1_sigalgs_list(context.get(), row.sigalgs), 1) << row.what;
    }
    const std::string byServer = readByServer(context.get());
    const std::string offered = HelloOffer::offeredBy(context.get());
    EXPECT_EQ(offered.empty() ? std::string("none") : offered, byServer) << row.what;
    // The expected value is stated apart from the server's reading, so two readings that agree on
    // a wrong result still fail. For "TLS 1.0 alone" the string is empty, which gives false and
    // matches hasOffer.
    EXPECT_EQ(!offered.empty() && offered != HelloOffer::UNREAD, row.hasOffer) << row.what;
    EXPECT_EQ(ERR_peek_error(), 0u) << row.what;
  }
}

}  // namespace
