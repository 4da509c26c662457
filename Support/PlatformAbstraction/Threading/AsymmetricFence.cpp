#include "Support/AsymmetricFence.h"

#include "Support/QuarnAbort.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Quarn {
namespace Support {

namespace {

#if defined(__linux__) && defined(SYS_membarrier)
long Membarrier(int in_command)
{
    return syscall(SYS_membarrier, in_command, 0U);
}

// The expedited private barrier must be registered before it is used; a kernel that lacks it
// or a sandbox that refuses the call leaves both sides on full fences.
bool RegisterHeavyBarrier()
{
    const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
    if ((commands < 0) || (0 == (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) ||
        (0 == (commands & MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED)))
        return false;
    return 0 == Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED);
}
#else
bool RegisterHeavyBarrier()
{
    return false;
}
#endif

}

const bool AsymmetricFence::s_isHeavyBarrierAvailable = RegisterHeavyBarrier();

void AsymmetricFence::Heavy()
{
#if defined(__linux__) && defined(SYS_membarrier)
    if (s_isHeavyBarrierAvailable)
    {
        if (0 == Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED))
            return;
        // Registered but refused: the kernel promises it cannot happen, and a full fence here
        // would not cover the frequent side.
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s", "membarrier() failed");
    }
#endif
    FullFence();
}

}
}
