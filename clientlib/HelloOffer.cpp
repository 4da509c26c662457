#include "HelloOffer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/tls1.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace Raziv {

namespace {

constexpr unsigned char HANDSHAKE_RECORD = 22;
constexpr unsigned char CLIENT_HELLO = 1;

// Reads the fields of a hello in turn; once a field runs past the end, every later one is empty
// and isWhole() is false.
class FieldReader {
 public:
  FieldReader(const std::string& in_bytes, size_t in_begin, size_t in_end)
      : m_bytes(in_bytes), m_at(in_begin), m_end(in_end) {}

  /// A number of in_size bytes, most significant first.
  size_t number(size_t in_size) {
    size_t value = 0;
    for (const unsigned char byte : take(in_size)) {
      value = (value << 8) | byte;
    }
    return value;
  }
  /// The next in_size bytes.
  std::string take(size_t in_size) {
    if (!m_isWhole || m_end - m_at < in_size) {
      m_isWhole = false;
      return std::string();
    }
    m_at += in_size;
    return m_bytes.substr(m_at - in_size, in_size);
  }
  /// Passes over a field whose length takes in_lengthSize bytes.
  void skipField(size_t in_lengthSize) { (void)take(number(in_lengthSize)); }
  bool isAtEnd() const { return m_at == m_end; }
  bool isWhole() const { return m_isWhole; }
  size_t at() const { return m_at; }

 private:
  const std::string& m_bytes;
  size_t m_at;
  size_t m_end;
  bool m_isWhole = true;
};

// The handshake bytes the records of in_records carry, up to the first record of another type or
// cut short.
std::string handshakeOf(const unsigned char* in_records, size_t in_size) {
  std::string handshake;
  while (in_size >= 5 && in_records[0] == HANDSHAKE_RECORD) {
    const size_t length = (static_cast<size_t>(in_records[3]) << 8) | in_records[4];
    if (in_size - 5 < length) {
      break;
    }
    handshake.append(reinterpret_cast<const char*>(in_records + 5), length);
    in_records += 5 + length;
    in_size -= 5 + length;
  }
  return handshake;
}

// The signature algorithms extension of the hello that opens in_handshake.
std::string offerOf(const std::string& in_handshake) {
  FieldReader message(in_handshake, 0, in_handshake.size());
  const bool isHello = message.number(1) == CLIENT_HELLO;
  const size_t length = message.number(3);
  if (!isHello || !message.isWhole() || in_handshake.size() - message.at() < length) {
    return HelloOffer::UNREAD;
  }
  FieldReader hello(in_handshake, message.at(), message.at() + length);
  (void)hello.take(2 + 32);  // the version and the random bytes
  hello.skipField(1);        // the session
  hello.skipField(2);        // the cipher suites
  hello.skipField(1);        // the compression methods
  if (hello.isWhole() && hello.isAtEnd()) {
    return std::string();  // no extensions
  }
  const size_t extensionsLength = hello.number(2);
  if (!hello.isWhole() || in_handshake.size() - hello.at() < extensionsLength) {
    return HelloOffer::UNREAD;
  }
  FieldReader extensions(in_handshake, hello.at(), hello.at() + extensionsLength);
  std::string offered;
  while (extensions.isWhole() && !extensions.isAtEnd()) {
    const size_t type = extensions.number(2);
    std::string data = extensions.take(extensions.number(2));
    if (type == TLSEXT_TYPE_signature_algorithms && extensions.isWhole()) {
      offered = std::move(data);
      break;
    }
  }
  return extensions.isWhole() ? offered : std::string(HelloOffer::UNREAD);
}

// The offer of the hello a client of in_context writes, with in_highest (0: the context's) the
// highest version it may speak.
std::string helloOffer(SSL_CTX* in_context, int in_highest) {
  std::unique_ptr<SSL, decltype(&SSL_free)> client(SSL_new(in_context), &SSL_free);
  BIO* fromServer = BIO_new(BIO_s_mem());
  BIO* toServer = BIO_new(BIO_s_mem());
  if (!client || fromServer == nullptr || toServer == nullptr) {
    BIO_free(fromServer);
    BIO_free(toServer);
    ERR_clear_error();
    return HelloOffer::UNREAD;
  }
  SSL_set_bio(client.get(), fromServer, toServer);  // the client's now
  if (in_highest != 0) {
    (void)SSL_set_max_proto_version(client.get(), in_highest);
  }
  SSL_set_connect_state(client.get());
  // Writes the hello, then waits for an answer that never comes.
  (void)SSL_do_handshake(client.get());
  ERR_clear_error();
  char* written = nullptr;
  const long size = BIO_get_mem_data(toServer, &written);
  if (size <= 0 || written == nullptr) {
    return HelloOffer::UNREAD;
  }
  return offerOf(
      handshakeOf(reinterpret_cast<const unsigned char*>(written), static_cast<size_t>(size)));
}

}  // namespace

const char* const HelloOffer::UNREAD = "unread";

std::string HelloOffer::offeredBy(SSL_CTX* in_context) {
  // A client that may speak TLS 1.2 and 1.3 offers the same algorithms as one of TLS 1.2 alone,
  // which makes no key share, the most of a hello's cost.
  const long lowest = SSL_CTX_get_min_proto_version(in_context);
  const long highest = SSL_CTX_get_max_proto_version(in_context);
  const bool speaksBoth = lowest <= TLS1_2_VERSION && (highest == 0 || highest > TLS1_2_VERSION) &&
                          (SSL_CTX_get_options(in_context) & SSL_OP_NO_TLSv1_2) == 0;
  const std::string offered = speaksBoth ? helloOffer(in_context, TLS1_2_VERSION) : UNREAD;
  return offered != UNREAD ? offered : helloOffer(in_context, 0);
}

}  // namespace Raziv
