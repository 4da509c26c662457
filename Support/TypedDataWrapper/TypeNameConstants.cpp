/*
 * Defines the wide-string constants for type names, type parameter descriptions and pieces of
 * literals, each built once from ASCII text by MakeAsciiWString. The TN_ names carry the full ODBC
 * identifier with its SQL_ prefix, the LTN_ names leave the prefix out, so SQL_BIGINT stands
 * beside SBIGINT and UBIGINT. These are namespace-scope objects, and C++ leaves the order of
 * dynamic initialisation between source files open, so a static initialiser elsewhere should not
 * count on finding them built.
 */
#include "Support/TypedDataWrapper/TypeNameConstants.h"

#include "Support/AsciiWString.h"

namespace Quarn {
namespace Support {

// Each integer type has one name in this group, because an ODBC SQL type code does not say whether
// the value is signed.
const quarn_wstring TN_BIGINT(MakeAsciiWString("SQL_BIGINT"));
const quarn_wstring TN_BINARY(MakeAsciiWString("SQL_BINARY"));
const quarn_wstring TN_BIT(MakeAsciiWString("SQL_BIT"));
const quarn_wstring TN_CHAR(MakeAsciiWString("SQL_CHAR"));
// SQL_DATE, SQL_TIME and SQL_TIMESTAMP are the ODBC 2.x names; the ODBC 3.x ones with TYPE_ are
// separate constants further down. A change to one set does not reach the other.
const quarn_wstring TN_DATE(MakeAsciiWString("SQL_DATE"));
const quarn_wstring TN_DECIMAL(MakeAsciiWString("SQL_DECIMAL"));
const quarn_wstring TN_DOUBLE(MakeAsciiWString("SQL_DOUBLE"));
// In ODBC, SQL_FLOAT is an approximate type of double precision like SQL_DOUBLE, and SQL_REAL is
// the single-precision one. The three names therefore must not be swapped for one another.
const quarn_wstring TN_FLOAT(MakeAsciiWString("SQL_FLOAT"));
const quarn_wstring TN_GUID(MakeAsciiWString("SQL_GUID"));
const quarn_wstring TN_INTEGER(MakeAsciiWString("SQL_INTEGER"));
// The thirteen interval types of ODBC follow, single fields and ranges mixed in alphabetical
// order. A range names its leading field first, as in DAY_TO_SECOND.
const quarn_wstring TN_INTERVAL_DAY(MakeAsciiWString("SQL_INTERVAL_DAY"));
const quarn_wstring TN_INTERVAL_DAY_TO_HOUR(MakeAsciiWString("SQL_INTERVAL_DAY_TO_HOUR"));
const quarn_wstring TN_INTERVAL_DAY_TO_MINUTE(MakeAsciiWString("SQL_INTERVAL_DAY_TO_MINUTE"));
const quarn_wstring TN_INTERVAL_DAY_TO_SECOND(MakeAsciiWString("SQL_INTERVAL_DAY_TO_SECOND"));
const quarn_wstring TN_INTERVAL_HOUR(MakeAsciiWString("SQL_INTERVAL_HOUR"));
const quarn_wstring TN_INTERVAL_HOUR_TO_MINUTE(MakeAsciiWString("SQL_INTERVAL_HOUR_TO_MINUTE"));
const quarn_wstring TN_INTERVAL_HOUR_TO_SECOND(MakeAsciiWString("SQL_INTERVAL_HOUR_TO_SECOND"));
const quarn_wstring TN_INTERVAL_MINUTE(MakeAsciiWString("SQL_INTERVAL_MINUTE"));
const quarn_wstring TN_INTERVAL_MINUTE_TO_SECOND(MakeAsciiWString("SQL_INTERVAL_MINUTE_TO_SECOND"));
const quarn_wstring TN_INTERVAL_MONTH(MakeAsciiWString("SQL_INTERVAL_MONTH"));
const quarn_wstring TN_INTERVAL_SECOND(MakeAsciiWString("SQL_INTERVAL_SECOND"));
const quarn_wstring TN_INTERVAL_YEAR(MakeAsciiWString("SQL_INTERVAL_YEAR"));
const quarn_wstring TN_INTERVAL_YEAR_TO_MONTH(MakeAsciiWString("SQL_INTERVAL_YEAR_TO_MONTH"));
const quarn_wstring TN_LONGVARBINARY(MakeAsciiWString("SQL_LONGVARBINARY"));
const quarn_wstring TN_LONGVARCHAR(MakeAsciiWString("SQL_LONGVARCHAR"));
const quarn_wstring TN_NUMERIC(MakeAsciiWString("SQL_NUMERIC"));
const quarn_wstring TN_REAL(MakeAsciiWString("SQL_REAL"));
const quarn_wstring TN_SMALLINT(MakeAsciiWString("SQL_SMALLINT"));
const quarn_wstring TN_TIME(MakeAsciiWString("SQL_TIME"));
const quarn_wstring TN_TIMESTAMP(MakeAsciiWString("SQL_TIMESTAMP"));
const quarn_wstring TN_TINYINT(MakeAsciiWString("SQL_TINYINT"));
// The ODBC 3.x names of the date and time types, distinct from SQL_DATE, SQL_TIME and
// SQL_TIMESTAMP above.
const quarn_wstring TN_TYPE_DATE(MakeAsciiWString("SQL_TYPE_DATE"));
const quarn_wstring TN_TYPE_TIME(MakeAsciiWString("SQL_TYPE_TIME"));
const quarn_wstring TN_TYPE_TIMESTAMP(MakeAsciiWString("SQL_TYPE_TIMESTAMP"));
const quarn_wstring TN_VARBINARY(MakeAsciiWString("SQL_VARBINARY"));
const quarn_wstring TN_VARCHAR(MakeAsciiWString("SQL_VARCHAR"));
// The W names are the Unicode counterparts of SQL_CHAR, SQL_LONGVARCHAR and SQL_VARCHAR.
const quarn_wstring TN_WCHAR(MakeAsciiWString("SQL_WCHAR"));
const quarn_wstring TN_WLONGVARCHAR(MakeAsciiWString("SQL_WLONGVARCHAR"));
const quarn_wstring TN_WVARCHAR(MakeAsciiWString("SQL_WVARCHAR"));
// The one name in this group without the SQL_ prefix, since it is no ODBC identifier. The LTN_
// group has no such entry.
const quarn_wstring TN_UNKNOWN(MakeAsciiWString("UNKNOWN"));

// Integers come in signed and unsigned pairs from here on, marked by a leading S or U as in ODBC's
// C type identifiers: SBIGINT is the tail of SQL_C_SBIGINT. There is no plain BIGINT, INTEGER,
// SMALLINT or TINYINT in this group.
const quarn_wstring LTN_SBIGINT(MakeAsciiWString("SBIGINT"));
const quarn_wstring LTN_UBIGINT(MakeAsciiWString("UBIGINT"));
const quarn_wstring LTN_BINARY(MakeAsciiWString("BINARY"));
const quarn_wstring LTN_BIT(MakeAsciiWString("BIT"));
const quarn_wstring LTN_CHAR(MakeAsciiWString("CHAR"));
const quarn_wstring LTN_DECIMAL(MakeAsciiWString("DECIMAL"));
const quarn_wstring LTN_DOUBLE(MakeAsciiWString("DOUBLE"));
const quarn_wstring LTN_FLOAT(MakeAsciiWString("FLOAT"));
const quarn_wstring LTN_GUID(MakeAsciiWString("GUID"));
const quarn_wstring LTN_SINTEGER(MakeAsciiWString("SINTEGER"));
const quarn_wstring LTN_UINTEGER(MakeAsciiWString("UINTEGER"));
// The same thirteen intervals as in the TN_ group, so an interval added to one group needs its
// partner in the other.
const quarn_wstring LTN_INTERVAL_DAY(MakeAsciiWString("INTERVAL_DAY"));
const quarn_wstring LTN_INTERVAL_DAY_TO_HOUR(MakeAsciiWString("INTERVAL_DAY_TO_HOUR"));
const quarn_wstring LTN_INTERVAL_DAY_TO_MINUTE(MakeAsciiWString("INTERVAL_DAY_TO_MINUTE"));
const quarn_wstring LTN_INTERVAL_DAY_TO_SECOND(MakeAsciiWString("INTERVAL_DAY_TO_SECOND"));
const quarn_wstring LTN_INTERVAL_HOUR(MakeAsciiWString("INTERVAL_HOUR"));
const quarn_wstring LTN_INTERVAL_HOUR_TO_MINUTE(MakeAsciiWString("INTERVAL_HOUR_TO_MINUTE"));
const quarn_wstring LTN_INTERVAL_HOUR_TO_SECOND(MakeAsciiWString("INTERVAL_HOUR_TO_SECOND"));
const quarn_wstring LTN_INTERVAL_MINUTE(MakeAsciiWString("INTERVAL_MINUTE"));
const quarn_wstring LTN_INTERVAL_MINUTE_TO_SECOND(MakeAsciiWString("INTERVAL_MINUTE_TO_SECOND"));
const quarn_wstring LTN_INTERVAL_MONTH(MakeAsciiWString("INTERVAL_MONTH"));
const quarn_wstring LTN_INTERVAL_SECOND(MakeAsciiWString("INTERVAL_SECOND"));
const quarn_wstring LTN_INTERVAL_YEAR(MakeAsciiWString("INTERVAL_YEAR"));
const quarn_wstring LTN_INTERVAL_YEAR_TO_MONTH(MakeAsciiWString("INTERVAL_YEAR_TO_MONTH"));
const quarn_wstring LTN_LONGVARBINARY(MakeAsciiWString("LONGVARBINARY"));
const quarn_wstring LTN_LONGVARCHAR(MakeAsciiWString("LONGVARCHAR"));
const quarn_wstring LTN_NUMERIC(MakeAsciiWString("NUMERIC"));
const quarn_wstring LTN_REAL(MakeAsciiWString("REAL"));
const quarn_wstring LTN_SSMALLINT(MakeAsciiWString("SSMALLINT"));
const quarn_wstring LTN_USMALLINT(MakeAsciiWString("USMALLINT"));
const quarn_wstring LTN_STINYINT(MakeAsciiWString("STINYINT"));
const quarn_wstring LTN_UTINYINT(MakeAsciiWString("UTINYINT"));
// Both generations of date and time names are kept here too: DATE, TIME and TIMESTAMP, then the
// three with TYPE_.
const quarn_wstring LTN_DATE(MakeAsciiWString("DATE"));
const quarn_wstring LTN_TIME(MakeAsciiWString("TIME"));
const quarn_wstring LTN_TIMESTAMP(MakeAsciiWString("TIMESTAMP"));
const quarn_wstring LTN_TYPE_DATE(MakeAsciiWString("TYPE_DATE"));
const quarn_wstring LTN_TYPE_TIME(MakeAsciiWString("TYPE_TIME"));
const quarn_wstring LTN_TYPE_TIMESTAMP(MakeAsciiWString("TYPE_TIMESTAMP"));
const quarn_wstring LTN_VARBINARY(MakeAsciiWString("VARBINARY"));
const quarn_wstring LTN_VARCHAR(MakeAsciiWString("VARCHAR"));
const quarn_wstring LTN_WCHAR(MakeAsciiWString("WCHAR"));
const quarn_wstring LTN_WLONGVARCHAR(MakeAsciiWString("WLONGVARCHAR"));
const quarn_wstring LTN_WVARCHAR(MakeAsciiWString("WVARCHAR"));

// Unlike the names above, these are lower-case words describing the parameters a type takes.
const quarn_wstring CP_LENGTH(MakeAsciiWString("length"));
const quarn_wstring CP_MAX_LENGTH(MakeAsciiWString("max length"));
// Two parameters in one string, parted by a comma without a space. Code that compares or splits
// this text depends on that exact form.
const quarn_wstring CP_PREC_SCALE(MakeAsciiWString("precision,scale"));
const quarn_wstring CP_PRECISION(MakeAsciiWString("precision"));

const quarn_wstring EMPTY_WSTR(MakeAsciiWString(""));
// A single character, the delimiter of SQL character literals.
const quarn_wstring SINGLE_QUOTE_WSTR(MakeAsciiWString("'"));
// Only the prefix; the hexadecimal digits have to be appended. The bytes 10 and 255, for example,
// would give 0x0AFF.
const quarn_wstring BINARY_LITERAL_PREFIX_WSTR(MakeAsciiWString("0x"));

}
}
