/*
 * Creates the driver on first use and, when the driver is taken, hands it over as an owning
 * pointer.
 */
#include "Driver/DriverSingleton.h"

#include "Driver/Driver.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

AutoPtr<Driver> DriverSingleton::TakeDriver()
{
    Driver* taken = TakeInstance();
    QUARN_ASSERT(taken);
    return AutoPtr<Driver>(taken);
}

DriverSingleton::InstancePtr DriverSingleton::DoCreateInstance()
{
    return InstancePtr(new Driver());
}

}
}
