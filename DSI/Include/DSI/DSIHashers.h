// The hashers of column values: every one ends in MurmurHashUtility::Hash under its seed.
#ifndef QUARN_DSI_DSIHASHERS_H
#define QUARN_DSI_DSIHASHERS_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/IHasher.h"
#include "Support/QuarnAbort.h"
#include "Support/RightTrimmer.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// Hashes the raw bytes; the seed is 0 until Seed is called.
class DSIBinaryHasher : public Support::IHasher {
public:
    DSIBinaryHasher()
        : m_seed(0)
    {
    }

    std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) override;

    void Seed(std::uint32_t in_seed) override { m_seed = in_seed; }

protected:
    std::uint32_t m_seed;
};

// Drops trailing space and tab code units first, so that values the binary collation finds
// equal hash alike.
class DSIBinaryHasherWithRightTrimmer : public DSIBinaryHasher {
public:
    explicit DSIBinaryHasherWithRightTrimmer(Support::EncodingType in_encoding);

    std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) override;

private:
    std::uint32_t m_unitSize;
    Support::AutoPtr<Support::RightTrimmer> m_trimmer;
};

// A value record of type T, hashed by T's own Hash over its meaningful bytes.
template <typename T>
class FixedLenTypeHasher : public DSIBinaryHasher {
public:
    std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) override
    {
        if (sizeof(T) != in_length)
            quarn_abort(__func__, __FILE__, __LINE__, "Invalid length for FixedLenTypeHasher");
        return T::Hash(in_data, m_seed);
    }
};

// An integer of N bytes.
template <std::uint32_t N>
class IntegerTypeHasher : public DSIBinaryHasher {
public:
    std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) override
    {
        if (N != in_length)
            quarn_abort(__func__, __FILE__, __LINE__, "Invalid length for IntegerTypeHasher");
        return DSIBinaryHasher::Hash(in_data, N);
    }
};

// A TDWExactNumericType record, hashed by its key text so that equal numbers hash alike.
class ExactNumericHasher : public DSIBinaryHasher {
public:
    std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) override;
};

}
}

#endif
