// One setting that the driver reports back to the application: one it still needs (with its
// allowed values) or one whose value it settled itself; and the maps of settings by key.
#ifndef QUARN_SUPPORT_CONNECTIONSETTING_H
#define QUARN_SUPPORT_CONNECTIONSETTING_H

#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Quarn {
namespace Support {

enum ConnectionSettingStatus : std::int32_t
{
    SETTING_OPTIONAL = 0,
    SETTING_REQUIRED = 1,
    SETTING_PROCESSED = 2
};

class ConnectionSetting {
public:
    ConnectionSetting()
        : ConnectionSetting(SETTING_OPTIONAL)
    {
    }

    explicit ConnectionSetting(ConnectionSettingStatus in_status)
        : m_status(in_status),
          m_allowEmpty(true)
    {
    }

    ConnectionSetting(const ConnectionSetting& in_other) = default;

    // Keeps this setting's allow-empty flag.
    ConnectionSetting& operator=(const ConnectionSetting& in_other)
    {
        m_label = in_other.m_label;
        m_values = in_other.m_values;
        m_status = in_other.m_status;
        return *this;
    }

    bool IsOptional() const { return SETTING_OPTIONAL == m_status; }
    bool IsRequired() const { return SETTING_REQUIRED == m_status; }
    bool IsProcessed() const { return SETTING_PROCESSED == m_status; }

    void SetAllowEmpty(bool in_allowEmpty) { m_allowEmpty = in_allowEmpty; }
    bool AllowsEmpty() const { return m_allowEmpty; }

    void SetLabel(const quarn_wstring& in_label) { m_label = in_label; }
    void GetLabel(quarn_wstring& out_label) const { out_label = m_label; }

    const std::vector<Variant>& GetValues() const { return m_values; }

    // A null value is ignored; a processed setting keeps only its first value.
    void InsertValue(const Variant& in_value);

private:
    quarn_wstring m_label;
    std::vector<Variant> m_values;
    ConnectionSettingStatus m_status;
    bool m_allowEmpty;
};

// Settings by key, keys compared ignoring case under the map owner's behaviour.
typedef std::map<quarn_wstring, Variant, quarn_wstring::CaseInsensitiveComparator>
    DSIConnSettingRequestMap;

// The settings still needed or settled, by key; the map's owner owns the settings.
typedef std::map<quarn_wstring, ConnectionSetting*, quarn_wstring::CaseInsensitiveComparator>
    DSIConnSettingResponseMap;

}
}

#endif
