/*
 * Holds the state of a conversion that runs piece by piece between caller-supplied buffers, while
 * DoConvert and DoConvertWithNul do the actual work. A caller sets a source and a target, then
 * calls Convert. A result of -1 asks for more source; a byte count means that the target is full
 * or the flush is done. After a full target, SetTarget must come before Convert can make progress.
 * The buffers are only pointed to, so they must outlive the conversion.
 */
#include "Support/AbstractWideStreamConverter.h"

#include "Support/EncodingInfo.h"
#include "Support/QuarnAbort.h"

#include <climits>

namespace Quarn {
namespace Support {

namespace {

// A length of this value means that the buffer's text is measured up to its terminator.
const long long NTS = -3;

}  // namespace

AbstractWideStreamConverter::AbstractWideStreamConverter(EncodingType in_sourceEncoding,
                                                         EncodingType in_targetEncoding,
                                                         bool in_nulTerminateTarget)
    : m_sourceEnc(in_sourceEncoding),
      m_targetEnc(in_targetEncoding),
      m_nulTerminateTarget(in_nulTerminateTarget),
      m_finishedSource(true),
      m_targetFull(false),
      m_hasPendingOutput(false),
      m_sourceBuffer(nullptr),
      m_sourcePtr(nullptr),
      m_sourceLength(0),
      m_targetBuffer(nullptr),
      m_targetPtr(nullptr),
      m_targetLength(0),
      m_targetBytesWritten(0),
      m_numBytesInTargetCodeUnit(EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding)),
      m_maxBytesInTargetCodePoint(
          static_cast<std::uint8_t>(EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding) *
                                    EncodingInfo::GetMaxCodeUnitsInCodePoint(in_targetEncoding))),
      m_flush(false)
{
}

void AbstractWideStreamConverter::SetSource(const unsigned char* in_sourceBuffer,
                                            long long in_sourceLength)
{
    // A null source is accepted only with length zero, or with any nonzero length refused; the
    // terminator length therefore needs a real buffer.
    QUARN_ASSERT(in_sourceBuffer || !in_sourceLength);
    long long length = in_sourceLength;
    if (NTS == length)
        length = in_sourceBuffer
                     ? static_cast<long long>(EncodingInfo::GetNullTerminatedStringLength(
                           in_sourceBuffer, m_sourceEnc))
                     : 0;
    QUARN_ASSERT(0 <= length);
    m_sourceBuffer = in_sourceBuffer;
    m_sourcePtr = in_sourceBuffer;
    m_sourceLength = length;
    m_finishedSource = false;
}

void AbstractWideStreamConverter::SetTarget(unsigned char* in_targetBuffer,
                                            long long in_targetLength)
{
    QUARN_ASSERT(in_targetBuffer);
    long long length = in_targetLength;
    if (NTS == length)
        length = static_cast<long long>(
            EncodingInfo::GetNullTerminatedStringLength(in_targetBuffer, m_targetEnc));
    QUARN_ASSERT(0 <= length);
    // Convert reports the bytes written as an int: a larger target is filled only that far,
    // in whole code units, and the rest of the output goes into the next target.
    const long long maxLength = INT_MAX - INT_MAX % m_numBytesInTargetCodeUnit;
    // With two-byte units the limit is 2147483646, and with four-byte units 2147483644, so no unit
    // is split at the cap.
    if (length > maxLength)
        length = maxLength;
    m_targetBuffer = in_targetBuffer;
    m_targetPtr = in_targetBuffer;
    m_targetLength = length;
    // The count starts over per target, not per source, so several sources may fill one target and
    // Convert reports their sum.
    m_targetBytesWritten = 0;
    m_targetFull = false;
}

bool AbstractWideStreamConverter::CanConvert(EncodingType in_source, EncodingType in_target) const
{
    return in_source == m_sourceEnc && in_target == m_targetEnc;
}

// Returns the bytes written to the current target, or -1 when the source is used up and room
// remains. Calling again with a full target just repeats the count.
int AbstractWideStreamConverter::Convert(bool in_flush)
{
    if (m_targetFull)
        return static_cast<int>(m_targetBytesWritten);
    // A character cut at the end of the source counts as work only on a flush; before that it
    // waits for the next source.
    if (!m_finishedSource || m_hasPendingOutput || (in_flush && HoldsPartialCharacter()))
    {
        // Without a target nothing can be written.
        QUARN_ASSERT(m_targetBuffer);
        m_flush = in_flush;
        if (m_nulTerminateTarget)
            DoConvertWithNul();
        else
            DoConvert();
    }
    if (m_targetFull || in_flush)
        return static_cast<int>(m_targetBytesWritten);
    // The conversion step must stop only for a full target or a finished source; stopping earlier
    // would make -1 lose the remaining input.
    QUARN_ASSERT(m_finishedSource);
    return -1;
}

bool AbstractWideStreamConverter::HasTargetDataLeft() const
{
    return !m_finishedSource || m_hasPendingOutput;
}

// Drops unread source and pending output but keeps the target, its count and m_targetFull, so a
// new conversion should begin with SetTarget as well as SetSource.
void AbstractWideStreamConverter::ReInitialize()
{
    m_hasPendingOutput = false;
    m_finishedSource = true;
}

}  // namespace Support
}  // namespace Quarn
