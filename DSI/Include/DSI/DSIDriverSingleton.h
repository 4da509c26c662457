// The slot that holds the process-wide DSI driver between bootstrap and tear-down, with the
// three chunk sizes of streamed transfers read from it at registration.
#ifndef QUARN_DSI_DSIDRIVERSINGLETON_H
#define QUARN_DSI_DSIDRIVERSINGLETON_H

#include "DSI/IDriver.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class DSIDriverSingleton {
public:
    // The registered driver, or null before one is registered and after it is cleared. Never
    // throws.
    static IDriver* GetDSIDriver();

    // Registers the driver without reading anything from it (null clears the slot). The slot
    // lends: whoever registers the driver keeps ownership and clears the slot before destroying
    // it.
    static void SetDSIDriver(IDriver* in_driver);

    // Registers the driver (null clears the slot and stops there), gives it the instance id and
    // reads the three chunk sizes from its properties 9, 8 and 7. A negative size stops the
    // process: every driver layer keeps them non-negative.
    static void SetInstance(IDriver* in_driver, std::uint64_t in_instanceId);

    // Bytes per step when streaming character data out of a column (property 9).
    static std::int32_t m_maxRetrieveDataChunkSize;
    // Bytes per chunk of SQLPutData parameter data (property 8).
    static std::int32_t m_maxPushParamDataChunkSize;
    // Bytes per step when measuring the remaining length of a streamed value (property 7).
    static std::int32_t m_maxExtraRetrieveDataChunkSize;

private:
    DSIDriverSingleton() = delete;
};

}
}

#endif
