#include "SSLChannelContext.h"

#include <boost/lexical_cast.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "ProcessCache.h"
#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

// A new OpenSSL context of in_version alone (any version: 0), owned by the caller. Under a pass.
// Throws boost::system::system_error: the library's error, shutDownError once its clean-up has
// begun, or a failed allocation of the library's when it failed without a word.
SSL_CTX* newSslContextHandle(int in_version) {
  ERR_clear_error();
  SSL_CTX* handle = SSL_CTX_new(TLS_method());
  if (handle == nullptr) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    // Once cleaned up, or as its clean-up begins, the library has no error queue to speak in.
    if (code == 0 && TlsLibraryGate::hasLibraryStopped()) {
      throw boost::system::system_error(TlsLibraryGate::shutDownError(), "context");
    }
    // Nothing queued otherwise means it could not even make its queue, for want of memory.
    code = code != 0 ? code : ERR_PACK(ERR_LIB_SSL, 0, ERR_R_MALLOC_FAILURE);
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()),
        "this system's TLS library failed to make a TLS context");
  }
  if (in_version != 0) {
    SSL_CTX_set_min_proto_version(handle, in_version);
    SSL_CTX_set_max_proto_version(handle, in_version);
  }
  SSL_CTX_set_options(handle, SSL_OP_NO_COMPRESSION);
  return handle;
}

// The literal bits, not this OpenSSL's SSL_OP_ALL: the workarounds, plus no SSLv3.
constexpr long FIXED_OPTIONS = 0x82000854L;
constexpr long NO_SSLV3 = 0x02000000L;
constexpr long NO_TLSV1 = 0x04000000L;
constexpr long NO_TLSV1_AND_TLSV1_1 = 0x14000000L;

struct ProtocolRow {
  const char* name;
  int version;  // the one version allowed, 0 for any
  long restriction;
};

// Exact, case-sensitive names; anything else is TLS 1.2 only.
const ProtocolRow PROTOCOLS[] = {
    {"tlsv12", TLS1_2_VERSION, NO_SSLV3},
    {"tlsv13", TLS1_3_VERSION, NO_SSLV3},
    {"tlsv11", TLS1_1_VERSION, NO_SSLV3},
    {"tlsv1", TLS1_VERSION, NO_SSLV3},
    {"tlsv1+", 0, NO_SSLV3},
    {"tlsv11+", 0, NO_TLSV1},
    {"tlsv12+", 0, NO_TLSV1_AND_TLSV1_1},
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

// Everything a shared context is made from; what a connection trusts is in its own store.
struct ContextKey {
  int version;
  int verifyMode;
  long options;

  bool operator==(const ContextKey& in_other) const {
    return version == in_other.version && verifyMode == in_other.verifyMode &&
           options == in_other.options;
  }
};

// Set once a context has been made. The library's set-up may fail half way and report success;
// a context is then the first thing asked of it, since it fails cleanly where others crash.
std::atomic<bool> s_hasMadeContext{false};

// More sets of settings than a process uses at once; the least recently used goes first.
struct SharedContextsTag {
  static constexpr size_t CAPACITY = 16;
  static constexpr size_t BYTES = SIZE_MAX - 1;
  static constexpr const char* NAME = "SharedTlsContexts";
  // Bounded by their count alone; one made short is never kept.
  static size_t bytesOf(const ContextKey&, const SSLChannelContext::SharedSslContext& in_context) {
    return in_context.isKeepable ? 0 : SIZE_MAX;
  }
};
using SharedContexts =
    ProcessCache<SharedContextsTag, ContextKey, SSLChannelContext::SharedSslContext>;

}  // namespace

SSLChannelContext* SSLChannelContext::create(RazivUserProperties* in_properties) {
  const ProtocolRow& protocol = protocolRow(property(in_properties, "TLSProtocol"));
  const int verifyMode = property(in_properties, "disableCertVerification") == "true"
                             ? SSL_VERIFY_NONE
                             : SSL_VERIFY_PEER;
  long options = protocol.restriction;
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
    throw boost::system::system_error(unprepared,
                                      "this system's TLS library failed to set itself up");
  }
  if (!s_hasMadeContext.load()) {
    // Only to try the set-up: what it reports is judged in the contexts that are kept.
    SSL_CTX_free(newSslContextHandle(0));
    ERR_clear_error();
    s_hasMadeContext.store(true);
  }
  return new SSLChannelContext(in_properties, protocol.version, verifyMode,
                               property(in_properties, "hostnameOverride"), options);
}

SSLChannelContext::SSLChannelContext(RazivUserProperties* in_properties, int in_version,
                                     int in_verifyMode, const std::string& in_hostnameOverride,
                                     long in_options)
    : ChannelContext(in_properties),
      m_version(in_version),
      m_verifyMode(in_verifyMode),
      m_options(in_options | FIXED_OPTIONS),
      m_hostnameOverride(in_hostnameOverride),
      m_certHostnameVerificationStatus(true) {}

bool SSLChannelContext::shareSslContext(Trust in_trust, const std::string& in_path,
                                        const ConnectDeadline& in_deadline,
                                        std::string& out_failedPath, std::string& out_error) {
  // The library was prepared by create: once the gate is open, its clean-up waits for this pass.
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    throw boost::system::system_error(TlsLibraryGate::shutDownError());
  }
  m_trustStore.reset();
  if (in_trust != Trust::NOTHING) {
    m_trustStore = TrustStores::obtain(in_trust == Trust::DEFAULT_LOCATIONS_AND_FILE, in_path,
                                       in_deadline, out_failedPath, out_error);
    if (!m_trustStore) {
      return false;
    }
  }
  m_sslContext = sharedContext();
  return true;
}

std::shared_ptr<SSLChannelContext::SharedSslContext> SSLChannelContext::sharedContext() const {
  // One whose making the library reported a failure in lacks what it took (a fetch, a cipher):
  // it serves this connect alone. One that a shortage spoilt refuses the connect as such.
  return SharedContexts::get().obtain(
      ContextKey{m_version, m_verifyMode, m_options}, [&]() -> std::shared_ptr<SharedSslContext> {
        ERR_clear_error();
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> handle(newSslContextHandle(m_version),
                                                                 &SSL_CTX_free);
        SSL_CTX_set_options(handle.get(), static_cast<uint64_t>(m_options));
        SSL_CTX_set_verify(handle.get(), m_verifyMode, nullptr);
        auto made = std::make_shared<SharedSslContext>(handle.get());
        (void)handle.release();  // the shared context's now
        const TlsLibraryReport report = TlsLibraryReport::take();
        report.throwIfShortOfMemory();
        made->isKeepable = !report.hasFailed();
        return made;
      });
}

SSLChannelContext::SharedSslContext::~SharedSslContext() {
  const TlsLibraryGate::Pass pass;
  if (pass) {
    SSL_CTX_free(context);
  }
}

void SSLChannelContext::forgetSslContext() {
  if (m_sslContext) {
    SharedContexts::get().forget(ContextKey{m_version, m_verifyMode, m_options}, m_sslContext);
  }
}

}  // namespace Raziv
