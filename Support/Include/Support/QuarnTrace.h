// The developer trace: a process-wide switch read from the environment variable TR4CE and
// functions of C linkage that write one line per event to standard error or a file.
// Implemented by the C tools' module "tools".
#ifndef QUARN_SUPPORT_QUARNTRACE_H
#define QUARN_SUPPORT_QUARNTRACE_H

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// INT_MAX until TR4CE is read; afterwards bits 0-7 hold the level and bits 8-15 the flags.
extern int quarn_trace_mode;

// Flag bits of quarn_trace_mode, set by letters of TR4CE.
#define QUARN_TRACE_FLUSH 0x0100    /* f: line-buffered, flush after each line */
#define QUARN_TRACE_SECONDS 0x0200  /* s: " @%.5f" seconds since tracing started */
#define QUARN_TRACE_THREAD 0x0400   /* t: " #%04X" thread tag */
#define QUARN_TRACE_NOFILE 0x0800   /* n: no source-file name, no start line */
#define QUARN_TRACE_PID 0x1000      /* p: " pid:%u" */
#define QUARN_TRACE_LOCKFILE 0x2000 /* l: shared file, flock around every write */
#define QUARN_TRACE_TAB 0x4000      /* no letter: a tab before the decorations */
#define QUARN_TRACE_TIME 0x8000     /* T: " %02d:%02d:%02d" local time */

// The output stream; null until TR4CE is first read with a non-zero level.
extern FILE* quarn_trace_file;

// Held around every write to a trace file shared by processes (flag l); null otherwise.
extern pthread_mutex_t* quarn_trace_lock;

void _quarn_trace_check(void);
void quarn_trace(int in_level, const char* in_function, const char* in_file, int in_line,
                 const char* in_format, ...) __attribute__((format(printf, 5, 6)));
void quarn_trace_va(int in_level, const char* in_function, const char* in_file, int in_line,
                    const char* in_format, va_list in_args) __attribute__((format(printf, 5, 0)));
void quarn_tstack(int in_level, const char* in_function, const char* in_file, int in_line);
void quarn_stack(FILE* in_stream);
// SIGPROF switches tracing off and on again.
void on_sigprof(int in_signal);
// Output primitives: one block under the shared-file lock; failures abort the process.
void quarn_trace_write(const char* in_bytes, size_t in_count, int in_flush);
void quarn_trace_lock_file(int in_lock);
void quarn_trace_abort(const char* in_function, const char* in_action) __attribute__((noreturn));
void quarn_tdump(int in_level, const char* in_function, const char* in_file, int in_line,
                 const unsigned char* in_bytes, int in_count, const char* in_name);

#ifdef __cplusplus
}
#endif

// Traces at a level with the caller's function, file and line; skips argument building when
// tracing is off.
#define QUARN_TRACE(level, ...)                                                                    \
    do                                                                                             \
    {                                                                                              \
        if (quarn_trace_mode)                                                                      \
            quarn_trace((level), __func__, __FILE__, __LINE__, __VA_ARGS__);                       \
    } while (0)

#endif
