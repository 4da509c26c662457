#include "TlsTransport.h"

#include <boost/asio/error.hpp>

#include <new>

namespace Raziv {

BIO* TlsTransport::newBio() {
  BIO* bio = BIO_new(method());
  if (bio == nullptr) {
    throw std::bad_alloc();
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  return bio;
}

BIO_METHOD* TlsTransport::method() {
  // Made once for the process and never freed: every engine's BIO points at it. A failure to
  // make it is retried at the next engine.
  static BIO_METHOD* const s_method = [] {
    const int index = BIO_get_new_index();
    BIO_METHOD* made =
        index == -1 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "raziv tcp");
    if (made == nullptr || BIO_meth_set_read_ex(made, &TlsTransport::read) != 1 ||
        BIO_meth_set_write_ex(made, &TlsTransport::write) != 1 ||
        BIO_meth_set_ctrl(made, &TlsTransport::control) != 1) {
      BIO_meth_free(made);
      throw std::bad_alloc();
    }
    return made;
  }();
  return s_method;
}

// Neither call throws, and neither waits: OpenSSL's frames are under them, and its steps must
// not wait for the peer.
int TlsTransport::read(BIO* io_bio, char* out_data, size_t in_size, size_t* out_count) {
  TlsTransport& transport = *static_cast<TlsTransport*>(BIO_get_data(io_bio));
  BIO_clear_retry_flags(io_bio);
  *out_count = 0;
  if (!transport.m_error) {
    boost::system::error_code error;
    const size_t count = transport.m_stream.receiveNow(out_data, in_size, error);
    if (count > 0) {
      *out_count = count;
      return 1;
    }
    if (!error || error == boost::asio::error::would_block) {
      transport.m_blocked = Blocked::READING;
    } else {
      transport.m_error = error;
    }
  }
  BIO_set_retry_read(io_bio);
  return 0;
}

int TlsTransport::write(BIO* io_bio, const char* in_data, size_t in_size, size_t* out_count) {
  TlsTransport& transport = *static_cast<TlsTransport*>(BIO_get_data(io_bio));
  BIO_clear_retry_flags(io_bio);
  *out_count = in_size;
  if (transport.m_error) {
    return 1;
  }
  boost::system::error_code error;
  const size_t count = transport.m_stream.sendNow(in_data, in_size, error);
  if (count > 0) {
    *out_count = count;
  } else if (!error || error == boost::asio::error::would_block) {
    transport.m_blocked = Blocked::WRITING;
    *out_count = 0;
    BIO_set_retry_write(io_bio);
    return 0;
  } else {
    transport.m_error = error;
  }
  return 1;
}

long TlsTransport::control(BIO* /*io_bio*/, int in_command, long /*in_number*/,
                           void* /*io_pointer*/) {
  // Every byte written has already left: a flush has nothing to do.
  return in_command == BIO_CTRL_FLUSH ? 1 : 0;
}

}  // namespace Raziv
