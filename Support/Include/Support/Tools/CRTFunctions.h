// Safe wrappers of C library calls: environment, bounded copy, bounded formatting.
#ifndef QUARN_SUPPORT_TOOLS_CRTFUNCTIONS_H
#define QUARN_SUPPORT_TOOLS_CRTFUNCTIONS_H

#include <stdarg.h>
#include <stddef.h>

#include "Support/Tools/buf.h"

#ifdef __cplusplus
namespace Quarn {
extern "C" {
#endif

// Stores getenv's result (null when unset) through out_value and, when out_length is given, its
// length (0 when unset); returns the value.
char* quarn_getenv(char** out_value, size_t* out_length, const char* in_name);

// Copies exactly in_srclen bytes (read as signed: negative means strlen + 1, the terminator
// included); more than in_dstsize stops the process, nothing is ever cut short.
void quarn_strncpy(char* out_dst, size_t in_dstsize, const char* in_src, size_t in_srclen);

// Formats at most in_maxlen characters plus a terminator; -1 when in_maxlen is not below
// in_size (nothing written), when the text was cut, or when formatting failed.
int quarn_vsnprintf(char* out_buffer, size_t in_size, size_t in_maxlen, const char* in_format,
                    va_list in_args) __attribute__((format(printf, 4, 0)));

// quarn_sprintf (buf.h) is reachable here as Quarn::quarn_sprintf too.
int quarn_sprintf(char* out_buffer, size_t in_size, const char* in_format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
}
#endif

#endif
