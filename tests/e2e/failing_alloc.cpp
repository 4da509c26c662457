// Preloaded into the allocation sweep's children: an allocator that fails the Nth allocation of
// the process, once or from then on, so that every allocation of a session can be made to fail.
// Every entry point that hands out memory counts (malloc, calloc, realloc, reallocarray,
// posix_memalign, aligned_alloc, memalign, valloc, pvalloc; operator new reaches malloc). It
// counts only while armed; the program under test arms and lifts it through the functions at the
// end, found with dlsym, and may set a thread aside while it does its own work. free is glibc's
// own.
#include <errno.h>
#include <stddef.h>

#include <atomic>

#include "AllocationFailurePolicy.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace
{
Quarn::Test::AllocationFailurePolicy<std::atomic> s_policy;
// The program's own work on its thread (printing, reading records to report them) is neither
// counted nor failed.
__thread int t_asideDepth __attribute__((tls_model("initial-exec"))) = 0;

// True when this allocation is to fail.
bool Fails()
{
    if (t_asideDepth > 0 || !s_policy.ShouldFail())
        return false;
    errno = ENOMEM;
    return true;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t in_size)
{
    return Fails() ? nullptr : __libc_malloc(in_size);
}

__attribute__((visibility("default"))) void* calloc(size_t in_count, size_t in_size)
{
    return Fails() ? nullptr : __libc_calloc(in_count, in_size);
}

__attribute__((visibility("default"))) void* realloc(void* in_block, size_t in_size)
{
    // A size of 0 frees: its null answer is no failure, and it is not one to fail.
    if (0 != in_size && Fails())
        return nullptr;
    return __libc_realloc(in_block, in_size);
}

__attribute__((visibility("default"))) void* reallocarray(void* in_block, size_t in_count,
                                                         size_t in_size)
{
    size_t size = 0;
    if (__builtin_mul_overflow(in_count, in_size, &size))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(in_block, size);
}

__attribute__((visibility("default"))) void* memalign(size_t in_alignment, size_t in_size)
{
    return Fails() ? nullptr : __libc_memalign(in_alignment, in_size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t in_alignment, size_t in_size)
{
    return Fails() ? nullptr : __libc_memalign(in_alignment, in_size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out_block, size_t in_alignment,
                                                          size_t in_size)
{
    // The checks of glibc's own posix_memalign: a power of two, a multiple of a pointer's size.
    if (0 != in_alignment % sizeof(void*) || 0 != (in_alignment & (in_alignment - 1)) ||
        0 == in_alignment)
        return EINVAL;
    if (Fails())
        return ENOMEM;
    void* block = __libc_memalign(in_alignment, in_size);
    if (nullptr == block)
        return ENOMEM;
    *out_block = block;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t in_size)
{
    return Fails() ? nullptr : __libc_valloc(in_size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t in_size)
{
    return Fails() ? nullptr : __libc_pvalloc(in_size);
}

// Starts counting from 0. A position of 0 only counts; otherwise allocation number in_position
// fails, and with in_fromThenOn every one after it too, until quarn_alloc_lift.
__attribute__((visibility("default"))) void quarn_alloc_arm(long in_position, int in_fromThenOn)
{
    s_policy.Arm(in_position, 0 != in_fromThenOn);
}

// Stops counting and failing; the counts stay readable.
__attribute__((visibility("default"))) void quarn_alloc_lift()
{
    s_policy.Disarm();
}

__attribute__((visibility("default"))) long quarn_alloc_counted()
{
    return s_policy.Counted();
}

__attribute__((visibility("default"))) long quarn_alloc_failed()
{
    return s_policy.Failed();
}

// Sets the calling thread aside (in_aside nonzero) or back; nests.
__attribute__((visibility("default"))) void quarn_alloc_aside(int in_aside)
{
    t_asideDepth += in_aside ? 1 : -1;
}
}
