/*
 * Converts text between quarn_wstring and the driver manager's wide encoding, and works out
 * lengths and buffer sizes for it. Encoding runs on one ICU converter that the object opens in its
 * constructor and shares between callers under m_lock; each use calls FlushConverter first and
 * sets m_needsReset when it may leave state behind. Decoding borrows the Platform's converter
 * instead, so it needs a live Platform but not m_lock. Buffer arithmetic is done in 64 bits and
 * narrowed to int at the end.
 */
#include "Support/ODBCStringConverter.h"

#include "PlatformAbstraction/ICU/ICUErrors.h"
#include "PlatformAbstraction/ICU/TextConversionErrors.h"
#include "Support/EncodingInfo.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <unicode/unistr.h>

#include <climits>
#include <cstring>
#include <new>

namespace Quarn {
namespace Support {

namespace {

const int NTS_LENGTH = -3;

// The decoding operations go through the platform's converter, which has its own locking.
IWStringConverter& GetPlatformConverter()
{
    Platform* platform = Platform::GetInstance();
    QUARN_ASSERT(platform);
    return *platform->GetWStringConverter();
}

}  // namespace

// Members are initialized in the order the class declares them, so m_encoding must stay declared
// before the two sizes read from it, and those before their product. For UTF-16 the product is 2
// bytes times 2 units, 4 bytes.
ODBCStringConverter::ODBCStringConverter()
    : m_encoding(quarn_wstring::s_driverManagerEncoding),
      m_bytesInCodeUnit(EncodingInfo::GetNumBytesInCodeUnit(m_encoding)),
      m_maxCodeUnitsInCodePoint(EncodingInfo::GetMaxCodeUnitsInCodePoint(m_encoding)),
      m_maxBytesInCodePoint(
          static_cast<std::uint8_t>(m_bytesInCodeUnit * m_maxCodeUnitsInCodePoint)),
      m_converter(nullptr),
      m_needsReset(false)
{
    const char* name = ICUUtils::GetEncoding(m_encoding);
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(name, &status);
    if (!m_converter || (U_FAILURE(status) && U_AMBIGUOUS_ALIAS_WARNING != status))
    {
        // A destructor does not run for an object whose constructor throws, so the converter must
        // be closed here or it leaks.
        if (m_converter)
            ucnv_close(m_converter);
        // A shortage is reported as one, not as an encoding that cannot be opened.
        if (U_MEMORY_ALLOCATION_ERROR == status)
            QUARN_THROW(std::bad_alloc());
        QUARN_THROW(Impl::ICUCreateUConverterError(name));
    }
}

ODBCStringConverter::~ODBCStringConverter()
{
    ucnv_close(m_converter);
}

// Resets lazily: a call that may leave half a character in m_converter only sets m_needsReset, and
// the next user does the reset. The caller must already hold m_lock, since both members are
// shared.
void ODBCStringConverter::FlushConverter()
{
    QUARN_ASSERT(m_converter);
    if (m_needsReset)
    {
        ucnv_reset(m_converter);
        m_needsReset = false;
    }
}

int ODBCStringConverter::GetSQLWCHARStringLength(const unsigned char* in_buffer)
{
    const std::size_t length =
        GetPlatformConverter().GetNulTerminatedStringLength(in_buffer, m_encoding);
    return Impl::CheckedIntLength(static_cast<long long>(length), __func__, __FILE__, __LINE__);
}

// Writes as many whole characters as fit, plus a terminator, and returns the length without the
// terminator. With 6 bytes of UTF-16 room, "abc" is stored as "ab", the result is 2 units or 4
// bytes, and out_isTruncated is set; with 8 bytes it fits whole.
int ODBCStringConverter::ConvertWStringToSQLWCHARString(const quarn_wstring& in_string,
                                                        unsigned char* out_buffer,
                                                        int in_bufferLength,
                                                        bool in_isLengthInBytes,
                                                        bool& out_isTruncated)
{
    // SQL_NTS would size the output from whatever the application's output buffer happens to
    // hold: it is as bad a length here as any other negative one.
    if (in_bufferLength < 0)
        QUARN_THROW(Impl::SupportKeyError(L"ICUBadInputLength"));
    // There is no room even for a terminator, so the buffer is left untouched and truncation is
    // reported, even for an empty or null text.
    if (0 == in_bufferLength || !out_buffer)
    {
        out_isTruncated = true;
        return 0;
    }

    const long long unit = m_bytesInCodeUnit;
    const long long maxBytes = m_maxBytesInCodePoint;
    long long capacity = in_isLengthInBytes ? in_bufferLength : in_bufferLength * unit;
    // Each UTF-16 unit of the source yields at most one code point, and the extra one covers the
    // terminator: 3 units need at most (3 + 1) * 4 = 16 bytes. Capping capacity keeps the limit
    // pointers near the text's real need, however large a length the application claims.
    const long long needed = (static_cast<long long>(in_string.GetLength()) + 1) * maxBytes;
    if (capacity >= needed)
        capacity = needed;
    if (capacity < unit)
    {
        out_isTruncated = true;
        return 0;
    }
    if (in_string.IsNull())
    {
        std::memset(out_buffer, 0, static_cast<std::size_t>(unit));
        out_isTruncated = false;
        return 0;
    }

    CriticalSectionGuard guard(m_lock);
    FlushConverter();

    char* const begin = reinterpret_cast<char*>(out_buffer);
    char* const limit = begin + capacity - unit;
    char* target = begin;
    const UChar* source = in_string.GetConstBuffer();
    const UChar* const sourceEnd = source + in_string.GetLength();
    bool truncated = false;
    bool converted = false;

    // The bulk call stops maxBytes short of limit, so the room must exceed one unit plus maxBytes
    // or its target range would be empty or negative. In 8 bytes of UTF-16, limit is at 6 and the
    // bulk call may fill up to 2.
    if (capacity > unit + maxBytes)
    {
        // All text that surely fits in one call; the tail that may not is taken unit by unit.
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(m_converter, &target, limit - maxBytes, &source, sourceEnd, nullptr, false,
                         &status);
        if (U_SUCCESS(status))
        {
            converted = true;
        }
        else if (U_BUFFER_OVERFLOW_ERROR != status)
        {
            m_needsReset = true;
            QUARN_THROW(Impl::ICUError(status));
        }
        else
        {
            // ICU keeps the rest of a character it had to cut; it fits in the room left.
            const UChar* none = source;
            // ICU functions return at once when status already holds a failure, so the overflow
            // code must be cleared before the call that drains the converter.
            status = U_ZERO_ERROR;
            ucnv_fromUnicode(m_converter, &target, limit, &none, none, nullptr, false, &status);
            if (U_FAILURE(status))
            {
                m_needsReset = true;
                QUARN_THROW(Impl::SupportKeyError(L"ICUConvErr"));
            }
        }
    }

    if (!converted)
    {
        while (source < sourceEnd)
        {
            if (target == limit)
            {
                truncated = true;
                break;
            }
            // The first half of a surrogate pair writes nothing and waits in the converter, so
            // when the second half overflows, mark still stands before the whole pair.
            char* const mark = target;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_fromUnicode(m_converter, &target, limit, &source, source + 1, nullptr, false,
                             &status);
            if (U_BUFFER_OVERFLOW_ERROR == status)
            {
                // The character did not fit whole (a surrogate pair included): take it back.
                std::memset(mark, 0, static_cast<std::size_t>(target - mark));
                target = mark;
                truncated = true;
                break;
            }
            if (U_FAILURE(status))
            {
                m_needsReset = true;
                QUARN_THROW(Impl::ICUError(status));
            }
        }
    }

    if (!truncated)
    {
        // A lone first half of a surrogate pair at the end would otherwise stay in the shared
        // converter and reach the next caller's text.
        char* const mark = target;
        const UChar* none = source;
        UErrorCode status = U_ZERO_ERROR;
        // An empty source with the flush argument true ends the text: under ICU's default callback
        // a waiting half is written as a substitution character, and the converter returns to its
        // start state.
        ucnv_fromUnicode(m_converter, &target, limit, &none, none, nullptr, true, &status);
        if (U_BUFFER_OVERFLOW_ERROR == status)
        {
            std::memset(mark, 0, static_cast<std::size_t>(target - mark));
            target = mark;
            truncated = true;
        }
        else if (U_FAILURE(status))
        {
            m_needsReset = true;
            QUARN_THROW(Impl::ICUError(status));
        }
    }

    const long long written = target - begin;
    std::memset(target, 0, static_cast<std::size_t>(unit));
    // A cut may leave unwritten bytes or half a pair in the converter, so the next use must reset
    // it. After an uncut text the final flush has already done so.
    m_needsReset = truncated;
    out_isTruncated = truncated;
    return static_cast<int>(in_isLengthInBytes ? written : written / unit);
}

// Measures by a dry run: extract with no destination returns the bytes the text would take. The
// terminator is not counted, so a caller sizing a buffer must add it.
int ODBCStringConverter::GetLengthAsSQLWCHARString(const quarn_wstring& in_string,
                                                   bool in_isLengthInBytes)
{
    if (in_string.IsNull())
        return 0;
    std::int32_t length = 0;
    {
        CriticalSectionGuard guard(m_lock);
        FlushConverter();
        UErrorCode status = U_ZERO_ERROR;
        length = in_string.GetImpl()->extract(nullptr, 0, m_converter, status);
        // With a capacity of 0, overflow is the normal outcome, and an empty text gives the
        // not-terminated warning; neither is a failure.
        if (U_ZERO_ERROR != status && U_BUFFER_OVERFLOW_ERROR != status &&
            U_STRING_NOT_TERMINATED_WARNING != status)
        {
            m_needsReset = true;
            QUARN_THROW(Impl::ICUError(status));
        }
        m_needsReset = (U_ZERO_ERROR != status);
    }
    if (0 != length % m_bytesInCodeUnit)
        QUARN_THROW(Impl::SupportKeyError(L"StrByteAlignErr"));
    return in_isLengthInBytes ? length : length / m_bytesInCodeUnit;
}

void ODBCStringConverter::ConvertSQLWCHARCharsToWString(const unsigned char* in_buffer,
                                                        int in_length, bool in_isLengthInBytes,
                                                        quarn_wstring& out_string)
{
    if (!in_buffer)
    {
        out_string.Clear();
        return;
    }
    const long long unit = m_bytesInCodeUnit;
    long long byteLength = 0;
    if (NTS_LENGTH == in_length)
    {
        byteLength = GetSQLWCHARStringLength(in_buffer);
    }
    else if (0 != in_length)
    {
        // 64-bit: a character count times the unit size must not wrap.
        byteLength = in_isLengthInBytes ? in_length : in_length * unit;
        if (0 != byteLength % unit)
            QUARN_THROW(Impl::SupportKeyError(L"StrByteAlignErr"));
        // An embedded zero unit ends the text.
        long long end = 0;
        // Whole units are compared, because a single zero byte is common inside a character. The
        // little-endian UTF-16 bytes 41 00 00 00 42 00 stop at end = 2, leaving only "A".
        while (end < byteLength)
        {
            bool isZero = true;
            for (long long b = 0; b < unit; ++b)
            {
                if (0 != in_buffer[end + b])
                {
                    isZero = false;
                    break;
                }
            }
            if (isZero)
                break;
            end += unit;
        }
        byteLength = end;
    }
    const int length = Impl::CheckedIntLength(byteLength, __func__, __FILE__, __LINE__);
    GetPlatformConverter().ConvertToWString(in_buffer, length, m_encoding, out_string);
}

// The length is read as bytes whatever the unnamed flag says. Unlike in the wide version, an
// explicit length is passed on without a search for an embedded zero.
void ODBCStringConverter::ConvertSQLCHARCharsToWString(const unsigned char* in_text,
                                                       EncodingType in_encoding, int in_length,
                                                       bool /*in_isLengthInBytes*/,
                                                       quarn_wstring& out_string)
{
    if (!in_text)
    {
        out_string.Clear();
        return;
    }
    int length = in_length;
    if (NTS_LENGTH == in_length)
    {
        length = Impl::CheckedIntLength(
            static_cast<long long>(std::strlen(reinterpret_cast<const char*>(in_text))), __func__,
            __FILE__, __LINE__);
    }
    else if (in_length < 0)
    {
        // An application's bad length is an error for it, not a reason to stop the process.
        QUARN_THROW(Impl::SupportKeyError(L"ICUBadInputLength"));
    }
    GetPlatformConverter().ConvertToWString(in_text, length, in_encoding, out_string);
}

// Gives an upper bound without decoding, by counting each input byte as a code point of the widest
// size. Ten bytes plus a terminator, with UTF-16 as the target, give 11 * 4 = 44 bytes or 11 * 2 =
// 22 units.
int ODBCStringConverter::GetSQLCHARToSQLWCHARMaxBufferLength(const unsigned char* in_text,
                                                             int in_length, bool in_isLengthInBytes,
                                                             bool in_withTerminator)
{
    if (!in_text)
        QUARN_THROW(Impl::SupportKeyError(L"InvalidNullParam"));
    long long length = in_length;
    if (NTS_LENGTH == in_length)
        length = static_cast<long long>(std::strlen(reinterpret_cast<const char*>(in_text)));
    else if (in_length < 0)
        QUARN_THROW(Impl::SupportKeyError(L"InvalidStrBufLen"));
    if (in_withTerminator)
    {
        if (length >= INT_MAX)
            QUARN_THROW(Impl::SupportKeyError(L"InvalidStrBufLen"));
        ++length;
    }
    // Computed in 64 bits: a result beyond an int is refused, never wrapped.
    const long long result =
        length * (in_isLengthInBytes ? m_maxBytesInCodePoint : m_maxCodeUnitsInCodePoint);
    if (result > INT_MAX)
        QUARN_THROW(Impl::SupportKeyError(L"InvalidStrBufLen"));
    return static_cast<int>(result);
}

}  // namespace Support
}  // namespace Quarn
