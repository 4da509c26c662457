// The one way the ODBC layer writes a string into an application's wide-character output
// buffer: as much as fits with its terminator, the full length back, and the truncation
// warning posted.
#ifndef QUARN_ODBC_QUARNWSTRINGHELPER_H
#define QUARN_ODBC_QUARNWSTRINGHELPER_H

#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class IWarningListener;
}
namespace ODBC {

class QuarnWStringHelper {
public:
    QuarnWStringHelper() = delete;

    // in_isLengthInChars: the buffer length and the returned length count characters, else
    // bytes. A null buffer writes nothing and is never truncated; the full length is returned
    // either way. A negative buffer length with a buffer throws HY090 "InvalidStrOrBuffLen".
    // Truncation posts 01004 "StrRightTruncWarn" to the listener when there is one. The 16-bit
    // length saturates at 32,767.
    static void ExtractWStringForODBCReturnValue(const Support::quarn_wstring& in_string,
                                                 bool in_isLengthInChars, void* out_buffer,
                                                 std::int16_t in_bufferLength,
                                                 std::int16_t* out_length,
                                                 Support::IWarningListener* in_listener,
                                                 bool* out_isTruncated = nullptr);

    static void ExtractWStringForODBCReturnValue(const Support::quarn_wstring& in_string,
                                                 bool in_isLengthInChars, void* out_buffer,
                                                 std::int32_t in_bufferLength,
                                                 std::int32_t* out_length,
                                                 Support::IWarningListener* in_listener,
                                                 bool* out_isTruncated = nullptr);

    // A length for a 16-bit output: above 32,767 it saturates, never wraps to a negative one.
    static std::int16_t SaturateToInt16(std::int64_t in_length);
};

}
}

#endif
