// Preloaded into the allocation sweep's children: an allocator that fails the Nth allocation of
// the process, once or from then on, so that every allocation of a session can be made to fail.
// Every entry point that hands out memory counts (malloc, calloc, realloc, reallocarray,
// posix_memalign, aligned_alloc, memalign, valloc, pvalloc; operator new reaches malloc). It
// counts only while armed; the program under test arms and lifts it through the functions at the
// end, found with dlsym, and may set a thread aside while it does its own work. It keeps where
// the first failed allocation was asked for, so that a fault can be laid at the library that met
// it, and, when QUARN_ALLOC_FRAMES_FILE names a file, writes that allocation's frames there as it
// fails it: a process that the C library ends without a signal leaves no other trace of where
// it was. When QUARN_ALLOC_UNDER names functions (comma-separated, as their library exports
// them), only the allocations asked for while one of them is on the calling thread's stack are
// counted, until the first failure: so a position can be chosen inside a library's own set-up,
// whatever the rest of the process allocates around it. free is glibc's own.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
// The return address of the first allocation that failed since the last arming.
std::atomic<void*> s_firstFailedCaller{nullptr};
// Where the first failed allocation's frames go; -1 once written, or when no file was named.
std::atomic<int> s_framesFile{-1};
// QUARN_ALLOC_UNDER's names, or null when every allocation counts.
const char* s_underNames = nullptr;
// What dladdr said of each place a frame returns to: whether it lies in one of those functions
// (1) or not (-1; 0 while not known yet). dladdr searches a library's every symbol: a session
// meets a few thousand places, each looked up once.
constexpr size_t PLACES = 1 << 15;
std::atomic<const void*> s_places[PLACES];
std::atomic<signed char> s_placeVerdicts[PLACES];
// Whether the program has armed the allocator and not lifted it: the frames of an allocation are
// looked at only then.
std::atomic<bool> s_isArmed{false};

// Writes the calling thread's frames to the frames file, once in the process. Called inside the
// failed allocation itself, so nothing here allocates: a fixed buffer, and backtrace_symbols_fd
// writes straight to the descriptor.
void WriteFirstFailureFrames()
{
    const int file = s_framesFile.exchange(-1);
    if (file < 0)
        return;
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), file);
    close(file);
}

// The settings that need the stack: the frames file and the names to count under.
__attribute__((constructor)) void ReadStackSettings()
{
    const char* path = getenv("QUARN_ALLOC_FRAMES_FILE");
    const char* names = getenv("QUARN_ALLOC_UNDER");
    const bool hasPath = nullptr != path && '\0' != *path;
    const bool hasNames = nullptr != names && '\0' != *names;
    if (!hasPath && !hasNames)
        return;
    // The unwinder is loaded at its first use, which allocates: done now, before any failure.
    void* frame;
    backtrace(&frame, 1);
    // In a folder the sweep made for this child alone; closed in any program the child runs.
    if (hasPath)
        s_framesFile.store(
            open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (hasNames)
        s_underNames = names;
}

// Whether in_name is one of the comma-separated s_underNames.
bool IsUnderName(const char* in_name)
{
    const size_t length = strlen(in_name);
    for (const char* name = s_underNames; '\0' != *name;)
    {
        const char* end = strchrnul(name, ',');
        if (static_cast<size_t>(end - name) == length && 0 == strncmp(name, in_name, length))
            return true;
        name = ('\0' == *end) ? end : end + 1;
    }
    return false;
}

// Whether the code at in_place lies in one of s_underNames, as the library exports it.
bool IsUnderPlace(const void* in_place)
{
    size_t slot = (reinterpret_cast<size_t>(in_place) * 0x9E3779B97F4A7C15ULL) >> 49;
    for (size_t probe = 0; probe < 64; ++probe, slot = (slot + 1) % PLACES)
    {
        const void* seen = s_places[slot].load();
        if (nullptr == seen && s_places[slot].compare_exchange_strong(seen, in_place))
            seen = in_place;
        else if (seen != in_place)
            continue;
        signed char verdict = s_placeVerdicts[slot].load();
        if (0 == verdict)
        {
            Dl_info info;
            verdict = (0 != dladdr(in_place, &info) && nullptr != info.dli_sname &&
                       IsUnderName(info.dli_sname))
                          ? 1
                          : -1;
            s_placeVerdicts[slot].store(verdict);
        }
        return verdict > 0;
    }
    Dl_info info;
    return 0 != dladdr(in_place, &info) && nullptr != info.dli_sname &&
           IsUnderName(info.dli_sname);
}

// Whether the calling thread is inside one of s_underNames. Allocates nothing: the unwinder was
// loaded by ReadUnderNames, and dladdr only reads the loader's tables.
bool IsUnder()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    // Each is a return address: the call is the byte before.
    for (int i = 1; i < count; ++i)
        if (IsUnderPlace(static_cast<char*>(frames[i]) - 1))
            return true;
    return false;
}

// True when this allocation, asked for from in_caller, is to fail.
bool Fails(void* in_caller)
{
    if (t_asideDepth > 0)
        return false;
    if (nullptr != s_underNames && s_isArmed.load() && 0 == s_policy.Failed() && !IsUnder())
        return false;
    if (!s_policy.ShouldFail())
        return false;
    void* none = nullptr;
    if (s_firstFailedCaller.compare_exchange_strong(none, in_caller))
        WriteFirstFailureFrames();
    errno = ENOMEM;
    return true;
}

#define QUARN_CALLER __builtin_return_address(0)
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_malloc(in_size);
}

__attribute__((visibility("default"))) void* calloc(size_t in_count, size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_calloc(in_count, in_size);
}

__attribute__((visibility("default"))) void* realloc(void* in_block, size_t in_size)
{
    // A size of 0 frees: its null answer is no failure, and it is not one to fail.
    if (0 != in_size && Fails(QUARN_CALLER))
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
    if (0 != size && Fails(QUARN_CALLER))
        return nullptr;
    return __libc_realloc(in_block, size);
}

__attribute__((visibility("default"))) void* memalign(size_t in_alignment, size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_memalign(in_alignment, in_size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t in_alignment, size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_memalign(in_alignment, in_size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out_block, size_t in_alignment,
                                                          size_t in_size)
{
    // The checks of glibc's own posix_memalign: a power of two, a multiple of a pointer's size.
    if (0 != in_alignment % sizeof(void*) || 0 != (in_alignment & (in_alignment - 1)) ||
        0 == in_alignment)
        return EINVAL;
    if (Fails(QUARN_CALLER))
        return ENOMEM;
    void* block = __libc_memalign(in_alignment, in_size);
    if (nullptr == block)
        return ENOMEM;
    *out_block = block;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_valloc(in_size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t in_size)
{
    return Fails(QUARN_CALLER) ? nullptr : __libc_pvalloc(in_size);
}

// Starts counting from 0. A position of 0 only counts; otherwise allocation number in_position
// fails, and with in_fromThenOn every one after it too, until quarn_alloc_lift.
__attribute__((visibility("default"))) void quarn_alloc_arm(long in_position, int in_fromThenOn)
{
    s_firstFailedCaller.store(nullptr);
    s_policy.Arm(in_position, 0 != in_fromThenOn);
    s_isArmed.store(true);
}

// Stops counting and failing; the counts stay readable.
__attribute__((visibility("default"))) void quarn_alloc_lift()
{
    s_isArmed.store(false);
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

// Where the first allocation that failed since the last arming was asked for: a return address,
// or null when none failed.
__attribute__((visibility("default"))) void* quarn_alloc_first_failed_caller()
{
    return s_firstFailedCaller.load();
}
}
