// The transfer octet length of a character column: the most bytes one of its values takes in
// the application's buffer of the column's default C type, so that a buffer of that many bytes
// and a terminator holds every value whole.
#ifndef QUARN_DSI_CHARACTEROCTETLENGTH_H
#define QUARN_DSI_CHARACTEROCTETLENGTH_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class IConnection;

class CharacterOctetLength {
public:
    // The octet length of a character column of in_sqlType holding at most in_characters
    // characters (code points): counted in the encoding of GetDefaultCEncoding.
    static std::uint64_t Get(IConnection& in_connection, Support::TDWType in_sqlType,
                             std::uint64_t in_characters);

    // The most bytes one character of a column of in_sqlType takes in its default C type, for
    // callers that bound the character count themselves.
    static std::uint64_t GetMostBytesPerCharacter(IConnection& in_connection,
                                                  Support::TDWType in_sqlType);

    // in_characters at the most bytes one character takes in in_encoding (a UTF-16 surrogate
    // pair, a four-byte UTF-8 sequence, an escape sequence of a stateful encoding). Saturates at
    // INT64_MAX, the largest length an SQLLEN holds, instead of wrapping.
    static std::uint64_t InEncoding(std::uint64_t in_characters, Support::EncodingType in_encoding);

private:
    // The encoding in which the column's values reach its default C type: the application's
    // narrow encoding for SQL_C_CHAR, the driver manager's wide encoding otherwise.
    static Support::EncodingType GetDefaultCEncoding(IConnection& in_connection,
                                                     Support::TDWType in_sqlType);

    CharacterOctetLength() = delete;
};

}
}

#endif
