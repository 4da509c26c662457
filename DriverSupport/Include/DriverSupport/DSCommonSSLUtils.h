// The minimum TLS version a connection accepts, its default from the driver-identity file, and
// the standard errors raised when a TLS connection fails.
#ifndef QUARN_DRIVERSUPPORT_DSCOMMONSSLUTILS_H
#define QUARN_DRIVERSUPPORT_DSCOMMONSSLUTILS_H

#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace DriverSupport {

enum DSMinTLSVersion
{
    DS_MIN_TLS_1_0 = 0,
    DS_MIN_TLS_1_1 = 1,
    DS_MIN_TLS_1_2 = 2,
    DS_MIN_TLS_UNRESTRICTED = 3
};

class DSCommonSSLUtils {
public:
    // "1.0"/"0", "1.1"/"1", "1.2"/"2" or "unrestricted" (any case, blanks around), or a
    // version as TLSProtocol spells it ("TLSv1.2", "tls12", "12"; "tlsv1" is 1.0), set the
    // version and return true; any other text leaves it unchanged and returns false.
    static bool ParseMinTlsVersion(const Support::quarn_wstring& in_text,
                                   DSMinTLSVersion& io_version);

    // The client's name for a TLS version as users spell it: a version number ("1.3") or the
    // client's own names ("tlsv13", "TLSv1.3"), any letter case, blanks anywhere, "+" for that
    // version or newer. Empty for an empty text; false for a text that names no version.
    static bool ReadTlsVersionName(const std::string& in_text, std::string& out_name);

    // Applies the identity file's "min-tls" when it is not empty.
    static void GetDefaultMinTlsFromDID(DSMinTLSVersion& io_version);

    // The identity file's "allow-ssl2-and-ssl3" is exactly "1".
    static bool IsAllowSsl2AndSsl3();

    // Throws the ErrorException (unable to connect, component in_componentId) that explains a
    // failed TLS connection under the given minimum version.
    [[noreturn]] static void
    ThrowStandardizedSslConnectError(const DSMinTLSVersion in_minTlsVersion,
                                     std::int32_t in_componentId);

private:
    DSCommonSSLUtils() = delete;
};

}
}

#endif
