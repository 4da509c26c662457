#include "ODBCDiagnostics/QuarnWStringHelper.h"

#include "Support/Exceptions/IWarningListener.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"

#include <limits>
#include <vector>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

const std::int32_t ODBC_NTS = -3;

// Returns the full length in the counted unit.
std::int32_t Extract(const quarn_wstring& in_string, bool in_isLengthInChars, void* out_buffer,
                     std::int32_t in_bufferLength, IWarningListener* in_listener,
                     bool* out_isTruncated)
{
    IODBCStringConverter* converter = Platform::GetInstance()->GetODBCStringConverter();
    bool isTruncated = false;
    if (nullptr != out_buffer)
    {
        if ((0 > in_bufferLength) && (ODBC_NTS != in_bufferLength))
        {
            std::vector<LocalizableString> parameters{
                LocalizableString(quarn_wstring("QuarnWStringHelper.cpp")),
                LocalizableString(NumberConverter::ConvertInt32ToWString(__LINE__))};
            QUARN_THROW(InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG), parameters));
        }
        converter->ConvertWStringToSQLWCHARString(
            in_string, static_cast<unsigned char*>(out_buffer), in_bufferLength,
            !in_isLengthInChars, isTruncated);
        if (isTruncated && (nullptr != in_listener))
            in_listener->PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR,
                                     quarn_wstring("StrRightTruncWarn"), -1, -1);
    }
    if (nullptr != out_isTruncated)
        *out_isTruncated = isTruncated;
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
    if (in_length > std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(in_length);
}

}
}
