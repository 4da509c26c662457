/*
 * Turns the spellings of a minimum TLS version into DSMinTLSVersion, takes a default from the
 * driver-identity file, and raises the error for a failed TLS connection. ParseMinTlsVersion tries
 * its own short texts first and then hands the text to ReadTlsVersionName, which also serves as a
 * reader for client version names. The identity file's value goes through the same parser, so both
 * sources accept the same spellings.
 */
#include "DriverSupport/DSCommonSSLUtils.h"

#include "DriverSupport/DSProductHelper.h"
#include "Support/AsciiCase.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

namespace {

// The TLS errors carry the caller's component, so each is raised with the key first. A TLS
// failure leaves the connection unmade, as every other failure to connect does (08001).
[[noreturn]] void ThrowSslError(const wchar_t* in_key, std::int32_t in_componentId,
                                const std::vector<quarn_wstring>& in_params)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_UNABLE_TO_CONNECT, in_componentId,
                                        quarn_wstring(in_key), in_params));
}

}

bool DSCommonSSLUtils::ParseMinTlsVersion(const quarn_wstring& in_text, DSMinTLSVersion& io_version)
{
    quarn_wstring text(in_text);
    text.Trim();
    // en-US, not the process locale: under a Turkish locale "UNRESTRICTED" would never match.
    text.ToLower(quarn_wstring::LOCALE_EN_US);
    // The one-digit texts are the enumerator values, so "2" means 1.2. This table must be searched
    // before ReadTlsVersionName, which would read "1" as TLS 1.0 instead of 1.1.
    static const struct {
        const char* m_text;
        DSMinTLSVersion m_version;
    } TEXTS[] = {{"1.0", DS_MIN_TLS_1_0},
                 {"0", DS_MIN_TLS_1_0},
                 {"1.1", DS_MIN_TLS_1_1},
                 {"1", DS_MIN_TLS_1_1},
                 {"1.2", DS_MIN_TLS_1_2},
                 {"2", DS_MIN_TLS_1_2},
                 {"unrestricted", DS_MIN_TLS_UNRESTRICTED}};
    for (const auto& entry : TEXTS)
    {
        if (quarn_wstring(entry.m_text) == text)
        {
            io_version = entry.m_version;
            return true;
        }
    }
    // The spellings TLSProtocol takes for the same versions. "+" is refused: the setting is
    // already a lowest version. A bare "1" kept its own meaning, 1.1, above.
    std::string name;
    if (!ReadTlsVersionName(text.GetAsUTF8(), name))
        return false;
    static const struct {
        const char* m_name;
        DSMinTLSVersion m_version;
    } NAMES[] = {{"tlsv1", DS_MIN_TLS_1_0}, {"tlsv11", DS_MIN_TLS_1_1}, {"tlsv12", DS_MIN_TLS_1_2}};
    // An empty text arrives with an empty name, "1.3" as "tlsv13" and "1.2+" as "tlsv12+". None of
    // them is in the table, so the result is false and io_version keeps its value.
    for (const auto& entry : NAMES)
    {
        if (name == entry.m_name)
        {
            io_version = entry.m_version;
            return true;
        }
    }
    return false;
}

bool DSCommonSSLUtils::ReadTlsVersionName(const std::string& in_text, std::string& out_name)
{
    std::string value;
    for (const char c : in_text)
    {
        // The cast is needed because isspace is undefined for a negative char, which a byte of a
        // UTF-8 sequence can be.
        if (!std::isspace(static_cast<unsigned char>(c)))
            value += Support::AsciiLower(c);
    }
    // Cleared before any return, so a refused text leaves an empty name and not an earlier one.
    out_name.clear();
    if (value.empty())
        return true;
    // Only one "+" is taken off: "1.2++" leaves "1.2+", which matches no version, and a lone "+"
    // leaves nothing and is refused too.
    const bool orNewer = '+' == value.back();
    if (orNewer)
        value.pop_back();
    // The longer prefix is tested first; otherwise "tlsv1.2" would lose only "tls" and "v1.2"
    // would match nothing.
    if (0 == value.compare(0, 4, "tlsv"))
        value.erase(0, 4);
    else if (0 == value.compare(0, 3, "tls"))
        value.erase(0, 3);
    static const struct {
        const char* m_version;
        const char* m_digits;
    } VERSIONS[] = {{"1", "1"},    {"1.0", "1"}, {"1.1", "11"}, {"11", "11"},
                    {"1.2", "12"}, {"12", "12"}, {"1.3", "13"}, {"13", "13"}};
    for (const auto& version : VERSIONS)
    {
        if (value == version.m_version)
        {
            // TLS 1.3 is the newest version, so "1.3 or newer" is 1.3 alone.
            const bool plus = orNewer && 0 != std::strcmp(version.m_digits, "13");
            // "TLS v1.2+" is reduced to "1.2", finds the digits "12" and comes out as "tlsv12+",
            // while "1.3+" gives plain "tlsv13".
            out_name = std::string("tlsv") + version.m_digits + (plus ? "+" : "");
            return true;
        }
    }
    return false;
}

void DSCommonSSLUtils::GetDefaultMinTlsFromDID(DSMinTLSVersion& io_version)
{
    const quarn_wstring& value = DSProductHelper::GetDriverIDValue(quarn_wstring("min-tls"));
    // The result is not used: a value that names no version leaves the caller's io_version in
    // place, as an empty one does.
    if (!value.IsEmpty())
        ParseMinTlsVersion(value, io_version);
}

bool DSCommonSSLUtils::IsAllowSsl2AndSsl3()
{
    return quarn_wstring("1") ==
           DSProductHelper::GetDriverIDValue(quarn_wstring("allow-ssl2-and-ssl3"));
}

void DSCommonSSLUtils::ThrowStandardizedSslConnectError(const DSMinTLSVersion in_minTlsVersion,
                                                        std::int32_t in_componentId)
{
    // No case needs a break, because ThrowSslError never returns. A case added here must also
    // throw, or control would run on into the next one.
    switch (in_minTlsVersion)
    {
    case DS_MIN_TLS_UNRESTRICTED:
        // Without a minimum version there is none to name in the message, so the identity file's
        // switch for the old protocols selects the error key.
        if (IsAllowSsl2AndSsl3())
            ThrowSslError(L"DSSslConnectionToNonSslServerError", in_componentId, {});
        ThrowSslError(L"DSSslConnectErrorSsl2AndSsl3NotAllowed", in_componentId, {});
    case DS_MIN_TLS_1_0:
        ThrowSslError(L"DSSslConnectErrorLowerThanMinTls", in_componentId,
                      {quarn_wstring("TLS 1.0")});
    case DS_MIN_TLS_1_1:
        ThrowSslError(L"DSSslConnectErrorLowerThanMinTls", in_componentId,
                      {quarn_wstring("TLS 1.1")});
    case DS_MIN_TLS_1_2:
        ThrowSslError(L"DSSslConnectErrorLowerThanMinTls", in_componentId,
                      {quarn_wstring("TLS 1.2")});
    }
    // Reached only for a value that no case names. It reports the bare number and keeps the
    // promise that this function does not return.
    ThrowSslError(
        L"DSSslConnectErrorLowerThanMinTls", in_componentId,
        {quarn_wstring("Internal TLS version ") +
         Support::NumberConverter::ConvertInt32ToWString(static_cast<int>(in_minTlsVersion))});
}

}
}
