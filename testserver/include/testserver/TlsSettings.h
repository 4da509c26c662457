// TLS for the test server: what it serves with, and what each TLS connection negotiated.
#pragma once

#include <cstddef>
#include <string>

namespace Raziv::TestServer {

struct TlsSettings {
  // PEM files: the certificate (followed by its chain, if any) and its private key.
  std::string certificateFile;
  std::string keyFile;
  // OpenSSL protocol version constants (TLS1_1_VERSION, ...); 0 leaves the library's bound.
  int minVersion = 0;
  int maxVersion = 0;
  // OpenSSL's security level; -1 leaves the library's default. TLS 1.0 and 1.1 need level 0.
  int securityLevel = -1;
};

struct TlsSessionRecord {
  size_t connection = 0;
  bool established = false;
  std::string serverName;  // the client's SNI, empty when it sent none
  std::string version;     // as OpenSSL names it ("TLSv1.2"); empty when no version was agreed
  std::string error;       // why the handshake failed, when it did
};

}  // namespace Raziv::TestServer
