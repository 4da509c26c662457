/*
 * Tells in which kind of value an SQLGetInfo type is answered, and moves text between narrow and
 * wide buffers. The two converting functions go through a quarn_wstring: the source is decoded
 * into it, then encoded for the target buffer. The two copying functions stay in the driver
 * manager's encoding and move raw bytes, one into an array allocated for the text, the other out
 * of such an array. Refused text lengths and information types leave as an ErrorException, not as
 * a return value.
 */
#include "CInterface/CInterfaceUtilities.h"

#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/quarn_number_cast.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace Quarn {
namespace ODBC {

using Support::AttributeType;
using Support::AutoArrayPtr;
using Support::EncodingInfo;
using Support::ErrorException;
using Support::quarn_wstring;

namespace {

// The largest text length a 16-bit length argument can report.
const std::int64_t MAX_SMALL_LENGTH = 32767;

// Rows are searched from the top and the first match wins. A code without a row is taken for an
// unsigned 32-bit number or refused, so a new type of another kind needs a row here.
struct InfoTypeKind {
    SQLUSMALLINT m_infoType;
    AttributeType m_kind;
};

// Every information type not answered as an unsigned 32-bit number.
const InfoTypeKind INFO_TYPE_KINDS[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, Support::ATTR_UINT16},
    {SQL_MAX_CONCURRENT_ACTIVITIES, Support::ATTR_UINT16},
    {SQL_DATA_SOURCE_NAME, Support::ATTR_WSTRING},
    {SQL_DRIVER_HDBC, Support::ATTR_UINT_NATIVE},
    {SQL_DRIVER_HENV, Support::ATTR_UINT_NATIVE},
    {SQL_DRIVER_HSTMT, Support::ATTR_UINT_NATIVE},
    {SQL_DRIVER_NAME, Support::ATTR_WSTRING},
    {SQL_DRIVER_VER, Support::ATTR_WSTRING},
    {SQL_FETCH_DIRECTION, Support::ATTR_INT32},
    {SQL_ODBC_API_CONFORMANCE, Support::ATTR_INT16},
    {SQL_ODBC_VER, Support::ATTR_WSTRING},
    {SQL_ROW_UPDATES, Support::ATTR_WSTRING},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, Support::ATTR_INT16},
    {SQL_SERVER_NAME, Support::ATTR_WSTRING},
    {SQL_SEARCH_PATTERN_ESCAPE, Support::ATTR_WSTRING},
    {SQL_ODBC_SQL_CONFORMANCE, Support::ATTR_INT16},
    {SQL_DATABASE_NAME, Support::ATTR_WSTRING},
    {SQL_DBMS_NAME, Support::ATTR_WSTRING},
    {SQL_DBMS_VER, Support::ATTR_WSTRING},
    {SQL_ACCESSIBLE_TABLES, Support::ATTR_WSTRING},
    {SQL_ACCESSIBLE_PROCEDURES, Support::ATTR_WSTRING},
    {SQL_PROCEDURES, Support::ATTR_WSTRING},
    {SQL_CONCAT_NULL_BEHAVIOR, Support::ATTR_UINT16},
    {SQL_CURSOR_COMMIT_BEHAVIOR, Support::ATTR_UINT16},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, Support::ATTR_UINT16},
    {SQL_DATA_SOURCE_READ_ONLY, Support::ATTR_WSTRING},
    {SQL_EXPRESSIONS_IN_ORDERBY, Support::ATTR_WSTRING},
    {SQL_IDENTIFIER_CASE, Support::ATTR_UINT16},
    {SQL_IDENTIFIER_QUOTE_CHAR, Support::ATTR_WSTRING},
    {SQL_MAX_COLUMN_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MAX_CURSOR_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MAX_SCHEMA_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MAX_PROCEDURE_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MAX_CATALOG_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MAX_TABLE_NAME_LEN, Support::ATTR_UINT16},
    {SQL_MULT_RESULT_SETS, Support::ATTR_WSTRING},
    {SQL_MULTIPLE_ACTIVE_TXN, Support::ATTR_WSTRING},
    {SQL_OUTER_JOINS, Support::ATTR_WSTRING},
    {SQL_SCHEMA_TERM, Support::ATTR_WSTRING},
    {SQL_PROCEDURE_TERM, Support::ATTR_WSTRING},
    {SQL_CATALOG_NAME_SEPARATOR, Support::ATTR_WSTRING},
    {SQL_CATALOG_TERM, Support::ATTR_WSTRING},
    {SQL_SCROLL_CONCURRENCY, Support::ATTR_INT32},
    {SQL_TABLE_TERM, Support::ATTR_WSTRING},
    {SQL_TXN_CAPABLE, Support::ATTR_UINT16},
    {SQL_USER_NAME, Support::ATTR_WSTRING},
    {SQL_INTEGRITY, Support::ATTR_WSTRING},
    {SQL_CORRELATION_NAME, Support::ATTR_UINT16},
    {SQL_NON_NULLABLE_COLUMNS, Support::ATTR_UINT16},
    {SQL_DRIVER_HLIB, Support::ATTR_UINT_NATIVE},
    {SQL_DRIVER_ODBC_VER, Support::ATTR_WSTRING},
    {SQL_LOCK_TYPES, Support::ATTR_INT32},
    {SQL_POS_OPERATIONS, Support::ATTR_INT32},
    {SQL_POSITIONED_STATEMENTS, Support::ATTR_INT32},
    {SQL_STATIC_SENSITIVITY, Support::ATTR_INT32},
    {SQL_FILE_USAGE, Support::ATTR_UINT16},
    {SQL_NULL_COLLATION, Support::ATTR_UINT16},
    {SQL_ALTER_TABLE, Support::ATTR_INT32},
    {SQL_COLUMN_ALIAS, Support::ATTR_WSTRING},
    {SQL_GROUP_BY, Support::ATTR_UINT16},
    {SQL_KEYWORDS, Support::ATTR_WSTRING},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, Support::ATTR_WSTRING},
    {SQL_QUOTED_IDENTIFIER_CASE, Support::ATTR_UINT16},
    {SQL_SPECIAL_CHARACTERS, Support::ATTR_WSTRING},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, Support::ATTR_UINT16},
    {SQL_MAX_COLUMNS_IN_INDEX, Support::ATTR_UINT16},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, Support::ATTR_UINT16},
    {SQL_MAX_COLUMNS_IN_SELECT, Support::ATTR_UINT16},
    {SQL_MAX_COLUMNS_IN_TABLE, Support::ATTR_UINT16},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Support::ATTR_WSTRING},
    {SQL_MAX_TABLES_IN_SELECT, Support::ATTR_UINT16},
    {SQL_MAX_USER_NAME_LEN, Support::ATTR_UINT16},
    {SQL_NEED_LONG_DATA_LEN, Support::ATTR_WSTRING},
    {SQL_LIKE_ESCAPE_CLAUSE, Support::ATTR_WSTRING},
    {SQL_CATALOG_LOCATION, Support::ATTR_UINT16},
    {SQL_ACTIVE_ENVIRONMENTS, Support::ATTR_UINT16},
    {SQL_DRIVER_HDESC, Support::ATTR_UINT_NATIVE},
    {SQL_DM_VER, Support::ATTR_WSTRING},
    {SQL_XOPEN_CLI_YEAR, Support::ATTR_WSTRING},
    {SQL_DESCRIBE_PARAMETER, Support::ATTR_WSTRING},
    {SQL_CATALOG_NAME, Support::ATTR_WSTRING},
    {SQL_COLLATION_SEQ, Support::ATTR_WSTRING},
    {SQL_MAX_IDENTIFIER_LEN, Support::ATTR_UINT16},
};

// The standard's unsigned 32-bit types beyond the contiguous codes 0 to SQL_CONVERT_GUID.
const SQLUSMALLINT HIGH_UINT32_INFO_TYPES[] = {
    SQL_CURSOR_SENSITIVITY,
    SQL_ASYNC_MODE,
    SQL_MAX_ASYNC_CONCURRENT_STATEMENTS,
    SQL_ASYNC_DBC_FUNCTIONS,
    SQL_DRIVER_AWARE_POOLING_SUPPORTED,
    SQL_ASYNC_NOTIFICATION,
};

// Bytes per code unit of the driver manager's wide encoding.
std::int64_t WideUnit()
{
    // Widened to 64 bits so that products with a buffer length cannot overflow: 2,000,000,000 code
    // units of 4 bytes make 8,000,000,000 bytes.
    return EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding);
}

// Both results are dereferenced without a test, so the platform must be able to supply its
// converter by the time of the first conversion.
Support::IODBCStringConverter& Converter()
{
    return *Support::Platform::GetInstance()->GetODBCStringConverter();
}

// Shared by the two functions that take a length with input text; both call it before they read
// the text or change their output.
[[noreturn]] void ThrowInvalidLength()
{
    QUARN_THROW(ErrorException(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
                               L"InvalidStrOrBuffLen"));
}

}

// Looks in the table of exceptions first, then in the contiguous range, then in the list of high
// codes; what none of them holds is refused.
AttributeType CInterfaceUtilities::GetInfoSqlType(SQLUSMALLINT in_infoType)
{
    for (const InfoTypeKind& entry : INFO_TYPE_KINDS)
    {
        if (entry.m_infoType == in_infoType)
            return entry.m_kind;
    }
    // Must follow the table search, because many table codes lie in this range too.
    // SQL_MAX_DRIVER_CONNECTIONS, code 0, has already returned as 16-bit there, while
    // SQL_GETDATA_EXTENSIONS, code 81, has no row and is answered here.
    if (in_infoType <= SQL_CONVERT_GUID)
        return Support::ATTR_UINT32;
    // Codes beyond the range are sparse, so each is matched singly; a range test would let unknown
    // codes through.
    for (SQLUSMALLINT infoType : HIGH_UINT32_INFO_TYPES)
    {
        if (infoType == in_infoType)
            return Support::ATTR_UINT32;
    }
    // An information type out of range is HY096, whichever export the application called.
    QUARN_THROW(ErrorException(Support::DIAG_INVALID_INFO_TYPE, Support::ODBC_ERROR,
                               L"InvalidGetInfoField"));
}

SQLINTEGER CInterfaceUtilities::ConvertSQLCHARBufferToSQLWCHARBuffer(
    const unsigned char* in_text, SQLINTEGER in_textLength, wchar_t* out_buffer,
    SQLINTEGER in_bufferLength, bool in_isLengthInBytes, bool& out_isTruncated)
{
    // Tested before the length, so a null text with a bad length is still no error.
    // out_isTruncated keeps the caller's value on this path.
    if (!in_text)
        return 0;
    // SQL_NTS is -3 and the only negative length let through; -1, for example, throws.
    if ((in_textLength < 0) && (SQL_NTS != in_textLength))
        ThrowInvalidLength();
    quarn_wstring text;
    Converter().ConvertSQLCHARCharsToWString(in_text, quarn_wstring::s_appCharEncoding,
                                             in_textLength, true, text);
    // The length returned and the truncation flag both come from the converter, which gets the
    // buffer as bytes because a wchar_t may be wider than the encoding's code unit.
    return Converter().ConvertWStringToSQLWCHARString(
        text, reinterpret_cast<unsigned char*>(out_buffer), in_bufferLength, in_isLengthInBytes,
        out_isTruncated);
}

// Narrows the whole text first and cuts it afterwards, so that the full length can be reported
// even when the buffer holds only part of it.
void CInterfaceUtilities::ConvertSQLWCHARBufferToSQLCHARBuffer(
    const wchar_t* in_text, SQLINTEGER in_textLength, unsigned char* out_buffer,
    SQLINTEGER in_bufferLength, SQLSMALLINT* out_totalLength, bool in_isLengthInBytes,
    Support::EncodingType in_encoding, bool& out_isTruncated)
{
    // Returns before any output is set: out_totalLength and out_isTruncated keep the caller's
    // values.
    if (!out_buffer)
        return;
    quarn_wstring text;
    Converter().ConvertSQLWCHARCharsToWString(reinterpret_cast<const unsigned char*>(in_text),
                                              in_textLength, in_isLengthInBytes, text);
    const std::string narrow = text.GetAsAnsiString(quarn_wstring::s_appCharEncoding);

    // 64-bit arithmetic: the text's length may exceed what a 16-bit length can tell.
    const std::int64_t length = static_cast<std::int64_t>(narrow.size());
    // Set before the buffer length is looked at, so a buffer of length 0 still learns the text's
    // length.
    if (out_totalLength)
        *out_totalLength = static_cast<SQLSMALLINT>(std::min(length, MAX_SMALL_LENGTH));
    // A negative buffer length counts as 0 and leads to no write.
    const std::int64_t bufferLength = std::max<std::int64_t>(in_bufferLength, 0);
    const std::int64_t needed = length + 1;
    // A 5-byte text needs 6 bytes, so a buffer of 5 is truncated. A 40,000-byte text in a buffer
    // of 50,000 is copied whole but still flagged, as the reported length stops at 32,767.
    out_isTruncated = (needed > bufferLength) || (length >= MAX_SMALL_LENGTH);

    const std::int64_t count = std::min(needed, bufferLength);
    const std::int64_t capacity =
        in_isLengthInBytes ? bufferLength
                           : bufferLength * EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    // Without room for a terminator nothing may be written; going on would make the copied count
    // -1.
    if ((0 == count) || (0 == capacity))
        return;
    // One byte is kept for the terminator. For a 10-byte text and a buffer of 4 bytes, count is 4,
    // so 3 bytes are copied and the NUL goes to index 3.
    const std::int64_t copied = std::min(count - 1, capacity - 1);
    std::memcpy(out_buffer, narrow.data(), static_cast<std::size_t>(copied));
    out_buffer[copied] = 0;
}

// Brings the length to bytes, allocates that plus one code unit, and hands the array to io_copy
// only at the end, so an exception on the way leaves the earlier content of io_copy in place.
SQLINTEGER CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
    const wchar_t* in_text, SQLINTEGER in_textLength, AutoArrayPtr<unsigned char>& io_copy)
{
    if (!in_text)
    {
        io_copy.Clear();
        return 0;
    }
    if ((in_textLength < 0) && (SQL_NTS != in_textLength))
        ThrowInvalidLength();
    const std::int64_t unit = WideUnit();
    std::int64_t bytes = 0;
    if (SQL_NTS == in_textLength)
    {
        // This measure is used as bytes, hence no multiplication by the unit as in the branch
        // below.
        const std::size_t measured = EncodingInfo::GetNullTerminatedStringLength(
            in_text, quarn_wstring::s_driverManagerEncoding);
        bytes = Support::quarn_number_cast_throw<int, unsigned long>(
            measured, "CopySQLWCHARBufferFromDriverManager", __FILE__, __LINE__);
    }
    else
    {
        bytes = static_cast<std::int64_t>(in_textLength) * unit;
    }

    // A zero code unit past the text keeps an empty copy apart from a null one, and lets the
    // copy be read as terminated text.
    const std::size_t size = static_cast<std::size_t>(bytes);
    // The trailing parentheses zero the array, which supplies the terminator. With 2-byte units
    // and a length of 3, 8 bytes are allocated, 6 are copied and 3 is returned.
    unsigned char* copy = new unsigned char[size + static_cast<std::size_t>(unit)]();
    std::memcpy(copy, in_text, size);
    // io_copy takes over the array with the text's size alone, so its length does not count the
    // terminator.
    io_copy.Attach(copy, size);
    return static_cast<SQLINTEGER>(bytes / unit);
}

// Works in bytes throughout: it compares what text and terminator need with what the buffer
// offers, shortens the copy if need be, then writes the text and the terminator behind it.
void CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(
    const AutoArrayPtr<unsigned char>& in_source, SQLINTEGER in_sourceLength, wchar_t* out_buffer,
    SQLINTEGER in_bufferLength, bool in_isLengthInBytes, bool& out_isTruncated,
    bool in_addTerminator)
{
    const std::int64_t unit = WideUnit();
    const std::int64_t terminator = in_addTerminator ? unit : 0;
    // A negative length means an empty text here; SQL_NTS is not measured.
    const std::int64_t sourceLength = std::max<std::int64_t>(in_sourceLength, 0);
    const std::int64_t textBytes = in_isLengthInBytes ? sourceLength : sourceLength * unit;
    const std::int64_t needed = textBytes + terminator;
    const std::int64_t bufferLength = std::max<std::int64_t>(in_bufferLength, 0);
    // A null buffer offers 0 bytes, so the checks below keep it from being written to.
    const std::int64_t available =
        out_buffer ? (in_isLengthInBytes ? bufferLength : bufferLength * unit) : 0;

    std::int64_t copied = textBytes;
    out_isTruncated = available < needed;
    if (out_isTruncated)
    {
        // Too small for the terminator, or for a single byte when none is wanted: the buffer is
        // left untouched, with the truncation already flagged.
        if (available < std::max<std::int64_t>(terminator, 1))
            return;
        // For 10 bytes of text in 2-byte units and a buffer of 7 bytes, 12 are needed. 7 - 2
        // leaves 5, rounded down to 4, and the terminator fills bytes 4 and 5.
        copied = available - terminator;
        // The terminator follows whole code units.
        if (in_addTerminator)
            copied -= copied % unit;
    }
    // Never beyond the task's own array, whatever length the caller names.
    copied = std::min(copied, static_cast<std::int64_t>(in_source.GetLength()));
    unsigned char* buffer = reinterpret_cast<unsigned char*>(out_buffer);
    // An empty text skips the copy, so neither pointer is used for it.
    if (copied > 0)
        std::memcpy(buffer, in_source.Get(), static_cast<std::size_t>(copied));
    if (in_addTerminator)
        std::memset(buffer + copied, 0, static_cast<std::size_t>(unit));
}

}
}
