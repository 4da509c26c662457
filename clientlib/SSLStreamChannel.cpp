#include "SSLStreamChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <exception>
#include <memory>
#include <new>

#include "ConnectionEndpoint.h"
#include "Logger.h"
#include "MessageIds.h"
#include "SSLChannelContext.h"
#include "ServerFirstBytes.h"
#include "SslSocket.h"
#include "TlsLibraryGate.h"
#include "TlsLibraryReport.h"
#include "TlsServerProbe.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_SOCKET_EXCEPTION = 30002;
constexpr uint32_t MSG_CERT_FILE_NOT_LOADED = 30022;
constexpr uint32_t MSG_HOSTNAME_VERIFICATION_FAILED = 30027;
constexpr uint32_t MSG_CERT_VERIFICATION_FAILED = 30028;
constexpr uint32_t MSG_UNSUPPORTED_PROTOCOL = 30029;
constexpr uint32_t MSG_SNI_FAILED = 30030;

std::string property(const Channel& in_channel, const std::string& in_name) {
  std::string value;
  const ChannelContext* context = in_channel.getChannelContext();
  if (context != nullptr && context->getUserProperties() != nullptr) {
    context->getUserProperties()->getProp(in_name, value);
  }
  return value;
}

SSLChannelContext& sslContextOf(const Channel& in_channel) {
  // The factory gives a TLS channel nothing but a TLS context.
  return static_cast<SSLChannelContext&>(*in_channel.getChannelContext());
}

// The name the server must present: the override when set, else the chosen Razivnode's host.
std::string expectedHostName(const Channel& in_channel) {
  const std::string& override = sslContextOf(in_channel).GetHostnameOverride();
  return override.empty() ? in_channel.getEndpoint()->getHost() : override;
}

// Whether the connection's own context asks for in_version: its bounds and its options.
bool asksFor(SSL_CTX* in_context, int in_version) {
  const long lowest = SSL_CTX_get_min_proto_version(in_context);
  const long highest = SSL_CTX_get_max_proto_version(in_context);
  const uint64_t refusal = in_version == TLS1_VERSION     ? SSL_OP_NO_TLSv1
                           : in_version == TLS1_1_VERSION ? SSL_OP_NO_TLSv1_1
                           : in_version == TLS1_2_VERSION ? SSL_OP_NO_TLSv1_2
                           : in_version == TLS1_3_VERSION ? SSL_OP_NO_TLSv1_3
                                                          : 0;
  return refusal != 0 && (lowest == 0 || in_version >= lowest) &&
         (highest == 0 || in_version <= highest) &&
         (SSL_CTX_get_options(in_context) & refusal) == 0;
}

// The reason of an error of the library, 0 for any other error.
int reasonOf(const boost::system::error_code& in_error) {
  return in_error.category() == boost::asio::error::get_ssl_category()
             ? ERR_GET_REASON(static_cast<unsigned long>(in_error.value()))
             : 0;
}

// Whether in_reason is the library's word for an alert the server sent.
bool isAlert(int in_reason) {
  return in_reason >= SSL_AD_REASON_OFFSET && in_reason < SSL_AD_REASON_OFFSET + 256;
}

// Only a server that plainly speaks the plain protocol is one to reach without TLS.
std::string plainAdvice(const ServerFirstBytes& in_heard) {
  return in_heard.beginPlainFrame()
             ? "; it answers as a server without TLS does, to be reached without it"
             : std::string();
}

}  // namespace

// ---- SSLStreamChannel ----

connectionStatus_t SSLStreamChannel::init(const ConnectDeadline& in_deadline) {
  SSLChannelContext& context = sslContextOf(*this);
  // With the chain not verified nothing would read the trusted certificates.
  SSLChannelContext::Trust trust = SSLChannelContext::Trust::NOTHING;
  if (property(*this, "disableCertVerification") != "true") {
    trust = property(*this, "useSystemTrustStore") == "true"
                ? SSLChannelContext::Trust::DEFAULT_LOCATIONS
                : SSLChannelContext::Trust::DEFAULT_LOCATIONS_AND_FILE;
  }
  const std::string path = property(*this, "certFilePath");
  try {
    std::string failedPath;
    std::string reason;
    if (!context.shareSslContext(trust, path, in_deadline, failedPath, reason)) {
      RAZIV_LOG(LOG_ERROR) << "Channel initialization failure. Certificate file  " << failedPath
                           << " could not be loaded.";
      if (in_deadline.hasPassed()) {
        return fail(CONN_HANDSHAKE_TIMEOUT, getMessage(ERR_CONN_HSHAKETIMOUT));
      }
      // Recorded as a TLS error, answered as a failed connect (the clean-up's status aside).
      const connectionStatus_t status = fail(
          CONN_SSLERROR, getMessage(MSG_CERT_FILE_NOT_LOADED, failedPath.c_str(), reason.c_str()));
      return status == CONN_SSLERROR ? CONN_FAILURE : status;
    }
  } catch (const boost::system::system_error& e) {
    // OpenSSL refused a setting or made no context, or it is shut down.
    const bool isShort =
        e.code().category() == boost::asio::error::get_ssl_category() &&
        TlsLibraryReport::isMemoryError(static_cast<unsigned int>(e.code().value()));
    return fail(isShort ? CONN_OUT_OF_MEMORY : CONN_SSLERROR,
                getMessage(MSG_TLS_EXCEPTION, TlsLibraryGate::describe(e).c_str()), e.code());
  } catch (const std::bad_alloc&) {
    return fail(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY));
  }
  // Taken after the context's: the library's clean-up may have begun while it was made.
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    return fail(CONN_FAILURE, std::string(), TlsLibraryGate::shutDownError());
  }
  context.SetCertHostnameVerificationStatus(true);
  context.SetCertChainError(0);
  std::unique_ptr<SslSocket> socket;
  try {
    socket = std::make_unique<SslSocket>(m_ioContext, context.getSslContext());
  } catch (const std::bad_alloc& e) {
    // A shortage, told as one: no socket was opened.
    return fail(CONN_OUT_OF_MEMORY, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
  } catch (const std::exception&) {
    socket.reset();
  }
  if (!socket) {
    RAZIV_LOG(LOG_ERROR) << "Channel initialization failure. ";
    const connectionStatus_t status = fail(CONN_NOSOCKET, getMessage(MSG_SOCKET_OPEN_FAILED));
    return status == CONN_NOSOCKET ? CONN_FAILURE : status;
  }
  // On the connection's own engine, by reference: the context is shared with connections that
  // trust other certificates, the store with those that trust the same.
  X509_STORE* store = context.getVerifyStore();
  if (store != nullptr && SSL_set1_verify_cert_store(socket->nativeHandle(), store) != 1) {
    return fail(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY));
  }
  // On the connection's own engine: the context is shared with connections that expect other
  // hosts. The callback holds one pointer, which needs no allocation.
  if (property(*this, "disableHostVerification") != "true") {
    socket->setVerifyCallback([this](bool in_preverified, boost::asio::ssl::verify_context& io) {
      return verifyHost(in_preverified, io);
    });
  }
  m_pSocket = std::move(socket);
  return Channel::init(in_deadline);
}

connectionStatus_t SSLStreamChannel::setSocketInformation() {
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    return fail(CONN_FAILURE, std::string(), TlsLibraryGate::shutDownError());
  }
  const std::string serverName = expectedHostName(*this);
  SSL* ssl = static_cast<SslSocket&>(*m_pSocket).nativeHandle();
  ERR_clear_error();
  if (SSL_set_tlsext_host_name(ssl, serverName.c_str()) != 1) {
    // OpenSSL 3 names no functions: the first error's text says what went wrong.
    const TlsLibraryReport report = TlsLibraryReport::take();
    return fail(report.isShortOfMemory() ? CONN_OUT_OF_MEMORY : CONN_SSLERROR,
                getMessage(MSG_SNI_FAILED, serverName.c_str(), report.words().c_str()));
  }
  return CONN_SUCCESS;
}

connectionStatus_t SSLStreamChannel::fail(connectionStatus_t in_status,
                                          const std::string& in_message,
                                          const boost::system::error_code& in_error) {
  TlsLibraryGate::StepFailure failure = TlsLibraryGate::failedStep(in_status, in_message, in_error);
  return handleError(failure.status, failure.message);
}

connectionStatus_t SSLStreamChannel::failForLibrary(const TlsServerProbe::LibraryState& in_state) {
  const std::string details = "this system's TLS library failed" +
                              std::string(in_state.isShortOfMemory ? " for want of memory" : "") +
                              ": " + in_state.words;
  return fail(in_state.isShortOfMemory ? CONN_OUT_OF_MEMORY : CONN_HANDSHAKE_FAILED,
              getMessage(MSG_TLS_EXCEPTION, details.c_str()));
}

connectionStatus_t SSLStreamChannel::HandleProtocolHandshakeException(
    const boost::system::system_error& in_error) {
  // Looking into the failure calls into the library too.
  const TlsLibraryGate::Pass pass;
  if (!pass || TlsLibraryGate::isShutDownError(in_error.code()) ||
      TlsLibraryGate::hasCleanUpBegun()) {
    return fail(CONN_FAILURE, std::string(), TlsLibraryGate::shutDownError());
  }
  SSLChannelContext& context = sslContextOf(*this);
  const boost::system::error_code& code = in_error.code();
  const bool sslError = code.category() == boost::asio::error::get_ssl_category();
  const unsigned long libraryCode = sslError ? static_cast<unsigned long>(code.value()) : 0;
  const int reason = reasonOf(code);
  // A rejected chain (expired, untrusted issuer, ...) is named as such even when the host-name
  // verifier was the one to turn it down; only a sound chain can fail on its host name.
  long chainError = context.GetCertChainError();
  if (chainError == X509_V_OK && context.GetCertificateHostnameVerificationStatus() && sslError &&
      reason == SSL_R_CERTIFICATE_VERIFY_FAILED && m_pSocket) {
    chainError = SSL_get_verify_result(static_cast<SslSocket&>(*m_pSocket).nativeHandle());
  }
  const bool hadLibraryFault = m_pSocket && static_cast<SslSocket&>(*m_pSocket).hadLibraryFault();
  // A shortage anywhere in the handshake is the shortage's, never a refusal of the server's.
  if ((sslError && TlsLibraryReport::isMemoryError(libraryCode)) ||
      chainError == X509_V_ERR_OUT_OF_MEM) {
    context.forgetSslContext();
    return fail(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY));
  }
  const bool isVerified = property(*this, "disableCertVerification") != "true";
  const bool verifierRefused = (isVerified && chainError != X509_V_OK) ||
                               !context.GetCertificateHostnameVerificationStatus();
  // Only the verifier's refusal leaves the shared context kept: after any other failure the next
  // connect makes it anew, so that one the library made short silently serves one connect.
  if (!verifierRefused || hadLibraryFault) {
    context.forgetSslContext();
  }
  // A failure with a cause of its own (the verifier, the server's alert, the network, a protocol
  // error) is told by it; one without may be the library's lasting state, looked at once for
  // each context.
  const bool alert = isAlert(reason);
  const bool transport = !sslError && code != boost::asio::ssl::error::unspecified_system_error &&
                         code != boost::asio::ssl::error::unexpected_result;
  const bool protocolError = sslError && ERR_GET_LIB(libraryCode) == ERR_LIB_SSL &&
                             !TlsLibraryReport::isLibraryFault(libraryCode);
  // A refusal by a store that holds a certificate read without its key is the library's.
  const bool isTrustShort = verifierRefused && context.forgetTrustIfShort();
  // A signature found too weak is looked into: a library that lost its digests' names finds all so.
  const bool hasOwnCause = !hadLibraryFault && !context.isSslContextShort() && !isTrustShort &&
                           chainError != X509_V_ERR_CA_MD_TOO_WEAK &&
                           (verifierRefused || alert || transport || protocolError);
  if (!hasOwnCause && context.takeLibraryProbe()) {
    const TlsServerProbe::LibraryState library = TlsServerProbe::libraryState();
    if (library.hasFailed) {
      context.forgetSslContext();  // the next connect looks again
      return failForLibrary(library);
    }
  }
  if (chainError != X509_V_OK && isVerified) {
    const std::string details =
        std::string(X509_verify_cert_error_string(chainError)) + "; " + in_error.what();
    return fail(CONN_HANDSHAKE_FAILED, getMessage(MSG_CERT_VERIFICATION_FAILED, details.c_str()));
  }
  uint32_t message = MSG_TLS_EXCEPTION;
  if (!context.GetCertificateHostnameVerificationStatus()) {
    message = MSG_HOSTNAME_VERIFICATION_FAILED;
  } else if (sslError && reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    message = MSG_CERT_VERIFICATION_FAILED;
  } else {
    connectionStatus_t diagnosed = CONN_SUCCESS;
    if (diagnose(in_error, diagnosed)) {
      return diagnosed;
    }
    if (sslError && reason == SSL_R_UNSUPPORTED_PROTOCOL) {
      message = MSG_UNSUPPORTED_PROTOCOL;
    }
  }
  return fail(CONN_HANDSHAKE_FAILED, getMessage(message, in_error.what()));
}

bool SSLStreamChannel::diagnose(const boost::system::system_error& in_error,
                                connectionStatus_t& out_status) {
  // The handshake failed as found, with in_message telling the details.
  auto found = [&](uint32_t in_message, const std::string& in_details) {
    out_status = fail(CONN_HANDSHAKE_FAILED, getMessage(in_message, in_details.c_str()));
    return true;
  };
  const std::string server =
      "the server at " + m_pEndpoint->getHost() + ":" + m_pEndpoint->getPort();
  SSL_CTX* context = sslContextOf(*this).getSslContext();

  // Nothing the server offers helps when the library's policy takes none of the versions asked.
  int lowestAsked = 0;
  int highestAsked = 0;
  bool anyAllowed = false;
  for (const int version : {TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION, TLS1_3_VERSION}) {
    if (asksFor(context, version)) {
      lowestAsked = lowestAsked == 0 ? version : lowestAsked;
      highestAsked = version;
      anyAllowed = anyAllowed || TlsServerProbe::libraryAllows(version);
    }
  }
  if (lowestAsked != 0 && !anyAllowed) {
    // A library that fails every handshake refuses every version too: its failure, not policy.
    const TlsServerProbe::LibraryState library = TlsServerProbe::libraryState();
    if (library.hasFailed) {
      out_status = failForLibrary(library);
      return true;
    }
    return found(MSG_UNSUPPORTED_PROTOCOL,
                 "this system's TLS library refuses " +
                     TlsServerProbe::rangeText(lowestAsked, highestAsked) +
                     " by its policy (it allows " + TlsServerProbe::libraryAllowedText() + ")");
  }

  const ServerFirstBytes heard =
      m_pSocket ? static_cast<SslSocket&>(*m_pSocket).firstBytes() : ServerFirstBytes();
  if (heard.count() > 0 && !heard.beginTlsRecord()) {
    // Its own answer shows it: no second connection is needed to learn more.
    return found(MSG_TLS_EXCEPTION, server + " does not answer in TLS" + plainAdvice(heard));
  }
  if (!heard.beginTlsRecord() && !heard.endedSilently()) {
    return false;  // nothing came and nothing ended: a second look would learn nothing
  }

  const TlsServerProbe::Offer offer =
      TlsServerProbe::probe(m_target, expectedHostName(*this), m_deadline);
  if (offer.shutDown) {
    out_status = fail(CONN_FAILURE, std::string(), TlsLibraryGate::shutDownError());
    return true;
  }
  // What the second look learnt of the versions, when they are at odds; empty otherwise.
  std::string versions;
  if (offer.speaksTls && offer.version == 0) {
    versions = "agrees on no TLS version this TLS library speaks";
  } else if (offer.speaksTls) {
    const bool asked = asksFor(context, offer.version);
    const bool allowed = TlsServerProbe::libraryAllows(offer.version);
    if (!asked || !allowed) {
      versions = "offers " + TlsServerProbe::versionText(offer.version);
      if (!allowed) {
        versions += ", which this system's TLS library refuses by its policy (it allows " +
                    TlsServerProbe::libraryAllowedText() + ")";
      }
    }
  }

  if (heard.beginTlsRecord()) {
    // The server answered in TLS: its own words lead, whatever the second connection heard.
    const int reason = reasonOf(in_error.code());
    std::string details =
        isAlert(reason) ? server + " refused the handshake with the TLS alert \"" +
                              SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET) + "\""
                        : server + " answered in TLS, but the handshake failed: " + in_error.what();
    const bool versionRefused = reason == SSL_R_UNSUPPORTED_PROTOCOL ||
                                reason == SSL_AD_REASON_OFFSET + SSL_AD_PROTOCOL_VERSION;
    if (!versions.empty()) {
      details += "; a second look found it " + versions;
    }
    return found(versionRefused || !versions.empty() ? MSG_UNSUPPORTED_PROTOCOL : MSG_TLS_EXCEPTION,
                 details);
  }

  // The server closed without a word.
  if (!versions.empty()) {
    return found(MSG_UNSUPPORTED_PROTOCOL, server + " " + versions);
  }
  if (offer.speaksTls) {
    return false;  // the versions agree: the failure lies elsewhere
  }
  return found(MSG_TLS_EXCEPTION,
               offer.firstBytes.count() > 0
                   ? server + " does not answer in TLS" + plainAdvice(offer.firstBytes)
                   : server + " closed the connection without a TLS answer");
}

bool SSLStreamChannel::verifyHost(bool in_preverified,
                                  boost::asio::ssl::verify_context& io_context) {
  const bool accepted =
      boost::asio::ssl::host_name_verification(expectedHostName(*this))(in_preverified, io_context);
  RAZIV_LOG(LOG_DEBUG) << "SSLStreamChannel::verifyHost: Verification Result: "
                       << (accepted ? 1 : 0);
  SSLChannelContext& context = sslContextOf(*this);
  context.SetCertHostnameVerificationStatus(accepted);
  if (!in_preverified && context.GetCertChainError() == X509_V_OK) {
    context.SetCertChainError(X509_STORE_CTX_get_error(io_context.native_handle()));
  }
  return accepted;
}

}  // namespace Raziv
