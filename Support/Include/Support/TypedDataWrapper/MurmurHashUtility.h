// The one byte-string hash behind every value hash: MurmurHash3 in its x64 128-bit form.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_MURMURHASHUTILITY_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_MURMURHASHUTILITY_H

#include <cstdint>

namespace Quarn {
namespace Support {

class MurmurHashUtility {
public:
    /// The first 64-bit word of MurmurHash3_x64_128 over in_length bytes, both state words
    /// starting at in_seed. A null in_data gives the seed, whatever the length.
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_length, uint32_t in_seed);

private:
    MurmurHashUtility() = delete;
};

}
}

#endif
