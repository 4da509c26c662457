// Text between quarn_wstring and the application's ODBC buffers: SQLCHAR text in a narrow
// encoding and SQLWCHAR text in the driver manager's wide encoding, with ODBC's length rules.
#ifndef QUARN_SUPPORT_IODBCSTRINGCONVERTER_H
#define QUARN_SUPPORT_IODBCSTRINGCONVERTER_H

#include "Support/EncodingType.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

class IODBCStringConverter {
public:
    virtual ~IODBCStringConverter() {}

    // Writes the string into the wide buffer, always followed by one zero code unit when the
    // buffer holds at least one unit, and returns the length written without the terminator.
    // in_isLengthInBytes: the buffer length and the result count bytes, else code units.
    // Truncation keeps whole characters and sets out_isTruncated. A negative buffer length
    // (SQL_NTS included) throws "ICUBadInputLength".
    virtual int ConvertWStringToSQLWCHARString(const quarn_wstring& in_string,
                                               unsigned char* out_buffer, int in_bufferLength,
                                               bool in_isLengthInBytes, bool& out_isTruncated) = 0;

    // The length the string needs in the wide encoding, terminator excluded; 0 for NULL.
    virtual int GetLengthAsSQLWCHARString(const quarn_wstring& in_string,
                                          bool in_isLengthInBytes) = 0;

    // Decodes a wide buffer; -3 means up to the first zero unit, and an embedded zero unit
    // ends the text. A null buffer gives NULL.
    virtual void ConvertSQLWCHARCharsToWString(const unsigned char* in_buffer, int in_length,
                                               bool in_isLengthInBytes,
                                               quarn_wstring& out_string) = 0;

    // Decodes narrow text in the given encoding; the length counts bytes, -3 means up to the
    // first zero byte. A null pointer gives NULL.
    virtual void ConvertSQLCHARCharsToWString(const unsigned char* in_text,
                                              EncodingType in_encoding, int in_length,
                                              bool in_isLengthInBytes,
                                              quarn_wstring& out_string) = 0;

    // The same in the application's narrow encoding.
    virtual void ConvertSQLCHARCharsToWString(const unsigned char* in_text, int in_length,
                                              bool in_isLengthInBytes, quarn_wstring& out_string)
    {
        ConvertSQLCHARCharsToWString(in_text, quarn_wstring::s_appCharEncoding, in_length,
                                     in_isLengthInBytes, out_string);
    }

    // An upper bound of the wide buffer that the narrow text needs, counting each narrow byte
    // as one possible character; in bytes or code units.
    virtual int GetSQLCHARToSQLWCHARMaxBufferLength(const unsigned char* in_text, int in_length,
                                                    bool in_isLengthInBytes,
                                                    bool in_withTerminator) = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
