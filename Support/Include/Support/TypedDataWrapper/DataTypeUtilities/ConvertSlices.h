// Cuts interval text at separator positions into unsigned numbers.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_DATATYPEUTILITIES_CONVERTSLICES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_DATATYPEUTILITIES_CONVERTSLICES_H

#include <cstdint>

namespace Quarn {
namespace Support {

/// Slice i runs from just after separator i - 1 (or the start) to separator i (or the end)
/// and goes into *out_fields[i]; fields past the last slice become 0. Each slice must be an
/// optional '+' and decimal digits up to 4294967295, else NumberConverter's exception
/// propagates. Fewer than N separators are required; N is 2 or 5.
template <unsigned int N>
void ConvertSlices(const char* in_source, unsigned long in_length,
                   const unsigned long* in_separators, unsigned int in_separatorCount,
                   uint32_t* (&out_fields)[N]);

extern template void ConvertSlices<2>(const char*, unsigned long, const unsigned long*,
                                      unsigned int, uint32_t* (&)[2]);
extern template void ConvertSlices<5>(const char*, unsigned long, const unsigned long*,
                                      unsigned int, uint32_t* (&)[5]);

}
}

#endif
