// Why a TLS handshake failed, learnt by asking again. A second connection to the same server,
// whose handshake takes any version and any certificate, tells which version the server speaks
// or that it speaks no TLS at all; a handshake within the process tells which versions the TLS
// library's own policy (its configuration and security level) lets a connection use. Nothing
// but the handshake is ever sent on the second connection.
#ifndef RAZIV_TLSSERVERPROBE_H
#define RAZIV_TLSSERVERPROBE_H

#include <boost/asio/ip/tcp.hpp>

#include <string>

#include "ConnectDeadline.h"
#include "ServerFirstBytes.h"

namespace Raziv {

class TlsServerProbe {
 public:
  struct Offer {
    bool answered = false;        // the server sent something before it closed or the time was up
    bool closed = false;          // the server ended the connection
    bool speaksTls = false;       // what it sent was TLS
    int version = 0;              // the version agreed (TLS1_2_VERSION, ...); 0 when none was
    ServerFirstBytes firstBytes;  // how the server's answer began
    // The TLS library was shut down before or during the second look: nothing more may be asked
    // of it.
    bool shutDown = false;
  };

  /// Connects to in_target and runs the permissive handshake, within in_deadline (and a few
  /// seconds at most), sending in_serverName as the server name. Its waits on the network do not
  /// hold up the process's exit, the caller's passes of the TLS library's gate included.
  static Offer probe(const boost::asio::ip::tcp::endpoint& in_target,
                     const std::string& in_serverName, const ConnectDeadline& in_deadline);

  /// What steps of every connect, done within the process with none of the library's policy in
  /// their way, show of the library itself: making a key and a certificate, reading it back,
  /// hashing its name, and handshakes at TLS 1.2 and TLS 1.3 that verify it. A library that
  /// fails them failed itself: short of memory now, or keeping a failure for the process (OpenSSL
  /// 3 keeps a fetch of an algorithm or a decoder that one failed allocation spoilt). Under a
  /// pass.
  struct LibraryState {
    bool hasFailed = false;
    bool isShortOfMemory = false;  // an allocation failed among what it queued
    std::string words;             // its first error, in its words
  };
  static LibraryState libraryState();

  /// Whether the library, as configured on this system, completes a handshake at in_version.
  /// Worked out once per process, by a library that was whole (see libraryState) when it was;
  /// until then at each call. Under a pass.
  static bool libraryAllows(int in_version);

  /// The versions libraryAllows, in words: "TLS 1.2 to TLS 1.3", or "no TLS version".
  static std::string libraryAllowedText();

  /// "TLS 1.1" when in_lowest and in_highest are one version, else "TLS 1.0 to TLS 1.1".
  static std::string rangeText(int in_lowest, int in_highest);

  /// "TLS 1.2" for TLS1_2_VERSION, and so on; "SSL 3" and "version 0x..." for the others.
  static std::string versionText(int in_version);
};

}  // namespace Raziv

#endif  // RAZIV_TLSSERVERPROBE_H
