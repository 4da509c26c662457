#include "Support/SiconvStreamConverter.h"

#include "PlatformAbstraction/ICU/TextConversionErrors.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <cstring>

namespace Quarn {
namespace Support {

namespace {

void Empty(BUF& io_buffer)
{
    io_buffer.get = 0;
    io_buffer.put = 0;
}

}  // namespace

SiconvStreamConverter::SiconvStreamConverter(EncodingType in_sourceEncoding,
                                             EncodingType in_targetEncoding,
                                             bool in_nulTerminateTarget, siconv_t in_transcoder)
    : AbstractWideStreamConverter(in_sourceEncoding, in_targetEncoding, in_nulTerminateTarget),
      m_siconvConv(in_transcoder)
{
    QUARN_ASSERT(NULL != m_siconvConv);
    buf_init(&m_unconvertedBuff, m_unconvertedStorage, sizeof(m_unconvertedStorage), BUF_MAPPED);
    buf_init(&m_convertedBuff, m_convertedStorage, sizeof(m_convertedStorage), BUF_MAPPED);
}

void SiconvStreamConverter::ReInitialize()
{
    AbstractWideStreamConverter::ReInitialize();
    Empty(m_unconvertedBuff);
    Empty(m_convertedBuff);
    m_finishedSource = true;
}

bool SiconvStreamConverter::Transcode(BUF* io_target)
{
    QUARN_ASSERT(m_siconvConv != NULL);
    const long long sourceRemaining = GetSourceEnd() - m_sourcePtr;
    QUARN_ASSERT(0 <= sourceRemaining);
    BUF source;
    buf_wrap(&source, m_sourcePtr, static_cast<std::size_t>(sourceRemaining));

    // First the bytes of a character that the previous piece ended inside of, completed from
    // this piece.
    if (buf_len(&m_unconvertedBuff) > 0)
    {
        const std::size_t held = buf_len(&m_unconvertedBuff);
        const std::size_t appended = std::min(buf_left(&m_unconvertedBuff), buf_len(&source));
        if (appended > 0)
        {
            std::memcpy(buf_putp(&m_unconvertedBuff), buf_getp(&source), appended);
            buf_gain(&m_unconvertedBuff, appended);
            buf_lose(&source, appended);
        }
        const std::uint64_t before = m_unconvertedBuff.get;
        // Flushing here is right only when these bytes end the source: otherwise a character
        // cut by the size of this buffer would be taken for one cut by the end of the text.
        const bool endsSource = !buf_len(&source);
        const int result =
            m_siconvConv(&m_unconvertedBuff, io_target, (m_flush && endsSource) ? 1 : 0);
        const std::size_t consumed = static_cast<std::size_t>(m_unconvertedBuff.get - before);
        if (SICONV_INVALID == result)
            QUARN_THROW(Impl::ICUBadInputError(m_sourceEnc, buf_getp(&m_unconvertedBuff),
                                               buf_len(&m_unconvertedBuff)));
        if (SICONV_PARTIAL == result && 0 == consumed)
        {
            // Still no whole character: every appended byte now waits here.
            QUARN_ASSERT(!buf_len(&source));
            m_sourcePtr = GetSourceEnd();
            m_finishedSource = true;
            return false;
        }
        const std::size_t appendedConsumed = consumed > held ? consumed - held : 0;
        // Appended bytes that the transcoder did not take are still in the source.
        source.get -= appended - appendedConsumed;
        m_sourcePtr += appendedConsumed;
        if (SICONV_FULL == result)
        {
            // ... so they leave this buffer again.
            m_unconvertedBuff.put -= appended - appendedConsumed;
            buf_pack(&m_unconvertedBuff);
            m_finishedSource = (m_sourcePtr == GetSourceEnd());
            return true;
        }
        Empty(m_unconvertedBuff);
    }

    if (buf_len(&source) > 0)
    {
        const int result = m_siconvConv(&source, io_target, m_flush ? 1 : 0);
        if (SICONV_INVALID == result)
            QUARN_THROW(Impl::ICUBadInputError(m_sourceEnc, buf_getp(&source), buf_len(&source)));
        if (SICONV_PARTIAL == result)
        {
            // The start of a character: keep it until the next piece completes it.
            const std::size_t srcLeft = buf_len(&source);
            QUARN_ASSERT(srcLeft < buf_left(&m_unconvertedBuff));
            std::memcpy(buf_putp(&m_unconvertedBuff), buf_getp(&source), srcLeft);
            buf_gain(&m_unconvertedBuff, srcLeft);
            buf_lose(&source, srcLeft);
        }
        m_sourcePtr = buf_getp(&source);
        if (buf_len(&source) > 0)
            return true;
    }
    m_finishedSource = true;
    return false;
}

void SiconvStreamConverter::Advance(const BUF& in_target)
{
    m_targetPtr += in_target.put;
    m_targetBytesWritten += in_target.put;
}

void SiconvStreamConverter::DoConvert()
{
    ConvertInto(GetTargetEnd());
}

void SiconvStreamConverter::ConvertInto(unsigned char* in_targetEndPtr)
{
    QUARN_ASSERT(m_siconvConv != NULL);
    QUARN_ASSERT(in_targetEndPtr >= m_targetPtr);

    // Output that the previous target had no room for comes first.
    if (buf_len(&m_convertedBuff) > 0)
    {
        const std::size_t room = static_cast<std::size_t>(in_targetEndPtr - m_targetPtr);
        const std::size_t count = std::min(room, buf_len(&m_convertedBuff));
        std::memcpy(m_targetPtr, buf_getp(&m_convertedBuff), count);
        buf_lose(&m_convertedBuff, count);
        m_targetPtr += count;
        m_targetBytesWritten += count;
        m_hasPendingOutput = buf_len(&m_convertedBuff) > 0;
        if (!m_hasPendingOutput)
            Empty(m_convertedBuff);
        m_targetFull = (m_targetPtr == in_targetEndPtr);
        if (m_targetFull)
            return;
    }

    BUF target;
    buf_init(&target, m_targetPtr, static_cast<std::size_t>(in_targetEndPtr - m_targetPtr),
             BUF_MAPPED);
    const bool dataLeft = Transcode(&target);
    Advance(target);
    if (!dataLeft)
    {
        m_targetFull = (m_targetPtr == in_targetEndPtr);
        m_hasPendingOutput = false;
        return;
    }

    m_targetFull = true;
    m_hasPendingOutput = true;
    const std::size_t targetRemaining = static_cast<std::size_t>(in_targetEndPtr - m_targetPtr);
    if (0 == targetRemaining)
        return;
    // The next character does not fit whole: convert ahead and fill the room with its first
    // bytes; the rest goes into the next target.
    QUARN_ASSERT(targetRemaining < m_maxBytesInTargetCodePoint);
    Empty(m_convertedBuff);
    Transcode(&m_convertedBuff);
    QUARN_ASSERT(buf_len(&m_convertedBuff) > targetRemaining);
    std::memcpy(m_targetPtr, buf_getp(&m_convertedBuff), targetRemaining);
    buf_lose(&m_convertedBuff, targetRemaining);
    m_targetPtr += targetRemaining;
    m_targetBytesWritten += targetRemaining;
}

void SiconvStreamConverter::DoConvertWithNul()
{
    QUARN_ASSERT(m_siconvConv != NULL);
    const std::size_t unit = static_cast<std::size_t>(m_numBytesInTargetCodeUnit);
    if (m_targetLength < m_numBytesInTargetCodeUnit)
    {
        m_targetFull = true;
        m_hasPendingOutput = true;
        return;
    }
    unsigned char* limit = GetTargetEnd() - m_numBytesInTargetCodeUnit;
    QUARN_ASSERT(limit >= m_targetPtr);

    // The code units of a character that an earlier target took only in part come first.
    if (buf_len(&m_convertedBuff) > 0)
    {
        TakeConvertedUnits(limit);
        if (buf_len(&m_convertedBuff) > 0)
        {
            m_targetFull = true;
            m_hasPendingOutput = true;
            std::memset(m_targetPtr, 0, unit);
            return;
        }
        Empty(m_convertedBuff);
    }

    BUF target;
    buf_init(&target, m_targetPtr, static_cast<std::size_t>(limit - m_targetPtr), BUF_MAPPED);
    const bool dataLeft = Transcode(&target);
    Advance(target);
    if (dataLeft)
    {
        m_targetFull = true;
        m_hasPendingOutput = true;
        // A character longer than the whole buffer would never be delivered, and an application
        // reading in pieces would loop for ever: its first code units go now, the rest with the
        // next target, so that the pieces still join into the text.
        if (m_targetPtr == m_targetBuffer && static_cast<std::size_t>(limit - m_targetPtr) >= unit)
        {
            Empty(m_convertedBuff);
            Transcode(&m_convertedBuff);
            TakeConvertedUnits(limit);
        }
    }
    else
    {
        m_targetFull = (m_targetPtr == limit);
        m_hasPendingOutput = false;
    }
    std::memset(m_targetPtr, 0, unit);
}

bool SiconvStreamConverter::HoldsPartialCharacter() const
{
    return buf_len(&m_unconvertedBuff) > 0;
}

void SiconvStreamConverter::TakeConvertedUnits(unsigned char* in_limit)
{
    const std::size_t unit = static_cast<std::size_t>(m_numBytesInTargetCodeUnit);
    const std::size_t room = static_cast<std::size_t>(in_limit - m_targetPtr) / unit * unit;
    const std::size_t count = std::min(room, buf_len(&m_convertedBuff));
    std::memcpy(m_targetPtr, buf_getp(&m_convertedBuff), count);
    buf_lose(&m_convertedBuff, count);
    m_targetPtr += count;
    m_targetBytesWritten += count;
}

}  // namespace Support
}  // namespace Quarn
