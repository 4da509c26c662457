// The signature algorithms a client of an OpenSSL context offers, read from the hello it writes.
// OpenSSL works out a context's algorithms as it makes it and drops, without a word, each one
// whose fetch failed: two makings of a context are told apart by what their clients offer.
#ifndef RAZIV_HELLOOFFER_H
#define RAZIV_HELLOOFFER_H

#include <openssl/ssl.h>

#include <string>

namespace Raziv {

class HelloOffer {
 public:
  /// What offeredBy gives when no hello could be made or read: not an extension's bytes, which
  /// are a length of two bytes and pairs of bytes.
  static const char* const UNREAD;

  /// The bytes of the signature algorithms extension (its length included) in the hello a
  /// client of in_context writes first, as a server reads them: empty when the hello has none
  /// (below TLS 1.2), UNREAD when no hello could be made or read. Under a pass of the TLS
  /// library's gate; leaves the library's error queue empty.
  static std::string offeredBy(SSL_CTX* in_context);

  HelloOffer() = delete;
};

}  // namespace Raziv

#endif  // RAZIV_HELLOOFFER_H
