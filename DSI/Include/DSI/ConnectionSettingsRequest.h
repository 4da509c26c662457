// The settings of one connect request as the ODBC layer hands them to a connection: the
// settings the application gave and a way to settle new ones. The ODBC layer supplies the
// implementation.
#ifndef QUARN_DSI_CONNECTIONSETTINGSREQUEST_H
#define QUARN_DSI_CONNECTIONSETTINGSREQUEST_H

#include "Support/ConnectionSetting.h"

namespace Quarn {
namespace DSI {

class ConnectionSettingsRequest {
public:
    virtual ~ConnectionSettingsRequest() {}

    // The settings of the request, lent.
    virtual const Support::DSIConnSettingRequestMap& GetSettings() const = 0;

    // Adds the setting or replaces its value.
    virtual void AddOrUpdateConnectionSetting(const Support::quarn_wstring& in_key,
                                              const Support::Variant& in_value) = 0;
};

}
}

#endif
