// The SQL engine's vocabulary: names of types, scalar functions, operations, statement
// keywords and interval keywords. Each is made on its first use and never changed: a shortage
// fails the call that needed it, never the library's loading.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SESTRINGS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SESTRINGS_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace SQLEngine {

// Space, carriage return, form feed, line feed and tab.
const std::wstring& SE_WHITESPACE();

// Separator.
const Support::quarn_wstring& Q_NAME_SEPARATOR();

// String functions.
const Support::quarn_wstring& SE_ASCII_STR();
// The call returns a const reference, so binding the result to a const reference avoids copying
// the string. This name is kept apart from SE_CHAR_STR, which belongs to the ODBC type names. Both
// accessors have the same return type, so using one in place of the other still compiles.
const Support::quarn_wstring& SE_CHARFN_STR();
const Support::quarn_wstring& SE_CONCAT_STR();
// The scalar function has its own accessor because INSERT is also a statement keyword, reached
// through SE_INSERT_STR. Choose by the role of the word in the statement, since the compiler
// cannot tell the two apart.
const Support::quarn_wstring& SE_INSERT_SCALAR_STR();
const Support::quarn_wstring& SE_LCASE_STR();
const Support::quarn_wstring& SE_LEFT_STR();
const Support::quarn_wstring& SE_LENGTH_STR();
const Support::quarn_wstring& SE_LOCATE_STR();
const Support::quarn_wstring& SE_LTRIM_STR();
const Support::quarn_wstring& SE_REPEAT_STR();
const Support::quarn_wstring& SE_REPLACE_STR();
const Support::quarn_wstring& SE_RIGHT_STR();
const Support::quarn_wstring& SE_RTRIM_STR();
const Support::quarn_wstring& SE_SOUNDEX_STR();
const Support::quarn_wstring& SE_SPACE_STR();
const Support::quarn_wstring& SE_SUBSTRING_STR();
const Support::quarn_wstring& SE_UCASE_STR();
// LOWER and UPPER have accessors separate from LCASE and UCASE, so code that is to accept both
// spellings of a function has to compare with both.
const Support::quarn_wstring& SE_LOWER_STR();
const Support::quarn_wstring& SE_UPPER_STR();

// Date and time functions.
const Support::quarn_wstring& SE_CURDATE_STR();
const Support::quarn_wstring& SE_CURTIME_STR();
// The three CURRENT_ names stand beside CURDATE, CURTIME and NOW as separate entries. A match on
// one spelling says nothing about the other.
const Support::quarn_wstring& SE_CURRENT_DATE_STR();
const Support::quarn_wstring& SE_CURRENT_TIME_STR();
const Support::quarn_wstring& SE_CURRENT_TIMESTAMP_STR();
const Support::quarn_wstring& SE_DAYNAME_STR();
const Support::quarn_wstring& SE_DAYOFMONTH_STR();
const Support::quarn_wstring& SE_DAYOFWEEK_STR();
const Support::quarn_wstring& SE_DAYOFYEAR_STR();
// The field named inside the call comes from the SE_SCALAR_EXTRACT_ group near the end, not from
// the function names around this one.
const Support::quarn_wstring& SE_EXTRACT_STR();
// HOUR, like MINUTE, SECOND, MONTH, QUARTER, WEEK and YEAR, has three accessors: a function here,
// a unit in the SE_SCALAR_INTERVAL_ group and a field in the SE_SCALAR_EXTRACT_ group. Take the
// one for the grammatical position being handled, so that a change to one group does not reach the
// others.
const Support::quarn_wstring& SE_HOUR_STR();
const Support::quarn_wstring& SE_MINUTE_STR();
const Support::quarn_wstring& SE_MONTH_STR();
const Support::quarn_wstring& SE_MONTHNAME_STR();
const Support::quarn_wstring& SE_NOW_STR();
const Support::quarn_wstring& SE_QUARTER_STR();
const Support::quarn_wstring& SE_SECOND_STR();
// The unit argument of this function and of TIMESTAMPDIFF is named by the SE_SCALAR_INTERVAL_
// group below.
const Support::quarn_wstring& SE_TIMESTAMPADD_STR();
const Support::quarn_wstring& SE_TIMESTAMPDIFF_STR();
const Support::quarn_wstring& SE_WEEK_STR();
const Support::quarn_wstring& SE_WEEK_ISO_STR();
const Support::quarn_wstring& SE_YEAR_STR();

// Numeric functions.
const Support::quarn_wstring& SE_ABS_STR();
const Support::quarn_wstring& SE_ACOS_STR();
const Support::quarn_wstring& SE_ASIN_STR();
const Support::quarn_wstring& SE_ATAN_STR();
const Support::quarn_wstring& SE_ATAN2_STR();
const Support::quarn_wstring& SE_CEILING_STR();
const Support::quarn_wstring& SE_COS_STR();
const Support::quarn_wstring& SE_COT_STR();
const Support::quarn_wstring& SE_DEGREES_STR();
const Support::quarn_wstring& SE_EXP_STR();
const Support::quarn_wstring& SE_FLOOR_STR();
// In ODBC, LOG is the natural logarithm and LOG10 the one to base ten: for 100 they give about
// 4.605 and 2. The two names therefore cannot stand in for each other.
const Support::quarn_wstring& SE_LOG_STR();
const Support::quarn_wstring& SE_LOG10_STR();
const Support::quarn_wstring& SE_MOD_STR();
const Support::quarn_wstring& SE_PI_STR();
const Support::quarn_wstring& SE_POWER_STR();
const Support::quarn_wstring& SE_RADIANS_STR();
const Support::quarn_wstring& SE_RAND_STR();
const Support::quarn_wstring& SE_ROUND_STR();
const Support::quarn_wstring& SE_SIGN_STR();
const Support::quarn_wstring& SE_SIN_STR();
const Support::quarn_wstring& SE_SQRT_STR();
const Support::quarn_wstring& SE_TAN_STR();
const Support::quarn_wstring& SE_TRUNCATE_STR();

// System and conversion functions.
const Support::quarn_wstring& SE_DATABASE_STR();
const Support::quarn_wstring& SE_NULL_STR();
const Support::quarn_wstring& SE_IFNULL_STR();
const Support::quarn_wstring& SE_USER_STR();
const Support::quarn_wstring& SE_CONVERT_STR();
const Support::quarn_wstring& SE_CAST_STR();

// Operation names used in messages.
const Support::quarn_wstring& SE_ARITH_ADDITION_STR();
const Support::quarn_wstring& SE_ARITH_SUBTRACTION_STR();
const Support::quarn_wstring& SE_ARITH_MULTIPLY_STR();
const Support::quarn_wstring& SE_ARITH_DIVIDE_STR();
const Support::quarn_wstring& SE_ARITH_NEGATION_STR();
// Addition, subtraction, multiplication and division each have a second accessor here besides the
// SE_ARITH_ one, while negation has only the SE_ARITH_ form. Nothing in these declarations
// promises that both members of a pair hold the same text, so swapping them may change a message.
const Support::quarn_wstring& SE_ADD_STR();
const Support::quarn_wstring& SE_SUBTRACT_STR();
const Support::quarn_wstring& SE_BOOLEAN_STR();
const Support::quarn_wstring& SE_MULTIPLY_STR();
const Support::quarn_wstring& SE_DIVIDE_STR();
const Support::quarn_wstring& SE_UNION_STR();
const Support::quarn_wstring& SE_EXCEPT_STR();
const Support::quarn_wstring& SE_INTERSECT_STR();

// Statement keywords.
const Support::quarn_wstring& SE_CREATE_STR();
const Support::quarn_wstring& SE_DROP_STR();
const Support::quarn_wstring& SE_TABLE_STR();
const Support::quarn_wstring& SE_INDEX_STR();
const Support::quarn_wstring& SE_VIEW_STR();
const Support::quarn_wstring& SE_DELETE_STR();
const Support::quarn_wstring& SE_INSERT_STR();
const Support::quarn_wstring& SE_MERGE_STR();
const Support::quarn_wstring& SE_UPDATE_STR();
const Support::quarn_wstring& SE_UPSERT_STR();

// ODBC type names.
const Support::quarn_wstring& SE_BIGINT_STR();
const Support::quarn_wstring& SE_BINARY_STR();
const Support::quarn_wstring& SE_BIT_STR();
const Support::quarn_wstring& SE_CHAR_STR();
const Support::quarn_wstring& SE_DATE_STR();
const Support::quarn_wstring& SE_DECIMAL_STR();
const Support::quarn_wstring& SE_DOUBLE_STR();
const Support::quarn_wstring& SE_FLOAT_STR();
const Support::quarn_wstring& SE_GUID_STR();
const Support::quarn_wstring& SE_INTEGER_STR();
// There is one accessor for each of the thirteen interval kinds, in alphabetical order and not in
// the order of the ODBC codes. IntervalFields::CodeOf gives DAY 3 and YEAR 1, yet DAY comes first
// here and YEAR near the end, so a table built in this order must not be indexed by that code.
const Support::quarn_wstring& SE_INTERVAL_DAY_STR();
const Support::quarn_wstring& SE_INTERVAL_DAY_TO_HOUR_STR();
const Support::quarn_wstring& SE_INTERVAL_DAY_TO_MINUTE_STR();
const Support::quarn_wstring& SE_INTERVAL_DAY_TO_SECOND_STR();
const Support::quarn_wstring& SE_INTERVAL_HOUR_STR();
const Support::quarn_wstring& SE_INTERVAL_HOUR_TO_MINUTE_STR();
const Support::quarn_wstring& SE_INTERVAL_HOUR_TO_SECOND_STR();
const Support::quarn_wstring& SE_INTERVAL_MINUTE_STR();
const Support::quarn_wstring& SE_INTERVAL_MINUTE_TO_SECOND_STR();
const Support::quarn_wstring& SE_INTERVAL_MONTH_STR();
const Support::quarn_wstring& SE_INTERVAL_SECOND_STR();
const Support::quarn_wstring& SE_INTERVAL_YEAR_STR();
const Support::quarn_wstring& SE_INTERVAL_YEAR_TO_MONTH_STR();
const Support::quarn_wstring& SE_LONGVARBINARY_STR();
const Support::quarn_wstring& SE_LONGVARCHAR_STR();
const Support::quarn_wstring& SE_NUMERIC_STR();
const Support::quarn_wstring& SE_REAL_STR();
const Support::quarn_wstring& SE_SMALLINT_STR();
const Support::quarn_wstring& SE_TIME_STR();
const Support::quarn_wstring& SE_TIMESTAMP_STR();
const Support::quarn_wstring& SE_TINYINT_STR();
// ODBC has two families of datetime identifiers, SQL_DATE and SQL_TYPE_DATE for example. The
// SE_TYPE accessors are therefore separate from SE_DATE_STR, SE_TIME_STR and SE_TIMESTAMP_STR.
const Support::quarn_wstring& SE_TYPEDATE_STR();
const Support::quarn_wstring& SE_TYPETIME_STR();
const Support::quarn_wstring& SE_TYPETIMESTAMP_STR();
const Support::quarn_wstring& SE_VARBINARY_STR();
const Support::quarn_wstring& SE_VARCHAR_STR();
const Support::quarn_wstring& SE_WCHAR_STR();
const Support::quarn_wstring& SE_WLONGVARCHAR_STR();
const Support::quarn_wstring& SE_WVARCHAR_STR();

// SQL-92 type names.
const Support::quarn_wstring& SE_SQL92_CHARACTER_STR();
const Support::quarn_wstring& SE_SQL92_CHAR_STR();
// SQL-92 allows three spellings of the varying character type: CHARACTER VARYING, CHAR VARYING and
// VARCHAR. Each has its own accessor, so a parser or type lookup has to treat the three as
// synonyms itself.
const Support::quarn_wstring& SE_SQL92_CHARACTER_VARYING_STR();
const Support::quarn_wstring& SE_SQL92_CHAR_VARYING_STR();
const Support::quarn_wstring& SE_SQL92_VARCHAR_STR();
const Support::quarn_wstring& SE_SQL92_NATIONAL_CHARACTER_STR();
const Support::quarn_wstring& SE_SQL92_NATIONAL_CHAR_STR();
const Support::quarn_wstring& SE_SQL92_NCHAR_STR();
// The national types follow the same pattern, with three fixed-length spellings above and three
// varying ones from here.
const Support::quarn_wstring& SE_SQL92_NATIONAL_CHARACTER_VARYING_STR();
const Support::quarn_wstring& SE_SQL92_NATIONAL_CHAR_VARYING_STR();
const Support::quarn_wstring& SE_SQL92_NCHAR_VARYING_STR();
// BIT in SQL-92 is a string of bits with a length, whereas the ODBC type SQL_BIT holds a single 0
// or 1. SE_BIT_STR is for the latter, so the two are not interchangeable even where the word is
// the same.
const Support::quarn_wstring& SE_SQL92_BIT_STR();
const Support::quarn_wstring& SE_SQL92_BIT_VARYING_STR();
const Support::quarn_wstring& SE_SQL92_NUMERIC_STR();
const Support::quarn_wstring& SE_SQL92_DECIMAL_STR();
// DEC is the SQL-92 short form of DECIMAL, as INT is of INTEGER. Each short form is a separate
// entry to compare with.
const Support::quarn_wstring& SE_SQL92_DEC_STR();
const Support::quarn_wstring& SE_SQL92_INTEGER_STR();
const Support::quarn_wstring& SE_SQL92_INT_STR();
const Support::quarn_wstring& SE_SQL92_SMALLINT_STR();
const Support::quarn_wstring& SE_SQL92_DATE_STR();
const Support::quarn_wstring& SE_SQL92_TIME_STR();
const Support::quarn_wstring& SE_SQL92_TIMESTAMP_STR();
const Support::quarn_wstring& SE_SQL92_FLOAT_STR();
const Support::quarn_wstring& SE_SQL92_REAL_STR();
const Support::quarn_wstring& SE_SQL92_DOUBLE_PRECISION_STR();
// This group repeats the thirteen kinds of the ODBC interval names in the same order. A new
// interval kind needs an entry in both groups as well as cases in the IntervalFields switches.
const Support::quarn_wstring& SE_SQL92_INTERVAL_DAY_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_DAY_TO_HOUR_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_DAY_TO_MINUTE_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_DAY_TO_SECOND_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_HOUR_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_HOUR_TO_MINUTE_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_HOUR_TO_SECOND_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_MINUTE_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_MINUTE_TO_SECOND_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_MONTH_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_SECOND_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_YEAR_STR();
const Support::quarn_wstring& SE_SQL92_INTERVAL_YEAR_TO_MONTH_STR();

// Aggregates and quantifiers.
const Support::quarn_wstring& SE_AVG_STR();
const Support::quarn_wstring& SE_COUNT_STR();
const Support::quarn_wstring& SE_MIN_STR();
const Support::quarn_wstring& SE_MAX_STR();
const Support::quarn_wstring& SE_STDDEV_STR();
const Support::quarn_wstring& SE_STDDEV_POP_STR();
const Support::quarn_wstring& SE_SUM_STR();
const Support::quarn_wstring& SE_VARIANCE_STR();
const Support::quarn_wstring& SE_VARIANCE_POP_STR();
// ALL has two places in SQL: as a quantifier of a comparison, as in x > ALL (subquery), and inside
// an aggregate, as in COUNT(ALL x), where DISTINCT is its counterpart. Matching the word alone
// does not settle which is meant.
const Support::quarn_wstring& SE_ALL_STR();
const Support::quarn_wstring& SE_ANY_STR();
const Support::quarn_wstring& SE_DISTINCT_STR();

// Interval keywords of TIMESTAMPADD and TIMESTAMPDIFF.
const Support::quarn_wstring& SE_SCALAR_INTERVAL_FRACTION();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_SECOND();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_MINUTE();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_HOUR();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_DAY();
// WEEK and QUARTER, like FRACTION above, are units without an IntervalType of their own, so
// IntervalFields::UnitOf has no size for them. A week has to be counted as 7 days, or 7 * 86400 =
// 604800 seconds, and a quarter as 3 months.
const Support::quarn_wstring& SE_SCALAR_INTERVAL_WEEK();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_MONTH();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_QUARTER();
const Support::quarn_wstring& SE_SCALAR_INTERVAL_YEAR();

// Fields of EXTRACT.
const Support::quarn_wstring& SE_SCALAR_EXTRACT_YEAR_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_MONTH_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_DAY_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_HOUR_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_MINUTE_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_SECOND_STRING();
// WEEK, QUARTER and DAYOFWEEK name values that depend on the calendar date. They have no
// counterpart among the field indexes of IntervalFields, so they cannot be read from an interval's
// fields as HOUR or MINUTE can.
const Support::quarn_wstring& SE_SCALAR_EXTRACT_WEEK_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_QUARTER_STRING();
const Support::quarn_wstring& SE_SCALAR_EXTRACT_DAYOFWEEK_STRING();

// Message keys of the engine.
const Support::quarn_wstring& SE_EK_INVALID_PT();
const Support::quarn_wstring& SE_EK_LOGIC_ERROR();

}
}

#endif
