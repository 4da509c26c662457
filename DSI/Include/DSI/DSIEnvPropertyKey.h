// The keys of the DSI environment's properties; shared by value with the ODBC layer.
#ifndef QUARN_DSI_DSIENVPROPERTYKEY_H
#define QUARN_DSI_DSIENVPROPERTYKEY_H

#include <cstdint>

namespace Quarn {
namespace DSI {

enum DSIEnvPropertyKey : std::int32_t
{
    DSI_ENV_OUTPUT_NTS = 1,
    DSI_ENV_MAX_DRIVER_CONNECTIONS = 2,
    DSI_ENV_ODBC_VERSION = 3,
    // The kind of API in use (0 through ODBC, 3 for an OLE DB host); set by the layer that
    // makes the environment, so it has no attribute of its own.
    DSI_ENV_API_KIND = 4,
    DSI_ENV_APPLICATION_KEY = 5,
    DSI_ENV_PRIVATE_DRIVER_LOCATION = 6
};

}
}

#endif
