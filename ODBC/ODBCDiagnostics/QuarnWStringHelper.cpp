/*
 * Copies a string into a caller's SQLWCHAR buffer and reports its full length, whether or not it
 * all fitted. Both public overloads go through Extract, which checks the buffer length, converts,
 * posts the truncation warning and measures; they differ in the width of the lengths, and the
 * 16-bit one caps the result. A throw for a bad buffer length leaves the output length and the
 * truncation flag as they were.
 */
#include "ODBCDiagnostics/QuarnWStringHelper.h"

#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/IODBCStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"

#include <limits>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Returns the full length in the counted unit.
std::int32_t Extract(const quarn_wstring& in_string, bool in_isLengthInChars, void* out_buffer,
                     std::int32_t in_bufferLength, IWarningListener* in_listener,
                     bool* out_isTruncated)
{
    IODBCStringConverter* converter = Platform::GetInstance()->GetODBCStringConverter();
    bool isTruncated = false;
    // With a null buffer the length argument is not looked at, so a negative one passes and the
    // flag stays false.
    if (nullptr != out_buffer)
    {
        // An output buffer has no length of its own to measure, so SQL_NTS is as wrong here as
        // any other negative length.
        if (0 > in_bufferLength)
            QUARN_THROW(ErrorException(DIAG_INVALID_STR_OR_BUFFER_LENGTH, ODBC_ERROR,
                                       quarn_wstring("InvalidStrOrBuffLen")));
        // The converter's flag asks for bytes where this one asks for characters, hence the
        // negation here and in the length call.
        converter->ConvertWStringToSQLWCHARString(
            in_string, static_cast<unsigned char*>(out_buffer), in_bufferLength,
            !in_isLengthInChars, isTruncated);
        if (isTruncated && (nullptr != in_listener))
            in_listener->PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR,
                                     quarn_wstring("StrRightTruncWarn"), -1, -1);
    }
    if (nullptr != out_isTruncated)
        *out_isTruncated = isTruncated;
    // Measured from the source string rather than from what was written, so an application can
    // size a second call from it.
    return converter->GetLengthAsSQLWCHARString(in_string, !in_isLengthInChars);
}

}

void QuarnWStringHelper::ExtractWStringForODBCReturnValue(const quarn_wstring& in_string,
                                                          bool in_isLengthInChars, void* out_buffer,
                                                          std::int16_t in_bufferLength,
                                                          std::int16_t* out_length,
                                                          IWarningListener* in_listener,
                                                          bool* out_isTruncated)
{
    const std::int32_t length = Extract(in_string, in_isLengthInChars, out_buffer, in_bufferLength,
                                        in_listener, out_isTruncated);
    if (nullptr != out_length)
        *out_length = SaturateToInt16(length);
}

void QuarnWStringHelper::ExtractWStringForODBCReturnValue(const quarn_wstring& in_string,
                                                          bool in_isLengthInChars, void* out_buffer,
                                                          std::int32_t in_bufferLength,
                                                          std::int32_t* out_length,
                                                          IWarningListener* in_listener,
                                                          bool* out_isTruncated)
{
    const std::int32_t length = Extract(in_string, in_isLengthInChars, out_buffer, in_bufferLength,
                                        in_listener, out_isTruncated);
    if (nullptr != out_length)
        *out_length = length;
}

std::int16_t QuarnWStringHelper::SaturateToInt16(std::int64_t in_length)
{
    // A plain cast of 40,000 would give -25,536; here it gives 32,767. Lengths from 0 to 32,767
    // pass through unchanged.
    if (in_length > std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(in_length);
}

}
}
