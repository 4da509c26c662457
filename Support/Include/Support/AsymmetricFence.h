// A store-load fence split between a frequent side and a rare side.
#ifndef QUARN_SUPPORT_ASYMMETRICFENCE_H
#define QUARN_SUPPORT_ASYMMETRICFENCE_H

#include <atomic>

namespace Quarn {
namespace Support {

// Two threads that each store a flag and then load the other's (a Dekker pairing: a call's
// cancelable mark against SQLCancel) need a full fence between the store and the load on both
// sides. A full fence costs tens of cycles, paid here on every SQLFetch and SQLGetData. With
// this class the frequent side puts Light() there, which only keeps the compiler from
// reordering, and the rare side puts Heavy() there, which makes every running thread of the
// process pass a full barrier (Linux membarrier). Where the system offers no such barrier both
// are full fences.
class AsymmetricFence {
public:
    // Between the frequent side's store and its load.
    static void Light()
    {
        if (s_isHeavyBarrierAvailable)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            FullFence();
    }

    // Between the rare side's store and its load. Costs a system call.
    static void Heavy();

private:
    // Set once while the library loads, before any call can use the fences.
    static const bool s_isHeavyBarrierAvailable;

    // GCC's thread-sanitizer build says at each fence that the sanitizer does not model fences
    // (-Wtsan). It sees the flags the fences order, which are atomics, and the fence still runs.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    static void FullFence()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

}
}

#endif
