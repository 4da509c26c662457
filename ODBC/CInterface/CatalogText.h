// How the bytes of a catalog name given to SQLSetConnectAttr(W) read: the name ends at its first
// NUL, as applications write it (a terminator counted in the length, a buffer's padding, bytes
// left after it), and the forms that driver managers replay a value set before the connect in
// read as the value the application gave.
#ifndef QUARN_ODBC_CATALOGTEXT_H
#define QUARN_ODBC_CATALOGTEXT_H

#include <cstdint>

namespace Quarn {
namespace ODBC {
namespace CatalogText {

// The length in bytes of the units of in_unit bytes that precede the first zero unit of the
// in_length bytes at in_text; in_length when no whole unit is zero.
std::int32_t LengthToFirstZero(const unsigned char* in_text, std::int32_t in_length,
                               std::int32_t in_unit);

// Whether the units of in_unit bytes at in_text are those of a text of units twice as wide: a
// unit, a zero unit, a unit and a zero unit (or the end after three units). A name that ended
// at its first zero would be its first character alone.
bool HoldsWiderUnits(const unsigned char* in_text, std::int32_t in_length, std::int32_t in_unit);

// Whether narrow bytes are a wide value's UTF-16LE bytes, as unixODBC passes a wide value set
// before the connect with its length in bytes: an even length, and either wider units (a
// Latin text) or narrow text that cannot be a name (a control character, or bytes that are not
// UTF-8 when in_isNarrowUtf8) where the UTF-16 reading is well-formed printable text.
bool IsUtf16Bytes(const unsigned char* in_text, std::int32_t in_length, bool in_isNarrowUtf8);

}
}
}

#endif
