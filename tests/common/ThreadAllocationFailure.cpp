/*
 * Replaces the global allocation operators so that a scope object can make chosen allocations
 * fail. Each form of new goes through Allocate, which asks the calling thread's own policy and
 * then the one shared by the other threads before it turns to malloc. The scope classes hold no
 * state themselves: they arm, lift and disarm these two policies, which is why scopes of one kind
 * cannot nest.
 */
#include "ThreadAllocationFailure.h"

#include "AllocationFailurePolicy.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Plain thread-local cells: reaching them allocates nothing.
thread_local Quarn::Test::AllocationFailurePolicy<Quarn::Test::PlainCell> t_policy;
// The other threads' policy, and whether this thread armed it (its own allocations are not
// among those counted).
Quarn::Test::AllocationFailurePolicy<std::atomic> s_othersPolicy;
thread_local bool t_isArmingOthers = false;
thread_local bool t_isExempt = false;

void* Allocate(std::size_t in_size)
{
    // The order matters: when the thread's own policy fails the allocation, the shared policy is
    // not asked, and an arming or exempt thread never reaches it.
    if (t_policy.ShouldFail() || (!t_isArmingOthers && !t_isExempt && s_othersPolicy.ShouldFail()))
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion, while operator new must return
    // a pointer even for size 0.
    if (void* memory = std::malloc((0 == in_size) ? 1 : in_size))
        return memory;
    throw std::bad_alloc();
}

}

void* operator new(std::size_t in_size)
{
    return Allocate(in_size);
}

void* operator new[](std::size_t in_size)
{
    return Allocate(in_size);
}

void* operator new(std::size_t in_size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(in_size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t in_size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(in_size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void operator delete(void* in_memory) noexcept
{
    std::free(in_memory);
}

void operator delete[](void* in_memory) noexcept
{
    std::free(in_memory);
}

void operator delete(void* in_memory, std::size_t) noexcept
{
    std::free(in_memory);
}

void operator delete[](void* in_memory, std::size_t) noexcept
{
    std::free(in_memory);
}

namespace Quarn {
namespace Test {

ThreadAllocationFailure::ThreadAllocationFailure(std::size_t in_nth, Mode in_mode)
{
    t_policy.Arm(static_cast<long>(in_nth), FROM_THEN_ON == in_mode);
}

ThreadAllocationFailure::~ThreadAllocationFailure()
{
    t_policy.Disarm();
}

bool ThreadAllocationFailure::HasFailed() const
{
    return 0 != t_policy.Failed();
}

void ThreadAllocationFailure::Lift()
{
    t_policy.Lift();
}

std::size_t ThreadAllocationFailure::Count() const
{
    return static_cast<std::size_t>(t_policy.Counted());
}

OtherThreadsAllocationFailure::OtherThreadsAllocationFailure(std::size_t in_nth,
                                                             ThreadAllocationFailure::Mode in_mode)
{
    // Set before arming, and cleared only after disarming, so that this thread never meets the
    // armed shared policy.
    t_isArmingOthers = true;
    s_othersPolicy.Arm(static_cast<long>(in_nth), ThreadAllocationFailure::FROM_THEN_ON == in_mode);
}

void OtherThreadsAllocationFailure::Lift()
{
    s_othersPolicy.Lift();
}

OtherThreadsAllocationFailure::~OtherThreadsAllocationFailure()
{
    s_othersPolicy.Disarm();
    t_isArmingOthers = false;
}

void OtherThreadsAllocationFailure::ExemptCallingThread()
{
    t_isExempt = true;
}

bool OtherThreadsAllocationFailure::HasFailed() const
{
    return 0 != s_othersPolicy.Failed();
}

}
}
