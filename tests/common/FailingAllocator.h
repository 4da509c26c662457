// The C allocator of the whole process replaced, so that the Nth allocation from a chosen moment
// fails, once or from then on (a lasting shortage). Every allocation counts: C++ (operator new
// reaches malloc), ICU, the C library's own and a loaded library's. Include it in exactly one
// file of a program; the program's children meet the failure the parent arms.
#ifndef QUARN_TESTS_COMMON_FAILINGALLOCATOR_H
#define QUARN_TESTS_COMMON_FAILINGALLOCATOR_H

#include "AllocationFailurePolicy.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace QuarnTest {
namespace FailingAllocator {

// A forked child inherits it: only the parent's allocations before the fork count for the
// parent. Counting to size a sweep and failing share its one count.
inline Quarn::Test::AllocationFailurePolicy<std::atomic> s_policy;

// From now, the in_count-th allocation fails (counted from 0), and every later one when
// in_isLasting.
inline void Arm(long in_count, bool in_isLasting)
{
    s_policy.Arm(in_count + 1, in_isLasting);
}

// Memory is back.
inline void Lift()
{
    s_policy.Disarm();
}

// Counts every allocation from now, to size a sweep; nothing fails.
inline void StartCounting()
{
    s_policy.Arm(0, false);
}

inline long StopCounting()
{
    s_policy.Disarm();
    return s_policy.Counted();
}

}  // namespace FailingAllocator
}  // namespace QuarnTest

extern "C" {

void* malloc(size_t in_size) noexcept
{
    if (QuarnTest::FailingAllocator::s_policy.ShouldFail())
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(in_size);
}

void* calloc(size_t in_count, size_t in_size) noexcept
{
    if (QuarnTest::FailingAllocator::s_policy.ShouldFail())
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(in_count, in_size);
}

void* realloc(void* io_block, size_t in_size) noexcept
{
    if ((0 != in_size) && QuarnTest::FailingAllocator::s_policy.ShouldFail())
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(io_block, in_size);
}

void free(void* io_block) noexcept
{
    __libc_free(io_block);
}

void* memalign(size_t in_alignment, size_t in_size) noexcept
{
    if (QuarnTest::FailingAllocator::s_policy.ShouldFail())
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(in_alignment, in_size);
}

void* aligned_alloc(size_t in_alignment, size_t in_size) noexcept
{
    return memalign(in_alignment, in_size);
}

int posix_memalign(void** out_block, size_t in_alignment, size_t in_size) noexcept
{
    void* block = memalign(in_alignment, in_size);
    if (nullptr == block)
        return ENOMEM;
    *out_block = block;
    return 0;
}

void* valloc(size_t in_size) noexcept
{
    return memalign(4096, in_size);
}

}  // extern "C"

#endif
