/*
 * Writes bytes as uppercase hexadecimal, high nibble first, into a buffer that must hold two
 * characters per byte; no terminating NUL is added.
 */
#include "Support/TypeConverter.h"

namespace Quarn {
namespace Support {

void TypeConverter::ConvertToHexString(const unsigned char* in_bytes, unsigned long long in_count,
                                       char* out_text, bool in_reverse)
{
    static const char hexCharacters[] = "0123456789ABCDEF";
    for (unsigned long long i = 0; i < in_count; ++i)
    {
        // Reversal swaps bytes, not nibbles: 12 AB becomes "AB12".
        const unsigned char byte = in_bytes[in_reverse ? in_count - 1 - i : i];
        *out_text++ = hexCharacters[byte >> 4];
        *out_text++ = hexCharacters[byte & 0x0F];
    }
}

}  // namespace Support
}  // namespace Quarn
