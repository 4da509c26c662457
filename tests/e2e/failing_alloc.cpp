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
std::atomic<bool> s_armed{false};
// 0 counts without failing; otherwise the position (from 1) of the first allocation to fail.
std::atomic<long> s_failAt{0};
std::atomic<bool> s_fromThenOn{false};
std::atomic<long> s_counted{0};
std::atomic<long> s_failed{0};
// The program's own work on its thread (printing, reading records to report them) is neither
// counted nor failed.
__thread int t_asideDepth __attribute__((tls_model("initial-exec"))) = 0;

// True when this allocation is to fail.
bool Fails()
{
    if (!s_armed.load(std::memory_order_acquire) || t_asideDepth > 0)
        return false;
    const long position = s_counted.fetch_add(1, std::memory_order_acq_rel) + 1;
    const long failAt = s_failAt.load(std::memory_order_acquire);
    if (0 == failAt || position < failAt ||
        (position > failAt && !s_fromThenOn.load(std::memory_order_acquire)))
        return false;
    s_failed.fetch_add(1, std::memory_order_acq_rel);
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
    s_counted.store(0, std::memory_order_release);
    s_failed.store(0, std::memory_order_release);
    s_failAt.store(in_position, std::memory_order_release);
    s_fromThenOn.store(0 != in_fromThenOn, std::memory_order_release);
    s_armed.store(true, std::memory_order_release);
}

// Stops counting and failing; the counts stay readable.
__attribute__((visibility("default"))) void quarn_alloc_lift()
{
    s_armed.store(false, std::memory_order_release);
}

__attribute__((visibility("default"))) long quarn_alloc_counted()
{
    return s_counted.load(std::memory_order_acquire);
}

__attribute__((visibility("default"))) long quarn_alloc_failed()
{
    return s_failed.load(std::memory_order_acquire);
}

// Sets the calling thread aside (in_aside nonzero) or back; nests.
__attribute__((visibility("default"))) void quarn_alloc_aside(int in_aside)
{
    t_asideDepth += in_aside ? 1 : -1;
}
}
