// A DSI connection's answer to a settings request, owned. The DSI interface fills a map of
// raw pointers; this owner deletes them whenever the map is emptied or goes away, so that
// neither a throw nor a second round of answers leaks or frees them twice.
#ifndef QUARN_ODBC_OWNEDSETTINGRESPONSE_H
#define QUARN_ODBC_OWNEDSETTINGRESPONSE_H

#include "Support/ConnectionSetting.h"

namespace Quarn {
namespace ODBC {

class OwnedSettingResponse {
public:
    explicit OwnedSettingResponse(const Support::DSIConnSettingResponseMap::key_compare& in_compare)
        : m_settings(in_compare)
    {
    }

    ~OwnedSettingResponse() { Clear(); }

    OwnedSettingResponse(const OwnedSettingResponse&) = delete;
    OwnedSettingResponse& operator=(const OwnedSettingResponse&) = delete;

    // For the DSI calls that fill it; what they put in belongs to this owner.
    Support::DSIConnSettingResponseMap& Get() { return m_settings; }

    // Adds a copy of in_setting under in_key, replacing (and deleting) one already there.
    void Put(const Support::quarn_wstring& in_key, const Support::ConnectionSetting& in_setting)
    {
        Support::ConnectionSetting*& slot = m_settings[in_key];
        delete slot;
        slot = new Support::ConnectionSetting(in_setting);
    }

    void Clear()
    {
        for (auto& entry : m_settings)
            delete entry.second;
        m_settings.clear();
    }

private:
    Support::DSIConnSettingResponseMap m_settings;
};

}
}

#endif
