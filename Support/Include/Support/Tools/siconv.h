// Transcoders between UTF-8, UTF-16 and UTF-32 (both byte orders), latin1 and cp1252 that need
// no ICU converter, no lock and (almost) no allocation.
#ifndef QUARN_SUPPORT_TOOLS_SICONV_H
#define QUARN_SUPPORT_TOOLS_SICONV_H

#include <stdint.h>

#include "Support/Tools/buf.h"

#ifdef __cplusplus
extern "C" {
#endif

// Encoding keys; the same numbers as EncodingType 0 to 6.
enum
{
    SICONV_UTF8 = 0,
    SICONV_UTF16 = 1,
    SICONV_UTF16BE = 2,
    SICONV_UTF32 = 3,
    SICONV_UTF32BE = 4,
    SICONV_LATIN1 = 5,
    SICONV_CP1252 = 6,
    SICONV_KEYS = 7
};

// Results of a transcoder.
enum
{
    SICONV_DONE = 0,      // the source is used up
    SICONV_INVALID = -1,  // invalid input (never returned: invalid input is replaced)
    SICONV_PARTIAL = -2,  // the source ends inside a character; those bytes stay unconsumed
    SICONV_FULL = -3      // the target has no room for the next character
};

// Converts from the source's get..put into the target's put..size, advancing both. Only bit 0 of
// in_flush counts: set, a character cut short at the end of the source is replaced.
typedef int (*siconv_t)(BUF* io_source, BUF* io_target, int in_flush);

// The transcoder for a pair of keys, or null when either key is above 6 or the pair has none.
siconv_t siconv_proc(unsigned int in_from, unsigned int in_to);

// An upper bound of the bytes that in_count source bytes can become; -1 when either key is above
// 6 or the bound does not fit a signed 64-bit integer.
int64_t siconv_size(unsigned int in_from, unsigned int in_to, uint64_t in_count);

// Runs a transcoder whose source is UTF-16 little-endian over a big-endian source.
int from_BE(BUF* io_source, BUF* io_target, siconv_t in_proc, int in_flush);

int utf8_utf16(BUF* io_source, BUF* io_target, int in_flush);
int utf8_utf16be(BUF* io_source, BUF* io_target, int in_flush);
int utf8_utf32(BUF* io_source, BUF* io_target, int in_flush);
int utf8_utf32be(BUF* io_source, BUF* io_target, int in_flush);
int utf8_latin1(BUF* io_source, BUF* io_target, int in_flush);
int utf8_cp1252(BUF* io_source, BUF* io_target, int in_flush);
int utf16_utf8(BUF* io_source, BUF* io_target, int in_flush);
int utf16_latin1(BUF* io_source, BUF* io_target, int in_flush);
int utf16_cp1252(BUF* io_source, BUF* io_target, int in_flush);
int utf16be_utf8(BUF* io_source, BUF* io_target, int in_flush);
int utf16be_latin1(BUF* io_source, BUF* io_target, int in_flush);
int utf16be_cp1252(BUF* io_source, BUF* io_target, int in_flush);
int latin1_utf8(BUF* io_source, BUF* io_target, int in_flush);
int latin1_utf16(BUF* io_source, BUF* io_target, int in_flush);
int latin1_utf16be(BUF* io_source, BUF* io_target, int in_flush);
int latin1_utf32(BUF* io_source, BUF* io_target, int in_flush);
int latin1_utf32be(BUF* io_source, BUF* io_target, int in_flush);
int latin1_cp1252(BUF* io_source, BUF* io_target, int in_flush);
int cp1252_utf8(BUF* io_source, BUF* io_target, int in_flush);
int cp1252_utf16(BUF* io_source, BUF* io_target, int in_flush);
int cp1252_utf16be(BUF* io_source, BUF* io_target, int in_flush);
int cp1252_latin1(BUF* io_source, BUF* io_target, int in_flush);

#ifdef __cplusplus
}
#endif

#endif
