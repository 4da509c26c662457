/*
 * Converts text between UTF-16 and one encoding through one of two engines, chosen once in the
 * constructor: m_cLibrary when CLibraryConverter::Open gives one, otherwise m_icu. A constructed
 * object has just one of them set, and the converting calls test m_cLibrary to decide where to go.
 * FromUnicode and ToUnicode work piece by piece and keep state between calls, so an unrelated text
 * needs a reset first; FromUChars and ToUnicodeString start afresh themselves. On the ICU side,
 * replacements are counted by a callback chained in front of the one already installed.
 */
#include "PlatformAbstraction/ICU/EncodingConverter.h"

#include "PlatformAbstraction/ICU/CLibraryConverter.h"
#include "PlatformAbstraction/ICU/EncodingConverterOpener.h"
#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "Support/QuarnThrow.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace Quarn {
namespace Support {
namespace Impl {

EncodingConverter::EncodingConverter(EncodingType in_encoding)
    : m_cLibrary(CLibraryConverter::Open(in_encoding)),
      m_icu(nullptr),
      m_replacedCount(0),
      m_substitute(nullptr),
      m_substituteContext(nullptr)
{
    if (m_cLibrary)
        return;
    m_icu = OpenEncodingConverter(in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps this as the callback's context, so the object must stay at one address while m_icu
    // is open. The former callback and its context land in m_substitute and m_substituteContext
    // for CountReplacement to call on.
    ucnv_setFromUCallBack(m_icu, &EncodingConverter::CountReplacement, this, &m_substitute,
                          &m_substituteContext, &status);
    if (U_FAILURE(status))
    {
        // The destructor does not run when a constructor throws, so the converter is closed here.
        ucnv_close(m_icu);
        QUARN_THROW(ICUError(status));
    }
}

// Defined here, not in the header, because the unique_ptr member needs the complete
// CLibraryConverter type to delete it.
EncodingConverter::~EncodingConverter()
{
    // ucnv_close calls CountReplacement once more with the close reason; the members it reads are
    // still alive in the destructor's body.
    if (m_icu)
        ucnv_close(m_icu);
}

void U_CALLCONV EncodingConverter::CountReplacement(const void* in_context,
                                                    UConverterFromUnicodeArgs* io_arguments,
                                                    const UChar* in_units, int32_t in_length,
                                                    UChar32 in_codePoint,
                                                    UConverterCallbackReason in_reason,
                                                    UErrorCode* io_status)
{
    EncodingConverter* converter =
        const_cast<EncodingConverter*>(static_cast<const EncodingConverter*>(in_context));
    // The other reasons (reset, close, clone) replace nothing.
    if ((UCNV_UNASSIGNED == in_reason) || (UCNV_ILLEGAL == in_reason) ||
        (UCNV_IRREGULAR == in_reason))
        ++converter->m_replacedCount;
    // Passed on for every reason, counted or not. Without it no substitute would be written and
    // ICU's error status would stand, ending the conversion at that character.
    converter->m_substitute(converter->m_substituteContext, io_arguments, in_units, in_length,
                            in_codePoint, in_reason, io_status);
}

void EncodingConverter::FromUnicode(char*& io_target, const char* in_targetLimit,
                                    const UChar*& io_source, const UChar* in_sourceLimit,
                                    std::int32_t* out_offsets, bool in_flush, UErrorCode* io_status)
{
    if (m_cLibrary)
    {
        m_cLibrary->FromUnicode(io_target, in_targetLimit, io_source, in_sourceLimit, out_offsets,
                                in_flush, io_status);
        return;
    }
    ucnv_fromUnicode(m_icu, &io_target, in_targetLimit, &io_source, in_sourceLimit, out_offsets,
                     in_flush, io_status);
}

void EncodingConverter::ToUnicode(UChar*& io_target, const UChar* in_targetLimit,
                                  const char*& io_source, const char* in_sourceLimit, bool in_flush,
                                  UErrorCode* io_status)
{
    if (m_cLibrary)
    {
        m_cLibrary->ToUnicode(io_target, in_targetLimit, io_source, in_sourceLimit, in_flush,
                              io_status);
        return;
    }
    ucnv_toUnicode(m_icu, &io_target, in_targetLimit, &io_source, in_sourceLimit, nullptr, in_flush,
                   io_status);
}

std::int32_t EncodingConverter::FromUChars(char* out_bytes, std::int32_t in_capacity,
                                           const UChar* in_units, std::int32_t in_count,
                                           UErrorCode* io_status)
{
    // ucnv_fromUChars resets the converter's encoding side but not m_replacedCount, which runs on
    // until Reset or ResetFromUnicode.
    if (!m_cLibrary)
        return ucnv_fromUChars(m_icu, out_bytes, in_capacity, in_units, in_count, io_status);
    if (U_FAILURE(*io_status))
        return 0;
    m_cLibrary->ResetFromUnicode();
    const UChar* source = in_units;
    // This path needs a real length in in_count: the limit is computed from it, and no terminator
    // is looked for.
    const UChar* const sourceLimit = in_units + in_count;
    char* target = out_bytes;
    m_cLibrary->FromUnicode(target, out_bytes + in_capacity, source, sourceLimit, nullptr, true,
                            io_status);
    long long length = target - out_bytes;
    if (U_BUFFER_OVERFLOW_ERROR == *io_status)
    {
        // Measured on through a scratch buffer, as ICU measures a text that does not fit.
        char scratch[1024];
        UErrorCode status = U_BUFFER_OVERFLOW_ERROR;
        // Each pass goes on from where source stopped, discarding the bytes but adding up their
        // number. With a capacity of 1000 and a text of 2500 single-byte characters, length goes
        // 1000, 2024, 2500. *io_status keeps the overflow unless a later pass fails otherwise.
        while (U_BUFFER_OVERFLOW_ERROR == status)
        {
            status = U_ZERO_ERROR;
            char* put = scratch;
            m_cLibrary->FromUnicode(put, scratch + sizeof(scratch), source, sourceLimit, nullptr,
                                    true, &status);
            length += put - scratch;
        }
        if (U_FAILURE(status))
            *io_status = status;
        // The sum is a long long so that it can pass the int32 range; the result is then capped
        // and the status tells that it is no true length.
        if (length > INT32_MAX)
            *io_status = U_INDEX_OUTOFBOUNDS_ERROR;
        return static_cast<std::int32_t>(std::min<long long>(length, INT32_MAX));
    }
    if (U_FAILURE(*io_status))
        return 0;
    // Terminated where there is room, as ICU's call does.
    if (length < in_capacity)
        out_bytes[length] = '\0';
    else if (U_ZERO_ERROR == *io_status)
        *io_status = U_STRING_NOT_TERMINATED_WARNING;
    return static_cast<std::int32_t>(length);
}

// The caller owns the result and must judge success by io_status: a failed conversion gives null
// on the C library's path but a bogus text on ICU's.
icu::UnicodeString* EncodingConverter::ToUnicodeString(const char* in_bytes, std::int32_t in_length,
                                                       UErrorCode* io_status)
{
    if (!m_cLibrary)
    {
        icu::UnicodeString* text = new icu::UnicodeString(in_bytes, in_length, m_icu, *io_status);
        if (!text)
            QUARN_THROW(std::bad_alloc());
        // A text ICU could not make is bogus; the caller reads the status, never the text.
        if (text->isBogus() && U_SUCCESS(*io_status))
            *io_status = U_MEMORY_ALLOCATION_ERROR;
        return text;
    }
    m_cLibrary->ResetToUnicode();
    std::unique_ptr<icu::UnicodeString> text(new icu::UnicodeString());
    if (!text)
        QUARN_THROW(std::bad_alloc());
    // A byte is at most one unit, but for the odd byte that ICU reads as a pair.
    std::int32_t capacity = (in_length < INT32_MAX / 2) ? in_length + 2 : INT32_MAX;
    std::int32_t length = 0;
    const char* source = in_bytes;
    const char* const sourceLimit = in_bytes + in_length;
    // Source and the library's state carry over between passes, so a larger buffer continues the
    // text instead of starting again. For 10 bytes the capacity is 12, then 24 if that overflows.
    for (;;)
    {
        UChar* buffer = text->getBuffer(capacity);
        if (!buffer)
            QUARN_THROW(std::bad_alloc());
        UChar* target = buffer + length;
        // A status of its own for each pass, so that an overflow cured by growing never reaches
        // the caller.
        UErrorCode status = U_ZERO_ERROR;
        m_cLibrary->ToUnicode(target, buffer + capacity, source, sourceLimit, true, &status);
        length = static_cast<std::int32_t>(target - buffer);
        // Storing the length makes the next getBuffer keep the units written so far. It must also
        // come before that call, since getBuffer returns null while a buffer is still open.
        text->releaseBuffer(length);
        if (U_BUFFER_OVERFLOW_ERROR != status)
        {
            if (U_FAILURE(status))
            {
                *io_status = status;
                return nullptr;
            }
            return text.release();
        }
        // Doubling a capacity above 1073741823 would overflow int32.
        if (capacity > INT32_MAX / 2)
        {
            *io_status = U_INDEX_OUTOFBOUNDS_ERROR;
            return nullptr;
        }
        capacity *= 2;
    }
}

void EncodingConverter::Reset()
{
    m_replacedCount = 0;
    if (m_cLibrary)
    {
        m_cLibrary->ResetFromUnicode();
        m_cLibrary->ResetToUnicode();
        return;
    }
    ucnv_reset(m_icu);
}

// Leaves the decoding side alone, so bytes of a half-read character stay pending.
void EncodingConverter::ResetFromUnicode()
{
    m_replacedCount = 0;
    if (m_cLibrary)
        m_cLibrary->ResetFromUnicode();
    else
        ucnv_resetFromUnicode(m_icu);
}

std::int32_t EncodingConverter::PendingToUnicode() const
{
    if (m_cLibrary)
        return m_cLibrary->PendingToUnicode();
    UErrorCode status = U_ZERO_ERROR;
    return ucnv_toUCountPending(m_icu, &status);
}

bool EncodingConverter::HoldsFromUnicode() const
{
    if (m_cLibrary)
        return m_cLibrary->HoldsFromUnicode();
    UErrorCode status = U_ZERO_ERROR;
    // ICU returns -1 on failure, which counts here as nothing held.
    return ucnv_fromUCountPending(m_icu, &status) > 0;
}

long long EncodingConverter::GetReplacedCount() const
{
    return m_cLibrary ? m_cLibrary->GetReplacedCount() : m_replacedCount;
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
