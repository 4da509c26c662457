// Why a TLS handshake failed, learnt by asking again: a second connection to the server, whose
// handshake takes any version and any certificate and sends nothing else, tells what the server
// speaks; handshakes within the process tell what the TLS library itself allows and whether it
// is whole.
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
    bool speaksTls = false;       // what it sent was TLS
    int version = 0;              // the version agreed (TLS1_2_VERSION, ...); 0 when none was
    ServerFirstBytes firstBytes;  // how the server's answer began
    bool shutDown = false;        // the TLS library was shut down: ask nothing more of it
  };

  /// Connects to in_target and runs the permissive handshake, sending in_serverName, within
  /// in_deadline and a few seconds at most. Its waits on the network do not hold up the
  /// process's exit.
  static Offer probe(const boost::asio::ip::tcp::endpoint& in_target,
                     const std::string& in_serverName, const ConnectDeadline& in_deadline);

  struct LibraryState {
    bool hasFailed = false;
    bool isShortOfMemory = false;  // an allocation failed among what it queued
    std::string words;             // its first error, in its words
  };
  /// Whether the library does what every connect asks of it, with none of its policy in the way:
  /// makes a key and a certificate, reads it back, hashes its name, and completes handshakes at
  /// TLS 1.2 and 1.3 that verify it. One that fails is short of memory now, or keeps a failure
  /// for the process (OpenSSL 3 keeps a fetch that one failed allocation spoilt). Under a pass.
  static LibraryState libraryState();

  /// Whether the library, as configured on this system, completes a handshake at in_version;
  /// worked out once per process by a library that was whole. Under a pass.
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
