// ODBC attribute ids that the DSI property maps know but unixODBC's headers do not define.
#ifndef QUARN_DSI_DSIATTRIBUTEIDS_H
#define QUARN_DSI_DSIATTRIBUTEIDS_H

#include <cstdint>

namespace Quarn {
namespace DSI {

/// Connection attribute: the completed connection string.
constexpr std::int32_t DSI_ATTR_CONNECTION_STRING = 122;
/// Connection attribute: the refresh model.
constexpr std::int32_t DSI_ATTR_REFRESH_MODEL = 123;
/// Environment attribute SQL_ATTR_APPLICATION_KEY.
constexpr std::int32_t DSI_ATTR_APPLICATION_KEY = 203;
/// Environment attribute SQL_ATTR_PRIVATE_DRIVER_LOCATION.
constexpr std::int32_t DSI_ATTR_PRIVATE_DRIVER_LOCATION = 204;

}
}

#endif
