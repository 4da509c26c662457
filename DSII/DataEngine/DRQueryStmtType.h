// The class of a statement, decided from its first keyword; it tells the result set whether the
// statement is a query and, for the fixed answers of session commands, which columns it has.
#ifndef QUARN_DSII_DRQUERYSTMTTYPE_H
#define QUARN_DSII_DRQUERYSTMTTYPE_H

namespace Quarn {
namespace Orvan {

enum DRQueryStmtType
{
    DR_STMT_QUERY = 0,  // SELECT, VALUES, WITH
    DR_STMT_CREATE_DROP = 1,
    DR_STMT_USE = 2,
    DR_STMT_REFRESH = 3,
    DR_STMT_SET_RESET = 4,
    DR_STMT_ANALYZE_TABLE = 5,
    DR_STMT_ALTER_SYSTEM = 6,
    DR_STMT_DESCRIBE = 7,
    DR_STMT_SHOW_TABLES = 8,
    DR_STMT_SHOW_FILES = 9,
    DR_STMT_SHOW_DATABASES = 10,
    DR_STMT_SHOW_SCHEMAS = 11,
    DR_STMT_OTHER = 12
};

}
}

#endif
