// What the narrow tasks share: narrow input text converted for one wide call, a wide buffer for
// a narrow output buffer, and the conversion of that output back with its truncation warning.
#ifndef QUARN_ODBC_NARROWTEXT_H
#define QUARN_ODBC_NARROWTEXT_H

#include "CInterface/NarrowBuffers.h"
#include "Support/AutoArrayPtr.h"
#include "Support/EncodingType.h"
#include "Support/quarn_wstring.h"

#include <sql.h>

#include <type_traits>

namespace Quarn {
namespace ODBC {

class DiagManager;

// The application's text type of a narrow (SQLCHAR) or wide (SQLWCHAR) export.
template <bool WIDE>
using TaskChar = std::conditional_t<WIDE, SQLWCHAR, SQLCHAR>;

// Narrow input text in quarn_wstring::s_appCharEncoding, converted into the driver manager's
// wide encoding for the duration of one call.
class WideInput {
public:
    // A null text stays null with its length unchanged. Otherwise in_length counts bytes or is
    // SQL_NTS; any other negative length is HY090 "InvalidStrOrBuffLen" before the text is read,
    // and 2147483647 is refused. The converted length counts code units, or bytes with
    // in_isLengthInBytes; text that cannot be converted is HY000 "InputStringToUnicodeConvErr".
    WideInput(const SQLCHAR* in_text, SQLINTEGER in_length, bool in_isLengthInBytes = false);

    WideInput(const WideInput&) = delete;
    WideInput& operator=(const WideInput&) = delete;

    SQLWCHAR* Get() const { return m_input.GetWideText(); }
    SQLINTEGER GetLength() const { return static_cast<SQLINTEGER>(m_input.GetWideLength()); }

    // The length for a 16-bit length argument; HY090 when the converted text is longer.
    SQLSMALLINT GetSmallLength() const;

private:
    NarrowTextInput m_input;
};

// A wide buffer that a wide operation fills in place of the application's narrow one, with
// room for one more zero code unit than its capacity, so that it always reads as terminated
// text: zeroed when sized from the narrow buffer, else zeroed at its first and last code unit
// (the operation terminates the text it writes).
class WideOutput {
public:
    // How much room the buffer has.
    enum Sizing
    {
        // The most whole code units (bytes with in_isLengthInBytes) that a 16-bit length can
        // describe, whatever the narrow buffer's size and whether there is one: the narrow
        // length of a text can only be told from the whole text. For an operation that may not
        // run twice (a connection is made once), and for measuring a text.
        SIZE_FOR_WHOLE_TEXT,
        // Room for as much text as the narrow buffer can take, each of its characters taking the
        // most a character takes in the wide encoding; see WasCut. For an operation that can run
        // again when it had to cut the text.
        SIZE_FROM_NARROW_BUFFER,
    };

    // Sized from the narrow buffer, no buffer when in_narrowBuffer is null: Get() is null and the
    // capacity in_narrowLength. in_narrowLength must not be negative otherwise.
    WideOutput(const void* in_narrowBuffer, SQLINTEGER in_narrowLength, bool in_isLengthInBytes,
               Sizing in_sizing = SIZE_FOR_WHOLE_TEXT);

    WideOutput(const WideOutput&) = delete;
    WideOutput& operator=(const WideOutput&) = delete;

    SQLWCHAR* Get() const { return reinterpret_cast<SQLWCHAR*>(m_buffer.Get()); }
    SQLSMALLINT GetCapacity() const { return m_capacity; }

    // Whether the operation, which stored in_wideLength (the whole text's length, in the unit of
    // the capacity), had to cut the text to the buffer. Never for a buffer sized for the whole
    // text that a 16-bit length can describe.
    bool WasCut(SQLSMALLINT in_wideLength) const;

    // Whether the narrow length of the text cannot be told from what the operation wrote: it
    // cut the text (WasCut), or there was no buffer for a text of in_wideLength.
    bool NeedsWholeText(SQLSMALLINT in_wideLength) const;

    // Converts the wide text the operation wrote into the application's narrow buffer of
    // in_bufferLength (bytes with in_isLengthInBytes, else units of in_encoding), NUL-terminated;
    // a length of 0 receives nothing. in_wideLength is the length the operation stored, in the
    // unit of the capacity. Stores in *out_length (when not null) the whole narrow length in
    // bytes, with or without a narrow buffer (a negative in_bufferLength writes nothing), or the
    // wide length in code units when this holds no text to measure. On a narrow truncation
    // posts 01004 "StrRightTruncWarn" on io_diagnostics and turns SQL_SUCCESS into
    // SQL_SUCCESS_WITH_INFO, unless the wide operation cut the text itself and so warned
    // already.
    SQLRETURN CopyOut(SQLRETURN in_result, void* out_narrowBuffer, SQLSMALLINT in_bufferLength,
                      bool in_isLengthInBytes, Support::EncodingType in_encoding,
                      SQLSMALLINT in_wideLength, SQLSMALLINT* out_length,
                      DiagManager& io_diagnostics) const;

private:
    Support::AutoArrayPtr<unsigned char> m_buffer;
    SQLSMALLINT m_capacity;
    bool m_isLengthInBytes;
};

// Converts one name: narrow text from in_encoding (bytes; SQL_NTS, zero or more, any other
// negative length HY090 before the text is read), wide text from the driver manager's encoding
// (code units; a negative length other than SQL_NTS gives an empty string). A null text gives a
// NULL string, whatever its length.
template <bool WIDE>
void ConvertCatalogName(const TaskChar<WIDE>* in_text, SQLSMALLINT in_length,
                        Support::EncodingType in_encoding, Support::quarn_wstring& out_name);

// Clears the handle's diagnostics and posts HY090 "InvalidStrOrBuffLen"; SQL_ERROR.
SQLRETURN RefuseBufferLength(DiagManager& io_diagnostics);

// Whether a wide operation's result carries output text.
inline bool HasOutput(SQLRETURN in_result)
{
    return (SQL_SUCCESS == in_result) || (SQL_SUCCESS_WITH_INFO == in_result);
}

}
}

#endif
