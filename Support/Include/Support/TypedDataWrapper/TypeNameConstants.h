// The texts of the standard type descriptions and of type names in messages, built while the
// library loads.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPENAMECONSTANTS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPENAMECONSTANTS_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

// Type names: "SQL_" and the type word (TN_CHAR holds "SQL_CHAR").
extern const quarn_wstring TN_BIGINT;
extern const quarn_wstring TN_BINARY;
extern const quarn_wstring TN_BIT;
extern const quarn_wstring TN_CHAR;
extern const quarn_wstring TN_DATE;
extern const quarn_wstring TN_DECIMAL;
extern const quarn_wstring TN_DOUBLE;
extern const quarn_wstring TN_FLOAT;
extern const quarn_wstring TN_GUID;
extern const quarn_wstring TN_INTEGER;
extern const quarn_wstring TN_INTERVAL_DAY;
extern const quarn_wstring TN_INTERVAL_DAY_TO_HOUR;
extern const quarn_wstring TN_INTERVAL_DAY_TO_MINUTE;
extern const quarn_wstring TN_INTERVAL_DAY_TO_SECOND;
extern const quarn_wstring TN_INTERVAL_HOUR;
extern const quarn_wstring TN_INTERVAL_HOUR_TO_MINUTE;
extern const quarn_wstring TN_INTERVAL_HOUR_TO_SECOND;
extern const quarn_wstring TN_INTERVAL_MINUTE;
extern const quarn_wstring TN_INTERVAL_MINUTE_TO_SECOND;
extern const quarn_wstring TN_INTERVAL_MONTH;
extern const quarn_wstring TN_INTERVAL_SECOND;
extern const quarn_wstring TN_INTERVAL_YEAR;
extern const quarn_wstring TN_INTERVAL_YEAR_TO_MONTH;
extern const quarn_wstring TN_LONGVARBINARY;
extern const quarn_wstring TN_LONGVARCHAR;
extern const quarn_wstring TN_NUMERIC;
extern const quarn_wstring TN_REAL;
extern const quarn_wstring TN_SMALLINT;
extern const quarn_wstring TN_TIME;
extern const quarn_wstring TN_TIMESTAMP;
extern const quarn_wstring TN_TINYINT;
extern const quarn_wstring TN_TYPE_DATE;
extern const quarn_wstring TN_TYPE_TIME;
extern const quarn_wstring TN_TYPE_TIMESTAMP;
extern const quarn_wstring TN_VARBINARY;
extern const quarn_wstring TN_VARCHAR;
extern const quarn_wstring TN_WCHAR;
extern const quarn_wstring TN_WLONGVARCHAR;
extern const quarn_wstring TN_WVARCHAR;
extern const quarn_wstring TN_UNKNOWN;  // "UNKNOWN"

// Local type names: the word itself (LTN_SINTEGER holds "SINTEGER").
extern const quarn_wstring LTN_SBIGINT;
extern const quarn_wstring LTN_UBIGINT;
extern const quarn_wstring LTN_BINARY;
extern const quarn_wstring LTN_BIT;
extern const quarn_wstring LTN_CHAR;
extern const quarn_wstring LTN_DECIMAL;
extern const quarn_wstring LTN_DOUBLE;
extern const quarn_wstring LTN_FLOAT;
extern const quarn_wstring LTN_GUID;
extern const quarn_wstring LTN_SINTEGER;
extern const quarn_wstring LTN_UINTEGER;
extern const quarn_wstring LTN_INTERVAL_DAY;
extern const quarn_wstring LTN_INTERVAL_DAY_TO_HOUR;
extern const quarn_wstring LTN_INTERVAL_DAY_TO_MINUTE;
extern const quarn_wstring LTN_INTERVAL_DAY_TO_SECOND;
extern const quarn_wstring LTN_INTERVAL_HOUR;
extern const quarn_wstring LTN_INTERVAL_HOUR_TO_MINUTE;
extern const quarn_wstring LTN_INTERVAL_HOUR_TO_SECOND;
extern const quarn_wstring LTN_INTERVAL_MINUTE;
extern const quarn_wstring LTN_INTERVAL_MINUTE_TO_SECOND;
extern const quarn_wstring LTN_INTERVAL_MONTH;
extern const quarn_wstring LTN_INTERVAL_SECOND;
extern const quarn_wstring LTN_INTERVAL_YEAR;
extern const quarn_wstring LTN_INTERVAL_YEAR_TO_MONTH;
extern const quarn_wstring LTN_LONGVARBINARY;
extern const quarn_wstring LTN_LONGVARCHAR;
extern const quarn_wstring LTN_NUMERIC;
extern const quarn_wstring LTN_REAL;
extern const quarn_wstring LTN_SSMALLINT;
extern const quarn_wstring LTN_USMALLINT;
extern const quarn_wstring LTN_STINYINT;
extern const quarn_wstring LTN_UTINYINT;
extern const quarn_wstring LTN_DATE;
extern const quarn_wstring LTN_TIME;
extern const quarn_wstring LTN_TIMESTAMP;
extern const quarn_wstring LTN_TYPE_DATE;
extern const quarn_wstring LTN_TYPE_TIME;
extern const quarn_wstring LTN_TYPE_TIMESTAMP;
extern const quarn_wstring LTN_VARBINARY;
extern const quarn_wstring LTN_VARCHAR;
extern const quarn_wstring LTN_WCHAR;
extern const quarn_wstring LTN_WLONGVARCHAR;
extern const quarn_wstring LTN_WVARCHAR;

// Create parameters.
extern const quarn_wstring CP_LENGTH;      // "length"
extern const quarn_wstring CP_MAX_LENGTH;  // "max length"
extern const quarn_wstring CP_PREC_SCALE;  // "precision,scale"
extern const quarn_wstring CP_PRECISION;   // "precision"

extern const quarn_wstring EMPTY_WSTR;                  // empty, not NULL
extern const quarn_wstring SINGLE_QUOTE_WSTR;           // "'"
extern const quarn_wstring BINARY_LITERAL_PREFIX_WSTR;  // "0x"

}
}

#endif
