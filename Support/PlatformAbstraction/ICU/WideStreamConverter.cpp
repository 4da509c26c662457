#include "Support/WideStreamConverter.h"

#include "PlatformAbstraction/ICU/EncodingConverter.h"
#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "PlatformAbstraction/ICU/TextConversionErrors.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <cstring>
#include <new>

namespace Quarn {
namespace Support {

WideStreamConverter::WideStreamConverter(EncodingType in_sourceEncoding,
                                         EncodingType in_targetEncoding, bool in_nulTerminateTarget)
    : AbstractWideStreamConverter(in_sourceEncoding, in_targetEncoding, in_nulTerminateTarget),
      m_sourceConverter(new Impl::EncodingConverter(in_sourceEncoding)),
      m_targetConverter(new Impl::EncodingConverter(in_targetEncoding)),
      m_intermediatePos(m_intermediate),
      m_intermediateEnd(m_intermediate),
      m_targetPartialCount(0)
{
    QUARN_ASSERT(sizeof(m_targetPartialBuffer) >= m_maxBytesInTargetCodePoint);
}

WideStreamConverter::~WideStreamConverter() {}

long long WideStreamConverter::GetReplacedCount() const
{
    return m_targetConverter->GetReplacedCount();
}

void WideStreamConverter::ReInitialize()
{
    AbstractWideStreamConverter::ReInitialize();
    // Both converters start afresh: a character cut at the end of the old text, or a lone
    // surrogate held back for its partner, must not reach the next text.
    m_sourceConverter->Reset();
    m_targetConverter->Reset();
    m_targetPartialCount = 0;
    m_intermediatePos = m_intermediate;
    m_intermediateEnd = m_intermediate;
}

void WideStreamConverter::CheckStatus(UErrorCode in_status) const
{
    if (U_SUCCESS(in_status) || U_BUFFER_OVERFLOW_ERROR == in_status)
        return;
    if (U_INVALID_CHAR_FOUND == in_status || U_TRUNCATED_CHAR_FOUND == in_status ||
        U_ILLEGAL_CHAR_FOUND == in_status)
    {
        const long long available = GetSourceEnd() - m_sourceBuffer;
        QUARN_THROW(
            Impl::ICUEncodingError(in_status, m_sourceEnc, m_targetEnc, m_sourceBuffer,
                                   available > 0 ? static_cast<std::size_t>(available) : 0));
    }
    QUARN_THROW(Impl::ICUError(in_status));
}

void WideStreamConverter::Refill()
{
    UChar* target = m_intermediate;
    const char* source = reinterpret_cast<const char*>(m_sourcePtr);
    UErrorCode status = U_ZERO_ERROR;
    m_sourceConverter->ToUnicode(target, m_intermediate + INTERMEDIATE_UNITS, source,
                                 reinterpret_cast<const char*>(GetSourceEnd()), m_flush, &status);
    m_sourcePtr = reinterpret_cast<const unsigned char*>(source);
    m_intermediatePos = m_intermediate;
    m_intermediateEnd = target;
    m_hasPendingOutput = true;
    CheckStatus(status);
    if (U_BUFFER_OVERFLOW_ERROR != status)
        m_finishedSource = true;
}

UErrorCode WideStreamConverter::Encode(const UChar*& io_source, const UChar* in_sourceEnd,
                                       unsigned char* in_limit, bool in_flush)
{
    char* target = reinterpret_cast<char*>(m_targetPtr);
    UErrorCode status = U_ZERO_ERROR;
    m_targetConverter->FromUnicode(target, reinterpret_cast<char*>(in_limit), io_source,
                                   in_sourceEnd, nullptr, in_flush, &status);
    const std::size_t written =
        static_cast<std::size_t>(target - reinterpret_cast<char*>(m_targetPtr));
    m_targetPtr += written;
    m_targetBytesWritten += written;
    CheckStatus(status);
    return status;
}

bool WideStreamConverter::ConvertUpTo(unsigned char* in_limit)
{
    for (;;)
    {
        // Flushing the encoder is right only once the intermediate text ends the source: a
        // chunk may end with the first half of a surrogate pair whose second half comes next.
        const bool flush = m_flush && m_finishedSource;
        if (U_BUFFER_OVERFLOW_ERROR ==
            Encode(m_intermediatePos, m_intermediateEnd, in_limit, flush))
            return true;
        if (m_intermediatePos < m_intermediateEnd)
            return true;
        if (IsSourceDecoded())
            return false;
        Refill();
    }
}

void WideStreamConverter::DoConvert()
{
    unsigned char* targetEnd = GetTargetEnd();
    if (ConvertUpTo(targetEnd))
    {
        m_targetFull = true;
        m_hasPendingOutput = true;
    }
    else
    {
        m_hasPendingOutput = false;
        m_targetFull = (m_targetPtr == targetEnd);
    }
}

void WideStreamConverter::DoConvertWithNul()
{
    const long long unit = m_numBytesInTargetCodeUnit;
    if (m_targetLength < unit)
    {
        m_targetFull = true;
        m_hasPendingOutput = true;
        return;
    }
    unsigned char* limit = GetTargetEnd() - unit;

    // The first bytes of a character that the previous target could not take whole.
    if (m_targetPartialCount > 0)
    {
        if (limit - m_targetPtr < m_targetPartialCount)
        {
            // Even an empty target cannot take the character: its code units go in parts.
            const std::size_t room = static_cast<std::size_t>(limit - m_targetPtr) /
                                     static_cast<std::size_t>(unit) *
                                     static_cast<std::size_t>(unit);
            if (m_targetPtr == m_targetBuffer && room > 0)
            {
                std::memcpy(m_targetPtr, m_targetPartialBuffer, room);
                std::memmove(m_targetPartialBuffer, m_targetPartialBuffer + room,
                             m_targetPartialCount - room);
                m_targetPartialCount = static_cast<std::uint8_t>(m_targetPartialCount - room);
                m_targetPtr += room;
                m_targetBytesWritten += room;
                std::memset(m_targetPtr, 0, static_cast<std::size_t>(unit));
            }
            m_targetFull = true;
            m_hasPendingOutput = true;
            return;
        }
        unsigned char* stepStart = m_targetPtr;
        std::memcpy(m_targetPtr, m_targetPartialBuffer, m_targetPartialCount);
        m_targetPtr += m_targetPartialCount;
        m_targetBytesWritten += m_targetPartialCount;
        m_targetPartialCount = 0;
        const UChar* none = m_intermediatePos;
        if (U_BUFFER_OVERFLOW_ERROR == Encode(none, none, limit, false))
        {
            HoldBack(stepStart);
            std::memset(m_targetPtr, 0, static_cast<std::size_t>(unit));
            return;
        }
    }

    // Bulk: everything that surely leaves room for one more character and the terminator.
    const long long bulkRoom = m_targetLength - m_maxBytesInTargetCodePoint - unit;
    unsigned char* bulkLimit = m_targetBuffer + (bulkRoom > 0 ? bulkRoom : 0);
    bool dataLeft = true;
    if (bulkRoom > 0 && bulkLimit > m_targetPtr)
    {
        dataLeft = ConvertUpTo(bulkLimit);
        if (!dataLeft)
        {
            m_targetFull = false;
            m_hasPendingOutput = false;
        }
    }

    // Tail: one code unit at a time, so that a character that does not fit is taken back whole.
    if (dataLeft)
    {
        bool first = true;
        for (;;)
        {
            unsigned char* callStart = m_targetPtr;
            const UChar* source = m_intermediatePos;
            const UChar* sourceEnd = (first || source == m_intermediateEnd) ? source : source + 1;
            first = false;
            if (U_BUFFER_OVERFLOW_ERROR == Encode(source, sourceEnd, limit, false))
            {
                m_intermediatePos = source;
                HoldBack(callStart);
                break;
            }
            m_intermediatePos = source;
            if (m_intermediatePos < m_intermediateEnd)
                continue;
            if (IsSourceDecoded())
            {
                // The text ends: a character held for what might have joined it goes out now,
                // within this target like any other.
                if (m_flush)
                {
                    unsigned char* flushStart = m_targetPtr;
                    const UChar* none = m_intermediatePos;
                    if (U_BUFFER_OVERFLOW_ERROR == Encode(none, none, limit, true))
                    {
                        HoldBack(flushStart);
                        break;
                    }
                }
                m_targetFull = (m_targetPtr == limit);
                m_hasPendingOutput = false;
                break;
            }
            Refill();
        }
    }

    std::memset(m_targetPtr, 0, static_cast<std::size_t>(unit));
}

bool WideStreamConverter::HoldsPartialCharacter() const
{
    return (m_sourceConverter->PendingToUnicode() > 0) || m_targetConverter->HoldsFromUnicode();
}

bool WideStreamConverter::IsSourceDecoded() const
{
    return m_finishedSource && !(m_flush && (m_sourceConverter->PendingToUnicode() > 0));
}

void WideStreamConverter::HoldBack(unsigned char* in_stepStart)
{
    // A character that does not fit is taken back whole for the next target, unless the step
    // began the target: a character longer than the whole target would then never be delivered
    // and a reader in pieces would loop for ever, so its whole code units stay.
    const std::size_t unit = static_cast<std::size_t>(m_numBytesInTargetCodeUnit);
    const std::size_t count = static_cast<std::size_t>(m_targetPtr - in_stepStart);
    const std::size_t kept = (in_stepStart == m_targetBuffer) ? count / unit * unit : 0;
    const std::size_t held = count - kept;
    if (held > m_maxBytesInTargetCodePoint)
        throw Impl::SupportKeyError(L"InvalidNumCodePtInBuffer");
    std::memcpy(m_targetPartialBuffer, in_stepStart + kept, held);
    m_targetPartialCount = static_cast<std::uint8_t>(held);
    std::memset(in_stepStart + kept, 0, held);
    m_targetBytesWritten -= held;
    m_targetPtr = in_stepStart + kept;
    m_targetFull = true;
    m_hasPendingOutput = true;
}

}  // namespace Support
}  // namespace Quarn
