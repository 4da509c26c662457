// BUF: the C tools' growable byte buffer with a read and a write position, and the small helpers
// around it (bounded copy, bounded formatting, the tools' contract check).
#ifndef QUARN_SUPPORT_TOOLS_BUF_H
#define QUARN_SUPPORT_TOOLS_BUF_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bytes before get are consumed; bytes from get to put are the content; get <= put <= size.
typedef struct BUF {
    unsigned char* data;
    uint64_t size;
    uint32_t flags;
    uint64_t get;
    uint64_t put;
} BUF;

// Storage that must never be replaced (the buffer can never grow).
#define BUF_MAPPED 1u
// Storage on the caller's stack: copied to the heap when the buffer must grow.
#define BUF_STACK 2u
// (Neither bit: heap storage, released with buf_free.)

// The largest scratch buffer the tools place on the stack.
#ifdef __cplusplus
constexpr size_t buf_local_max = 4096;
#else
#define buf_local_max ((size_t)4096)
#endif

// Reports a broken contract of the C tools ("%s:%d: failed: %s\n" to the trace and standard
// error) and aborts.
__attribute__((noreturn)) void quarn_tool_failed(const char* in_function, int in_line,
                                                 const char* in_condition);

// The header's pointer conversions, spelled as each language names them: a C++ reader flags C's
// casts, and C has no other.
#ifdef __cplusplus
#define QUARN_BUF_STATIC_CAST(type, value) static_cast<type>(value)
#define QUARN_BUF_CONST_CAST(type, value) const_cast<type>(value)
#else
#define QUARN_BUF_STATIC_CAST(type, value) ((type)(value))
#define QUARN_BUF_CONST_CAST(type, value) ((type)(value))
#endif

#define QUARN_TOOL_CHECK(function, condition)                                                      \
    ((condition) ? (void)0 : quarn_tool_failed((function), __LINE__, #condition))

static inline int buf_mapped(const BUF* my)
{
    return (my->flags & BUF_MAPPED) != 0;
}
static inline size_t buf_len(const BUF* my)
{
    return my->put - my->get;
}
static inline size_t buf_left(const BUF* my)
{
    return my->size - my->put;
}
static inline unsigned char* buf_getp(const BUF* my)
{
    return my->data + my->get;
}
static inline unsigned char* buf_putp(const BUF* my)
{
    return my->data + my->put;
}

// Points the buffer at storage of the given size, empty; flags BUF_MAPPED, BUF_STACK or 0.
static inline void buf_init(BUF* my, void* in_storage, size_t in_size, uint32_t in_flags)
{
    my->data = QUARN_BUF_STATIC_CAST(unsigned char*, in_storage);
    my->size = in_size;
    my->flags = in_flags;
    my->get = 0;
    my->put = 0;
}

// Points the buffer at fixed storage that already holds in_size bytes of content.
static inline void buf_wrap(BUF* my, const void* in_bytes, size_t in_size)
{
    buf_init(my, QUARN_BUF_CONST_CAST(void*, in_bytes), in_size, BUF_MAPPED);
    my->put = in_size;
}

// Advances put by n written bytes.
static inline void buf_gain(BUF* my, size_t n)
{
    if (!(my->put + n <= my->size))
        quarn_tool_failed("buf_gain", __LINE__, "my->put + n <= my->size");
    my->put += n;
}

// Advances get by n consumed bytes.
static inline void buf_lose(BUF* my, size_t n)
{
    if (!(my->get + n <= my->put))
        quarn_tool_failed("buf_lose", __LINE__, "my->get + n <= my->put");
    my->get += n;
}

// Releases heap storage (stack and fixed storage stay with their owner); the buffer is empty.
void buf_free(BUF* my);

// Moves the content to the start of the storage.
BUF* buf_pack(BUF* my);

// Guarantees n free bytes after put; fixed storage stops the process.
void _buf_fit(BUF* my, size_t n);

static inline void buf_fit(BUF* my, size_t n)
{
    if (buf_left(my) < n)
        _buf_fit(my, n);
}

// Appends bytes, growing the buffer as needed.
void buf_append(BUF* my, const void* in_bytes, size_t in_count);

// Appends formatted text (no terminator).
BUF* buf_vprintf(BUF* my, const char* in_format, va_list in_args)
    __attribute__((format(printf, 2, 0)));
BUF* buf_printf(BUF* my, const char* in_format, ...) __attribute__((format(printf, 2, 3)));

// Copies srclen bytes; more than dstsize stops the process.
void bytecopy(void* in_dst, size_t in_dstsize, const void* in_src, size_t in_srclen);

// Formats into at most in_size bytes with a terminator; -1 when the text did not fit (it is cut)
// or formatting failed, else its length.
int quarn_sprintf(char* out_buffer, size_t in_size, const char* in_format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
