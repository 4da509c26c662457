// The lazily filled holder of the driver. It never deletes the driver: the entry point that
// frees the last environment takes it out and destroys it.
#ifndef QUARN_ODBC_DRIVERSINGLETON_H
#define QUARN_ODBC_DRIVERSINGLETON_H

#include "Support/AutoPtr.h"
#include "Support/ThreadSafeLazy.h"

namespace Quarn {
namespace ODBC {

class Driver;

class DriverSingleton
    : public Support::ThreadSafeLazy<Driver, DriverSingleton, Support::NonDeleter<Driver>> {
public:
    // Takes the instance out under the holder's lock; there must be one.
    Support::AutoPtr<Driver> TakeDriver();

protected:
    using Support::ThreadSafeLazy<Driver, DriverSingleton,
                                  Support::NonDeleter<Driver>>::DoCreateInstance;

    InstancePtr DoCreateInstance() override;
};

}
}

#endif
