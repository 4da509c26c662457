// The component id under which the driver-support layer raises its own messages
// (messages/<locale>/DSMessages.xml).
#ifndef QUARN_DRIVERSUPPORT_DSERRORS_H
#define QUARN_DRIVERSUPPORT_DSERRORS_H

#include <cstdint>

namespace Quarn {
namespace DriverSupport {

const std::int32_t DS_ERROR = 110;

}
}

#endif
