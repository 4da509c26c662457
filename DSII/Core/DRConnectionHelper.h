// Turns the server's capability lists and flags into the ODBC masks and texts the connection
// reports, and names the SASL plugin directory.
#ifndef QUARN_DSII_DRCONNECTIONHELPER_H
#define QUARN_DSII_DRCONNECTIONHELPER_H

#include "Support/quarn_wstring.h"
#include "Types.pb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Raziv {
class Metadata;
}

namespace Quarn {
namespace Orvan {

class DRConnectionHelper {
public:
    typedef std::vector<std::string> NameList;

    // The server's masks carry each ODBC bit one place higher.
    static std::uint32_t BitwiseDivideByTwo(const std::uint32_t& in_value) { return in_value >> 1; }

    // "MM.mm.pppp": two digits at least for major and minor, four for the patch.
    static void FormatServerVersion(std::uint32_t in_major, std::uint32_t in_minor,
                                    std::uint32_t in_patch, Support::quarn_wstring& out_version);

    // The names joined with "," and no blanks.
    static void GetConnectionKeywords(const NameList& in_keywords,
                                      Support::quarn_wstring& out_keywords);

    // The OR of the bits of the names known; unknown names are ignored.
    static void GetNumericFunctionCapability(const NameList& in_names, std::uint32_t& out_mask);
    static void GetStringFunctionCapability(const NameList& in_names, std::uint32_t& out_mask);
    static void GetTimeDateFunctionCapability(const NameList& in_names, std::uint32_t& out_mask);
    static void GetSystemFunctionCapability(const NameList& in_names, std::uint32_t& out_mask);

    // From the server's subquery mask to the ODBC one.
    static void GetSubQuerySupport(const std::uint32_t& in_support, std::uint32_t& out_mask);

    // The conversion bits of every SQL type the server converts in_from into.
    static void ProcessDataConversionCapablility(const Raziv::Metadata& in_metadata,
                                                 common::MinorType in_from,
                                                 std::uint32_t& out_mask);

    // The Radado-SASL plugin directory inside the driver's directory, or empty without
    // Radado-SASL support so that the client's default applies. By value: connections on other
    // threads compute it concurrently and the client keeps no pointer to it.
    static std::string GetPluginDirectory(bool in_useOnlySSPI, bool in_isRadadoSASLSupported);

    // The client's name for a TLSProtocol setting: a version number ("1.3") or the client's own
    // names ("tlsv13", "TLSv1.3"), any letter case, "+" for that version or newer. Empty for an
    // empty setting; false for a value that names no version, so that a typo is refused rather
    // than quietly connecting with another version.
    static bool TlsProtocolName(const std::string& in_setting, std::string& out_name);

private:
    DRConnectionHelper() = delete;
};

}
}

#endif
