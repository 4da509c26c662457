/*
 * Registers a critical section with the fork guard for exactly as long as it exists.
 */
#include "Support/ForkGuardedCriticalSection.h"

#include "Support/ForkGuardLocks.h"

namespace Quarn {
namespace Support {

ForkGuardedCriticalSection::ForkGuardedCriticalSection(const char* in_name)
{
    Raziv::ForkGuard::guard(static_cast<CriticalSection&>(*this), nullptr, in_name);
}

ForkGuardedCriticalSection::~ForkGuardedCriticalSection()
{
    // Runs before the base class destroys the mutex being forgotten.
    Raziv::ForkGuard::forget(static_cast<CriticalSection*>(this));
}

}  // namespace Support
}  // namespace Quarn
