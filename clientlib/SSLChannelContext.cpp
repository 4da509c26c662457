#include "SSLChannelContext.h"

#include <boost/lexical_cast.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "HelloOffer.h"
#include "ProcessCache.h"
#include "SslContextHandle.h"
#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"
#include "CertificateLookup.h"
#include "TrustedCertificateSets.h"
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

// Everything a shared context is made from: connections whose keys are equal may use one
// context, and any difference makes another. What a connection trusts is its own, in the store
// its TLS stream verifies with.
struct ContextKey {
  Method method;
  int verifyMode;
  long options;

  bool operator==(const ContextKey& in_other) const {
    return method == in_other.method && verifyMode == in_other.verifyMode &&
           options == in_other.options;
  }
};

// Set once a context has been made in this process. The library's set-up may fail half way
// (for want of memory) and still report success; a context is the first thing asked of it
// then, since making one fails cleanly where other calls would crash.
std::atomic<bool> s_hasMadeContext{false};
// A context the library made short twice alike: it keeps that failure for the process, and a
// context it makes later will be no better. Used by the connect that made it, never kept.
struct MadeShortAgain {
  std::shared_ptr<SSLChannelContext::SharedSslContext> context;
};

// A context as made, and what the library reported while it made it.
struct MadeContext {
  std::shared_ptr<SSLChannelContext::SharedSslContext> context;
  TlsLibraryReport report;
};

// Refuses the connect for the library's failure in in_report: for want of memory when an
// allocation failed; a failure without a word is the library's own too.
[[noreturn]] std::shared_ptr<SSLChannelContext::SharedSslContext> throwFailed(
    const TlsLibraryReport& in_report) {
  if (in_report.isShortOfMemory()) {
    throw std::bad_alloc();
  }
  const unsigned long code =
      in_report.hasFailed() ? in_report.first() : ERR_PACK(ERR_LIB_SSL, 0, ERR_R_INTERNAL_ERROR);
  throw boost::system::system_error(
      boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()),
      "this system's TLS library failed while it made a TLS context");
}

// The library drops a signature algorithm whose fetch failed while it makes a context, and
// says nothing of it: a context it made short so offers fewer than another making does. A
// context that reported nothing is therefore kept only once a second making offers the same;
// when they differ, a third decides which was whole, and a library that gives three different
// offers is failing. Made once for each set of settings in the process: the second making is
// the price of knowing.
template <typename Make>
std::shared_ptr<SSLChannelContext::SharedSslContext> unlessShortWithoutWord(MadeContext in_made,
                                                                            Make& in_make) {
  const char* const unread = HelloOffer::UNREAD;
  const std::string offered = HelloOffer::offeredBy(in_made.context->get().native_handle());
  MadeContext second = in_make();
  if (second.report.hasFailed()) {
    // A failure now is the library's word on the second context alone.
    return offered != unread ? std::move(in_made.context) : throwFailed(second.report);
  }
  const std::string again = HelloOffer::offeredBy(second.context->get().native_handle());
  if (again == offered && offered != unread) {
    return std::move(in_made.context);
  }
  MadeContext third = in_make();
  const std::string judge = third.report.hasFailed()
                                ? std::string(unread)
                                : HelloOffer::offeredBy(third.context->get().native_handle());
  if (judge != unread && judge == again) {
    return std::move(second.context);
  }
  if (judge != unread && judge == offered) {
    return std::move(in_made.context);
  }
  return throwFailed(third.report);
}

// A context whose making the library reported a failure in (a failed allocation, a failed fetch
// of an algorithm) lacks what the failure took: it is never kept, or every connection with its
// settings would meet the shortage for good. It is made once more at once: a making that reports
// nothing is kept; one that reports the very same failure again shows the library's own lasting
// state, which no new context mends, and that connect goes on with it; anything else refuses the
// connect, for want of memory when an allocation failed. What the library leaves out without a
// word is judged by the library, not here: a setting of a connection's may narrow the ciphers on
// purpose.
template <typename Make>
std::shared_ptr<SSLChannelContext::SharedSslContext> judgedContext(Make&& in_make) {
  MadeContext first = in_make();
  if (!first.report.hasFailed()) {
    return unlessShortWithoutWord(std::move(first), in_make);
  }
  MadeContext second = in_make();
  if (!second.report.hasFailed()) {
    return std::move(second.context);
  }
  if (second.report.fingerprint() == first.report.fingerprint()) {
    throw MadeShortAgain{std::move(second.context)};
  }
  return throwFailed(second.report);
}

// More sets of settings than a process uses at once; a stream of other settings drops the least
// recently used.
struct SharedContextsTag {
  static constexpr size_t CAPACITY = 16;
  static constexpr size_t BYTES = SIZE_MAX;  // bounded by their count alone
  static constexpr const char* NAME = "SharedTlsContexts";
  static size_t bytesOf(const ContextKey&, const SSLChannelContext::SharedSslContext&) { return 0; }
};
using SharedContexts =
    ProcessCache<SharedContextsTag, ContextKey, SSLChannelContext::SharedSslContext>;

}  // namespace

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
    throw boost::system::system_error(unprepared,
                                      "this system's TLS library failed to set itself up");
  }
  if (!s_hasMadeContext.load()) {
    // Only to try the set-up: what it reports is judged in the contexts that are kept.
    SSL_CTX_free(newSslContextHandle(boost::asio::ssl::context::sslv23));
    ERR_clear_error();
    s_hasMadeContext.store(true);
  }
  return new SSLChannelContext(in_properties, getTlsVersion(protocol), verifyMode,
                               property(in_properties, "hostnameOverride"), options);
}

SSLChannelContext::SSLChannelContext(RazivUserProperties* in_properties, Method in_method,
                                     int in_verifyMode, const std::string& in_hostnameOverride,
                                     long in_options)
    : ChannelContext(in_properties),
      m_method(in_method),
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
  m_trustSources.reset();
  if (in_trust != Trust::NOTHING) {
    auto sources = std::make_shared<TrustSources>();
    if (!TrustedCertificateSets::gather(in_trust == Trust::DEFAULT_LOCATIONS_AND_FILE, in_path,
                                        true, in_deadline, *sources, out_failedPath, out_error)) {
      return false;
    }
    m_trustSources = std::move(sources);
  }
  m_sslContext = sharedContext();
  return true;
}

std::shared_ptr<SSLChannelContext::SharedSslContext> SSLChannelContext::sharedContext() const {
  auto make = [&]() {
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> handle(newSslContextHandle(m_method),
                                                             &SSL_CTX_free);
    MadeContext made;
    made.context = std::make_shared<SharedSslContext>(handle.get());
    (void)handle.release();  // owned by the Boost.Asio context now
    boost::asio::ssl::context& context = made.context->get();
    context.set_options(static_cast<boost::asio::ssl::context::options>(m_options));
    context.set_verify_mode(m_verifyMode);
    made.report = TlsLibraryReport::take();
    return made;
  };
  try {
    return SharedContexts::get().obtain(
        ContextKey{m_method, m_verifyMode, m_options},
        [&]() -> std::shared_ptr<SharedSslContext> { return judgedContext(make); });
  } catch (const MadeShortAgain& e) {
    return e.context;
  }
}

X509_STORE* SSLChannelContext::newVerifyStore() const {
  return m_trustSources ? newStoreTrusting(m_trustSources) : nullptr;
}

}  // namespace Raziv
