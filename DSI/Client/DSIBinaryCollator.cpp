/*
 * Orders two byte strings by trimming the trailing blanks of each, comparing the common prefix and
 * letting the longer one win a tie.
 */
#include "Client/DSIBinaryCollator.h"

#include "Support/EncodingInfo.h"
#include "Support/QuarnAbort.h"

#include <algorithm>
#include <cstring>

namespace Quarn {
namespace DSI {

using Support::RightTrimmer;

DSIBinaryCollator::DSIBinaryCollator(Support::EncodingType in_encoding)
    : m_encoding(in_encoding),
      m_unitSize(Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding)),
      m_trimmer1(RightTrimmer::CreateRightTrimmer(in_encoding)),
      m_trimmer2(RightTrimmer::CreateRightTrimmer(in_encoding))
{
    // TrimBlanks divides by the unit size.
    QUARN_ASSERT(m_unitSize > 0);
}

RightTrimmer::View DSIBinaryCollator::TrimBlanks(RightTrimmer& io_trimmer,
                                                 const unsigned char* in_data,
                                                 std::uint32_t in_length, std::uint32_t in_unitSize)
{
    // With 2-byte units a length of 5 leaves a remainder of 1 and comes back whole, while 6 goes
    // to the trimmer.
    if (0 != in_length % in_unitSize)
        return RightTrimmer::View{in_data, in_length};
    return io_trimmer.RightTrim(in_data, in_length);
}

int DSIBinaryCollator::Compare(const unsigned char* in_string1, std::uint32_t in_length1,
                               const unsigned char* in_string2, std::uint32_t in_length2) const
{
    // Null is refused even for a length of 0.
    QUARN_ASSERT(in_string1);
    QUARN_ASSERT(in_string2);
    const RightTrimmer::View a = TrimBlanks(*m_trimmer1, in_string1, in_length1, m_unitSize);
    const RightTrimmer::View b = TrimBlanks(*m_trimmer2, in_string2, in_length2, m_unitSize);
    const std::uint32_t shorter = std::min(a.m_length, b.m_length);
    // The order is that of the bytes, not of the characters: in little-endian UTF-16, U+0100 (00
    // 01) sorts before U+0041 (41 00).
    const int prefix = (0 == shorter) ? 0 : std::memcmp(a.m_data, b.m_data, shorter);
    if (0 != prefix || a.m_length == b.m_length)
        return prefix;
    return (a.m_length > b.m_length) ? 1 : -1;
}

}
}
