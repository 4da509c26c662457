// A channel that speaks TLS over its TCP connection, and the check of the server's host name
// that runs inside the TLS handshake.
#ifndef RAZIV_SSLSTREAMCHANNEL_H
#define RAZIV_SSLSTREAMCHANNEL_H

#include <boost/asio/ssl/verify_context.hpp>

#include <string>

#include "Channel.h"
#include "TlsServerProbe.h"

namespace Raziv {

class SSLStreamChannel : public Channel {
 public:
  using Channel::Channel;

  /// Loads the trusted certificates, installs the host-name verifier and makes the TLS socket.
  connectionStatus_t init(const ConnectDeadline& in_deadline) override;

 protected:
  /// Maps a failed TLS handshake to its status and message.
  connectionStatus_t HandleProtocolHandshakeException(
      const boost::system::system_error& in_error) override;
  /// Sets the server name the handshake announces (SNI).
  connectionStatus_t setSocketInformation() override;

 private:
  /// Every failure of a TLS step ends here: records it as TlsLibraryGate::failedStep tells it
  /// (in_error is the step's own error, when it has one) and returns its status.
  connectionStatus_t fail(connectionStatus_t in_status, const std::string& in_message,
                          const boost::system::error_code& in_error = boost::system::error_code());
  /// A failure that is the library's own (TlsServerProbe::libraryState), in its words.
  connectionStatus_t failForLibrary(const TlsServerProbe::LibraryState& in_state);
  /// Tells why a handshake failed that no certificate turned down, with its status in
  /// out_status: the versions asked for against the TLS library's policy, or how the server
  /// answered, with what a second look at it tells when it answered in TLS or closed without a
  /// word (never in place of what the server said). False when nothing more is known.
  bool diagnose(const boost::system::system_error& in_error, connectionStatus_t& out_status);
  /// Accepts a certificate only when OpenSSL's own chain check did and, for the server's own
  /// certificate, when it names the expected host (RFC 2818); records each decision in the
  /// channel's TLS context.
  bool verifyHost(bool in_preverified, boost::asio::ssl::verify_context& io_context);
};

}  // namespace Raziv

#endif  // RAZIV_SSLSTREAMCHANNEL_H
