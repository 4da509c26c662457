// A new OpenSSL context for a Boost.Asio method, made as Boost.Asio's context makes it, but
// refused whenever the library makes none: Boost.Asio goes on with no context when the library
// fails without a word, as it does once its clean-up has begun.
#ifndef RAZIV_SSLCONTEXTHANDLE_H
#define RAZIV_SSLCONTEXTHANDLE_H

#include <boost/asio/ssl/context.hpp>

namespace Raziv {

/// A context of in_method (TLS 1.0, 1.1, 1.2 or 1.3 alone, or any version: sslv23), owned by the
/// caller, who hands it to boost::asio::ssl::context. Made under a pass of the TLS library's
/// gate. Throws boost::system::system_error: the library's own error;
/// TlsLibraryGate::shutDownError() once the library's clean-up has begun; invalid_argument for
/// another method. A library that failed without a word failed for want of memory: its error is
/// then a failed allocation of the library's.
SSL_CTX* newSslContextHandle(boost::asio::ssl::context_base::method in_method);

}  // namespace Raziv

#endif  // RAZIV_SSLCONTEXTHANDLE_H
