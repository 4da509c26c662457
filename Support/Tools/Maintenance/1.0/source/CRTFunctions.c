// Safe wrappers of C library calls.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "Support/Tools/CRTFunctions.h"

char* quarn_getenv(char** out_value, size_t* out_length, const char* in_name)
{
    // The result points into the environment, not at a copy; an unset name gives NULL and a length
    // of 0.
    char* value = getenv(in_name);
    *out_value = value;
    if (out_length)
        *out_length = value ? strlen(value) : 0;
    return value;
}

static void quarncopy(void* out_dst, size_t in_dstsize, const void* in_src, size_t in_srclen)
{
    if (!(in_srclen <= in_dstsize))
        quarn_tool_failed("bytecopy", __LINE__, "srclen <= dstsize");
    if (in_srclen)
        memcpy(out_dst, in_src, in_srclen);
}

void quarn_strncpy(char* out_dst, size_t in_dstsize, const char* in_src, size_t in_srclen)
{
    // A length that is negative as ssize_t, such as (size_t)-1, means the whole string with its
    // NUL; another length is copied as given, without adding a NUL.
    size_t length = (ssize_t)in_srclen < 0 ? strlen(in_src) + 1 : in_srclen;
    quarncopy(out_dst, in_dstsize, in_src, length);
}

int quarn_vsnprintf(char* out_buffer, size_t in_size, size_t in_maxlen, const char* in_format,
                    va_list in_args)
{
    // Keeps in_maxlen + 1, the text and its NUL, within in_size.
    if (in_maxlen >= in_size)
        return -1;
    int ret = vsnprintf(out_buffer, in_maxlen + 1, in_format, in_args);
    // Cut text also gives -1, though its beginning stays in the buffer.
    if (ret < 0 || (size_t)ret > in_maxlen)
        return -1;
    return ret;
}
