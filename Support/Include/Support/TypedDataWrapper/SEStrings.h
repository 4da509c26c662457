// The SQL engine's vocabulary: names of types, scalar functions, operations, statement
// keywords and interval keywords. Built while the library loads and never changed.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SESTRINGS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SESTRINGS_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace SQLEngine {

// Space, carriage return, form feed, line feed and tab.
extern const std::wstring SE_WHITESPACE;

// Separator.
extern const Support::quarn_wstring Q_NAME_SEPARATOR;

// String functions.
extern const Support::quarn_wstring SE_ASCII_STR;
extern const Support::quarn_wstring SE_CHARFN_STR;
extern const Support::quarn_wstring SE_CONCAT_STR;
extern const Support::quarn_wstring SE_INSERT_SCALAR_STR;
extern const Support::quarn_wstring SE_LCASE_STR;
extern const Support::quarn_wstring SE_LEFT_STR;
extern const Support::quarn_wstring SE_LENGTH_STR;
extern const Support::quarn_wstring SE_LOCATE_STR;
extern const Support::quarn_wstring SE_LTRIM_STR;
extern const Support::quarn_wstring SE_REPEAT_STR;
extern const Support::quarn_wstring SE_REPLACE_STR;
extern const Support::quarn_wstring SE_RIGHT_STR;
extern const Support::quarn_wstring SE_RTRIM_STR;
extern const Support::quarn_wstring SE_SOUNDEX_STR;
extern const Support::quarn_wstring SE_SPACE_STR;
extern const Support::quarn_wstring SE_SUBSTRING_STR;
extern const Support::quarn_wstring SE_UCASE_STR;
extern const Support::quarn_wstring SE_LOWER_STR;
extern const Support::quarn_wstring SE_UPPER_STR;

// Date and time functions.
extern const Support::quarn_wstring SE_CURDATE_STR;
extern const Support::quarn_wstring SE_CURTIME_STR;
extern const Support::quarn_wstring SE_CURRENT_DATE_STR;
extern const Support::quarn_wstring SE_CURRENT_TIME_STR;
extern const Support::quarn_wstring SE_CURRENT_TIMESTAMP_STR;
extern const Support::quarn_wstring SE_DAYNAME_STR;
extern const Support::quarn_wstring SE_DAYOFMONTH_STR;
extern const Support::quarn_wstring SE_DAYOFWEEK_STR;
extern const Support::quarn_wstring SE_DAYOFYEAR_STR;
extern const Support::quarn_wstring SE_EXTRACT_STR;
extern const Support::quarn_wstring SE_HOUR_STR;
extern const Support::quarn_wstring SE_MINUTE_STR;
extern const Support::quarn_wstring SE_MONTH_STR;
extern const Support::quarn_wstring SE_MONTHNAME_STR;
extern const Support::quarn_wstring SE_NOW_STR;
extern const Support::quarn_wstring SE_QUARTER_STR;
extern const Support::quarn_wstring SE_SECOND_STR;
extern const Support::quarn_wstring SE_TIMESTAMPADD_STR;
extern const Support::quarn_wstring SE_TIMESTAMPDIFF_STR;
extern const Support::quarn_wstring SE_WEEK_STR;
extern const Support::quarn_wstring SE_WEEK_ISO_STR;
extern const Support::quarn_wstring SE_YEAR_STR;

// Numeric functions.
extern const Support::quarn_wstring SE_ABS_STR;
extern const Support::quarn_wstring SE_ACOS_STR;
extern const Support::quarn_wstring SE_ASIN_STR;
extern const Support::quarn_wstring SE_ATAN_STR;
extern const Support::quarn_wstring SE_ATAN2_STR;
extern const Support::quarn_wstring SE_CEILING_STR;
extern const Support::quarn_wstring SE_COS_STR;
extern const Support::quarn_wstring SE_COT_STR;
extern const Support::quarn_wstring SE_DEGREES_STR;
extern const Support::quarn_wstring SE_EXP_STR;
extern const Support::quarn_wstring SE_FLOOR_STR;
extern const Support::quarn_wstring SE_LOG_STR;
extern const Support::quarn_wstring SE_LOG10_STR;
extern const Support::quarn_wstring SE_MOD_STR;
extern const Support::quarn_wstring SE_PI_STR;
extern const Support::quarn_wstring SE_POWER_STR;
extern const Support::quarn_wstring SE_RADIANS_STR;
extern const Support::quarn_wstring SE_RAND_STR;
extern const Support::quarn_wstring SE_ROUND_STR;
extern const Support::quarn_wstring SE_SIGN_STR;
extern const Support::quarn_wstring SE_SIN_STR;
extern const Support::quarn_wstring SE_SQRT_STR;
extern const Support::quarn_wstring SE_TAN_STR;
extern const Support::quarn_wstring SE_TRUNCATE_STR;

// System and conversion functions.
extern const Support::quarn_wstring SE_DATABASE_STR;
extern const Support::quarn_wstring SE_NULL_STR;
extern const Support::quarn_wstring SE_IFNULL_STR;
extern const Support::quarn_wstring SE_USER_STR;
extern const Support::quarn_wstring SE_CONVERT_STR;
extern const Support::quarn_wstring SE_CAST_STR;

// Operation names used in messages.
extern const Support::quarn_wstring SE_ARITH_ADDITION_STR;
extern const Support::quarn_wstring SE_ARITH_SUBTRACTION_STR;
extern const Support::quarn_wstring SE_ARITH_MULTIPLY_STR;
extern const Support::quarn_wstring SE_ARITH_DIVIDE_STR;
extern const Support::quarn_wstring SE_ARITH_NEGATION_STR;
extern const Support::quarn_wstring SE_ADD_STR;
extern const Support::quarn_wstring SE_SUBTRACT_STR;
extern const Support::quarn_wstring SE_BOOLEAN_STR;
extern const Support::quarn_wstring SE_MULTIPLY_STR;
extern const Support::quarn_wstring SE_DIVIDE_STR;
extern const Support::quarn_wstring SE_UNION_STR;
extern const Support::quarn_wstring SE_EXCEPT_STR;
extern const Support::quarn_wstring SE_INTERSECT_STR;

// Statement keywords.
extern const Support::quarn_wstring SE_CREATE_STR;
extern const Support::quarn_wstring SE_DROP_STR;
extern const Support::quarn_wstring SE_TABLE_STR;
extern const Support::quarn_wstring SE_INDEX_STR;
extern const Support::quarn_wstring SE_VIEW_STR;
extern const Support::quarn_wstring SE_DELETE_STR;
extern const Support::quarn_wstring SE_INSERT_STR;
extern const Support::quarn_wstring SE_MERGE_STR;
extern const Support::quarn_wstring SE_UPDATE_STR;
extern const Support::quarn_wstring SE_UPSERT_STR;

// ODBC type names.
extern const Support::quarn_wstring SE_BIGINT_STR;
extern const Support::quarn_wstring SE_BINARY_STR;
extern const Support::quarn_wstring SE_BIT_STR;
extern const Support::quarn_wstring SE_CHAR_STR;
extern const Support::quarn_wstring SE_DATE_STR;
extern const Support::quarn_wstring SE_DECIMAL_STR;
extern const Support::quarn_wstring SE_DOUBLE_STR;
extern const Support::quarn_wstring SE_FLOAT_STR;
extern const Support::quarn_wstring SE_GUID_STR;
extern const Support::quarn_wstring SE_INTEGER_STR;
extern const Support::quarn_wstring SE_INTERVAL_DAY_STR;
extern const Support::quarn_wstring SE_INTERVAL_DAY_TO_HOUR_STR;
extern const Support::quarn_wstring SE_INTERVAL_DAY_TO_MINUTE_STR;
extern const Support::quarn_wstring SE_INTERVAL_DAY_TO_SECOND_STR;
extern const Support::quarn_wstring SE_INTERVAL_HOUR_STR;
extern const Support::quarn_wstring SE_INTERVAL_HOUR_TO_MINUTE_STR;
extern const Support::quarn_wstring SE_INTERVAL_HOUR_TO_SECOND_STR;
extern const Support::quarn_wstring SE_INTERVAL_MINUTE_STR;
extern const Support::quarn_wstring SE_INTERVAL_MINUTE_TO_SECOND_STR;
extern const Support::quarn_wstring SE_INTERVAL_MONTH_STR;
extern const Support::quarn_wstring SE_INTERVAL_SECOND_STR;
extern const Support::quarn_wstring SE_INTERVAL_YEAR_STR;
extern const Support::quarn_wstring SE_INTERVAL_YEAR_TO_MONTH_STR;
extern const Support::quarn_wstring SE_LONGVARBINARY_STR;
extern const Support::quarn_wstring SE_LONGVARCHAR_STR;
extern const Support::quarn_wstring SE_NUMERIC_STR;
extern const Support::quarn_wstring SE_REAL_STR;
extern const Support::quarn_wstring SE_SMALLINT_STR;
extern const Support::quarn_wstring SE_TIME_STR;
extern const Support::quarn_wstring SE_TIMESTAMP_STR;
extern const Support::quarn_wstring SE_TINYINT_STR;
extern const Support::quarn_wstring SE_TYPEDATE_STR;
extern const Support::quarn_wstring SE_TYPETIME_STR;
extern const Support::quarn_wstring SE_TYPETIMESTAMP_STR;
extern const Support::quarn_wstring SE_VARBINARY_STR;
extern const Support::quarn_wstring SE_VARCHAR_STR;
extern const Support::quarn_wstring SE_WCHAR_STR;
extern const Support::quarn_wstring SE_WLONGVARCHAR_STR;
extern const Support::quarn_wstring SE_WVARCHAR_STR;

// SQL-92 type names.
extern const Support::quarn_wstring SE_SQL92_CHARACTER_STR;
extern const Support::quarn_wstring SE_SQL92_CHAR_STR;
extern const Support::quarn_wstring SE_SQL92_CHARACTER_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_CHAR_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_VARCHAR_STR;
extern const Support::quarn_wstring SE_SQL92_NATIONAL_CHARACTER_STR;
extern const Support::quarn_wstring SE_SQL92_NATIONAL_CHAR_STR;
extern const Support::quarn_wstring SE_SQL92_NCHAR_STR;
extern const Support::quarn_wstring SE_SQL92_NATIONAL_CHARACTER_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_NATIONAL_CHAR_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_NCHAR_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_BIT_STR;
extern const Support::quarn_wstring SE_SQL92_BIT_VARYING_STR;
extern const Support::quarn_wstring SE_SQL92_NUMERIC_STR;
extern const Support::quarn_wstring SE_SQL92_DECIMAL_STR;
extern const Support::quarn_wstring SE_SQL92_DEC_STR;
extern const Support::quarn_wstring SE_SQL92_INTEGER_STR;
extern const Support::quarn_wstring SE_SQL92_INT_STR;
extern const Support::quarn_wstring SE_SQL92_SMALLINT_STR;
extern const Support::quarn_wstring SE_SQL92_DATE_STR;
extern const Support::quarn_wstring SE_SQL92_TIME_STR;
extern const Support::quarn_wstring SE_SQL92_TIMESTAMP_STR;
extern const Support::quarn_wstring SE_SQL92_FLOAT_STR;
extern const Support::quarn_wstring SE_SQL92_REAL_STR;
extern const Support::quarn_wstring SE_SQL92_DOUBLE_PRECISION_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_DAY_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_DAY_TO_HOUR_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_DAY_TO_MINUTE_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_DAY_TO_SECOND_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_HOUR_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_HOUR_TO_MINUTE_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_HOUR_TO_SECOND_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_MINUTE_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_MINUTE_TO_SECOND_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_MONTH_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_SECOND_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_YEAR_STR;
extern const Support::quarn_wstring SE_SQL92_INTERVAL_YEAR_TO_MONTH_STR;

// Aggregates and quantifiers.
extern const Support::quarn_wstring SE_AVG_STR;
extern const Support::quarn_wstring SE_COUNT_STR;
extern const Support::quarn_wstring SE_MIN_STR;
extern const Support::quarn_wstring SE_MAX_STR;
extern const Support::quarn_wstring SE_STDDEV_STR;
extern const Support::quarn_wstring SE_STDDEV_POP_STR;
extern const Support::quarn_wstring SE_SUM_STR;
extern const Support::quarn_wstring SE_VARIANCE_STR;
extern const Support::quarn_wstring SE_VARIANCE_POP_STR;
extern const Support::quarn_wstring SE_ALL_STR;
extern const Support::quarn_wstring SE_ANY_STR;
extern const Support::quarn_wstring SE_DISTINCT_STR;

// Interval keywords of TIMESTAMPADD and TIMESTAMPDIFF.
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_FRACTION;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_SECOND;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_MINUTE;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_HOUR;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_DAY;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_WEEK;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_MONTH;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_QUARTER;
extern const Support::quarn_wstring SE_SCALAR_INTERVAL_YEAR;

// Fields of EXTRACT.
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_YEAR_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_MONTH_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_DAY_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_HOUR_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_MINUTE_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_SECOND_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_WEEK_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_QUARTER_STRING;
extern const Support::quarn_wstring SE_SCALAR_EXTRACT_DAYOFWEEK_STRING;

// Message keys of the engine.
extern const Support::quarn_wstring SE_EK_INVALID_PT;
extern const Support::quarn_wstring SE_EK_LOGIC_ERROR;

}
}

#endif
