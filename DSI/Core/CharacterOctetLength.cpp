/*
 * Works out how many bytes a run of characters may need in the default C type of its SQL type. Get
 * and GetMostBytesPerCharacter both ask GetDefaultCEncoding which encoding that C type uses; Get
 * then multiplies through InEncoding, while the other returns the width alone. Nothing is cached,
 * so a changed application encoding counts from the next call.
 */
#include "DSI/CharacterOctetLength.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "Support/AttributeData.h"
#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>

namespace Quarn {
namespace DSI {

std::uint64_t CharacterOctetLength::Get(IConnection& in_connection, Support::TDWType in_sqlType,
                                        std::uint64_t in_characters)
{
    return InEncoding(in_characters, GetDefaultCEncoding(in_connection, in_sqlType));
}

std::uint64_t CharacterOctetLength::GetMostBytesPerCharacter(IConnection& in_connection,
                                                             Support::TDWType in_sqlType)
{
    return Support::EncodingInfo::GetMaxBytesInCodePoint(
        GetDefaultCEncoding(in_connection, in_sqlType));
}

Support::EncodingType CharacterOctetLength::GetDefaultCEncoding(IConnection& in_connection,
                                                                Support::TDWType in_sqlType)
{
    const Support::TDWType cType =
        in_connection.GetTypeConversionInfo()->GetCDefaultType(in_sqlType);
    Support::EncodingType encoding = Support::quarn_wstring::s_driverManagerEncoding;
    // Only SQL_C_CHAR data follows the connection's application encoding; other C types keep the
    // driver manager's.
    if (SQL_C_CHAR == Support::TypeConversionInfo::GetSqlTypeForTDWType(cType))
    {
        const Support::AttributeData* appEncoding =
            in_connection.GetProperty(DSI_CONN_APP_CHAR_ENCODING);
        if (nullptr != appEncoding)
            encoding = static_cast<Support::EncodingType>(appEncoding->GetInt16Value());
    }
    return encoding;
}

std::uint64_t CharacterOctetLength::InEncoding(std::uint64_t in_characters,
                                               Support::EncodingType in_encoding)
{
    const std::uint64_t perCharacter = Support::EncodingInfo::GetMaxBytesInCodePoint(in_encoding);
    const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing first keeps the product from wrapping: at 4 bytes per character, 10 characters give
    // 40, while more than 2305843009213693951 characters give the signed 64-bit maximum. The width
    // must not be zero.
    if (in_characters > most / perCharacter)
        return most;
    return in_characters * perCharacter;
}

}
}
