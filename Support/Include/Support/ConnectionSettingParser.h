// The connection-string format: parsing into settings, rebuilding the completed string, the
// browse-connect form of the settings still needed, and quoting of one value.
#ifndef QUARN_SUPPORT_CONNECTIONSETTINGPARSER_H
#define QUARN_SUPPORT_CONNECTIONSETTINGPARSER_H

#include "Support/ConnectionSetting.h"

namespace Quarn {
namespace Support {

class ConnectionSettingParser {
public:
    // Adds the string's settings to io_settings and their texts as written (braces and "}}"
    // kept) to io_asWritten; the first occurrence of a key wins, and keys already present win
    // over the string. True when the first of DRIVER and DSN in the string is DRIVER. A NULL
    // string, an entry without "=", an empty key, an unterminated braced value, or a key or
    // value of 65536 bytes or more throws SupportException ("InvalidConnStr"); entries parsed
    // before the error stay.
    static bool ParseConnectionString(const quarn_wstring& in_connectionString,
                                      DSIConnSettingRequestMap& io_settings,
                                      DSIConnSettingRequestMap& io_asWritten);

    // "key=value;" per entry in map order, with DRIVER (or DSN when in_isDriverFirst is false)
    // moved to the front; values are written unchanged.
    static quarn_wstring BuildConnectionString(const DSIConnSettingRequestMap& in_settings,
                                               bool in_isDriverFirst);

    // The browse-connect form: "*" marks an optional setting, ":label" follows the key, and
    // several allowed values are written as {a,b}.
    static quarn_wstring BuildConnectionString(const DSIConnSettingResponseMap& in_settings);

    // The value as it must be written so that parsing gives it back.
    static quarn_wstring FormatAttrValue(const quarn_wstring& in_value);

private:
    ConnectionSettingParser() = delete;
};

}
}

#endif
