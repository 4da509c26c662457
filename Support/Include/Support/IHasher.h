// A seeded 64-bit hash of one value, given as the bytes of its typed value record.
#ifndef QUARN_SUPPORT_IHASHER_H
#define QUARN_SUPPORT_IHASHER_H

#include <cstdint>

namespace Quarn {
namespace Support {

class IHasher {
public:
    virtual ~IHasher() {}

    virtual std::uint64_t Hash(const unsigned char* in_data, std::uint32_t in_length) = 0;

    virtual void Seed(std::uint32_t in_seed) = 0;
};

}
}

#endif
