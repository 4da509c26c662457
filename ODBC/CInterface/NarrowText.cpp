/*
 * Carries text between an application's narrow buffers and operations that work in the driver
 * manager's wide encoding. Input is converted once, when a WideInput is built, and handed on as a
 * wide pointer and length. For output, a WideOutput is sized first, the operation then fills it up
 * to its capacity, and CopyOut converts the text back with the return code and length the
 * operation gave. Capacity and wide length must share one unit, bytes or code units, because
 * WasCut compares them directly.
 */
#include "CInterface/NarrowText.h"

#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/NarrowBuffers.h"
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
#include <cstdint>
#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::EncodingInfo;
using Support::quarn_wstring;

namespace {

Support::IODBCStringConverter& TextConverter()
{
    return *Support::Platform::GetInstance()->GetODBCStringConverter();
}

// The 64-bit result keeps the size arithmetic built on it from overflowing 32 bits.
std::int64_t TextWideUnit()
{
    return EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding);
}

}

WideInput::WideInput(const SQLCHAR* in_text, SQLINTEGER in_length, bool in_isLengthInBytes)
    : m_input(in_text, in_length,
              in_isLengthInBytes ? WIDE_LENGTH_IN_BYTES : WIDE_LENGTH_IN_CHARACTERS,
              MAX_WIDE_LENGTH_32)
{
}

SQLSMALLINT WideInput::GetSmallLength() const
{
    // Checked before the cast, which would otherwise wrap a longer length into a wrong or negative
    // one.
    if (GetLength() > MAX_WIDE_LENGTH_16)
        ThrowInvalidBufferLength();
    return static_cast<SQLSMALLINT>(GetLength());
}

WideOutput::WideOutput(const void* in_narrowBuffer, SQLINTEGER in_narrowLength,
                       bool in_isLengthInBytes, Sizing in_sizing)
    : m_capacity(static_cast<SQLSMALLINT>(in_narrowLength)),
      m_isLengthInBytes(in_isLengthInBytes)
{
    if (!in_narrowBuffer && (SIZE_FROM_NARROW_BUFFER == in_sizing))
        return;
    const std::int64_t unit = TextWideUnit();
    // Whole code units only, so that a byte capacity never cuts one.
    const std::int64_t wholeCapacity =
        in_isLengthInBytes ? MAX_WIDE_LENGTH_16 - (MAX_WIDE_LENGTH_16 % unit) : MAX_WIDE_LENGTH_16;
    std::int64_t capacity = wholeCapacity;
    if (SIZE_FROM_NARROW_BUFFER == in_sizing)
    {
        // A character takes at most 4 bytes in each wide encoding: 4 code units of UTF-8, 2 of
        // UTF-16, 1 of UTF-32.
        const std::int64_t capacityUnitBytes = in_isLengthInBytes ? 1 : unit;
        // With a 10-byte narrow buffer and a 2-byte unit this gives 10 * 4 / 2 = 20 code units, or
        // 10 * 4 = 40 when counting bytes. Both hold 40 bytes of text and allocate 42 with the
        // spare unit.
        capacity = std::min(wholeCapacity, std::int64_t{in_narrowLength} * 4 / capacityUnitBytes);
    }
    m_capacity = static_cast<SQLSMALLINT>(capacity);
    const std::int64_t bytes = in_isLengthInBytes ? capacity : capacity * unit;
    const std::size_t size = static_cast<std::size_t>(bytes + unit);
    if (SIZE_FROM_NARROW_BUFFER == in_sizing)
    {
        m_buffer.Reallocate(size);
        return;
    }
    // 64 KB that the operation's terminated text is read from: only where a text it did not
    // write, or cut at the end, is read is zeroed, as zeroing the whole cost each connect more
    // than 65,000 instructions.
    m_buffer.Attach(new unsigned char[size], size);
    // The first unit makes an untouched buffer read as empty text; the one at offset bytes lies
    // past the capacity and stops a reader of text that fills it.
    std::memset(m_buffer.Get(), 0, static_cast<std::size_t>(unit));
    std::memset(m_buffer.Get() + bytes, 0, static_cast<std::size_t>(unit));
}

bool WideOutput::WasCut(SQLSMALLINT in_wideLength) const
{
    const std::int64_t unit = m_isLengthInBytes ? TextWideUnit() : 1;
    // The terminator takes one unit of the capacity: with 20 code units a length of 19 fits (19 +
    // 1 = 20), while 20 means the last character was dropped.
    return !m_buffer.IsNull() && (static_cast<std::int64_t>(in_wideLength) + unit > m_capacity);
}

bool WideOutput::NeedsWholeText(SQLSMALLINT in_wideLength) const
{
    // With no buffer, a length of 0 already tells the narrow length, so only a longer text needs
    // another run.
    return m_buffer.IsNull() ? (in_wideLength > 0) : WasCut(in_wideLength);
}

SQLRETURN WideOutput::CopyOut(SQLRETURN in_result, void* out_narrowBuffer,
                              SQLSMALLINT in_bufferLength, bool in_isLengthInBytes,
                              Support::EncodingType in_encoding, SQLSMALLINT in_wideLength,
                              SQLSMALLINT* out_length, DiagManager& io_diagnostics) const
{
    const std::int64_t unit = m_isLengthInBytes ? TextWideUnit() : 1;
    // A negative length is kept as it is, not divided; 38 bytes of a 2-byte encoding become 19
    // units.
    const SQLSMALLINT wideUnits =
        (in_wideLength < 0) ? in_wideLength : static_cast<SQLSMALLINT>(in_wideLength / unit);
    if (m_buffer.IsNull())
    {
        if (out_length)
            *out_length = wideUnits;
        return in_result;
    }
    // The operation cut the text to its buffer and warned about it: the narrow length can then
    // only be told from the part it wrote, or the wide length where that is larger.
    const bool isWideCut = WasCut(in_wideLength);
    // Without a buffer to write into, the text is only measured.
    const bool hasBuffer = out_narrowBuffer && (in_bufferLength >= 0);
    const std::int64_t bufferBytes =
        !hasBuffer           ? 0
        : in_isLengthInBytes ? in_bufferLength
                             : in_bufferLength * EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    std::int64_t wholeLength = 0;
    bool isReplaced = false;
    // When only measuring, the replacement flag is not requested, so a measuring call posts no
    // replacement warning.
    const bool isCut = WriteNarrowText(
        Get(), in_encoding, hasBuffer ? static_cast<unsigned char*>(out_narrowBuffer) : nullptr,
        bufferBytes, wholeLength, hasBuffer ? &isReplaced : nullptr);
    if (isReplaced)
    {
        PostReplacementWarning(io_diagnostics);
        if (SQL_SUCCESS == in_result)
            in_result = SQL_SUCCESS_WITH_INFO;
    }
    // A 16-bit length cannot tell a longer text's length.
    const bool isTruncated = hasBuffer && (isCut || (wholeLength >= MAX_WIDE_LENGTH_16));
    const SQLSMALLINT narrowLength =
        static_cast<SQLSMALLINT>(std::min(wholeLength, MAX_WIDE_LENGTH_16));
    // If a text of 60 wide units was cut to a part that measures 19 narrow bytes, 60 is stored, so
    // the application does not take the part for the whole.
    if (out_length)
        *out_length = isWideCut ? std::max(narrowLength, wideUnits) : narrowLength;
    if (!isTruncated || isWideCut)
        return in_result;
    io_diagnostics.PostWarning(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::ODBC_ERROR,
                               L"StrRightTruncWarn", -1, -1);
    return (SQL_SUCCESS == in_result) ? SQL_SUCCESS_WITH_INFO : in_result;
}

template <bool WIDE>
void ConvertCatalogName(const TaskChar<WIDE>* in_text, SQLSMALLINT in_length,
                        Support::EncodingType in_encoding, quarn_wstring& out_name)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(in_text);
    if constexpr (WIDE)
    {
        TextConverter().ConvertSQLWCHARCharsToWString(text, in_length, false, out_name);
    }
    else
    {
        // SQL_NTS is the one negative length let through. A null text skips the check, since its
        // length is not used to read anything.
        if (text && (in_length < 0) && (SQL_NTS != in_length))
            ThrowInvalidBufferLength();
        TextConverter().ConvertSQLCHARCharsToWString(text, in_encoding, in_length, false, out_name);
    }
}

// The template's body is visible only in this source file, so both forms are instantiated here for
// callers that include just the header.
template void ConvertCatalogName<false>(const SQLCHAR*, SQLSMALLINT, Support::EncodingType,
                                        quarn_wstring&);
template void ConvertCatalogName<true>(const SQLWCHAR*, SQLSMALLINT, Support::EncodingType,
                                       quarn_wstring&);

SQLRETURN RefuseBufferLength(DiagManager& io_diagnostics)
{
    // Cleared first, so that the length error is the only record left on the handle.
    io_diagnostics.Clear();
    io_diagnostics.PostError(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
                             L"InvalidStrOrBuffLen", -1, -1);
    return SQL_ERROR;
}

}
}
