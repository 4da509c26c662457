// Text conversions between the application's buffers and the driver's wide form, and the kind
// of value each SQLGetInfo type is answered in. Stateless; safe on any thread.
#ifndef QUARN_ODBC_CINTERFACEUTILITIES_H
#define QUARN_ODBC_CINTERFACEUTILITIES_H

#include "DSI/DSIMetadataTableID.h"
#include "Support/AttributeData.h"
#include "Support/AutoArrayPtr.h"
#include "Support/EncodingType.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

#include <vector>

namespace Quarn {
namespace ODBC {

class DiagManager;
class Driver;
class Statement;

// Narrow text is in quarn_wstring::s_appCharEncoding and wide text in
// quarn_wstring::s_driverManagerEncoding, whose code-unit width (1, 2 or 4 bytes) sets the
// layout of every wchar_t buffer below: those buffers are never read as wchar_t elements.
// Lengths follow ODBC: SQL_NTS or a count that never includes the terminator.
class CInterfaceUtilities {
public:
    CInterfaceUtilities() = delete;

    // The diagnostics area of a handle of the given ODBC type (environment, connection,
    // statement or descriptor), or null for an unknown handle or type. Takes no lock itself and
    // holds nothing: only for a handle that the caller keeps alive.
    static DiagManager* GetDiagManager(Driver* in_driver, SQLSMALLINT in_handleType,
                                       SQLHANDLE in_handle);

    // SQLGetDiagFieldW and SQLGetDiagRecW through the handle's area, held meanwhile
    // (DiagnosticsHold); SQL_INVALID_HANDLE for an unknown handle. The row and column fields
    // exist on statements only: asked of another handle type they are SQL_ERROR before the
    // handle is looked at.
    static SQLRETURN DoGetDiagFieldW(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                     SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                                     SQLPOINTER out_diagInfo, SQLSMALLINT in_bufferLength,
                                     SQLSMALLINT* out_stringLength);
    static SQLRETURN DoGetDiagRecW(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                   SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState,
                                   SQLINTEGER* out_nativeError, SQLWCHAR* out_messageText,
                                   SQLSMALLINT in_bufferLength, SQLSMALLINT* out_textLength);

    // The kind of value in which in_infoType is answered; throws HY096 "InvalidGetInfoField"
    // for a type the driver does not know.
    static Support::AttributeType GetInfoSqlType(SQLUSMALLINT in_infoType);

    // Converts narrow input text into the wide buffer, NUL-terminated whenever one code unit
    // fits and never splitting a character; returns the length written without the terminator
    // in code units (bytes with in_isLengthInBytes) and sets out_isTruncated when not all fit.
    // A null text returns 0 and touches nothing. in_textLength counts bytes or is SQL_NTS;
    // any other negative length is HY090 "InvalidStrOrBuffLen" before the text is read.
    static SQLINTEGER
    ConvertSQLCHARBufferToSQLWCHARBuffer(const unsigned char* in_text, SQLINTEGER in_textLength,
                                         wchar_t* out_buffer, SQLINTEGER in_bufferLength,
                                         bool in_isLengthInBytes, bool& out_isTruncated);

    // Converts wide output text into the narrow buffer, NUL-terminated when the buffer length
    // is not 0. The text's full narrow length in bytes goes to out_totalLength (when not null),
    // capped at 32,767, which the 16-bit length cannot exceed; out_isTruncated is set when the
    // text and its terminator do not fit or the full length cannot be told. A null buffer does
    // nothing. in_isLengthInBytes says whether in_textLength counts bytes or code units; the
    // buffer takes in_bufferLength bytes with the text's terminator, and in_encoding (the
    // application's narrow encoding) only bounds the copy: without in_isLengthInBytes the
    // buffer holds in_bufferLength of its code units.
    static void
    ConvertSQLWCHARBufferToSQLCHARBuffer(const wchar_t* in_text, SQLINTEGER in_textLength,
                                         unsigned char* out_buffer, SQLINTEGER in_bufferLength,
                                         SQLSMALLINT* out_totalLength, bool in_isLengthInBytes,
                                         Support::EncodingType in_encoding, bool& out_isTruncated);

    // Copies the application's wide input text into io_copy, sized to its bytes and followed
    // by a NUL code unit beyond that length; returns its length in code units. in_textLength
    // counts code units or is SQL_NTS; any other negative length is HY090
    // "InvalidStrOrBuffLen". A null text, whatever its length, leaves io_copy empty (null) and
    // returns 0.
    static SQLINTEGER
    CopySQLWCHARBufferFromDriverManager(const wchar_t* in_text, SQLINTEGER in_textLength,
                                        Support::AutoArrayPtr<unsigned char>& io_copy);

    // Copies in_sourceLength code units (bytes with in_isLengthInBytes) of a task's wide output
    // into the application's buffer, never reading beyond in_source nor writing beyond the
    // buffer. With in_addTerminator the copy keeps whole code units and ends in a NUL code
    // unit; a buffer shorter than one code unit then receives nothing. out_isTruncated is set
    // when not all of the text (and terminator) fit.
    static void
    CopySQLWCHARBufferToDriverManager(const Support::AutoArrayPtr<unsigned char>& in_source,
                                      SQLINTEGER in_sourceLength, wchar_t* out_buffer,
                                      SQLINTEGER in_bufferLength, bool in_isLengthInBytes,
                                      bool& out_isTruncated, bool in_addTerminator);

    // Appends a catalog function's catalog argument: in_catalogName when it is not NULL (an
    // empty name is not NULL). A NULL name becomes the filter the driver names for a NULL
    // catalog of in_tableId when the data source has catalogs and SQL_ATTR_METADATA_ID is off,
    // escaped as a literal search pattern with in_escapeFilter; otherwise it stays NULL.
    static void AddCatalogParameter(DSI::DSIMetadataTableID in_tableId, Statement& io_statement,
                                    const Support::quarn_wstring& in_catalogName,
                                    bool in_escapeFilter,
                                    std::vector<Support::Variant>& io_arguments);
};

}
}

#endif
