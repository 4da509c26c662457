// The step hook: a controlling program in the same process may follow the ODBC layer through
// named steps. It makes itself known by exporting "Quarn_GetStepKey".
#ifndef QUARN_SUPPORT_STEPUTILITIES_H
#define QUARN_SUPPORT_STEPUTILITIES_H

#include <pthread.h>

#include <atomic>

namespace Quarn {
namespace Support {

class StepUtilities {
public:
    /// Looks "Quarn_GetStepKey" up in the process; when present, stores the thread-specific key
    /// it returns and switches stepping on. Called once by the bootstrap.
    static void GetStepKey();

    /// Sends the step name through the calling thread's step object; nothing when stepping is
    /// off.
    static void SendStepMessage(const char* in_stepName);

    /// Whether stepping is on.
    static bool IsEnabled() { return s_isEnabled.load(std::memory_order_acquire); }

private:
    StepUtilities() = delete;

    // Set again at each start of the driver, which may overlap calls that step before they
    // take the environment lock.
    static std::atomic<pthread_key_t*> s_stepKey;
    static std::atomic<bool> s_isEnabled;
};

}  // namespace Support
}  // namespace Quarn

/// The symbol a controlling program exports: the address of the thread-specific key under which
/// each thread's step object is stored.
extern "C" typedef pthread_key_t* (*Quarn_GetStepKeyFn)(void);

#endif
