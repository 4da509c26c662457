// A process-wide slot for one instance of a type, filled and emptied by the bootstrap.
#ifndef QUARN_SUPPORT_SINGLETONWRAPPERT_H
#define QUARN_SUPPORT_SINGLETONWRAPPERT_H

#include "Support/AutoPtr.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

/// One static slot per type. The slot is empty at load; the bootstrap fills it while setting up
/// and empties it at tear-down, under its own process-wide lock while no other driver call is
/// active, so the slot itself takes no lock.
template <typename T>
class SingletonWrapperT {
public:
    SingletonWrapperT() = delete;

    /// The registered instance; aborts when the slot is empty.
    static T* GetInstance()
    {
        QUARN_ASSERT(s_instance);
        return s_instance;
    }

    /// True when an instance is registered.
    static bool HasInstance() { return nullptr != s_instance; }

    /// Takes ownership of in_instance, deleting the instance registered before. in_instance must
    /// not be null nor the instance already registered.
    static void SetInstance(T* in_instance)
    {
        QUARN_ASSERT(in_instance);
        QUARN_ASSERT(in_instance != s_instance);
        T* previous = s_instance;
        s_instance = in_instance;
        delete previous;
    }

    /// Takes ownership from a non-empty holder, which is left empty, deleting the instance
    /// registered before.
    template <typename U>
    static void SetInstance(AutoPtr<U>& in_instance)
    {
        QUARN_ASSERT(!in_instance.IsNull());
        SetInstance(in_instance.Detach());
    }

    /// Empties the slot, deleting the instance (if any).
    static void DestroyInstance()
    {
        T* previous = s_instance;
        s_instance = nullptr;
        delete previous;
    }

private:
    static inline T* s_instance = nullptr;
};

}  // namespace Support
}  // namespace Quarn

#endif
