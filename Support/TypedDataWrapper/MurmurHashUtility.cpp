/*
 * Hashes a byte buffer to 64 bits: the first half of the 128-bit x64 form of MurmurHash3.
 */
#include "Support/TypedDataWrapper/MurmurHashUtility.h"

namespace Quarn {
namespace Support {

namespace {

const uint64_t C1 = UINT64_C(0x87c37b91114253d5);
const uint64_t C2 = UINT64_C(0x4cf5ad432745937f);

inline uint64_t RotateLeft(uint64_t in_value, int in_bits)
{
    // in_bits must be 1 to 63, because a shift by 64 is undefined.
    return (in_value << in_bits) | (in_value >> (64 - in_bits));
}

inline uint64_t FinalMix(uint64_t in_value)
{
    in_value ^= in_value >> 33;
    in_value *= UINT64_C(0xff51afd7ed558ccd);
    in_value ^= in_value >> 33;
    in_value *= UINT64_C(0xc4ceb9fe1a85ec53);
    in_value ^= in_value >> 33;
    return in_value;
}

/// Up to eight bytes as a little-endian word.
inline uint64_t ReadLittleEndian(const unsigned char* in_bytes, uint32_t in_count)
{
    // Built by shifts, so the hash is the same for either byte order and any alignment.
    uint64_t word = 0;
    for (uint32_t i = 0; i < in_count; ++i)
        word |= static_cast<uint64_t>(in_bytes[i]) << (8 * i);
    return word;
}

inline uint64_t MixFirst(uint64_t in_k1)
{
    return RotateLeft(in_k1 * C1, 31) * C2;
}

inline uint64_t MixSecond(uint64_t in_k2)
{
    return RotateLeft(in_k2 * C2, 33) * C1;
}

}

uint64_t MurmurHashUtility::Hash(const unsigned char* in_data, uint32_t in_length, uint32_t in_seed)
{
    // Null returns the bare seed whatever the length; an empty buffer still goes through the final
    // mix.
    if (nullptr == in_data)
        return in_seed;

    uint64_t h1 = in_seed;
    uint64_t h2 = in_seed;
    const uint32_t blockCount = in_length / 16;
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        const unsigned char* block = in_data + 16 * i;
        h1 ^= MixFirst(ReadLittleEndian(block, 8));
        h1 = (RotateLeft(h1, 27) + h2) * 5 + 0x52dce729;
        h2 ^= MixSecond(ReadLittleEndian(block + 8, 8));
        h2 = (RotateLeft(h2, 31) + h1) * 5 + 0x38495ab5;
    }

    // The 0 to 15 bytes left over. With length 30 the tail is 14: bytes 8 to 13 go into h2 and the
    // first 8 into h1. With length 21 the 5 bytes touch only h1.
    const unsigned char* tail = in_data + 16 * blockCount;
    const uint32_t tailLength = in_length & 15;
    if (tailLength > 8)
        h2 ^= MixSecond(ReadLittleEndian(tail + 8, tailLength - 8));
    if (tailLength > 0)
        h1 ^= MixFirst(ReadLittleEndian(tail, (tailLength > 8) ? 8 : tailLength));

    h1 ^= in_length;
    h2 ^= in_length;
    h1 += h2;
    h2 += h1;
    h1 = FinalMix(h1);
    h2 = FinalMix(h2);
    h1 += h2;
    return h1;
}

}
}
