// The slot that holds the process-wide DSI driver between bootstrap and tear-down.
#ifndef QUARN_DSI_DSIDRIVERSINGLETON_H
#define QUARN_DSI_DSIDRIVERSINGLETON_H

#include "DSI/IDriver.h"

namespace Quarn {
namespace DSI {

class DSIDriverSingleton {
public:
    // The registered driver, or null before one is registered and after it is cleared. Never
    // throws.
    static IDriver* GetDSIDriver();

    // Registers the driver (null clears the slot). The slot lends: whoever registers the driver
    // keeps ownership and clears the slot before destroying it.
    static void SetDSIDriver(IDriver* in_driver);

private:
    DSIDriverSingleton() = delete;
};

}
}

#endif
