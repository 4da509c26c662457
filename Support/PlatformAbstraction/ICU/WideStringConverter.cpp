/*
 * Converts whole strings between encoded bytes and the UTF-16 text of quarn_wstring, and measures
 * encoded lengths. A conversion tries the cheap roads first: a plain copy for UTF-16LE, then a C
 * transcoder from siconv_proc, and last an ICU converter borrowed from a pool. When a transcoder
 * does not deliver, the next road starts again from the first input unit. All pools share one
 * lock, held only while a converter is taken, given back or counted, so the conversion itself runs
 * unlocked on a converter that one call owns. The ASCII functions at the end need neither
 * transcoder nor pool.
 */
#include "Support/WideStringConverter.h"

#include "PlatformAbstraction/ICU/EncodingConverter.h"
#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "PlatformAbstraction/ICU/TextConversionErrors.h"
#include "PlatformAbstraction/ICU/TranscoderKey.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/Tools/siconv.h"
#include "Support/quarn_wstring.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Quarn {
namespace Support {

namespace {

// ICU's operator new answers null rather than throwing when memory is short.
icu::UnicodeString* Checked(icu::UnicodeString* in_text)
{
    if (!in_text)
        QUARN_THROW(std::bad_alloc());
    return in_text;
}

// UTF-32LE text of scalar values only, as the driver's own wide literals are, written straight
// into UTF-16; anything else (a surrogate or a value beyond U+10FFFF) is left to ICU, whose
// error handling then applies. Returns null in that case.
icu::UnicodeString* Utf32LeToUtf16(const unsigned char* in_bytes, std::int32_t in_units)
{
    std::unique_ptr<icu::UnicodeString> text(Checked(new icu::UnicodeString()));
    // At most two UTF-16 units a code point.
    if (in_units > INT32_MAX / 2)
        return nullptr;
    // Room for the worst case, because U16_APPEND_UNSAFE below checks no capacity. From getBuffer
    // until releaseBuffer the string is open for writing, so each way out has to close it first.
    UChar* buffer = text->getBuffer(2 * in_units);
    if (!buffer)
        QUARN_THROW(std::bad_alloc());
    std::int32_t put = 0;
    for (std::int32_t i = 0; i < in_units; ++i)
    {
        const unsigned char* unit = in_bytes + 4 * static_cast<std::size_t>(i);
        // Bytes 00 F6 01 00 give 0x1F600, which is appended as the pair D83D DE00 and moves put by
        // 2. A top byte of 0x80 or more makes c negative, which the first test below catches.
        const UChar32 c = static_cast<UChar32>(unit[0] | (unit[1] << 8) | (unit[2] << 16) |
                                               (static_cast<std::uint32_t>(unit[3]) << 24));
        if ((c < 0) || (c > 0x10FFFF) || U_IS_SURROGATE(c))
        {
            text->releaseBuffer(0);
            return nullptr;
        }
        U16_APPEND_UNSAFE(buffer, put, c);
    }
    text->releaseBuffer(put);
    return text.release();
}

// Holds one converter of a pool for the duration of one call.
class AutoPoolConverter {
public:
    AutoPoolConverter(WideStringConverter::ConverterPool& in_pool, EncodingType in_encoding)
        : m_pool(in_pool),
          m_converter(in_pool.Take(in_encoding))
    {
    }
    // Runs on exceptions too, so a converter finds its way back to the pool on every path. Give
    // does not reset it: a caller that saw a failure or a cut has to call Reset first, or the next
    // user inherits the state.
    ~AutoPoolConverter() { m_pool.Give(m_converter); }
    // A copy would give the same converter back twice, and two calls could then use it at once.
    AutoPoolConverter(const AutoPoolConverter&) = delete;
    AutoPoolConverter& operator=(const AutoPoolConverter&) = delete;

    Impl::EncodingConverter* Get() const { return m_converter; }
    // Drops whatever state a failed or truncated call left, before the converter goes back.
    void Reset() const { m_converter->Reset(); }

private:
    // Only a reference: the pool must outlive this object.
    WideStringConverter::ConverterPool& m_pool;
    Impl::EncodingConverter* m_converter;
};

// After ICU ran out of room: the bytes at the start of the buffer that hold whole characters.
// ICU writes the first bytes of a character that does not fit and keeps the rest; such a split
// character is left out.
int WholeCharacterPrefix(Impl::EncodingConverter* in_converter, const UChar* in_units,
                         std::int32_t in_count, unsigned char* out_buffer, int in_bufferLength)
{
    // For each output byte, the index of the UTF-16 unit it came from. The extra entry keeps the
    // array non-empty when the buffer length is 0.
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(in_bufferLength) + 1);
    // The text is converted a second time, now with offsets, so what the overflowing first call
    // left in the converter must go first.
    in_converter->ResetFromUnicode();
    char* target = reinterpret_cast<char*>(out_buffer);
    const UChar* source = in_units;
    UErrorCode status = U_ZERO_ERROR;
    in_converter->FromUnicode(target, target + in_bufferLength, source, in_units + in_count,
                              offsets.data(), true, &status);
    if (U_FAILURE(status) && U_BUFFER_OVERFLOW_ERROR != status)
        QUARN_THROW(Impl::ICUError(status));
    const std::size_t written =
        static_cast<std::size_t>(target - reinterpret_cast<char*>(out_buffer));

    // Bytes that ICU still holds mean the last character it took was cut.
    char scratch[64];
    // With no source units and no flush, whatever comes out here was held over from the call
    // above. If nothing comes out, the cut fell between two characters and all written bytes
    // count.
    char* drain = scratch;
    const UChar* none = source;
    status = U_ZERO_ERROR;
    in_converter->FromUnicode(drain, scratch + sizeof(scratch), none, none, nullptr, false,
                              &status);
    if (drain == scratch)
        return static_cast<int>(written);

    // The source pointer stands just after the last unit taken, so the cut character starts one
    // unit back, or two if it is a surrogate pair.
    std::int32_t lastStart = static_cast<std::int32_t>(source - in_units) - 1;
    if (lastStart > 0 && U16_IS_TRAIL(in_units[lastStart]) && U16_IS_LEAD(in_units[lastStart - 1]))
        --lastStart;
    std::size_t whole = written;
    // Drops the bytes of the cut character from the end. For "a" and U+20AC as UTF-8 in a 3-byte
    // buffer, 61 E2 82 is written and AC held; the offsets are 0, 1, 1 and lastStart is 1, so
    // whole falls from 3 to 1.
    while (whole > 0 && offsets[whole - 1] >= lastStart)
        --whole;
    return static_cast<int>(whole);
}

// The latin1 transcoder writes 0x1A for what latin1 lacks, a control character that no one
// sees; the pooled converters write '?' there, so a text with it takes their road.
bool HoldsTranscoderSubstitute(unsigned int in_key, const unsigned char* in_bytes,
                               std::size_t in_length)
{
    // A 0x1A that stood in the source text matches as well; that only sends the text down the
    // slower road.
    return (SICONV_LATIN1 == in_key) && (nullptr != std::memchr(in_bytes, 0x1A, in_length));
}

}  // namespace

// Pools ---------------------------------------------------------------------------------------

WideStringConverter::WideStringConverter()
{
    // Take, Give and GetIdleCount dereference m_lock unchecked, so every pool needs it before its
    // first use.
    for (ConverterPool& pool : m_pools)
        pool.m_lock = &m_lock;
    for (ConverterPool& pool : m_localePools)
        pool.m_lock = &m_lock;
}

WideStringConverter::ConverterPool::~ConverterPool()
{
    // Deletes idle converters only. One still lent out is not in the list, so all must be back
    // before the pool goes.
    for (Impl::EncodingConverter* converter : m_converters)
        delete converter;
}

// The encoding counts only when the pool is empty; otherwise the converter given back last is
// handed out as it is. A pool must therefore serve a single encoding, which GetPool ensures by
// indexing with it. The caller owns the result until Give.
Impl::EncodingConverter* WideStringConverter::ConverterPool::Take(EncodingType in_encoding)
{
    {
        CriticalSectionGuard guard(*m_lock);
        if (!m_converters.empty())
        {
            Impl::EncodingConverter* converter = m_converters.back();
            m_converters.pop_back();
            return converter;
        }
    }
    // Opening is slow; no lock is held for it.
    return new Impl::EncodingConverter(in_encoding);
}

void WideStringConverter::ConverterPool::Give(Impl::EncodingConverter* in_converter)
{
    CriticalSectionGuard guard(*m_lock);
    // Give is called from the destructor of AutoPoolConverter, where an exception from push_back
    // would end the program.
    try
    {
        m_converters.push_back(in_converter);
    }
    catch (...)
    {
        // No room to keep it: close it rather than leak it.
        delete in_converter;
    }
}

std::size_t WideStringConverter::ConverterPool::GetIdleCount() const
{
    // Converters lent out are not counted, and the number may be out of date as soon as the lock
    // is released.
    CriticalSectionGuard guard(*m_lock);
    return m_converters.size();
}

WideStringConverter::ConverterPool& WideStringConverter::GetPool(EncodingType in_encoding)
{
    // GetEncoding rejects values outside the table that name no locale's set.
    ICUUtils::GetEncoding(in_encoding);
    // Locale encodings have their own array, indexed from ENC_LOCALE_FIRST; the others use their
    // value directly as the index.
    if (ICUUtils::IsLocaleEncoding(in_encoding))
        return m_localePools[in_encoding - ENC_LOCALE_FIRST];
    return m_pools[in_encoding];
}

// Bytes to text -------------------------------------------------------------------------------

void WideStringConverter::ConvertToWString(const unsigned char* in_bytes, int in_byteLength,
                                           EncodingType in_encoding, quarn_wstring& io_target)
{
    // Null input clears the target, while zero bytes of input further down give it a new, empty
    // string.
    if (!in_bytes)
    {
        io_target.Clear();
        return;
    }
    // Kept in 64 bits because the measured length of NUL-terminated text may exceed int;
    // CheckedIntLength then throws instead of letting it wrap.
    long long length = in_byteLength;
    if (quarn_wstring::NTS == length)
        length = static_cast<long long>(GetNulTerminatedStringLength(in_bytes, in_encoding));
    QUARN_ASSERT(length >= 0);
    const int byteLength = Impl::CheckedIntLength(length, __func__, __FILE__, __LINE__);
    if (0 == byteLength)
    {
        io_target.SetImpl(Checked(new icu::UnicodeString()));
        return;
    }

    if (ENC_UTF16_LE == in_encoding)
    {
        // Whole code units only: an odd last byte is not text.
        const std::int32_t units = byteLength / 2;
        std::unique_ptr<icu::UnicodeString> text(Checked(new icu::UnicodeString()));
        UChar* buffer = text->getBuffer(units);
        if (!buffer)
            QUARN_THROW(std::bad_alloc());
        // memcpy asks no alignment of in_bytes. Copying the bytes as they are relies on UChar
        // being little-endian in memory.
        std::memcpy(buffer, in_bytes, static_cast<std::size_t>(units) * sizeof(UChar));
        text->releaseBuffer(units);
        io_target.SetImpl(text.release());
        return;
    }

    // A length that is not a multiple of 4, or text that Utf32LeToUtf16 refuses, carries on to the
    // general roads below.
    if ((ENC_UTF32_LE == in_encoding) && (0 == byteLength % 4))
    {
        if (icu::UnicodeString* text = Utf32LeToUtf16(in_bytes, byteLength / 4))
        {
            io_target.SetImpl(text);
            return;
        }
    }

    const unsigned int key = Impl::TranscoderKey(in_encoding);
    siconv_t transcoder = siconv_proc(key, SICONV_UTF16);
    const std::int64_t area =
        transcoder ? siconv_size(key, SICONV_UTF16, static_cast<std::size_t>(byteLength)) : -1;
    // An area too large for the string's own length type goes the ICU road instead.
    if (transcoder && area > 0 && area <= INT32_MAX)
    {
        std::unique_ptr<icu::UnicodeString> text(Checked(new icu::UnicodeString()));
        // The area is in bytes and the capacity in 2-byte units, rounded up so that an odd area
        // still fits: 7 bytes ask for 4 units.
        UChar* buffer = text->getBuffer(static_cast<std::int32_t>((area + 1) / 2));
        if (buffer)
        {
            BUF source;
            buf_wrap(&source, in_bytes, static_cast<std::size_t>(byteLength));
            BUF target;
            buf_init(&target, buffer, static_cast<std::size_t>(area), BUF_MAPPED);
            const int result = transcoder(&source, &target, 1);
            if (SICONV_DONE == result)
            {
                // target.put counts bytes, hence the halving. On any other result the buffer is
                // closed empty and the ICU road below reads in_bytes from the start, so nothing
                // half converted reaches io_target.
                text->releaseBuffer(static_cast<std::int32_t>(target.put / 2));
                io_target.SetImpl(text.release());
                return;
            }
            text->releaseBuffer(0);
        }
    }

    AutoPoolConverter converter(GetPool(in_encoding), in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::UnicodeString> text(converter.Get()->ToUnicodeString(
        reinterpret_cast<const char*>(in_bytes), byteLength, &status));
    // The converter is reset before the throw, since unwinding puts it back into the pool.
    // io_target has not been touched at this point.
    if (U_FAILURE(status) || !text)
    {
        converter.Reset();
        if (U_MEMORY_ALLOCATION_ERROR == status)
            QUARN_THROW(std::bad_alloc());
        QUARN_THROW(Impl::ICUError(status));
    }
    // A bogus UnicodeString is how ICU marks a string whose allocation failed, even if the status
    // reports success.
    if (text->isBogus())
        QUARN_THROW(std::bad_alloc());
    io_target.SetImpl(text.release());
}

// Lengths -------------------------------------------------------------------------------------

int WideStringConverter::GetUpperBoundLengthAsEncoding(const quarn_wstring& in_text,
                                                       EncodingType in_encoding)
{
    return GetUpperBoundLengthAsEncoding(
        in_text.GetConstBuffer(), static_cast<unsigned int>(in_text.GetLength()), in_encoding);
}

int WideStringConverter::GetUpperBoundLengthAsEncoding(const void* in_units, unsigned int in_count,
                                                       EncodingType in_encoding)
{
    if (!in_units)
        return 0;
    // Multiplied in 64 bits: 3,000,000,000 units make 6,000,000,000 bytes, which CheckedIntLength
    // rejects, where a 32-bit product would wrap to a small length.
    const std::uint64_t bytes = 2ull * in_count;
    if (ENC_UTF16_LE == in_encoding)
        return Impl::CheckedIntLength(static_cast<long long>(bytes), __func__, __FILE__, __LINE__);
    const std::int64_t bound = siconv_size(SICONV_UTF16, Impl::TranscoderKey(in_encoding), bytes);
    // A negative bound means that there is no size factor for this encoding, so the exact length
    // is computed through ICU, at the cost of a full pass over the text.
    if (bound < 0)
        return GetLengthAsEncoding(in_units, in_count, in_encoding);
    return Impl::CheckedIntLength(bound, __func__, __FILE__, __LINE__);
}

int WideStringConverter::GetLengthAsEncoding(const quarn_wstring& in_text, EncodingType in_encoding)
{
    return GetLengthAsEncoding(in_text.GetConstBuffer(),
                               static_cast<unsigned int>(in_text.GetLength()), in_encoding);
}

int WideStringConverter::GetLengthAsEncoding(const void* in_units, unsigned int in_count,
                                             EncodingType in_encoding)
{
    if (!in_units)
        return 0;
    if (ENC_UTF16_LE == in_encoding)
    {
        return Impl::CheckedIntLength(static_cast<long long>(2ull * in_count), __func__, __FILE__,
                                      __LINE__);
    }
    const std::int32_t count =
        Impl::CheckedIntLength(static_cast<long long>(in_count), __func__, __FILE__, __LINE__);
    AutoPoolConverter converter(GetPool(in_encoding), in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer and capacity 0, ICU only counts. It reports U_BUFFER_OVERFLOW_ERROR for text
    // that needs bytes, which is the expected outcome here and is let through below.
    const std::int32_t length = converter.Get()->FromUChars(
        nullptr, 0, static_cast<const UChar*>(in_units), count, &status);
    if (U_ZERO_ERROR != status)
        converter.Reset();
    if (U_FAILURE(status) && U_BUFFER_OVERFLOW_ERROR != status)
        QUARN_THROW(Impl::ICUError(status));
    return length;
}

// Text to bytes -------------------------------------------------------------------------------

int WideStringConverter::ConvertFromWString(const quarn_wstring& in_text, unsigned char* out_buffer,
                                            int in_bufferLength, EncodingType in_encoding,
                                            bool& out_isTruncated)
{
    return ConvertFromWString(in_text.GetConstBuffer(),
                              static_cast<unsigned int>(in_text.GetLength()), out_buffer,
                              in_bufferLength, in_encoding, out_isTruncated);
}

int WideStringConverter::ConvertFromWString(const void* in_units, unsigned int in_count,
                                            unsigned char* in_buffer, int in_bufferLength,
                                            EncodingType in_encoding, bool& out_isTruncated)
{
    // The buffer must not be null even when its length is 0. Null text is allowed and gives 0
    // bytes, not truncated.
    QUARN_ASSERT(in_bufferLength >= 0);
    QUARN_ASSERT(in_buffer);
    out_isTruncated = false;
    if (!in_units)
        return 0;
    const UChar* units = static_cast<const UChar*>(in_units);
    const std::uint64_t sourceBytes = 2ull * in_count;

    if (ENC_UTF16_LE == in_encoding)
    {
        // Rounded down to whole code units. For "a" and one surrogate pair, 6 bytes, a 5-byte
        // buffer gives 4 here; the unit before the cut is the lead surrogate, so 2 bytes are
        // copied and the text is reported as truncated.
        std::uint64_t copied =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(in_bufferLength), sourceBytes) &
            ~1ull;
        // A surrogate pair is copied whole or not at all.
        if (copied < sourceBytes && copied >= 2 && U16_IS_LEAD(units[copied / 2 - 1]))
            copied -= 2;
        std::memcpy(in_buffer, units, static_cast<std::size_t>(copied));
        out_isTruncated = copied < sourceBytes;
        return static_cast<int>(copied);
    }

    const unsigned int key = Impl::TranscoderKey(in_encoding);
    // The cp1252 transcoder writes the five bytes that the code page leaves unassigned, which
    // the C library's cp1252 does not read: the pooled converter writes '?' for them instead.
    siconv_t transcoder = (SICONV_CP1252 == key) ? nullptr : siconv_proc(SICONV_UTF16, key);
    if (transcoder)
    {
        // The bound is for the worst case, so a buffer below it takes the ICU road even if this
        // text would have fitted.
        const std::int64_t bound = siconv_size(SICONV_UTF16, key, sourceBytes);
        // The transcoder runs only when the whole text surely fits: it never has to truncate.
        if (bound >= 0 && static_cast<std::int64_t>(in_bufferLength) >= bound)
        {
            BUF source;
            buf_wrap(&source, units, static_cast<std::size_t>(sourceBytes));
            BUF target;
            buf_init(&target, in_buffer, static_cast<std::size_t>(in_bufferLength), BUF_MAPPED);
            // If the transcoder stops early or a substitute turns up, its output is abandoned: the
            // pooled converter below writes again from the start of in_buffer.
            if ((SICONV_DONE == transcoder(&source, &target, 1)) &&
                !HoldsTranscoderSubstitute(key, in_buffer, target.put))
                return static_cast<int>(target.put);
        }
    }

    const std::int32_t count =
        Impl::CheckedIntLength(static_cast<long long>(in_count), __func__, __FILE__, __LINE__);
    AutoPoolConverter converter(GetPool(in_encoding), in_encoding);
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = converter.Get()->FromUChars(reinterpret_cast<char*>(in_buffer),
                                                            in_bufferLength, units, count, &status);
    // The text filled the buffer exactly and left no place for a NUL. Nothing is missing, so this
    // is no truncation.
    if (U_STRING_NOT_TERMINATED_WARNING == status)
    {
        converter.Reset();
        return length;
    }
    if (U_BUFFER_OVERFLOW_ERROR == status)
    {
        out_isTruncated = true;
        // The length from FromUChars is no use here: on overflow it is what the whole text needs,
        // as GetLengthAsEncoding relies on. The helper rewrites the buffer and returns the bytes
        // up to the last whole character; bytes of a cut character may remain after them.
        const int whole =
            WholeCharacterPrefix(converter.Get(), units, count, in_buffer, in_bufferLength);
        converter.Reset();
        return whole;
    }
    if (U_FAILURE(status))
    {
        converter.Reset();
        QUARN_THROW(Impl::ICUError(status));
    }
    return length;
}

std::size_t WideStringConverter::GetNulTerminatedStringLength(const void* in_text,
                                                              EncodingType in_encoding)
{
    return EncodingInfo::GetNullTerminatedStringLength(in_text, in_encoding);
}

// ASCII ---------------------------------------------------------------------------------------

namespace {

// The byte of a code unit that holds an ASCII value: the last for the big-endian forms.
std::size_t AsciiByteIndex(EncodingType in_encoding, std::size_t in_unitSize)
{
    // 'A' is 00 41 in UTF-16BE, index 1, and 41 00 in UTF-16LE, index 0. One-byte units give 0.
    return (ENC_UTF16_BE == in_encoding || ENC_UTF32_BE == in_encoding) ? in_unitSize - 1 : 0;
}

}  // namespace

bool WideStringConverter::ConvertFromASCIIString(const char* in_text, int in_count,
                                                 void* out_buffer, int in_bufferLength,
                                                 EncodingType in_encoding, bool in_addTerminator)
{
    // A negative count is accepted as nothing to do: the result is true and the buffer stays
    // untouched, without a terminator.
    if (in_count < 0)
        return true;
    const std::size_t codeUnitSize = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    QUARN_ASSERT(0 < codeUnitSize);
    const std::uint64_t needed =
        static_cast<std::uint64_t>(in_count) * codeUnitSize + (in_addTerminator ? codeUnitSize : 0);
    unsigned char* out = static_cast<unsigned char*>(out_buffer);
    // All or nothing: a buffer that is too small is zeroed whole and gets no part of the text.
    if (in_bufferLength < 0 || static_cast<std::uint64_t>(in_bufferLength) < needed)
    {
        if (in_bufferLength > 0)
            std::memset(out, 0, static_cast<std::size_t>(in_bufferLength));
        return false;
    }
    // Zeroing first supplies the terminator and the high bytes, so the loop stores one byte a
    // unit. "AB" as UTF-16BE with terminator needs 2 * 2 + 2 = 6 bytes: 00 41 00 42 00 00.
    std::memset(out, 0, static_cast<std::size_t>(needed));
    const std::size_t at = AsciiByteIndex(in_encoding, codeUnitSize);
    for (int i = 0; i < in_count; ++i)
        out[static_cast<std::size_t>(i) * codeUnitSize + at] =
            static_cast<unsigned char>(in_text[i]);
    return true;
}

bool WideStringConverter::ConvertToASCIIString(const void* in_bytes, int in_byteLength,
                                               EncodingType in_encoding, char* out_buffer,
                                               int in_bufferLength)
{
    if (in_byteLength < 0)
        return true;
    const std::size_t codeUnitSize = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    QUARN_ASSERT(0 < codeUnitSize);
    // Trailing bytes that make no whole code unit are ignored.
    const std::size_t units = static_cast<std::size_t>(in_byteLength) / codeUnitSize;
    // One char stays free for the NUL: 4 bytes of UTF-16 are 2 units and need a buffer of 3. On
    // this false nothing has been written.
    if (in_bufferLength < 0 || units >= static_cast<std::size_t>(in_bufferLength))
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(in_bytes);
    const std::size_t at = AsciiByteIndex(in_encoding, codeUnitSize);
    bool isAscii = true;
    for (std::size_t i = 0; i < units; ++i)
    {
        const unsigned char* unit = bytes + i * codeUnitSize;
        for (std::size_t b = 0; b < codeUnitSize; ++b)
        {
            // A value in any other byte of the unit cannot be ASCII. The loop still goes on, so on
            // this kind of false the buffer holds one char for each unit and is terminated.
            if (b != at && 0 != unit[b])
                isAscii = false;
        }
        out_buffer[i] = static_cast<char>(unit[at]);
    }
    out_buffer[units] = '\0';
    return isAscii;
}

}  // namespace Support
}  // namespace Quarn
