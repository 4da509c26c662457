// The developer trace (switched by TR4CE) and the BUF helpers it is built on.
#include <ctype.h>
#include <errno.h>
#include <execinfo.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "Support/QuarnTrace.h"
#include "Support/Tools/CRTFunctions.h"
#include "Support/Tools/buf.h"
#include "Support/Tools/enum.h"

#define TRACE_VARIABLE "TR4CE"
#define TRACE_UNREAD INT_MAX
#define STACK_FRAMES 1024
#define DUMP_ROW 32

// The low byte is the trace level and the bits above it are the QUARN_TRACE flags; 0 is off.
// TRACE_UNREAD means that the environment has not been read yet, and its low byte would pass for a
// high level, so entry points replace it before they compare.
int quarn_trace_mode = TRACE_UNREAD;
FILE* quarn_trace_file = NULL;
// Created only for a trace file shared by processes (flag l). Recursive: a failing write may
// trace while it is held.
pthread_mutex_t* quarn_trace_lock = NULL;
// Time of the first activation, from which the s flag counts its seconds.
static double trace_start = 0.0;
// The mode that on_sigprof swaps in. It starts at 0, so the first signal silences the trace and
// the second restores it.
static int save_mode = 0;

// ---------------------------------------------------------------------------------------------
// Contract failures

void quarn_tool_failed(const char* in_function, int in_line, const char* in_condition)
{
    // The file is tested too: while the mode is still unread it is nonzero, but no file is open.
    if (quarn_trace_mode && quarn_trace_file)
        quarn_trace(1, in_function, __FILE__, in_line, "%s:%d: failed: %s", in_function, in_line,
                    in_condition);
    fprintf(stderr, "%s:%d: failed: %s\n", in_function, in_line, in_condition);
    // abort does not flush stdio streams, so buffered output, the trace file's included, would be
    // lost without this.
    fflush(NULL);
    abort();
}

// ---------------------------------------------------------------------------------------------
// BUF

void buf_free(BUF* my)
{
    // Mapped and stack storage does not belong to the BUF, so just heap storage is released. The
    // positions are reset in each case, which leaves the BUF empty.
    if (!(my->flags & (BUF_MAPPED | BUF_STACK)))
    {
        int saved = errno;
        free(my->data);
        errno = saved;
        my->data = NULL;
        my->size = 0;
    }
    my->get = 0;
    my->put = 0;
}

// Moves the unread bytes to the front, which turns the space already consumed into room at the
// end.
BUF* buf_pack(BUF* my)
{
    if (my->get != 0)
    {
        size_t len = buf_len(my);
        // The two ranges can overlap, which memcpy does not allow.
        memmove(my->data, my->data + my->get, len);
        my->get = 0;
        my->put = len;
    }
    return my;
}

// Makes room for n more bytes after put. Packing or growing moves the data, so pointers taken into
// the buffer before the call no longer hold.
void _buf_fit(BUF* my, size_t n)
{
    QUARN_TOOL_CHECK("_buf_fit", !buf_mapped(my));
    if (buf_left(my) >= n)
        return;
    buf_pack(my);
    uint64_t need = (uint64_t)n + my->put;
    // A request that cannot be met by any power of two is a caller's broken size computation.
    QUARN_TOOL_CHECK("_buf_fit", need >= n && need <= ((uint64_t)SIZE_MAX >> 1) + 1);
    // Capacities are powers of two from 8 up: 30 bytes held and 1000 wanted need 1030 and get
    // 2048. The check above keeps the shift from running past the top bit.
    uint64_t capacity = 8;
    while (capacity < need)
        capacity <<= 1;
    unsigned char* storage;
    // Storage on the stack cannot be given to realloc, so its bytes move to a heap block. Clearing
    // the flag hands that block to buf_free, which would otherwise leave it allocated.
    if (my->flags & BUF_STACK)
    {
        storage = (unsigned char*)malloc((size_t)capacity);
        QUARN_TOOL_CHECK("_buf_fit", storage != NULL);
        memcpy(storage, my->data, (size_t)my->put);
        my->flags &= ~BUF_STACK;
    }
    else
    {
        // After buf_free the data pointer is NULL, and realloc then simply allocates, so a freed
        // BUF can be filled again.
        storage = (unsigned char*)realloc(my->data, (size_t)capacity);
        QUARN_TOOL_CHECK("_buf_fit", storage != NULL);
    }
    my->data = storage;
    my->size = capacity;
}

void buf_append(BUF* my, const void* in_bytes, size_t in_count)
{
    // Comes before buf_putp because growing may move the storage. For the same reason in_bytes
    // must not point into this BUF.
    buf_fit(my, in_count);
    if (in_count)
        memcpy(buf_putp(my), in_bytes, in_count);
    my->put += in_count;
}

// Formats straight into the free room and repeats with more room until the text fits. Failure to
// format stops the process, so callers have no error to check.
BUF* buf_vprintf(BUF* my, const char* in_format, va_list in_args)
{
    const size_t minBufferForFormattedStr = 1024;
    size_t available = buf_left(my);
    if (available < minBufferForFormattedStr)
    {
        _buf_fit(my, minBufferForFormattedStr);
        available = buf_left(my);
        QUARN_TOOL_CHECK("buf_vprintf", available >= minBufferForFormattedStr);
    }
    int ret;
    for (;;)
    {
        va_list args;
        // vsnprintf uses up its argument list, and a second pass needs it from the start.
        va_copy(args, in_args);
        ret = vsnprintf((char*)buf_putp(my), available, in_format, args);
        va_end(args);
        if (ret < 0 || (size_t)ret < available)
            break;
        // Cut short: grow to at least twice the room, and to the whole text.
        size_t wanted = available * 2;
        // With 1024 bytes of room, a text of 1500 characters asks for 2048 and one of 5000 for
        // 5001, its NUL included.
        if (wanted < (size_t)ret + 1)
            wanted = (size_t)ret + 1;
        available = wanted;
        buf_fit(my, available);
        // The buffer may have grown beyond the request, and the next pass can use all of it.
        available = buf_left(my);
    }
    QUARN_TOOL_CHECK("buf_vprintf", ret >= 0);
    QUARN_TOOL_CHECK("buf_vprintf", (size_t)ret < available);
    // The NUL lies after put and is not counted, so the next append overwrites it.
    my->put += (size_t)ret;
    return my;
}

BUF* buf_printf(BUF* my, const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    buf_vprintf(my, in_format, args);
    va_end(args);
    return my;
}

void bytecopy(void* in_dst, size_t in_dstsize, const void* in_src, size_t in_srclen)
{
    size_t dstsize = in_dstsize;
    size_t srclen = in_srclen;
    if (!(srclen <= dstsize))
        quarn_tool_failed("bytecopy", __LINE__, "srclen <= dstsize");
    if (srclen)
        memcpy(in_dst, in_src, srclen);
}

int quarn_sprintf(char* out_buffer, size_t in_size, const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    // One byte is set aside for the NUL. A size of 0 wraps to the largest size_t here, which
    // quarn_vsnprintf refuses with -1.
    int ret = quarn_vsnprintf(out_buffer, in_size, in_size - 1, in_format, args);
    va_end(args);
    return ret;
}

// ---------------------------------------------------------------------------------------------
// Trace

static double now_seconds(void)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

static unsigned thread_tag(void)
{
    uintptr_t self = (uintptr_t)pthread_self();
    // Folds the thread handle to 16 bits for a short tag: 0x12345678 gives 0x5678 ^ 0x1234 =
    // 0x444C. Two threads can share a tag.
    return (unsigned)((self ^ (self >> 16)) & 0xFFFFu);
}

static const char* base_name(const char* in_file)
{
    if (!in_file)
        return "?";
    const char* slash = strrchr(in_file, '/');
    return slash ? slash + 1 : in_file;
}

void on_sigprof(int in_signal)
{
    (void)in_signal;
    // Swapping now would put the unread marker into save_mode, and a later signal would bring it
    // back.
    if (quarn_trace_mode == TRACE_UNREAD)
        return;
    int mode = quarn_trace_mode;
    quarn_trace_mode = save_mode;
    save_mode = mode;
}

void quarn_trace_abort(const char* in_function, const char* in_action)
{
    // Goes to standard error directly, since the trace file is what has just failed.
    fprintf(stderr, "%s: Failed to %s the tracefile, aborting...\n", in_function, in_action);
    fflush(NULL);
    abort();
}

void quarn_trace_lock_file(int in_lock)
{
    QUARN_TOOL_CHECK("quarn_trace_lock_file", quarn_trace_lock);
    // flock belongs to the open file, which all threads of the process share, so it holds off
    // other processes but not other threads. The mutex in trace_lock does that part.
    int fd = fileno(quarn_trace_file);
    int rc;
    do
        rc = flock(fd, in_lock ? LOCK_EX : LOCK_UN);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        quarn_trace_abort("quarn_trace_lock_file", in_lock ? "lock" : "unlock");
}

static void trace_lock(void)
{
    if (quarn_trace_lock)
    {
        pthread_mutex_lock(quarn_trace_lock);
        quarn_trace_lock_file(1);
    }
}

static void trace_unlock(void)
{
    if (quarn_trace_lock)
    {
        // Released in the reverse order. If the mutex went first, another thread could take the
        // file lock and then lose it to this unlock, since both use the same open file.
        quarn_trace_lock_file(0);
        pthread_mutex_unlock(quarn_trace_lock);
    }
}

static void trace_flush(void)
{
    if (fflush(quarn_trace_file) != 0)
        quarn_trace_abort("quarn_trace_flush", "flush");
}

void quarn_trace_write(const char* in_bytes, size_t in_count, int in_flush)
{
    // Nothing is written before a trace file has been chosen.
    if (!quarn_trace_file)
        return;
    trace_lock();
    // A short write ends the process; a trace with silent gaps is not tolerated.
    if (fwrite(in_bytes, 1, in_count, quarn_trace_file) != in_count)
        quarn_trace_abort("quarn_trace_write", "write to");
    // Needs both the caller's wish and the f flag, and happens before the unlock so that the text
    // leaves the buffer while the lock is held.
    if (in_flush && (quarn_trace_mode & QUARN_TRACE_FLUSH))
        trace_flush();
    trace_unlock();
}

static void do_quarn_trace_va(const char* in_function, const char* in_file, int in_line,
                              int in_errno, int in_flush, const char* in_format, va_list in_args)
    __attribute__((format(printf, 6, 0)));

static void do_quarn_trace_va(const char* in_function, const char* in_file, int in_line,
                              int in_errno, int in_flush, const char* in_format, va_list in_args)
{
    int saved = errno;
    // Ordinary lines fit on the stack; a longer one moves to the heap inside buf_vprintf, and
    // buf_free below releases it.
    unsigned char local[buf_local_max];
    BUF line;
    buf_init(&line, local, sizeof local, BUF_STACK);

    const char* name = in_function ? in_function : "?";
    if (name[0] == '`')
    {
        // A quoted namespace prefix ("`name'::function") is dropped.
        const char* end = strstr(name, "':");
        // Skips the closing quote but keeps the colons: "`name'::Run" is printed as "::Run".
        if (end)
            name = end + 1;
    }
    buf_printf(&line, "%s:%d\t", name, in_line);
    buf_vprintf(&line, in_format, in_args);

    // A format that ends in a space or a colon asks for the error's name: "err = %d " with EAGAIN
    // ends in "EAGAIN". An error of 0 adds nothing. The error comes in as an argument because the
    // calls above may have changed errno.
    size_t formatLength = strlen(in_format);
    if (formatLength && (in_format[formatLength - 1] == ' ' || in_format[formatLength - 1] == ':'))
        buf_printf(&line, "%s", errname(in_errno));

    // Read once, so that a SIGPROF arriving meanwhile cannot change the flags halfway through the
    // line.
    int mode = quarn_trace_mode;
    if (mode & (QUARN_TRACE_SECONDS | QUARN_TRACE_THREAD | QUARN_TRACE_LOCKFILE | QUARN_TRACE_TIME |
                QUARN_TRACE_TAB))
        buf_append(&line, "\t", 1);
    if (mode & QUARN_TRACE_TIME)
    {
        time_t t = time(NULL);
        struct tm local_time;
        localtime_r(&t, &local_time);
        buf_printf(&line, " %02d:%02d:%02d", local_time.tm_hour, local_time.tm_min,
                   local_time.tm_sec);
    }
    if (mode & QUARN_TRACE_SECONDS)
        buf_printf(&line, " @%.5f", now_seconds() - trace_start);
    if (mode & QUARN_TRACE_THREAD)
        buf_printf(&line, " #%04X", thread_tag());
    if (mode & QUARN_TRACE_PID)
        buf_printf(&line, " pid:%u", (unsigned)getpid());
    if (!(mode & QUARN_TRACE_NOFILE))
        buf_printf(&line, " %s", base_name(in_file));
    // An empty format gets no line end, so the next text continues on the same line.
    if (formatLength)
        buf_append(&line, "\n", 1);

    // The finished line goes out in one call and so under one lock, which keeps lines from
    // different threads or processes apart.
    quarn_trace_write((const char*)buf_getp(&line), buf_len(&line), in_flush);
    buf_free(&line);
    errno = saved;
}

static void do_quarn_trace(const char* in_function, const char* in_file, int in_line,
                           const char* in_format, ...) __attribute__((format(printf, 4, 5)));

static void do_quarn_trace(const char* in_function, const char* in_file, int in_line,
                           const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    // Error 0 and no flush: these are the trace's own header lines, and no error name is to follow
    // them.
    do_quarn_trace_va(in_function, in_file, in_line, 0, 0, in_format, args);
    va_end(args);
}

// Sets up mode, signal handler and output from TR4CE, whose form is a level, flag letters, and
// optionally a colon and a file name. "2ft:/tmp/x" means level 2, flush, thread tags, and output
// to /tmp/x.
void _quarn_trace_check(void)
{
    int saved = errno;
    char* text;
    quarn_getenv(&text, NULL, TRACE_VARIABLE);
    if (!text)
    {
        quarn_trace_mode = 0;
        errno = saved;
        return;
    }
    // atoi stops at the first letter, so the flags may follow the number directly. A text without
    // a leading number gives 0 and switches the trace off, whatever flags it has.
    int mode = atoi(text);
    if (mode == 0)
    {
        quarn_trace_mode = 0;
        errno = saved;
        return;
    }
    if (trace_start == 0.0)
        trace_start = now_seconds();

    const char* colon = strchr(text, ':');
    // The flags end at the first colon, so letters in the file name are not taken for flags.
    const char* flagsEnd = colon ? colon : text + strlen(text);
    for (const char* p = text; p < flagsEnd; ++p)
    {
        switch (*p)
        {
        case 'f':
            mode |= QUARN_TRACE_FLUSH;
            break;
        case 's':
            mode |= QUARN_TRACE_SECONDS;
            break;
        case 't':
            mode |= QUARN_TRACE_THREAD;
            break;
        case 'n':
            mode |= QUARN_TRACE_NOFILE;
            break;
        case 'p':
            mode |= QUARN_TRACE_PID;
            break;
        case 'l':
            mode |= QUARN_TRACE_LOCKFILE;
            break;
        case 'T':
            mode |= QUARN_TRACE_TIME;
            break;
        default:
            break;
        }
    }

    // Take SIGPROF only when nobody else handles it.
    struct sigaction action;
    struct sigaction previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_sigprof;
    sigemptyset(&action.sa_mask);
    // Lets system calls that can be restarted continue after the signal instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    // The old handler is known once the new one is in place, so the code installs first and puts
    // the old one back if it was anything but the default or this same handler. An ignored SIGPROF
    // counts as handled and stays ignored.
    if (sigaction(SIGPROF, &action, &previous) == 0 &&
        ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) &&
        previous.sa_handler != on_sigprof)
        sigaction(SIGPROF, &previous, NULL);

    // The output is chosen once; a later check changes just the mode.
    if (!quarn_trace_file)
    {
        FILE* output = NULL;
        if (colon)
        {
            // Append mode keeps what the file already holds, and "e" closes it in programs started
            // by exec.
            output = fopen(colon + 1, "ae");
            if (!output)
                fprintf(stderr, "Failed to open \"%s\" for %s, reverting to stderr: %s\n",
                        colon + 1, TRACE_VARIABLE, errname(errno));
        }
        if (!output)
            output = stderr;
        if (output == stderr)
            mode &= ~QUARN_TRACE_LOCKFILE;
        if (mode & QUARN_TRACE_LOCKFILE)
        {
            // Without a buffer each write reaches the file while the lock is held. Buffered text
            // could come out after the unlock, in the middle of another process's lines.
            setvbuf(output, NULL, _IONBF, 0);
            pthread_mutexattr_t attributes;
            pthread_mutexattr_init(&attributes);
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
            pthread_mutex_t* lock = (pthread_mutex_t*)malloc(sizeof *lock);
            QUARN_TOOL_CHECK("_quarn_trace_check", lock != NULL);
            pthread_mutex_init(lock, &attributes);
            pthread_mutexattr_destroy(&attributes);
            // Set before the file is, so the first line written already goes through the lock.
            quarn_trace_lock = lock;
        }
        else if ((mode & QUARN_TRACE_FLUSH) && output != stderr)
        {
            // Standard error is the application's stream, and unbuffered unless it chose
            // otherwise: its buffering stays as it is.
            setvbuf(output, NULL, _IOLBF, 4096);
        }
        quarn_trace_file = output;
        // Has to come before the start line, which takes its flags from this variable.
        quarn_trace_mode = mode;
        if (!(mode & QUARN_TRACE_NOFILE))
            do_quarn_trace(__func__, __FILE__, __LINE__,
                           "Starting to trace with %s=\"%s\" from PID=%d\n", TRACE_VARIABLE, text,
                           (int)getpid());
    }
    else if (quarn_trace_file == stderr)
    {
        mode &= ~QUARN_TRACE_LOCKFILE;
    }
    quarn_trace_mode = mode;
    errno = saved;
}

// Reads the environment at load. Code that traces before this runs has already caused the check,
// and then nothing is left to do here.
__attribute__((constructor)) static void quarn_trace_at_load(void)
{
    if (quarn_trace_mode == TRACE_UNREAD)
        _quarn_trace_check();
}

void quarn_trace_va(int in_level, const char* in_function, const char* in_file, int in_line,
                    const char* in_format, va_list in_args)
{
    // Taken first, because this is the error whose name the line may show, and the check below can
    // change errno.
    int saved = errno;
    if (quarn_trace_mode == TRACE_UNREAD)
        _quarn_trace_check();
    // Just the low byte is compared, so flags do not raise the level. Mode 3 writes levels 1 to 3.
    if ((quarn_trace_mode & 0xFF) >= in_level && quarn_trace_file)
        do_quarn_trace_va(in_function, in_file, in_line, saved, 1, in_format, in_args);
    errno = saved;
}

void quarn_trace(int in_level, const char* in_function, const char* in_file, int in_line,
                 const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    quarn_trace_va(in_level, in_function, in_file, in_line, in_format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Stack traces

typedef void (*StackLineWriter)(void* io_context, int in_last, const char* in_format, ...)
    __attribute__((format(printf, 3, 4)));

static void do_quarn_stack(void* io_context, StackLineWriter in_writer)
{
    void* frames[STACK_FRAMES];
    int count = backtrace(frames, STACK_FRAMES);
    // Returns one malloc'd block that holds the array and its strings, so a single free releases
    // everything.
    char** symbols = backtrace_symbols(frames, count);
    if (symbols)
    {
        // Marking the last frame lets the trace writer flush once, after the whole stack.
        for (int i = 0; i < count; ++i)
            in_writer(io_context, i == count - 1, "\tat %s", symbols[i]);
        free(symbols);
        return;
    }
    // Without symbols the bare addresses are written, which needs no further memory for the names.
    in_writer(io_context, 0, "%s", "do_quarn_stack: backtrace_symbols() failed.");
    for (int i = 0; i < count; ++i)
        in_writer(io_context, i == count - 1, "\tat %p", frames[i]);
}

__attribute__((format(printf, 3, 4))) static void
WriteStackLineToTrace(void* io_context, int in_last, const char* in_format, ...)
{
    (void)io_context;
    unsigned char local[buf_local_max];
    BUF line;
    buf_init(&line, local, sizeof local, BUF_STACK);
    va_list args;
    va_start(args, in_format);
    buf_vprintf(&line, in_format, args);
    va_end(args);
    // Each frame carries the thread tag, so that stacks written by several threads at once can be
    // told apart.
    buf_printf(&line, " #%04X\n", thread_tag());
    quarn_trace_write((const char*)buf_getp(&line), buf_len(&line), in_last);
    buf_free(&line);
}

__attribute__((format(printf, 3, 4))) static void
WriteStackLineToStream(void* io_context, int in_last, const char* in_format, ...)
{
    (void)in_last;
    unsigned char local[buf_local_max];
    BUF line;
    buf_init(&line, local, sizeof local, BUF_STACK);
    va_list args;
    va_start(args, in_format);
    buf_vprintf(&line, in_format, args);
    va_end(args);
    buf_append(&line, "\n", 1);
    fwrite(buf_getp(&line), 1, buf_len(&line), (FILE*)io_context);
    buf_free(&line);
}

void quarn_tstack(int in_level, const char* in_function, const char* in_file, int in_line)
{
    int saved = errno;
    if (quarn_trace_mode == TRACE_UNREAD)
        _quarn_trace_check();
    if ((quarn_trace_mode & 0xFF) >= in_level && quarn_trace_file)
    {
        do_quarn_trace(in_function, in_file, in_line, "%s", "Current stack trace:");
        do_quarn_stack(NULL, WriteStackLineToTrace);
    }
    errno = saved;
}

void quarn_stack(FILE* in_stream)
{
    int saved = errno;
    // Independent of the trace mode and its lock: the stack goes to the caller's stream whether
    // tracing is on or off.
    fputs("Current stack trace:\n", in_stream);
    do_quarn_stack(in_stream, WriteStackLineToStream);
    errno = saved;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal dumps

void quarn_tdump(int in_level, const char* in_function, const char* in_file, int in_line,
                 const unsigned char* in_bytes, int in_count, const char* in_name)
{
    int saved = errno;
    if (quarn_trace_mode == TRACE_UNREAD)
        _quarn_trace_check();
    if ((quarn_trace_mode & 0xFF) < in_level || !quarn_trace_file)
    {
        errno = saved;
        return;
    }

    // The label is the name in parentheses and a space, or nothing for an empty name.
    const char* name = in_name ? in_name : "";
    if (name[0])
        do_quarn_trace(in_function, in_file, in_line, "(%s) [%d]", name, in_count);
    else
        do_quarn_trace(in_function, in_file, in_line, "%s[%d]", name, in_count);

    // The longest ending, " #444C" and a line end, takes 7 characters and a NUL, so 16 bytes are
    // enough.
    char lineEnd[16];
    if (quarn_trace_mode & QUARN_TRACE_THREAD)
        snprintf(lineEnd, sizeof lineEnd, " #%04X\n", thread_tag());
    else
        strcpy(lineEnd, "\n");

    static const char HEX[] = "0123456789ABCDEF";
    // A count of 0 or below writes just the header. A failed sock_recv passes -1 and so leaves
    // "(buf) [-1]" with no rows.
    for (int offset = 0; offset < in_count; offset += DUMP_ROW)
    {
        int rowLength = in_count - offset < DUMP_ROW ? in_count - offset : DUMP_ROW;
        const unsigned char* row = in_bytes + offset;
        // Two spaces, 32 characters, a gap, the bar, 96 for the hex digits, another gap and the
        // line end: 133 bytes plus 16.
        char text[2 + DUMP_ROW + 1 + 1 + DUMP_ROW * 3 + 1 + sizeof lineEnd];
        size_t n = 0;
        text[n++] = ' ';
        text[n++] = ' ';
        // Runs over the full row width even for a short row, so the bar stays in the same column.
        // Of 40 bytes, the second row has 8 characters and 24 spaces before it.
        for (int i = 0; i < DUMP_ROW; ++i)
        {
            if (i == 16)
                text[n++] = ' ';
            if (i < rowLength)
            {
                // The C locale's printable range, whatever the process locale is.
                unsigned char c = row[i];
                text[n++] = (c >= 0x20 && c < 0x7F) ? (char)c : '.';
            }
            else
                text[n++] = ' ';
        }
        text[n++] = '|';
        for (int i = 0; i < rowLength; ++i)
        {
            if (i == 16)
                text[n++] = ' ';
            text[n++] = ' ';
            text[n++] = HEX[row[i] >> 4];
            text[n++] = HEX[row[i] & 0xF];
        }
        size_t endLength = strlen(lineEnd);
        memcpy(text + n, lineEnd, endLength);
        n += endLength;

        // The lock is taken row by row, so rows of other threads may come between these.
        trace_lock();
        if (fwrite(text, 1, n, quarn_trace_file) != n)
            quarn_trace_abort("quarn_trace_write", "write to");
        trace_unlock();
    }
    // One flush after the last row instead of one for each.
    if (quarn_trace_mode & QUARN_TRACE_FLUSH)
        trace_flush();
    errno = saved;
}
