#include "DriverSupport/DSCommonSSLUtils.h"

#include "DriverSupport/DSProductHelper.h"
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
    // The spellings TLSProtocol takes for the same versions: blanks anywhere, "tls" or "tlsv"
    // before the number, which may drop its dot.
    std::string spelled;
    for (const char c : text.GetAsUTF8())
    {
        if (!std::isspace(static_cast<unsigned char>(c)))
            spelled += c;
    }
    const std::size_t prefix =
        (0 == spelled.compare(0, 4, "tlsv")) ? 4 : ((0 == spelled.compare(0, 3, "tls")) ? 3 : 0);
    spelled.erase(0, prefix);
    static const struct {
        const char* m_text;
        DSMinTLSVersion m_version;
    } SPELLINGS[] = {{"1", DS_MIN_TLS_1_0},  {"1.0", DS_MIN_TLS_1_0}, {"1.1", DS_MIN_TLS_1_1},
                     {"11", DS_MIN_TLS_1_1}, {"1.2", DS_MIN_TLS_1_2}, {"12", DS_MIN_TLS_1_2}};
    for (const auto& entry : SPELLINGS)
    {
        // A bare "1" keeps its own meaning, 1.1 (read above); only "tls1" or "tlsv1" is 1.0.
        if ((spelled == entry.m_text) && ((0 != prefix) || (0 != std::strcmp(entry.m_text, "1"))))
        {
            io_version = entry.m_version;
            return true;
        }
    }
    return false;
}

void DSCommonSSLUtils::GetDefaultMinTlsFromDID(DSMinTLSVersion& io_version)
{
    const quarn_wstring& value = DSProductHelper::GetDriverIDValue(quarn_wstring("min-tls"));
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
    switch (in_minTlsVersion)
    {
    case DS_MIN_TLS_UNRESTRICTED:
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
    ThrowSslError(
        L"DSSslConnectErrorLowerThanMinTls", in_componentId,
        {quarn_wstring("Internal TLS version ") +
         Support::NumberConverter::ConvertInt32ToWString(static_cast<int>(in_minTlsVersion))});
}

}
}
