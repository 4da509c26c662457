#include "DSI/DSIDriverSingleton.h"

#include <atomic>

namespace Quarn {
namespace DSI {

namespace {

// Read from any thread that logs or resolves a message; written only by the bootstrap.
std::atomic<IDriver*> s_driver{nullptr};

}

IDriver* DSIDriverSingleton::GetDSIDriver()
{
    return s_driver.load(std::memory_order_acquire);
}

void DSIDriverSingleton::SetDSIDriver(IDriver* in_driver)
{
    s_driver.store(in_driver, std::memory_order_release);
}

}
}
