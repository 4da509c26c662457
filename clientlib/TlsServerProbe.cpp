#include "TlsServerProbe.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "Descriptor.h"
#include "SslSocket.h"
#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"

namespace Raziv {

namespace {

// The versions a connection may use, oldest first.
constexpr std::array<int, 4> TLS_VERSIONS = {TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION,
                                             TLS1_3_VERSION};

// However long the connect may still take, the second look is a short one.
constexpr std::chrono::milliseconds LONGEST_PROBE(5000);

using SslCtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;

// Waits for in_events on in_fd until in_until; false when the time is up, polling fails, or the
// TLS library's gate closed meanwhile (io_offer.shutDown): the process's exit does not wait.
bool waitFor(int in_fd, short in_events, std::chrono::steady_clock::time_point in_until,
             TlsServerProbe::Offer& io_offer) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(in_until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd descriptor{in_fd, in_events, 0};
    TlsLibraryGate::NetworkWait wait;
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
    if (wait.isClosedAfter()) {
      io_offer.shutDown = true;
      return false;
    }
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

// Notes a record from the server: one that answered in TLS, even an alert, is told apart.
void noteMessage(int in_writing, int /*in_version*/, int in_contentType, const void* /*in_buf*/,
                 size_t /*in_len*/, SSL* in_ssl, void* /*in_arg*/) {
  auto* heardTls = static_cast<bool*>(SSL_get_app_data(in_ssl));
  if (heardTls != nullptr && in_writing == 0 && in_contentType != SSL3_RT_HEADER &&
      in_contentType != SSL3_RT_INNER_CONTENT_TYPE) {
    *heardTls = true;
  }
}

// Lets in_context take every cipher and key, however weak.
bool allowsEverything(SSL_CTX* in_context) {
  SSL_CTX_set_security_level(in_context, 0);
  return SSL_CTX_set_cipher_list(in_context, "ALL:@SECLEVEL=0") == 1;
}

// A throw-away key and self-signed certificate for the handshakes within the process.
struct Identity {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
};

bool makeIdentity(Identity& out_identity) {
  out_identity.key.reset(EVP_EC_gen("P-256"));
  out_identity.certificate.reset(X509_new());
  X509* certificate = out_identity.certificate.get();
  if (!out_identity.key || certificate == nullptr) {
    return false;
  }
  X509_NAME* name = X509_get_subject_name(certificate);
  return X509_set_version(certificate, 2) == 1 &&
         ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(certificate), 0) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), 3600) != nullptr &&
         X509_set_pubkey(certificate, out_identity.key.get()) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("probe"), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(certificate, name) == 1 &&
         X509_sign(certificate, out_identity.key.get(), EVP_sha256()) > 0;
}

// Whether the certificate is read as a server's is: encoded and decoded again it gives its key,
// its name hashes as the hashed-folder lookup hashes it, and the strength of its signature is
// told (a library that lost the names of its algorithms finds every signature too weak).
bool readsBack(const Identity& in_identity) {
  X509* certificate = in_identity.certificate.get();
  unsigned char* encoded = nullptr;
  const int length = i2d_X509(certificate, &encoded);
  const unsigned char* reading = encoded;
  X509* decoded = length > 0 ? d2i_X509(nullptr, &reading, length) : nullptr;
  OPENSSL_free(encoded);
  const bool isDecoded = decoded != nullptr && X509_get0_pubkey(decoded) != nullptr;
  X509_free(decoded);
  int isHashed = 0;
  if (isDecoded) {
    (void)X509_NAME_hash_ex(X509_get_subject_name(certificate), nullptr, nullptr, &isHashed);
  }
  if (isHashed != 1) {
    return false;
  }
  (void)X509_check_purpose(certificate, -1, 0);
  int strength = 0;
  uint32_t flags = 0;
  return X509_get_signature_info(certificate, nullptr, nullptr, &strength, &flags) == 1 &&
         strength > 0 && (flags & X509_SIG_INFO_VALID) != 0;
}

// Whose rules the client of a handshake within the process keeps.
enum class ClientRules {
  LIBRARY_POLICY,  // the library's defaults (its configuration and security level)
  NONE,  // every version and cipher; the server's certificate verified against the identity
};

// A handshake through a pair of memory BIOs between a client and a server that allows
// everything, both pinned to in_version. Leaves what the library queued on the error queue.
bool handshakeWithin(int in_version, const Identity& in_identity, ClientRules in_rules) {
  SslCtxPtr client(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  SslCtxPtr server(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!client || !server) {
    return false;
  }
  if (in_rules == ClientRules::LIBRARY_POLICY) {
    // The system's configuration bounds the versions of every new context.
    const long lowest = SSL_CTX_get_min_proto_version(client.get());
    const long highest = SSL_CTX_get_max_proto_version(client.get());
    if ((lowest != 0 && in_version < lowest) || (highest != 0 && in_version > highest)) {
      return false;
    }
  } else if (!allowsEverything(client.get()) ||
             X509_STORE_add_cert(SSL_CTX_get_cert_store(client.get()),
                                 in_identity.certificate.get()) != 1) {
    return false;
  }
  SSL_CTX_set_verify(client.get(),
                     in_rules == ClientRules::NONE ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  if (!allowsEverything(server.get()) ||
      SSL_CTX_use_certificate(server.get(), in_identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(server.get(), in_identity.key.get()) != 1) {
    return false;
  }
  for (SSL_CTX* context : {client.get(), server.get()}) {
    SSL_CTX_set_min_proto_version(context, in_version);
    SSL_CTX_set_max_proto_version(context, in_version);
  }
  const SslPtr ends[2] = {SslPtr(SSL_new(client.get()), &SSL_free),
                          SslPtr(SSL_new(server.get()), &SSL_free)};
  BIO* clientEnd = nullptr;
  BIO* serverEnd = nullptr;
  if (!ends[0] || !ends[1] || BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0) != 1) {
    return false;
  }
  SSL_set_bio(ends[0].get(), clientEnd, clientEnd);
  SSL_set_bio(ends[1].get(), serverEnd, serverEnd);
  SSL_set_connect_state(ends[0].get());
  SSL_set_accept_state(ends[1].get());
  bool done[2] = {false, false};
  bool isStuck = false;
  // A handshake takes a handful of flights; more rounds than that is one that is stuck.
  for (int round = 0; round < 16 && !isStuck && !(done[0] && done[1]); ++round) {
    for (size_t side = 0; side < 2 && !isStuck; ++side) {
      if (!done[side]) {
        const int result = SSL_do_handshake(ends[side].get());
        done[side] = result == 1;
        const int reason = done[side] ? SSL_ERROR_NONE : SSL_get_error(ends[side].get(), result);
        isStuck = !done[side] && reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE;
      }
    }
  }
  return done[0] && done[1];
}

// One bit a version of TLS_VERSIONS, and POLICY_KNOWN once a library that was whole worked them
// out: one worked out while the library failed is the failure's, and is worked out again.
constexpr unsigned POLICY_KNOWN = 1U << TLS_VERSIONS.size();
std::atomic<unsigned> s_policy{0};

unsigned libraryPolicy() {
  unsigned bits = s_policy.load();
  if ((bits & POLICY_KNOWN) == 0) {
    const bool isWhole = !TlsServerProbe::libraryState().hasFailed;
    bits = isWhole ? POLICY_KNOWN : 0;
    Identity identity;
    const bool isMade = makeIdentity(identity);
    for (size_t i = 0; i < TLS_VERSIONS.size() && isMade; ++i) {
      if (handshakeWithin(TLS_VERSIONS[i], identity, ClientRules::LIBRARY_POLICY)) {
        bits |= 1U << i;
      }
      ERR_clear_error();
    }
    ERR_clear_error();
    if (isWhole) {
      s_policy.store(bits);
    }
  }
  return bits;
}

}  // namespace

TlsServerProbe::Offer TlsServerProbe::probe(const boost::asio::ip::tcp::endpoint& in_target,
                                            const std::string& in_serverName,
                                            const ConnectDeadline& in_deadline) {
  Offer offer;
  const auto now = std::chrono::steady_clock::now();
  const auto until = in_deadline.isBounded() ? std::min(in_deadline.at(), now + LONGEST_PROBE)
                                             : now + LONGEST_PROBE;

  Descriptor socket(
      ::socket(in_target.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    return offer;
  }
  if (::connect(socket.get(), in_target.data(), static_cast<socklen_t>(in_target.size())) != 0) {
    int error = 0;
    socklen_t length = sizeof error;
    if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, until, offer) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return offer;
    }
  }

  // The second look uses the library too: it learns nothing once the library is shut down.
  const TlsLibraryGate::Pass pass;
  bool heardTls = false;
  try {
    const boost::system::error_code unprepared =
        pass ? TlsLibraryGate::prepareLibrary() : TlsLibraryGate::shutDownError();
    SslCtxPtr handle(unprepared ? nullptr : SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!handle) {
      offer.shutDown = TlsLibraryGate::isShutDownError(unprepared);
      return offer;
    }
    // Whatever the server speaks, down to what the library can speak at all.
    SSL_CTX_set_min_proto_version(handle.get(), 0);
    SSL_CTX_set_max_proto_version(handle.get(), 0);
    (void)allowsEverything(handle.get());
    SSL_CTX_set_verify(handle.get(), SSL_VERIFY_NONE, nullptr);
    boost::asio::io_context io;
    SslSocket engine(io, handle.get());
    boost::system::error_code error;
    engine.getInnerSocket().assign(in_target.protocol(), socket.get(), error);
    if (error) {
      return offer;
    }
    (void)socket.release();  // the engine's now
    SSL* ssl = engine.nativeHandle();
    SSL_set_app_data(ssl, &heardTls);
    SSL_set_msg_callback(ssl, noteMessage);
    if (!in_serverName.empty()) {
      SSL_set_tlsext_host_name(ssl, in_serverName.c_str());
    }
    try {
      engine.protocolHandshake(false, ReadWait{ReadWait::UNTIL, until});
      offer.version = SSL_version(ssl);
    } catch (const boost::system::system_error& e) {
      offer.shutDown = TlsLibraryGate::isShutDownError(e.code());
    }
    offer.firstBytes = engine.firstBytes();
    if (offer.shutDown) {
      (void)handle.release();  // the library may be freeing what it refers to
    }
  } catch (const std::exception&) {
    return offer;  // no engine could be made
  }
  if (!offer.shutDown) {
    offer.answered = offer.firstBytes.count() > 0;
    offer.speaksTls = heardTls;
    ERR_clear_error();
  }
  return offer;
}

TlsServerProbe::LibraryState TlsServerProbe::libraryState() {
  ERR_clear_error();
  Identity identity;
  bool isWhole = makeIdentity(identity) && readsBack(identity);
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    isWhole = isWhole && handshakeWithin(version, identity, ClientRules::NONE);
  }
  const TlsLibraryReport report = TlsLibraryReport::take();
  LibraryState state;
  state.hasFailed = !isWhole;
  if (!isWhole) {
    state.isShortOfMemory = report.isShortOfMemory();
    state.words = report.hasFailed() ? report.words() : "it failed without a word";
  }
  return state;
}

bool TlsServerProbe::libraryAllows(int in_version) {
  const auto known = std::find(TLS_VERSIONS.begin(), TLS_VERSIONS.end(), in_version);
  return known != TLS_VERSIONS.end() &&
         (libraryPolicy() & (1U << (known - TLS_VERSIONS.begin()))) != 0;
}

std::string TlsServerProbe::libraryAllowedText() {
  const unsigned bits = libraryPolicy();
  int lowest = 0;
  int highest = 0;
  for (size_t i = 0; i < TLS_VERSIONS.size(); ++i) {
    if ((bits & (1U << i)) != 0) {
      lowest = lowest == 0 ? TLS_VERSIONS[i] : lowest;
      highest = TLS_VERSIONS[i];
    }
  }
  return lowest == 0 ? "no TLS version" : rangeText(lowest, highest);
}

std::string TlsServerProbe::rangeText(int in_lowest, int in_highest) {
  return in_lowest == in_highest ? versionText(in_lowest)
                                 : versionText(in_lowest) + " to " + versionText(in_highest);
}

std::string TlsServerProbe::versionText(int in_version) {
  static const std::pair<int, const char*> NAMES[] = {
      {SSL3_VERSION, "SSL 3"},     {TLS1_VERSION, "TLS 1.0"},   {TLS1_1_VERSION, "TLS 1.1"},
      {TLS1_2_VERSION, "TLS 1.2"}, {TLS1_3_VERSION, "TLS 1.3"},
  };
  for (const auto& name : NAMES) {
    if (name.first == in_version) {
      return name.second;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "version 0x%04x", static_cast<unsigned>(in_version));
  return text;
}

}  // namespace Raziv
