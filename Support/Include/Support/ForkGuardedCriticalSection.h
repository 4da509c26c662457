// The lock of an object that lives as long as the process or the loaded driver and that a forked
// child may need (the driver, an environment, a log, the message and text-conversion caches):
// it is taken around every fork, so that a child never finds it held by a thread it does not
// have.
#ifndef QUARN_SUPPORT_FORKGUARDEDCRITICALSECTION_H
#define QUARN_SUPPORT_FORKGUARDEDCRITICALSECTION_H

#include "Support/CriticalSection.h"

namespace Quarn {
namespace Support {

class ForkGuardedCriticalSection : public CriticalSection {
public:
    /// in_name, a literal, names the lock among the guarded ones (for tests).
    explicit ForkGuardedCriticalSection(const char* in_name);

    ~ForkGuardedCriticalSection() override;
};

}  // namespace Support
}  // namespace Quarn

#endif
