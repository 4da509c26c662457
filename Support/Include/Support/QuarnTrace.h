// The developer trace: a process-wide switch read from the environment variable TR4CE and
// functions of C linkage that write one line per event to standard error or a file.
// Implemented by the C tools' module "tools".
#ifndef QUARN_SUPPORT_QUARNTRACE_H
#define QUARN_SUPPORT_QUARNTRACE_H

#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// INT_MAX until TR4CE is read; afterwards bits 0-7 hold the level and bits 8-15 the flags.
extern int quarn_trace_mode;

void _quarn_trace_check(void);
void quarn_trace(int in_level, const char* in_function, const char* in_file, int in_line,
                 const char* in_format, ...) __attribute__((format(printf, 5, 6)));
void quarn_trace_va(int in_level, const char* in_function, const char* in_file, int in_line,
                    const char* in_format, va_list in_args) __attribute__((format(printf, 5, 0)));
void quarn_tstack(int in_level, const char* in_function, const char* in_file, int in_line);
void quarn_stack(FILE* in_stream);
void quarn_tdump(int in_level, const char* in_function, const char* in_file, int in_line,
                 const unsigned char* in_bytes, int in_count, const char* in_name);

#ifdef __cplusplus
}
#endif

// Traces at a level with the caller's function, file and line; skips argument building when
// tracing is off.
#define QUARN_TRACE(level, ...)                                                   \
    do {                                                                          \
        if (quarn_trace_mode)                                                     \
            quarn_trace((level), __func__, __FILE__, __LINE__, __VA_ARGS__);      \
    } while (0)

#endif
