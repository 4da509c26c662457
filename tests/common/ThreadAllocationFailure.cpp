#include "ThreadAllocationFailure.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-local integers: reading them allocates nothing.
thread_local bool t_isArmed = false;
thread_local bool t_isLifted = false;
thread_local bool t_hasFailed = false;
thread_local bool t_isFromThenOn = false;
thread_local std::size_t t_nth = 0;
thread_local std::size_t t_count = 0;

bool ShouldFail()
{
    if (!t_isArmed)
        return false;
    ++t_count;
    if (t_isLifted)
        return false;
    if ((t_count == t_nth) || (t_isFromThenOn && (t_count > t_nth)))
    {
        t_hasFailed = true;
        return true;
    }
    return false;
}

void* Allocate(std::size_t in_size)
{
    if (ShouldFail())
        throw std::bad_alloc();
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
    t_nth = in_nth;
    t_isFromThenOn = (FROM_THEN_ON == in_mode);
    t_count = 0;
    t_hasFailed = false;
    t_isLifted = false;
    t_isArmed = true;
}

ThreadAllocationFailure::~ThreadAllocationFailure()
{
    t_isArmed = false;
}

bool ThreadAllocationFailure::HasFailed() const
{
    return t_hasFailed;
}

void ThreadAllocationFailure::Lift()
{
    t_isLifted = true;
}

std::size_t ThreadAllocationFailure::Count() const
{
    return t_count;
}

}
}
