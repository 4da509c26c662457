// How a statement's class is read from its text.
#ifndef QUARN_DSII_DRQUERYCLASSIFIER_H
#define QUARN_DSII_DRQUERYCLASSIFIER_H

#include "DataEngine/DRQueryStmtType.h"
#include "Support/quarn_wstring.h"

#include <cstddef>
#include <string>

namespace Quarn {
namespace Orvan {

// The text trimmed and without its comments: what the classification reads.
Support::quarn_wstring StripQueryComments(const Support::quarn_wstring& in_sql);

// The class of the statement's first keyword, compared case-insensitively as a plain prefix
// (so "SETTINGS ..." counts as SET and "USER ..." as USE); in_utf8Sql is read as it is, so
// strip its comments first.
DRQueryStmtType ClassifyQuery(const std::string& in_utf8Sql);

// The number of parameter markers ('?') in the statement, not counting those inside string
// literals ('...'), quoted identifiers ("..." and `...`, a doubled quote standing for itself)
// and comments (-- to the line end, /* ... */). An unterminated literal, identifier or comment
// runs to the end of the text.
std::size_t CountParameterMarkers(const std::string& in_utf8Sql);

}
}

#endif
