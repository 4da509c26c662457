// The class of a statement, decided from its first keyword. Only queries are prepared on the
// server; the others tell the result set how its columns are formed.
#ifndef QUARN_DSII_DRQUERYSTMTTYPE_H
#define QUARN_DSII_DRQUERYSTMTTYPE_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Orvan {

enum DRQueryStmtType
{
    DR_STMT_QUERY = 0,           // SELECT, VALUES, WITH
    DR_STMT_CREATE_DROP = 1,     // CREATE, DROP
    DR_STMT_USE = 2,
    DR_STMT_REFRESH = 3,
    DR_STMT_SET = 4,             // SET, RESET
    DR_STMT_ANALYZE_TABLE = 5,
    DR_STMT_ALTER_SYSTEM = 6,
    DR_STMT_DESCRIBE = 7,
    DR_STMT_SHOW_TABLES = 8,
    DR_STMT_SHOW_FILES = 9,
    DR_STMT_SHOW_DATABASES = 10,
    DR_STMT_SHOW_SCHEMAS = 11,
    DR_STMT_OTHER = 12
};

// The text trimmed and without its comments: what the classification reads.
Support::quarn_wstring StripQueryComments(const Support::quarn_wstring& in_sql);

// The class of the statement's first keyword, compared case-insensitively as a plain prefix
// (so "SETTINGS ..." counts as SET and "USER ..." as USE); in_utf8Sql is read as it is, so
// strip its comments first.
DRQueryStmtType ClassifyQuery(const std::string& in_utf8Sql);

}
}

#endif
