#include "Core/DRTlsVersions.h"

#include "DSII/Settings.h"

#include <algorithm>

namespace Quarn {
namespace Orvan {

namespace {

// TLS versions as the client's names carry them: 1 is TLS 1.0, 11 TLS 1.1, and so on. Listed
// in order, oldest first, so that the rank is the index.
const char* const TLS_DIGITS[] = {"1", "11", "12", "13"};
const int NEWEST_RANK = 3;

int RankOfDigits(const std::string& in_digits)
{
    for (int rank = 0; rank <= NEWEST_RANK; ++rank)
    {
        if (in_digits == TLS_DIGITS[rank])
            return rank;
    }
    return -1;
}

// The rank of a client name ("tlsv12", "tlsv1+"), -1 for none.
int RankOfName(const std::string& in_name)
{
    if (0 != in_name.compare(0, 4, "tlsv"))
        return -1;
    std::string digits = in_name.substr(4);
    if (!digits.empty() && '+' == digits.back())
        digits.pop_back();
    return RankOfDigits(digits);
}

int RankOfMinimum(DriverSupport::DSMinTLSVersion in_minimum)
{
    switch (in_minimum)
    {
    case DriverSupport::DS_MIN_TLS_1_0:
        return 0;
    case DriverSupport::DS_MIN_TLS_1_1:
        return 1;
    case DriverSupport::DS_MIN_TLS_UNRESTRICTED:
        // No minimum: the oldest version the client speaks.
        return 0;
    default:
        return 2;
    }
}

// The newest version alone has no "or newer".
std::string OrNewer(int in_rank)
{
    return std::string("tlsv") + TLS_DIGITS[in_rank] + ((NEWEST_RANK == in_rank) ? "" : "+");
}

}

std::string DRTlsVersions::ClientProtocol(const Settings& in_settings)
{
    const std::string& protocol = in_settings.m_tlsProtocol;
    const int protocolRank = RankOfName(protocol);
    if (protocolRank < 0)
        return OrNewer(RankOfMinimum(in_settings.m_minTLS));
    const bool orNewer = '+' == protocol.back();
    if (in_settings.m_useExactTLSProtocolVersion && !orNewer)
        return protocol;
    // A minimum that was given holds as well; the driver's own default does not overrule a
    // version that was asked for.
    const int floor = in_settings.m_isMinTLSGiven ? RankOfMinimum(in_settings.m_minTLS) : 0;
    return OrNewer(std::max(protocolRank, floor));
}

bool DRTlsVersions::IsExactBelowGivenMinimum(const Settings& in_settings)
{
    const std::string& protocol = in_settings.m_tlsProtocol;
    const int rank = RankOfName(protocol);
    return (rank >= 0) && in_settings.m_useExactTLSProtocolVersion && ('+' != protocol.back()) &&
           in_settings.m_isMinTLSGiven && (rank < RankOfMinimum(in_settings.m_minTLS));
}

std::string DRTlsVersions::Describe(const Settings& in_settings)
{
    const std::string name = ClientProtocol(in_settings);
    std::string text = VersionText(name);
    if ('+' == name.back())
        text += " or newer";
    else if (RankOfName(name) < NEWEST_RANK)
        text += " only";
    const bool protocolGiven = RankOfName(in_settings.m_tlsProtocol) >= 0;
    if (protocolGiven && in_settings.m_isMinTLSGiven)
        return text + " (TLSProtocol and Min_TLS)";
    if (protocolGiven)
        return text + " (TLSProtocol)";
    if (in_settings.m_isMinTLSGiven)
        return text + " (Min_TLS)";
    return text + " (the default of Min_TLS)";
}

std::string DRTlsVersions::VersionText(const std::string& in_clientName)
{
    const int rank = RankOfName(in_clientName);
    if (rank < 0)
        return std::string();
    static const char* const TEXTS[] = {"TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3"};
    return TEXTS[rank];
}

}
}
