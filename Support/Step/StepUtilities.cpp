/*
 * Looks up the step key in the running process and sends step names through the QuarnStep that the
 * calling thread has stored under it. GetStepKey has to find a key first; until then s_isEnabled
 * stays false.
 */
#include "Support/StepUtilities.h"

#include "Support/QuarnTrace.h"
#include "Support/SharedLibrary.h"
#include "Support/Tools/step.h"

namespace Quarn {
namespace Support {

std::atomic<pthread_key_t*> StepUtilities::s_stepKey{nullptr};
std::atomic<bool> StepUtilities::s_isEnabled{false};

void StepUtilities::GetStepKey()
{
    void* symbol = SharedLibrary::GetSymbolFromProcess("Quarn_GetStepKey", false, nullptr);
    pthread_key_t* key = nullptr;
    if (nullptr != symbol)
        key = reinterpret_cast<Quarn_GetStepKeyFn>(symbol)();
    if (nullptr == key)
    {
        QUARN_TRACE(2, "%s", "can't get Quarn_stepKey");
        return;
    }
    // The key is stored before the flag is released, so a thread that reads the flag with acquire
    // order also sees the key.
    s_stepKey.store(key, std::memory_order_relaxed);
    s_isEnabled.store(true, std::memory_order_release);
}

void StepUtilities::SendStepMessage(const char* in_stepName)
{
    if (!IsEnabled())
        return;
    QuarnStep* step =
        static_cast<QuarnStep*>(pthread_getspecific(*s_stepKey.load(std::memory_order_relaxed)));
    step_at(step, in_stepName);
}

}  // namespace Support
}  // namespace Quarn
