// The byte hash against the reference MurmurHash3 (Debian's libmurmurhash).
#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <gtest/gtest.h>

#include <murmurhash.h>

#include <random>
#include <vector>

using Quarn::Support::MurmurHashUtility;

// Compares the byte hash with the first 64-bit word of the reference's 128-bit result, over
// several seeds, lengths and start offsets. Null data skips the hashing and gives back the seed,
// whereas an empty but non-null input must still match the reference.
TEST(HashTest, MatchesReferenceFirstWord)
{
    std::mt19937 random(31337);
    // 80 bytes cover the furthest read, 64 bytes from offset 3.
    std::vector<unsigned char> data(80);
    for (unsigned char& byte : data)
        byte = static_cast<unsigned char>(random());
    for (uint32_t seed : {0u, 1u, 42u, 0x9747B28Cu, 0xFFFFFFFFu})
    {
        // Every tail length and a few whole blocks, at an unaligned start too.
        for (uint32_t length = 0; length <= 64; ++length)
        {
            for (size_t offset : {0, 3})
            {
                uint64_t reference[2] = {};
                lmmh_x64_128(data.data() + offset, length, seed, reference);
                EXPECT_EQ(reference[0], MurmurHashUtility::Hash(data.data() + offset, length, seed))
                    << "seed " << seed << " length " << length << " offset " << offset;
            }
        }
    }
}

TEST(HashTest, NullDataGivesTheSeed)
{
    // The length of 12 must be ignored here, as there is nothing to read.
    EXPECT_EQ(77u, MurmurHashUtility::Hash(nullptr, 12, 77));
    const unsigned char byte = 0;
    uint64_t reference[2] = {};
    lmmh_x64_128(&byte, 0, 77, reference);
    EXPECT_EQ(reference[0], MurmurHashUtility::Hash(&byte, 0, 77));
}
