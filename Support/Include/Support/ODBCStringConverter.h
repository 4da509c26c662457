// The one ODBC string converter of the process, shared by every thread; made by the platform on
// first request.
#ifndef QUARN_SUPPORT_ODBCSTRINGCONVERTER_H
#define QUARN_SUPPORT_ODBCSTRINGCONVERTER_H

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/IODBCStringConverter.h"

#include <unicode/ucnv.h>

#include <cstdint>

namespace Quarn {
namespace Support {

class ODBCStringConverter : public IODBCStringConverter {
public:
    // Takes the driver manager's wide encoding as it is now; throws "ICUCreateUConverterErr"
    // when ICU has no converter for it.
    ODBCStringConverter();
    ~ODBCStringConverter() override;

    int ConvertWStringToSQLWCHARString(const quarn_wstring& in_string, unsigned char* out_buffer,
                                       int in_bufferLength, bool in_isLengthInBytes,
                                       bool& out_isTruncated) override;

    int GetLengthAsSQLWCHARString(const quarn_wstring& in_string, bool in_isLengthInBytes) override;

    void ConvertSQLWCHARCharsToWString(const unsigned char* in_buffer, int in_length,
                                       bool in_isLengthInBytes, quarn_wstring& out_string) override;

    using IODBCStringConverter::ConvertSQLCHARCharsToWString;
    void ConvertSQLCHARCharsToWString(const unsigned char* in_text, EncodingType in_encoding,
                                      int in_length, bool in_isLengthInBytes,
                                      quarn_wstring& out_string) override;

    int GetSQLCHARToSQLWCHARMaxBufferLength(const unsigned char* in_text, int in_length,
                                            bool in_isLengthInBytes,
                                            bool in_withTerminator) override;

    // The byte length of a NUL-terminated wide buffer; throws the number-cast error when it
    // does not fit an int.
    int GetSQLWCHARStringLength(const unsigned char* in_buffer);

    EncodingType GetEncoding() const { return m_encoding; }

private:
    ODBCStringConverter(const ODBCStringConverter&) = delete;
    ODBCStringConverter& operator=(const ODBCStringConverter&) = delete;

    // Resets the converter when the previous conversion left state behind. Call under m_lock.
    void FlushConverter();

    EncodingType m_encoding;
    std::uint8_t m_bytesInCodeUnit;
    std::uint8_t m_maxCodeUnitsInCodePoint;
    std::uint8_t m_maxBytesInCodePoint;
    UConverter* m_converter;
    ForkGuardedCriticalSection m_lock{"ODBCStringConverter"};
    bool m_needsReset;
};

}  // namespace Support
}  // namespace Quarn

#endif
