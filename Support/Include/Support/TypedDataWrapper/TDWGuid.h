// The value of a SQL GUID, laid out as SQLGUID followed by a flag that tells whether it was
// set; and the hexadecimal text routines of its conversions.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWGUID_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWGUID_H

#include <cstdint>

namespace Quarn {
namespace Support {

class TDWGuid {
public:
    /// The length of the text form, without braces or NUL.
    static constexpr unsigned long TEXT_LENGTH = 36;

    /// All zero, not set.
    TDWGuid();

    /// Zeroes the holder and parses the NUL-terminated text (null counts as no text).
    TDWGuid(const char* in_text, bool in_throwOnError);

    TDWGuid(const TDWGuid& in_other) = default;

    /// Copies the sixteen bytes and the flag.
    TDWGuid& operator=(const TDWGuid& in_other);

    /// Equal groups, flags and last bytes.
    bool operator==(const TDWGuid& in_other) const;

    /// Parses 8-4-4-4-12 hexadecimal digits, optionally in braces, with surrounding spaces
    /// ignored. A failure throws InvalidGuidValue with in_throwOnError (the flag keeps its
    /// value), else it clears the flag.
    void Set(const char* in_text, unsigned long in_length, bool in_throwOnError);

    /// Writes the 36 upper-case characters, and a NUL after them with in_terminate.
    void ToCharArray(char* out_target, bool in_terminate) const;

    /// The hash of the sixteen GUID bytes at in_data; the flag takes no part.
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed);

    uint32_t m_data1;
    uint16_t m_data2;
    uint16_t m_data3;
    uint8_t m_data4[8];
    bool m_isSet;
    uint8_t m_padding[3];
};

static_assert(20 == sizeof(TDWGuid), "converters copy the holder as 20 bytes");

/// Hexadecimal text of in_length characters (even) into in_length / 2 bytes; with
/// in_reversed the last pair becomes the first byte. False at the first character that is
/// not a hexadecimal digit; bytes already written stay.
bool FromBinaryHex(const char* in_source, unsigned long in_length, unsigned char* out_target,
                   bool in_reversed);

/// Two upper-case digits per byte, from the last byte with in_reversed; no NUL.
void ToBinaryHex(const unsigned char* in_source, unsigned long in_count, char* out_target,
                 bool in_reversed);

}
}

#endif
