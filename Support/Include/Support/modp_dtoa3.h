// modp_dtoa3: a finite double as short decimal text with a given number of significant digits,
// for the approximate-numeric-to-character conversions.
#ifndef QUARN_SUPPORT_MODP_DTOA3_H
#define QUARN_SUPPORT_MODP_DTOA3_H

#ifdef __cplusplus
extern "C" {
#endif

// Writes the text and its NUL into io_buffer (at least 23 bytes) and returns the text's length.
// in_precision above 15 counts as 15. A magnitude above 2147483647 or below 10^-precision (zero
// included) is written as "%.*g" writes it; any other in fixed notation with the whole integer
// part and at most (precision - digits of the integer part) fraction digits, the last one
// rounded half to even, without trailing zeros. Negative zero is written as "0".
int modp_dtoa3(char* io_buffer, unsigned short in_precision, double in_value);

#ifdef __cplusplus
}

namespace Quarn {
namespace Support {

/// modp_dtoa3's text, and out_wholeLength: on the fixed road the characters before the point
/// (the whole text when it has none), else -1 ("%.*g"'s text, which the caller must read).
int WriteShortDecimal(char* io_buffer, unsigned short in_precision, double in_value,
                      int& out_wholeLength);

}
}
#endif

#endif
