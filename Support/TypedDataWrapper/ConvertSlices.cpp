/*
 * Cuts a text at given separator offsets and converts each slice to an unsigned number, storing it
 * through the matching pointer in out_fields. Offsets count from in_source and must ascend within
 * in_length.
 */
#include "Support/TypedDataWrapper/DataTypeUtilities/ConvertSlices.h"

#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

template <unsigned int N>
void ConvertSlices(const char* in_source, unsigned long in_length,
                   const unsigned long* in_separators, unsigned int in_separatorCount,
                   uint32_t* (&out_fields)[N])
{
    QUARN_ASSERT(nullptr != in_source);
    QUARN_ASSERT(nullptr != in_separators);
    QUARN_ASSERT(in_separatorCount < N);

    unsigned long start = 0;
    for (unsigned int i = 0; i < N; ++i)
    {
        // With k separators there are k + 1 slices; the fields after them become 0.
        if (i > in_separatorCount)
        {
            *out_fields[i] = 0;
            continue;
        }
        const unsigned long end = (i < in_separatorCount) ? in_separators[i] : in_length;
        QUARN_ASSERT((start <= end) && (end <= in_length));
        *out_fields[i] =
            NumberConverter::ConvertStringToUInt32(in_source + start, end - start, true);
        // Steps over the separator: "12:34" with separator 2 gives slices [0, 2) and [3, 5).
        start = end + 1;
    }
}

template void ConvertSlices<2>(const char*, unsigned long, const unsigned long*, unsigned int,
                               uint32_t* (&)[2]);
template void ConvertSlices<5>(const char*, unsigned long, const unsigned long*, unsigned int,
                               uint32_t* (&)[5]);

}
}
