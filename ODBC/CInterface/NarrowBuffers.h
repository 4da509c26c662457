// The narrow forms of the exports run the wide ODBC-layer operation: these classes hold the
// wide side of one narrow text for one call and convert it back.
#ifndef QUARN_ODBC_NARROWBUFFERS_H
#define QUARN_ODBC_NARROWBUFFERS_H

#include "Support/EncodingType.h"

#include <sql.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Quarn {
namespace ODBC {

class DiagManager;

// The largest length each wide operation's length type holds.
const std::int64_t MAX_WIDE_LENGTH_16 = 32767;
const std::int64_t MAX_WIDE_LENGTH_32 = 2147483647;

// How the wide operation counts its buffer and text lengths.
enum WideLengthUnit
{
    WIDE_LENGTH_IN_CHARACTERS,
    WIDE_LENGTH_IN_BYTES
};

// Adds the narrow conversion's truncation warning (01004 "StrRightTruncWarn") to the area.
void PostTruncationWarning(DiagManager& io_diagnostics);

// Adds the warning that a character the narrow set lacks was replaced (01000
// "CharReplacedInConversion") to the area.
void PostReplacementWarning(DiagManager& io_diagnostics);

// Writes the NUL-terminated wide text in_wideText (driver manager's encoding) into the
// application's buffer of in_bufferLength bytes as in_encoding text, NUL-terminated and cut to
// whole characters; a length of 0 or less writes nothing. out_length receives the whole text's
// length in bytes. Returns whether the text and its terminator did not fit. out_isReplaced,
// when given, tells whether a character that in_encoding cannot hold was replaced.
bool WriteNarrowText(const SQLWCHAR* in_wideText, Support::EncodingType in_encoding,
                     unsigned char* out_buffer, std::int64_t in_bufferLength,
                     std::int64_t& out_length, bool* out_isReplaced = nullptr);

// The wide buffer for one narrow output buffer of the application. Sizes are computed in 64
// bits; a wide size beyond the operation's length type is capped at the most whole code units
// that fit, so large buffers work and nothing wraps.
class NarrowTextOutput {
public:
    // in_buffer, the application's buffer, may be null; in_bufferLength counts its bytes. A
    // negative length with a buffer throws HY090 "InvalidStrOrBuffLen".
    NarrowTextOutput(void* in_buffer, std::int64_t in_bufferLength, WideLengthUnit in_unit,
                     std::int64_t in_maxWideLength);

    NarrowTextOutput(const NarrowTextOutput&) = delete;
    NarrowTextOutput& operator=(const NarrowTextOutput&) = delete;

    // For the wide operation: null when the application gave no buffer, until GrowFor.
    SQLWCHAR* GetWideBuffer();

    // For the wide operation: the application's length when it gave no buffer, until GrowFor.
    std::int64_t GetWideLength() const { return m_wideLength; }

    // Whether the wide operation, which reported in_length for its text, left the narrow length
    // untold: it cut the text short, or the application gave no buffer and so no text was
    // written. The narrow length can only be told from the whole text.
    bool NeedsWholeText(SQLRETURN in_result, std::int64_t in_length) const;

    // Makes room for a wide text of in_length (within the operation's limit).
    void GrowFor(std::int64_t in_length);

    // After the wide operation: unless in_result failed, turns the length it stored into
    // characters, writes the text into the application's buffer NUL-terminated and raises
    // io_length to the narrow length in bytes when that is larger, with or without a buffer.
    // When the narrow text did not fit, calls in_onTruncated() and turns SQL_SUCCESS into
    // SQL_SUCCESS_WITH_INFO. A buffer length of 0 writes nothing, not even a terminator.
    template <typename TOnTruncated>
    SQLRETURN Finish(SQLRETURN in_result, std::int64_t& io_length,
                     Support::EncodingType in_encoding, TOnTruncated&& in_onTruncated)
    {
        if (!SQL_SUCCEEDED(in_result))
            return in_result;
        if (WIDE_LENGTH_IN_BYTES == m_unit)
            io_length /= UnitBytes();
        bool isTruncated = false;
        std::int64_t narrowLength = 0;
        if (ConvertBack(in_encoding, narrowLength, isTruncated) && (narrowLength > io_length))
            io_length = narrowLength;
        if (!isTruncated)
            return in_result;
        in_onTruncated();
        return (SQL_SUCCESS == in_result) ? SQL_SUCCESS_WITH_INFO : in_result;
    }

    // After Finish: whether the text written held a character that the narrow set lacks and
    // that was replaced.
    bool IsReplaced() const { return m_isReplaced; }

private:
    static std::int64_t UnitBytes();

    void Allocate(std::int64_t in_wideLength);

    // Writes the narrow text, or only measures it without an application buffer; false when
    // there was nothing to convert.
    bool ConvertBack(Support::EncodingType in_encoding, std::int64_t& out_narrowLength,
                     bool& out_isTruncated);

    unsigned char* m_appBuffer;
    std::int64_t m_appLength;
    WideLengthUnit m_unit;
    std::int64_t m_maxWideLength;
    std::int64_t m_wideLength;
    bool m_isReplaced = false;

    // The wide text and, past the length the operation is given, one zero code unit.
    std::vector<unsigned char> m_wideBuffer;
};

// Runs in_call(SQLWCHAR* wideBuffer, TLength wideLength, TLength* textLength), a wide operation
// that writes a text and stores its length, in place of the application's narrow buffer, and
// converts the text back. When the wide buffer held only part of the text, or the application
// gave no buffer, the operation runs once more with room for all of it, so that the narrow
// length reported is the whole text's, the length a buffer then needs. A narrow truncation
// calls in_onTruncated().
template <typename TLength, typename TCall, typename TOnTruncated,
          typename TOnReplaced = void (*)()>
SQLRETURN CallWithNarrowOutput(
    Support::EncodingType in_encoding, SQLPOINTER out_value, std::int64_t in_bufferLength,
    TLength* io_length, WideLengthUnit in_unit, std::int64_t in_maxWideLength, TCall&& in_call,
    TOnTruncated&& in_onTruncated, TOnReplaced&& in_onReplaced = [] {})
{
    NarrowTextOutput output(out_value, in_bufferLength, in_unit, in_maxWideLength);
    // Stays -1 when the operation stores no length: there is no text to convert then.
    TLength length = -1;
    SQLRETURN result =
        in_call(output.GetWideBuffer(), static_cast<TLength>(output.GetWideLength()), &length);
    if (output.NeedsWholeText(result, length))
    {
        output.GrowFor(length);
        result =
            in_call(output.GetWideBuffer(), static_cast<TLength>(output.GetWideLength()), &length);
    }
    if (-1 == length)
        return result;
    std::int64_t textLength = length;
    result = output.Finish(result, textLength, in_encoding, in_onTruncated);
    if (SQL_SUCCEEDED(result) && output.IsReplaced())
    {
        in_onReplaced();
        if (SQL_SUCCESS == result)
            result = SQL_SUCCESS_WITH_INFO;
    }
    if (io_length)
    {
        // A length the application's type cannot hold is reported as its largest.
        *io_length = static_cast<TLength>(
            std::min<std::int64_t>(textLength, std::numeric_limits<TLength>::max()));
    }
    return result;
}

// The same, posting a narrow truncation on io_diagnostics.
template <typename TLength, typename TCall>
SQLRETURN CallWithNarrowOutput(DiagManager& io_diagnostics, Support::EncodingType in_encoding,
                               SQLPOINTER out_value, std::int64_t in_bufferLength,
                               TLength* io_length, WideLengthUnit in_unit,
                               std::int64_t in_maxWideLength, TCall&& in_call)
{
    return CallWithNarrowOutput(
        in_encoding, out_value, in_bufferLength, io_length, in_unit, in_maxWideLength, in_call,
        [&] { PostTruncationWarning(io_diagnostics); },
        [&] { PostReplacementWarning(io_diagnostics); });
}

// The wide copy of one narrow input text of the application.
class NarrowTextInput {
public:
    // in_text may be null: it then passes on as null with in_length unchanged. in_length counts
    // bytes or is SQL_NTS; any other negative length throws HY090 "InvalidStrOrBuffLen", and
    // 2147483647 the support layer's "InvalidStrBufLen". Text that cannot be converted, or
    // whose wide form exceeds in_maxWideLength, throws HY000 "InputStringToUnicodeConvErr".
    NarrowTextInput(const void* in_text, std::int64_t in_length, WideLengthUnit in_unit,
                    std::int64_t in_maxWideLength);

    NarrowTextInput(const NarrowTextInput&) = delete;
    NarrowTextInput& operator=(const NarrowTextInput&) = delete;

    // NUL-terminated; null for a null text.
    SQLWCHAR* GetWideText() const;

    // Without the terminator, in the operation's unit.
    std::int64_t GetWideLength() const { return m_wideLength; }

private:
    bool m_isNull;
    std::int64_t m_wideLength;
    std::vector<unsigned char> m_wideText;
};

// Throws HY090 "InvalidStrOrBuffLen".
[[noreturn]] void ThrowInvalidBufferLength();

}
}

#endif
