// The texts of the standard type descriptions and of type names in messages, each made on its
// first use: a shortage fails the call that needed it, never the library's loading.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPENAMECONSTANTS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPENAMECONSTANTS_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

// Type names: "SQL_" and the type word (TN_CHAR holds "SQL_CHAR").
const quarn_wstring& TN_BIGINT();
const quarn_wstring& TN_BINARY();
const quarn_wstring& TN_BIT();
const quarn_wstring& TN_CHAR();
const quarn_wstring& TN_DATE();
const quarn_wstring& TN_DECIMAL();
const quarn_wstring& TN_DOUBLE();
const quarn_wstring& TN_FLOAT();
const quarn_wstring& TN_GUID();
const quarn_wstring& TN_INTEGER();
const quarn_wstring& TN_INTERVAL_DAY();
const quarn_wstring& TN_INTERVAL_DAY_TO_HOUR();
const quarn_wstring& TN_INTERVAL_DAY_TO_MINUTE();
const quarn_wstring& TN_INTERVAL_DAY_TO_SECOND();
const quarn_wstring& TN_INTERVAL_HOUR();
const quarn_wstring& TN_INTERVAL_HOUR_TO_MINUTE();
const quarn_wstring& TN_INTERVAL_HOUR_TO_SECOND();
const quarn_wstring& TN_INTERVAL_MINUTE();
const quarn_wstring& TN_INTERVAL_MINUTE_TO_SECOND();
const quarn_wstring& TN_INTERVAL_MONTH();
const quarn_wstring& TN_INTERVAL_SECOND();
const quarn_wstring& TN_INTERVAL_YEAR();
const quarn_wstring& TN_INTERVAL_YEAR_TO_MONTH();
const quarn_wstring& TN_LONGVARBINARY();
const quarn_wstring& TN_LONGVARCHAR();
const quarn_wstring& TN_NUMERIC();
const quarn_wstring& TN_REAL();
const quarn_wstring& TN_SMALLINT();
const quarn_wstring& TN_TIME();
const quarn_wstring& TN_TIMESTAMP();
const quarn_wstring& TN_TINYINT();
const quarn_wstring& TN_TYPE_DATE();
const quarn_wstring& TN_TYPE_TIME();
const quarn_wstring& TN_TYPE_TIMESTAMP();
const quarn_wstring& TN_VARBINARY();
const quarn_wstring& TN_VARCHAR();
const quarn_wstring& TN_WCHAR();
const quarn_wstring& TN_WLONGVARCHAR();
const quarn_wstring& TN_WVARCHAR();
const quarn_wstring& TN_UNKNOWN();  // "UNKNOWN"

// Local type names: the word itself (LTN_SINTEGER holds "SINTEGER").
const quarn_wstring& LTN_SBIGINT();
const quarn_wstring& LTN_UBIGINT();
const quarn_wstring& LTN_BINARY();
const quarn_wstring& LTN_BIT();
const quarn_wstring& LTN_CHAR();
const quarn_wstring& LTN_DECIMAL();
const quarn_wstring& LTN_DOUBLE();
const quarn_wstring& LTN_FLOAT();
const quarn_wstring& LTN_GUID();
const quarn_wstring& LTN_SINTEGER();
const quarn_wstring& LTN_UINTEGER();
const quarn_wstring& LTN_INTERVAL_DAY();
const quarn_wstring& LTN_INTERVAL_DAY_TO_HOUR();
const quarn_wstring& LTN_INTERVAL_DAY_TO_MINUTE();
const quarn_wstring& LTN_INTERVAL_DAY_TO_SECOND();
const quarn_wstring& LTN_INTERVAL_HOUR();
const quarn_wstring& LTN_INTERVAL_HOUR_TO_MINUTE();
const quarn_wstring& LTN_INTERVAL_HOUR_TO_SECOND();
const quarn_wstring& LTN_INTERVAL_MINUTE();
const quarn_wstring& LTN_INTERVAL_MINUTE_TO_SECOND();
const quarn_wstring& LTN_INTERVAL_MONTH();
const quarn_wstring& LTN_INTERVAL_SECOND();
const quarn_wstring& LTN_INTERVAL_YEAR();
const quarn_wstring& LTN_INTERVAL_YEAR_TO_MONTH();
const quarn_wstring& LTN_LONGVARBINARY();
const quarn_wstring& LTN_LONGVARCHAR();
const quarn_wstring& LTN_NUMERIC();
const quarn_wstring& LTN_REAL();
const quarn_wstring& LTN_SSMALLINT();
const quarn_wstring& LTN_USMALLINT();
const quarn_wstring& LTN_STINYINT();
const quarn_wstring& LTN_UTINYINT();
const quarn_wstring& LTN_DATE();
const quarn_wstring& LTN_TIME();
const quarn_wstring& LTN_TIMESTAMP();
const quarn_wstring& LTN_TYPE_DATE();
const quarn_wstring& LTN_TYPE_TIME();
const quarn_wstring& LTN_TYPE_TIMESTAMP();
const quarn_wstring& LTN_VARBINARY();
const quarn_wstring& LTN_VARCHAR();
const quarn_wstring& LTN_WCHAR();
const quarn_wstring& LTN_WLONGVARCHAR();
const quarn_wstring& LTN_WVARCHAR();

// Create parameters.
const quarn_wstring& CP_LENGTH();      // "length"
const quarn_wstring& CP_MAX_LENGTH();  // "max length"
const quarn_wstring& CP_PREC_SCALE();  // "precision,scale"
const quarn_wstring& CP_PRECISION();   // "precision"

const quarn_wstring& EMPTY_WSTR();                  // empty, not NULL
const quarn_wstring& SINGLE_QUOTE_WSTR();           // "'"
const quarn_wstring& BINARY_LITERAL_PREFIX_WSTR();  // "0x"

}
}

#endif
