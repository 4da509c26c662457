// atod: a fast parser of decimal text into the nearest double (ties to even), without locale,
// "inf", "nan" or hex forms.
#ifndef QUARN_SUPPORT_TOOLS_ATOD_H
#define QUARN_SUPPORT_TOOLS_ATOD_H

#ifdef __cplusplus
extern "C" {
#endif

// The double that the leading decimal number of in_text denotes. With io_length, only that many
// bytes are read (at most 1,279; the text need not end with NUL) and on return it holds the bytes
// used, leading blanks and sign included, or (unsigned)-1 when no number was found; a length of
// 0 returns 0.0 at once.
double atod(const char* in_text, unsigned int* io_length);

#ifdef __cplusplus
}
#endif

#endif
