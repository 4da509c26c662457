// The rewriting of ODBC scalar-function escapes in statement text: every "{fn ...}" loses its
// braces, and CONVERT becomes a CAST to a Raziv type name. Text between single quotes, double
// quotes or backticks is never rewritten. Nothing here throws for text it does not understand:
// the server then judges it.
#ifndef QUARN_DSII_DRQUERYUTILS_H
#define QUARN_DSII_DRQUERYUTILS_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Orvan {

class DRQueryUtils {
public:
    /// The statement text with its escapes rewritten, innermost first; the rewriting stops at
    /// an escape without a closing brace and leaves the rest as it is.
    static Support::quarn_wstring ParseSelectQuery(const Support::quarn_wstring& in_query);

    /// The same over UTF-8 text.
    static std::string RewriteEscapes(const std::string& in_query);

    /// One escape's body between a leading and a trailing space: CONVERT calls become CASTs,
    /// anything else comes back as it is.
    static std::string ParseScalarFunctionCall(const std::string& in_call);

    /// " CONVERT(value, SQL_TYPE) " as "CAST(value AS type )". Without a comma the whole
    /// argument list stands for the value and also, without its last two characters, for the
    /// type name.
    static std::string ConvertFunctionCall(const std::string& in_call);

    /// The Raziv type name of an ODBC type name ("SQL_INTEGER" is "integer"), compared
    /// ignoring case; other names come back unchanged.
    static std::string GetOrvanType(const std::string& in_typeName);
};

}
}

#endif
