// The TLS versions a connection asks for, from TLSProtocol, UseExactTLSProtocolVersion and
// Min_TLS together: the name the Raziv client takes, and the same request in words for errors.
#ifndef QUARN_DSII_DRTLSVERSIONS_H
#define QUARN_DSII_DRTLSVERSIONS_H

#include <string>

namespace Quarn {
namespace Orvan {

struct Settings;

class DRTlsVersions {
public:
    // The client's "TLSProtocol": TLSProtocol's version exactly when the connection asks for
    // exactly it, otherwise that version or newer, never below a Min_TLS that was given;
    // without TLSProtocol, Min_TLS (or its default) or newer.
    static std::string ClientProtocol(const Settings& in_settings);

    // Exactly one version is asked for, and it is below the Min_TLS that was given.
    static bool IsExactBelowGivenMinimum(const Settings& in_settings);

    // The request in words, with the keys it comes from: "TLS 1.3 or newer (Min_TLS)".
    static std::string Describe(const Settings& in_settings);

    // "TLS 1.2" for a client name "tlsv12" or "tlsv12+"; empty for a name that is none.
    static std::string VersionText(const std::string& in_clientName);

private:
    DRTlsVersions() = delete;
};

}
}

#endif
