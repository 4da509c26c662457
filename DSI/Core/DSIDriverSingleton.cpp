/*
 * Publishes the process-wide driver pointer and caches three of the driver's chunk sizes in static
 * integers. SetInstance stores the pointer, gives the driver its instance id and then reads the
 * sizes, aborting on a negative one. The driver is not owned here, and readers get null until one
 * is set.
 */
#include "DSI/DSIDriverSingleton.h"

#include "Support/QuarnAbort.h"

#include <atomic>

namespace Quarn {
namespace DSI {

namespace {

// Read from any thread that logs or resolves a message; written only by the bootstrap.
std::atomic<IDriver*> s_driver{nullptr};

struct ChunkSize {
    DSIDriverPropertyKey m_key;
    const char* m_label;
    std::int32_t* m_target;
};

}

std::int32_t DSIDriverSingleton::m_maxRetrieveDataChunkSize = 0;
std::int32_t DSIDriverSingleton::m_maxPushParamDataChunkSize = 0;
std::int32_t DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize = 0;

IDriver* DSIDriverSingleton::GetDSIDriver()
{
    // Pairs with the release store in SetDSIDriver: a thread that sees the pointer also sees
    // everything written to the driver before it was stored.
    return s_driver.load(std::memory_order_acquire);
}

void DSIDriverSingleton::SetDSIDriver(IDriver* in_driver)
{
    s_driver.store(in_driver, std::memory_order_release);
}

void DSIDriverSingleton::SetInstance(IDriver* in_driver, std::uint64_t in_instanceId)
{
    SetDSIDriver(in_driver);
    // Passing null withdraws the driver; the cached sizes keep their last values.
    if (!in_driver)
        return;
    in_driver->SetInstanceID(in_instanceId);

    const ChunkSize sizes[] = {
        {DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE, "RETRIEVE_DATA_CHUNK_SIZE",
         &m_maxRetrieveDataChunkSize},
        {DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE, "PUSH_PARAM_DATA_CHUNK_SIZE",
         &m_maxPushParamDataChunkSize},
        {DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH, "RETRIEVE_DATA_FOR_LENGTH",
         &m_maxExtraRetrieveDataChunkSize},
    };
    for (const ChunkSize& size : sizes)
    {
        *size.m_target = in_driver->GetProperty(size.m_key)->GetInt32Value();
        if (0 > *size.m_target)
        {
            quarn_abort(__func__, __FILE__, __LINE__,
                        "DSI_DRIVER_MAXIMUM_%s was %d, must be non-negative.", size.m_label,
                        *size.m_target);
        }
    }
}

}
}
