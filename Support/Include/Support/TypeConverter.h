// Raw bytes as hexadecimal text.
#ifndef QUARN_SUPPORT_TYPECONVERTER_H
#define QUARN_SUPPORT_TYPECONVERTER_H

namespace Quarn {
namespace Support {

class TypeConverter {
public:
    // Writes two upper-case hex digits per byte, high nibble first, into out_text, which must
    // have room for 2 * in_count characters; no terminator. With in_reverse the bytes are taken
    // from the last to the first (a little-endian integer comes out most significant first).
    static void ConvertToHexString(const unsigned char* in_bytes, unsigned long long in_count,
                                   char* out_text, bool in_reverse);
};

}  // namespace Support
}  // namespace Quarn

#endif
