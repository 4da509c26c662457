/*
 * Gives an application's byte text a wide counterpart for the duration of one wide operation. On
 * output, a zeroed wide buffer sized from the application's byte count is filled by the operation
 * and converted back, after a second run with more room when the first one cut the text or had no
 * buffer. On input, the constructor converts the text once and throws if it does not fit whole.
 * Lengths follow the operation's WideLengthUnit, while allocations are in bytes. An output object
 * depends on its order of calls: run the operation, ask NeedsWholeText, perhaps GrowFor and run
 * again, then Finish.
 */
#include "CInterface/NarrowBuffers.h"

#include "CInterface/CInterfaceUtilities.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::EncodingInfo;
using Support::ErrorException;
using Support::quarn_wstring;

namespace {

// The driver manager's encoding decides the width: 2 bytes for UTF-16, 4 for UTF-32. Byte sizes
// here must go through this and not assume one width.
std::int64_t WideUnitBytes()
{
    return EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding);
}

// The most wide units (bytes or code units) that in_characters narrow bytes can become.
std::int64_t WideSizeFor(std::int64_t in_characters, WideLengthUnit in_unit)
{
    // Worst case, one character per byte and each of the longest form: with UTF-16, 10 bytes give
    // 20 units, or 40 when counted in bytes.
    const std::int64_t units = in_characters * EncodingInfo::GetMaxCodeUnitsInCodePoint(
                                                   quarn_wstring::s_driverManagerEncoding);
    return (WIDE_LENGTH_IN_BYTES == in_unit) ? units * WideUnitBytes() : units;
}

// The largest length of whole code units not above in_maxLength.
std::int64_t CapWideSize(std::int64_t in_size, WideLengthUnit in_unit, std::int64_t in_maxLength)
{
    if (in_size <= in_maxLength)
        return in_size;
    // A byte limit need not be a multiple of the unit: 32767 with 2-byte units becomes 32766, so
    // the operation is never offered half a unit.
    return (WIDE_LENGTH_IN_BYTES == in_unit) ? in_maxLength - (in_maxLength % WideUnitBytes())
                                             : in_maxLength;
}

std::size_t ByteSize(std::int64_t in_size, WideLengthUnit in_unit)
{
    return static_cast<std::size_t>((WIDE_LENGTH_IN_BYTES == in_unit) ? in_size
                                                                      : in_size * WideUnitBytes());
}

// Whether in_narrow, in_text in in_encoding, lost a character that the encoding cannot hold:
// it then reads back as other text. The Unicode encodings hold every character.
bool IsReplaced(const quarn_wstring& in_text, const std::string& in_narrow,
                Support::EncodingType in_encoding)
{
    // The range test relies on the Unicode encodings standing together in the enum, from ENC_UTF8
    // to ENC_UTF32_BE.
    const bool isUnicode =
        (Support::ENC_UTF8 <= in_encoding) && (in_encoding <= Support::ENC_UTF32_BE);
    if (isUnicode || in_narrow.empty())
        return false;
    const quarn_wstring back(reinterpret_cast<const unsigned char*>(in_narrow.data()),
                             static_cast<int>(in_narrow.size()), in_encoding);
    return back != in_text;
}

[[noreturn]] void ThrowConversionError()
{
    QUARN_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                               L"InputStringToUnicodeConvErr"));
}

}

NarrowTextOutput::NarrowTextOutput(void* in_buffer, std::int64_t in_bufferLength,
                                   WideLengthUnit in_unit, std::int64_t in_maxWideLength)
    : m_appBuffer(static_cast<unsigned char*>(in_buffer)),
      m_appLength(in_bufferLength),
      m_unit(in_unit),
      m_maxWideLength(in_maxWideLength),
      m_wideLength(in_bufferLength)
{
    // Without a buffer the wide buffer stays empty, which NeedsWholeText and ConvertBack test for,
    // and a negative length is not rejected.
    if (!m_appBuffer)
        return;
    if (in_bufferLength < 0)
        ThrowInvalidBufferLength();
    Allocate(WideSizeFor(in_bufferLength, in_unit));
}

// Replaces the old contents with zeros and may move the storage, so a pointer from GetWideBuffer
// must be fetched again afterwards. The extra unit ends the text for WriteNarrowText, which reads
// up to a zero unit.
void NarrowTextOutput::Allocate(std::int64_t in_wideLength)
{
    m_wideLength = CapWideSize(in_wideLength, m_unit, m_maxWideLength);
    // Zero-filled, with a zero code unit beyond the length the operation may fill.
    m_wideBuffer.assign(ByteSize(m_wideLength, m_unit) + WideUnitBytes(), 0);
}

bool NarrowTextOutput::NeedsWholeText(SQLRETURN in_result, std::int64_t in_length) const
{
    if (!SQL_SUCCEEDED(in_result) || (in_length <= 0))
        return false;
    // Still empty means that the operation has only measured so far; once GrowFor has allocated,
    // the answer is no and the operation is not run a third time.
    if (!m_appBuffer)
        return m_wideBuffer.empty();
    const std::int64_t terminator = (WIDE_LENGTH_IN_BYTES == m_unit) ? WideUnitBytes() : 1;
    // The terminator needs room too: with a wide length of 20 characters, a text of 19 is whole
    // and one of 20 was cut. A buffer already at the operation's limit cannot grow, so another run
    // would gain nothing.
    return (in_length + terminator > m_wideLength) && (m_wideLength < m_maxWideLength);
}

void NarrowTextOutput::GrowFor(std::int64_t in_length)
{
    const std::int64_t terminator = (WIDE_LENGTH_IN_BYTES == m_unit) ? WideUnitBytes() : 1;
    Allocate(in_length + terminator);
}

SQLWCHAR* NarrowTextOutput::GetWideBuffer()
{
    return m_wideBuffer.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(m_wideBuffer.data());
}

std::int64_t NarrowTextOutput::UnitBytes()
{
    return WideUnitBytes();
}

bool NarrowTextOutput::ConvertBack(Support::EncodingType in_encoding,
                                   std::int64_t& out_narrowLength, bool& out_isTruncated)
{
    if (m_wideBuffer.empty())
        return false;
    // With no application buffer the length passed is 0, so WriteNarrowText sets the narrow length
    // and writes nothing. The replacement flag is then left false, since no text reached the
    // application.
    const bool isCut = WriteNarrowText(reinterpret_cast<const SQLWCHAR*>(m_wideBuffer.data()),
                                       in_encoding, m_appBuffer, m_appBuffer ? m_appLength : 0,
                                       out_narrowLength, m_appBuffer ? &m_isReplaced : nullptr);
    // Without a buffer nothing was cut: the text was only measured.
    out_isTruncated = m_appBuffer && isCut;
    return true;
}

bool WriteNarrowText(const SQLWCHAR* in_wideText, Support::EncodingType in_encoding,
                     unsigned char* out_buffer, std::int64_t in_bufferLength,
                     std::int64_t& out_length, bool* out_isReplaced)
{
    quarn_wstring text;
    // SQL_NTS makes the zero unit the end of the text, so the length the operation reported plays
    // no part here.
    Support::Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
        reinterpret_cast<const unsigned char*>(in_wideText), SQL_NTS, false, text);
    const std::string narrow = text.GetAsAnsiString(in_encoding);
    // Set before any return, so the caller learns the full length even when the text is cut or not
    // written at all.
    out_length = static_cast<std::int64_t>(narrow.size());
    if (nullptr != out_isReplaced)
        *out_isReplaced = IsReplaced(text, narrow, in_encoding);
    if (in_bufferLength <= 0)
        return true;
    // Strictly less, because the terminator takes one byte: 4 bytes of text fit a buffer of 5, but
    // not one of 4.
    if (out_length < in_bufferLength)
    {
        std::memcpy(out_buffer, narrow.data(), narrow.size());
        out_buffer[narrow.size()] = 0;
        return false;
    }
    // Whole characters only: half a multi-byte character would be no text at all.
    const std::int64_t room = in_bufferLength - 1;
    // Adds up the bytes of one character after another until the next would not fit. For "abcé" in
    // UTF-8 and a buffer of 5, room is 4: a, b and c give 3, é needs 2 more, so "abc" and the
    // terminator are written. The sum serves as an offset into narrow, so a character converted
    // alone must take as many bytes as it does within the whole text.
    std::int64_t kept = 0;
    for (int i = 0; i < text.GetLength();)
    {
        // A code point above 0xFFFF takes two units, a surrogate pair, which must be measured and
        // skipped together; each half alone is not a character.
        const int units = (text.Char32At(i) > 0xFFFF) ? 2 : 1;
        const std::int64_t bytes =
            static_cast<std::int64_t>(text.Substr(i, units).GetAsAnsiString(in_encoding).size());
        if (kept + bytes > room)
            break;
        kept += bytes;
        i += units;
    }
    std::memcpy(out_buffer, narrow.data(), static_cast<std::size_t>(kept));
    out_buffer[kept] = 0;
    return true;
}

NarrowTextInput::NarrowTextInput(const void* in_text, std::int64_t in_length,
                                 WideLengthUnit in_unit, std::int64_t in_maxWideLength)
    : m_isNull(nullptr == in_text),
      m_wideLength(in_length)
{
    // A null text leaves m_wideLength as the caller gave it, even when negative, so this test has
    // to come before the length checks.
    if (m_isNull)
        return;
    if ((in_length < 0) && (SQL_NTS != in_length))
        ThrowInvalidBufferLength();
    if (MAX_WIDE_LENGTH_32 == in_length)
        QUARN_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::SUPPORT_ERROR,
                                   L"InvalidStrBufLen"));
    const unsigned char* text = static_cast<const unsigned char*>(in_text);
    const std::int64_t length =
        (SQL_NTS == in_length)
            ? static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(text)))
            : in_length;

    // Room for the longest wide form and its terminator, but no more than the operation's
    // length can tell: text beyond that does not fit.
    const std::int64_t terminator = (WIDE_LENGTH_IN_BYTES == in_unit) ? WideUnitBytes() : 1;
    const std::int64_t limit = CapWideSize(in_maxWideLength, in_unit, in_maxWideLength);
    // The length plus one covers the terminator. With UTF-16 counted in characters and a limit of
    // 32767, 3 bytes get min(8, 32768) = 8 units, while 20000 bytes get min(40002, 32768) = 32768.
    const std::int64_t capacity = std::min(WideSizeFor(length + 1, in_unit), limit + terminator);
    m_wideText.assign(ByteSize(capacity, in_unit) + WideUnitBytes(), 0);
    bool isTruncated = false;
    try
    {
        // Replaces the application's length, which may have been SQL_NTS, by the wide length. The
        // capacity is held to the largest 32-bit value because it is passed as SQLINTEGER.
        m_wideLength = CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
            text, static_cast<SQLINTEGER>(length), reinterpret_cast<wchar_t*>(m_wideText.data()),
            static_cast<SQLINTEGER>(std::min(capacity, MAX_WIDE_LENGTH_32)),
            WIDE_LENGTH_IN_BYTES == in_unit, isTruncated);
    }
    catch (const ErrorException&)
    {
        // Bytes that are not text in the application's encoding.
        ThrowConversionError();
    }
    // An input text is never passed on in part: one cut by the conversion, or longer than the
    // operation's length type can tell, fails the call with the same error as unreadable bytes.
    if (isTruncated || (m_wideLength > in_maxWideLength))
        ThrowConversionError();
}

// The pointer leads into this object's own storage, so the object has to outlive the wide
// operation that reads it.
SQLWCHAR* NarrowTextInput::GetWideText() const
{
    // The wide operations take their text through non-const pointers.
    return m_isNull ? nullptr
                    : reinterpret_cast<SQLWCHAR*>(const_cast<unsigned char*>(m_wideText.data()));
}

void ThrowInvalidBufferLength()
{
    QUARN_THROW(ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
                               L"InvalidStrOrBuffLen"));
}

void PostTruncationWarning(DiagManager& io_diagnostics)
{
    io_diagnostics.PostWarning(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::ODBC_ERROR,
                               L"StrRightTruncWarn", -1, -1);
}

// Can follow a truncation warning in the same call: CallWithNarrowOutput tests for replacement
// after Finish, so a text both cut and altered posts two warnings, truncation first.
void PostReplacementWarning(DiagManager& io_diagnostics)
{
    io_diagnostics.PostWarning(Support::DIAG_GENERAL_WARNING, Support::SUPPORT_ERROR,
                               L"CharReplacedInConversion", -1, -1);
}

}
}
