/*
 * Copies bytes unchanged from source to target for encoding pairs that need no conversion. Both
 * entry points work out the room and leave the copying, pointers and state flags to Copy.
 */
#include "Support/WideStreamBlitter.h"

#include "PlatformAbstraction/ICU/TextConversionErrors.h"
#include "Support/QuarnThrow.h"

#include <cstring>

namespace Quarn {
namespace Support {

void WideStreamBlitter::Copy(long long in_room)
{
    const long long sourceLeft = GetSourceEnd() - m_sourcePtr;
    if (in_room < 0 || sourceLeft < 0)
        QUARN_THROW(Impl::SupportKeyError(L"InvalidBuffPos"));
    long long count = sourceLeft;
    if (sourceLeft <= in_room)
    {
        m_finishedSource = true;
        // An exact fit fills the target yet leaves nothing pending, unlike the branch below.
        m_targetFull = (sourceLeft == in_room);
        m_hasPendingOutput = false;
    }
    else
    {
        count = in_room;
        m_finishedSource = false;
        m_targetFull = true;
        m_hasPendingOutput = true;
    }
    if (count > 0)
        std::memcpy(m_targetPtr, m_sourcePtr, static_cast<std::size_t>(count));
    m_sourcePtr += count;
    m_targetPtr += count;
    m_targetBytesWritten += static_cast<std::uint64_t>(count);
}

void WideStreamBlitter::DoConvert()
{
    Copy(GetTargetEnd() - m_targetPtr);
}

void WideStreamBlitter::DoConvertWithNul()
{
    const long long room = GetTargetEnd() - m_targetPtr;
    if (room < m_numBytesInTargetCodeUnit)
    {
        m_targetFull = true;
        m_hasPendingOutput = true;
        return;
    }
    Copy(room - m_numBytesInTargetCodeUnit);
    // The terminator is neither counted nor stepped over. With room 10, unit 2 and 20 source
    // bytes, 8 bytes are copied and 2 zeroed.
    std::memset(m_targetPtr, 0, m_numBytesInTargetCodeUnit);
}

}  // namespace Support
}  // namespace Quarn
