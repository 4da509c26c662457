#include "SslContextHandle.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/detail/openssl_init.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <new>

#include "TlsLibraryGate.h"

namespace Raziv {

namespace {

using BoostOpensslInit = boost::asio::ssl::detail::openssl_init<>;

// Every Boost.Asio context copies a reference to an object of Boost.Asio's whose last reference
// is a static of Boost.Asio's, released with this library's statics at exit: a context made
// meanwhile, by a thread that connects while the process exits, would copy a reference to the
// freed object. One reference taken as the library loads, in storage that is never destroyed,
// keeps the object for the process's life.
alignas(BoostOpensslInit) unsigned char s_boostOpensslInitStorage[sizeof(BoostOpensslInit)];
[[maybe_unused]] BoostOpensslInit* const s_boostOpensslInit =
    new (s_boostOpensslInitStorage) BoostOpensslInit;

}  // namespace

SSL_CTX* newSslContextHandle(boost::asio::ssl::context_base::method in_method) {
  using Context = boost::asio::ssl::context;
  // The version bounds of each method, as Boost.Asio sets them; 0 leaves a bound open.
  int version = 0;
  switch (in_method) {
    case Context::tlsv1:
      version = TLS1_VERSION;
      break;
    case Context::tlsv11:
      version = TLS1_1_VERSION;
      break;
    case Context::tlsv12:
      version = TLS1_2_VERSION;
      break;
    case Context::tlsv13:
      version = TLS1_3_VERSION;
      break;
    case Context::sslv23:
      break;
    default:
      throw boost::system::system_error(boost::asio::error::invalid_argument, "context");
  }
  ERR_clear_error();
  SSL_CTX* handle = SSL_CTX_new(TLS_method());
  if (handle == nullptr) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
      // Its first error alone may name no more than a fetch that failed: the words say whose.
      throw boost::system::system_error(
          boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()),
          "this system's TLS library failed to make a TLS context");
    }
    // Once cleaned up, or as its clean-up begins, the library has no error queue to speak in.
    if (TlsLibraryGate::hasLibraryStopped()) {
      throw boost::system::system_error(TlsLibraryGate::shutDownError(), "context");
    }
    // Nothing queued: the library could not even make the queue it speaks in, for want of memory,
    // and it may keep that failure for the process. Told as its own, never as a bare shortage of
    // the driver's.
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, ERR_R_MALLOC_FAILURE)),
                                  boost::asio::error::get_ssl_category()),
        "this system's TLS library failed to make a TLS context");
  }
  if (version != 0) {
    SSL_CTX_set_min_proto_version(handle, version);
    SSL_CTX_set_max_proto_version(handle, version);
  }
  SSL_CTX_set_options(handle, SSL_OP_NO_COMPRESSION);
  return handle;
}

}  // namespace Raziv
