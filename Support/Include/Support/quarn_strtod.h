// quarn_strtod: decimal text to the nearest double, ties to even, independent of the locale.
#ifndef QUARN_SUPPORT_QUARN_STRTOD_H
#define QUARN_SUPPORT_QUARN_STRTOD_H

#ifdef __cplusplus
extern "C" {
#endif

// Reads, from the NUL-terminated in_text: blanks (tab, line feed, vertical tab, form feed,
// carriage return, space), one optional sign, digits with at most one '.' (at least one digit),
// and an optional exponent ('e' or 'E', an optional sign, at least one digit; an exponent above
// 19999 or of more than 8 significant digits counts as 19999). No hexadecimal form and no words
// for infinity or NaN.
//
// Returns the double nearest to the number: infinity of its sign beyond the largest double,
// zero of its sign below the smallest subnormal; without a number +0.0. When out_end is not
// null it receives the position after the number, or in_text itself when there is no number.
// errno is never changed.
double quarn_strtod(const char* in_text, char** out_end);

// The double nearest to the number that fills [in_begin, in_end) exactly: digits with at most one
// '.' and an optional exponent, without sign or blanks. Returns 0, leaving *out_value, when the
// text is no such number or the number lies beyond the doubles (quarn_strtod then tells infinity
// from zero); 1 otherwise.
int quarn_nearest_double(const char* in_begin, const char* in_end, double* out_value);

#ifdef __cplusplus
}
#endif

#endif
