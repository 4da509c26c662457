// The driver layer's entry point that the bootstrap calls once per start-up.
#ifndef QUARN_DSI_DSIDRIVERFACTORY_H
#define QUARN_DSI_DSIDRIVERFACTORY_H

#include "DSI/IDriver.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// Defined by the driver layer: points the settings reader at the driver's configuration,
// makes the DSI driver (owned by the caller) and sets out_instanceId.
IDriver* DSIDriverFactory(std::uint64_t& out_instanceId);

}
}

#endif
