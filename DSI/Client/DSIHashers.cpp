#include "DSI/DSIHashers.h"

#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/MurmurHashUtility.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

namespace Quarn {
namespace DSI {

using Support::ENC_INVALID;
using Support::MurmurHashUtility;

std::uint64_t DSIBinaryHasher::Hash(const unsigned char* in_data, std::uint32_t in_length)
{
    return MurmurHashUtility::Hash(in_data, in_length, m_seed);
}

DSIBinaryHasherWithRightTrimmer::DSIBinaryHasherWithRightTrimmer(Support::EncodingType in_encoding)
{
    QUARN_ASSERT(in_encoding != ENC_INVALID);
    m_unitSize = Support::EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    m_trimmer = Support::RightTrimmer::CreateRightTrimmer(in_encoding);
}

std::uint64_t DSIBinaryHasherWithRightTrimmer::Hash(const unsigned char* in_data,
                                                    std::uint32_t in_length)
{
    if (!in_data)
        return DSIBinaryHasher::Hash(nullptr, 0);
    // A value ending in part of a code unit is hashed whole: that part is no blank, and the
    // collation compares it so too.
    if (0 != in_length % m_unitSize)
        return DSIBinaryHasher::Hash(in_data, in_length);
    const Support::RightTrimmer::View trimmed = m_trimmer->RightTrim(in_data, in_length);
    // An all-blank value hashes as the empty value it compares equal to.
    static const unsigned char EMPTY = 0;
    return DSIBinaryHasher::Hash(trimmed.m_data ? trimmed.m_data : &EMPTY, trimmed.m_length);
}

std::uint64_t ExactNumericHasher::Hash(const unsigned char* in_data, std::uint32_t in_length)
{
    if (!in_data)
        return m_seed;
    if (sizeof(Support::TDWExactNumericType) != in_length)
        quarn_abort(__func__, __FILE__, __LINE__, "Invalid length for ExactNumericHasher");
    return reinterpret_cast<const Support::TDWExactNumericType*>(in_data)->Hash(m_seed);
}

}
}
