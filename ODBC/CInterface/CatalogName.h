// Whether the decoded text of a catalog name given to SQLSetConnectAttr(W) is a name the
// application wrote: no control character, no unpaired surrogate, and no substitute (U+FFFD)
// that its bytes do not spell, which the decoders put in for bytes that are no character of the
// encoding. unixODBC hands an empty wide value set before the connect with SQL_NTS on as bytes
// it never wrote; read as a name, they would set another catalog.
#ifndef QUARN_ODBC_CATALOGNAME_H
#define QUARN_ODBC_CATALOGNAME_H

#include <sql.h>

namespace Quarn {
namespace ODBC {
namespace CatalogName {

// A wide name of in_length bytes (SQL_NTS: up to its first zero unit) in the driver manager's
// wide encoding. Throws HY024 "AttrTextNotText" naming the encoding when it is no such name.
void CheckWide(const unsigned char* in_text, SQLINTEGER in_length);

// The same for a narrow name of in_length bytes (SQL_NTS: up to its first zero) in the
// application's narrow encoding.
void CheckNarrow(const unsigned char* in_text, SQLINTEGER in_length);

}
}
}

#endif
