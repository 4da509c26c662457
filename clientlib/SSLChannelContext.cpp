#include "SSLChannelContext.h"

#include <boost/lexical_cast.hpp>

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "SslContextHandle.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

using Method = boost::asio::ssl::context_base::method;

// The literal bits, not this OpenSSL's SSL_OP_ALL: the workarounds every context gets, plus no
// SSLv3.
constexpr long FIXED_OPTIONS = 0x82000854L;
constexpr long NO_SSLV3 = 0x02000000L;
constexpr long NO_TLSV1 = 0x04000000L;
constexpr long NO_TLSV1_AND_TLSV1_1 = 0x14000000L;

struct ProtocolRow {
  const char* name;
  Method method;
  long restriction;
};

// Exact, case-sensitive names; anything else is TLS 1.2 only.
const ProtocolRow PROTOCOLS[] = {
    {"tlsv12", boost::asio::ssl::context::tlsv12, NO_SSLV3},
    {"tlsv13", boost::asio::ssl::context::tlsv13, NO_SSLV3},
    {"tlsv11", boost::asio::ssl::context::tlsv11, NO_SSLV3},
    {"tlsv1", boost::asio::ssl::context::tlsv1, NO_SSLV3},
    {"tlsv1+", boost::asio::ssl::context::sslv23, NO_SSLV3},
    {"tlsv11+", boost::asio::ssl::context::sslv23, NO_TLSV1},
    {"tlsv12+", boost::asio::ssl::context::sslv23, NO_TLSV1_AND_TLSV1_1},
};
const ProtocolRow DEFAULT_PROTOCOL = PROTOCOLS[0];

const ProtocolRow& protocolRow(const std::string& in_protocol) {
  for (const ProtocolRow& row : PROTOCOLS) {
    if (in_protocol == row.name) {
      return row;
    }
  }
  return DEFAULT_PROTOCOL;
}

std::string property(RazivUserProperties* in_properties, const std::string& in_name) {
  std::string value;
  if (in_properties != nullptr) {
    in_properties->getProp(in_name, value);
  }
  return value;
}

// The first queued OpenSSL error as text, or in_fallback when there is none.
std::string openSslError(const char* in_fallback) {
  const unsigned long code = ERR_get_error();
  if (code == 0) {
    return in_fallback;
  }
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A descriptor of the regular file at in_path for reading, or -1 with the reason in out_error.
int openRegularFile(const std::string& in_path, std::string& out_error) {
  const int fd = ::open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out_error = std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    out_error = "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// The whole content of the open regular file in_fd, read in large pieces; false with the
// reason in out_error when it is larger than in_limit, a read fails or in_deadline passes.
bool readWhole(int in_fd, size_t in_limit, const ConnectDeadline& in_deadline,
               std::string& out_content, std::string& out_error) {
  const std::string tooLarge = "the file is larger than " + std::to_string(in_limit >> 20) + " MiB";
  struct stat status;
  if (::fstat(in_fd, &status) != 0) {
    out_error = std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) > in_limit) {
    out_error = tooLarge;
    return false;
  }
  constexpr size_t PIECE = 256 * 1024;
  out_content.clear();
  // The size may change while it is read: one byte past the limit is enough to tell.
  while (out_content.size() <= in_limit) {
    if (in_deadline.hasPassed()) {
      out_error = "the connect's time-out passed while the file was read";
      return false;
    }
    const size_t before = out_content.size();
    out_content.resize(before + std::min(PIECE, in_limit + 1 - before));
    const ssize_t count = ::read(in_fd, &out_content[before], out_content.size() - before);
    if (count < 0 && errno == EINTR) {
      out_content.resize(before);
      continue;
    }
    if (count < 0) {
      out_error = std::strerror(errno);
      return false;
    }
    out_content.resize(before + static_cast<size_t>(count));
    if (count == 0) {
      return true;
    }
  }
  out_error = tooLarge;
  return false;
}

}  // namespace

bool SSLChannelContext::loadTrustedCertificates(const std::string& in_path,
                                                const ConnectDeadline& in_deadline,
                                                std::string& out_error) {
  const int fd = openRegularFile(in_path, out_error);
  if (fd < 0) {
    return false;
  }
  std::string content;
  const bool isRead =
      readWhole(fd, MAX_TRUSTED_CERTIFICATES_BYTES, in_deadline, content, out_error);
  ::close(fd);
  if (!isRead) {
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), &BIO_free);
  if (!bio) {
    out_error = "out of memory";
    return false;
  }
  // What OpenSSL's own loading of a verify file does, on the descriptor checked above.
  ERR_clear_error();
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO) * in_infos) { sk_X509_INFO_pop_free(in_infos, X509_INFO_free); });
  if (!infos) {
    out_error = openSslError("the file could not be read");
    return false;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(getSslContext().native_handle());
  int loaded = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if ((info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) != 1) ||
        (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) != 1)) {
      out_error = openSslError("a certificate could not be added");
      return false;
    }
    loaded += (info->x509 != nullptr ? 1 : 0) + (info->crl != nullptr ? 1 : 0);
  }
  if (loaded == 0) {
    out_error = "no certificate or CRL found";
    return false;
  }
  return true;
}

Method SSLChannelContext::getTlsVersion(const std::string& in_protocol) {
  return protocolRow(in_protocol).method;
}

long SSLChannelContext::ApplyMinTLSRestriction(const std::string& in_protocol) {
  return protocolRow(in_protocol).restriction;
}

SSLChannelContext* SSLChannelContext::create(RazivUserProperties* in_properties) {
  const std::string protocol = property(in_properties, "TLSProtocol");
  const int verifyMode = property(in_properties, "disableCertVerification") == "true"
                             ? boost::asio::ssl::verify_none
                             : boost::asio::ssl::verify_peer;
  long options = ApplyMinTLSRestriction(protocol);
  const std::string custom = property(in_properties, "CustomSSLCtxOptions");
  if (!custom.empty()) {
    int64_t bits = 0;
    if (!boost::conversion::try_lexical_convert(custom, bits)) {
      throw boost::system::system_error(
          EINVAL, boost::system::generic_category(),
          "CustomSSLCtxOptions '" + custom + "' is not a whole number in decimal");
    }
    options |= static_cast<long>(bits);
  }
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    throw boost::system::system_error(TlsLibraryGate::shutDownError());
  }
  const boost::system::error_code unprepared = TlsLibraryGate::prepareLibrary();
  if (unprepared) {
    // The words the context's own making would have thrown with.
    throw boost::system::system_error(unprepared, "context");
  }
  return new SSLChannelContext(in_properties, getTlsVersion(protocol), verifyMode,
                               property(in_properties, "hostnameOverride"), options);
}

SSLChannelContext::SSLChannelContext(RazivUserProperties* in_properties, Method in_method,
                                     int in_verifyMode, const std::string& in_hostnameOverride,
                                     long in_options)
    : ChannelContext(in_properties),
      m_sslContext(newSslContextHandle(in_method)),
      m_hostnameOverride(in_hostnameOverride),
      m_certHostnameVerificationStatus(true) {
  boost::asio::ssl::context& sslContext = getSslContext();
  sslContext.set_default_verify_paths();
  sslContext.set_options(static_cast<boost::asio::ssl::context::options>(in_options) |
                         FIXED_OPTIONS);
  sslContext.set_verify_mode(in_verifyMode);
}

}  // namespace Raziv
