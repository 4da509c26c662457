// How a statement's class is read from its text.
#ifndef QUARN_DSII_DRQUERYCLASSIFIER_H
#define QUARN_DSII_DRQUERYCLASSIFIER_H

#include "DataEngine/DRQueryStmtType.h"
#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Orvan {

// The text trimmed and without its comments: what the classification reads.
Support::quarn_wstring StripQueryComments(const Support::quarn_wstring& in_sql);

// The class of the statement's first keyword, compared case-insensitively as a plain prefix
// (so "SETTINGS ..." counts as SET and "USER ..." as USE); in_utf8Sql is read as it is, so
// strip its comments first.
DRQueryStmtType ClassifyQuery(const std::string& in_utf8Sql);

}
}

#endif
