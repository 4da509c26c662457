// The engine's name constants and its type-name maps share this unit: the maps copy the
// constants, so they must be built after them, and only one unit fixes that order.
#include "Support/TypedDataWrapper/SETypeNameMaps.h"

#include "Support/AsciiWString.h"
#include "Support/TypedDataWrapper/SEStrings.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace SQLEngine {

using Support::MakeAsciiWString;
using Support::quarn_wstring;

// Space, carriage return, form feed, line feed and tab. The vertical tab, which the C library also
// counts as white space, is not among them. Unlike the other constants this one is a plain
// std::wstring.
const std::wstring SE_WHITESPACE(L" \r\f\n\t");

// A const object at namespace scope is private to its unit in C++ unless an earlier declaration
// makes it extern. A new constant therefore needs its extern declaration in an included header
// before other units can use it.
const quarn_wstring Q_NAME_SEPARATOR(MakeAsciiWString("."));

// Names of string functions, in upper case. Some texts occur again further down under another
// constant: CHAR is also a SQL-92 type name and INSERT also a statement keyword. The text alone
// does not tell which is meant, so use the constant of the right group, and do not merge them, or
// a change to one meaning would change the other.
const quarn_wstring SE_ASCII_STR(MakeAsciiWString("ASCII"));
const quarn_wstring SE_CHARFN_STR(MakeAsciiWString("CHAR"));
const quarn_wstring SE_CONCAT_STR(MakeAsciiWString("CONCAT"));
const quarn_wstring SE_INSERT_SCALAR_STR(MakeAsciiWString("INSERT"));
const quarn_wstring SE_LCASE_STR(MakeAsciiWString("LCASE"));
const quarn_wstring SE_LEFT_STR(MakeAsciiWString("LEFT"));
const quarn_wstring SE_LENGTH_STR(MakeAsciiWString("LENGTH"));
const quarn_wstring SE_LOCATE_STR(MakeAsciiWString("LOCATE"));
const quarn_wstring SE_LTRIM_STR(MakeAsciiWString("LTRIM"));
const quarn_wstring SE_REPEAT_STR(MakeAsciiWString("REPEAT"));
const quarn_wstring SE_REPLACE_STR(MakeAsciiWString("REPLACE"));
const quarn_wstring SE_RIGHT_STR(MakeAsciiWString("RIGHT"));
const quarn_wstring SE_RTRIM_STR(MakeAsciiWString("RTRIM"));
const quarn_wstring SE_SOUNDEX_STR(MakeAsciiWString("SOUNDEX"));
const quarn_wstring SE_SPACE_STR(MakeAsciiWString("SPACE"));
const quarn_wstring SE_SUBSTRING_STR(MakeAsciiWString("SUBSTRING"));
const quarn_wstring SE_UCASE_STR(MakeAsciiWString("UCASE"));
// LOWER and UPPER are the SQL-92 spellings of what ODBC calls LCASE and UCASE. They are separate
// texts, so code that accepts both spellings has to compare with both constants.
const quarn_wstring SE_LOWER_STR(MakeAsciiWString("LOWER"));
const quarn_wstring SE_UPPER_STR(MakeAsciiWString("UPPER"));

// Date and time functions. CURDATE and CURRENT_DATE, like CURTIME and CURRENT_TIME, are two
// spellings with a constant each; a comparison with one does not find the other. WEEK and WEEK_ISO
// are separate names too, and the first is a prefix of the second, so a prefix match would confuse
// them.
const quarn_wstring SE_CURDATE_STR(MakeAsciiWString("CURDATE"));
const quarn_wstring SE_CURTIME_STR(MakeAsciiWString("CURTIME"));
const quarn_wstring SE_CURRENT_DATE_STR(MakeAsciiWString("CURRENT_DATE"));
const quarn_wstring SE_CURRENT_TIME_STR(MakeAsciiWString("CURRENT_TIME"));
const quarn_wstring SE_CURRENT_TIMESTAMP_STR(MakeAsciiWString("CURRENT_TIMESTAMP"));
const quarn_wstring SE_DAYNAME_STR(MakeAsciiWString("DAYNAME"));
const quarn_wstring SE_DAYOFMONTH_STR(MakeAsciiWString("DAYOFMONTH"));
const quarn_wstring SE_DAYOFWEEK_STR(MakeAsciiWString("DAYOFWEEK"));
const quarn_wstring SE_DAYOFYEAR_STR(MakeAsciiWString("DAYOFYEAR"));
const quarn_wstring SE_EXTRACT_STR(MakeAsciiWString("EXTRACT"));
const quarn_wstring SE_HOUR_STR(MakeAsciiWString("HOUR"));
const quarn_wstring SE_MINUTE_STR(MakeAsciiWString("MINUTE"));
const quarn_wstring SE_MONTH_STR(MakeAsciiWString("MONTH"));
const quarn_wstring SE_MONTHNAME_STR(MakeAsciiWString("MONTHNAME"));
const quarn_wstring SE_NOW_STR(MakeAsciiWString("NOW"));
const quarn_wstring SE_QUARTER_STR(MakeAsciiWString("QUARTER"));
const quarn_wstring SE_SECOND_STR(MakeAsciiWString("SECOND"));
const quarn_wstring SE_TIMESTAMPADD_STR(MakeAsciiWString("TIMESTAMPADD"));
const quarn_wstring SE_TIMESTAMPDIFF_STR(MakeAsciiWString("TIMESTAMPDIFF"));
const quarn_wstring SE_WEEK_STR(MakeAsciiWString("WEEK"));
const quarn_wstring SE_WEEK_ISO_STR(MakeAsciiWString("WEEK_ISO"));
const quarn_wstring SE_YEAR_STR(MakeAsciiWString("YEAR"));

// Numeric functions. Several names begin with another one, such as ATAN and ATAN2 or LOG and
// LOG10, so they must be compared whole. In ODBC LOG is the natural logarithm and LOG10 the one to
// base ten.
const quarn_wstring SE_ABS_STR(MakeAsciiWString("ABS"));
const quarn_wstring SE_ACOS_STR(MakeAsciiWString("ACOS"));
const quarn_wstring SE_ASIN_STR(MakeAsciiWString("ASIN"));
const quarn_wstring SE_ATAN_STR(MakeAsciiWString("ATAN"));
const quarn_wstring SE_ATAN2_STR(MakeAsciiWString("ATAN2"));
const quarn_wstring SE_CEILING_STR(MakeAsciiWString("CEILING"));
const quarn_wstring SE_COS_STR(MakeAsciiWString("COS"));
const quarn_wstring SE_COT_STR(MakeAsciiWString("COT"));
const quarn_wstring SE_DEGREES_STR(MakeAsciiWString("DEGREES"));
const quarn_wstring SE_EXP_STR(MakeAsciiWString("EXP"));
const quarn_wstring SE_FLOOR_STR(MakeAsciiWString("FLOOR"));
const quarn_wstring SE_LOG_STR(MakeAsciiWString("LOG"));
const quarn_wstring SE_LOG10_STR(MakeAsciiWString("LOG10"));
const quarn_wstring SE_MOD_STR(MakeAsciiWString("MOD"));
const quarn_wstring SE_PI_STR(MakeAsciiWString("PI"));
const quarn_wstring SE_POWER_STR(MakeAsciiWString("POWER"));
const quarn_wstring SE_RADIANS_STR(MakeAsciiWString("RADIANS"));
const quarn_wstring SE_RAND_STR(MakeAsciiWString("RAND"));
const quarn_wstring SE_ROUND_STR(MakeAsciiWString("ROUND"));
const quarn_wstring SE_SIGN_STR(MakeAsciiWString("SIGN"));
const quarn_wstring SE_SIN_STR(MakeAsciiWString("SIN"));
const quarn_wstring SE_SQRT_STR(MakeAsciiWString("SQRT"));
const quarn_wstring SE_TAN_STR(MakeAsciiWString("TAN"));
const quarn_wstring SE_TRUNCATE_STR(MakeAsciiWString("TRUNCATE"));

// CONVERT is the ODBC form of a type conversion and CAST the SQL-92 form. The type names that go
// with them also come in two families, the SQL_ names and the SQL-92 names below.
const quarn_wstring SE_DATABASE_STR(MakeAsciiWString("DATABASE"));
const quarn_wstring SE_NULL_STR(MakeAsciiWString("NULL"));
const quarn_wstring SE_IFNULL_STR(MakeAsciiWString("IFNULL"));
const quarn_wstring SE_USER_STR(MakeAsciiWString("USER"));
const quarn_wstring SE_CONVERT_STR(MakeAsciiWString("CONVERT"));
const quarn_wstring SE_CAST_STR(MakeAsciiWString("CAST"));

// Lower-case words for operations, not SQL keywords. There are two series with different wording:
// "multiplication" and "division" here, "multiply" and "divide" below. A text from one series does
// not equal its partner in the other, so they cannot be exchanged where texts are compared.
const quarn_wstring SE_ARITH_ADDITION_STR(MakeAsciiWString("addition"));
const quarn_wstring SE_ARITH_SUBTRACTION_STR(MakeAsciiWString("subtraction"));
const quarn_wstring SE_ARITH_MULTIPLY_STR(MakeAsciiWString("multiplication"));
const quarn_wstring SE_ARITH_DIVIDE_STR(MakeAsciiWString("division"));
const quarn_wstring SE_ARITH_NEGATION_STR(MakeAsciiWString("negation"));
// These hold a blank, as in "binary plus", so they are phrases for a reader and cannot match a
// single SQL token.
const quarn_wstring SE_ADD_STR(MakeAsciiWString("binary plus"));
const quarn_wstring SE_SUBTRACT_STR(MakeAsciiWString("binary minus"));
const quarn_wstring SE_BOOLEAN_STR(MakeAsciiWString("boolean operation"));
const quarn_wstring SE_MULTIPLY_STR(MakeAsciiWString("multiply"));
const quarn_wstring SE_DIVIDE_STR(MakeAsciiWString("divide"));
const quarn_wstring SE_UNION_STR(MakeAsciiWString("union"));
const quarn_wstring SE_EXCEPT_STR(MakeAsciiWString("except"));
const quarn_wstring SE_INTERSECT_STR(MakeAsciiWString("intersect"));

// Keywords of statements and of the objects they act on. INSERT has the same text as the string
// function's constant above.
const quarn_wstring SE_CREATE_STR(MakeAsciiWString("CREATE"));
const quarn_wstring SE_DROP_STR(MakeAsciiWString("DROP"));
const quarn_wstring SE_TABLE_STR(MakeAsciiWString("TABLE"));
const quarn_wstring SE_INDEX_STR(MakeAsciiWString("INDEX"));
const quarn_wstring SE_VIEW_STR(MakeAsciiWString("VIEW"));
const quarn_wstring SE_DELETE_STR(MakeAsciiWString("DELETE"));
const quarn_wstring SE_INSERT_STR(MakeAsciiWString("INSERT"));
const quarn_wstring SE_MERGE_STR(MakeAsciiWString("MERGE"));
const quarn_wstring SE_UPDATE_STR(MakeAsciiWString("UPDATE"));
const quarn_wstring SE_UPSERT_STR(MakeAsciiWString("UPSERT"));

// The ODBC type identifiers as text, spelled like the macros in the ODBC headers. They are the
// keys of the first type-name table below, so changing a text here changes which name that map
// finds. The SQL_ prefix keeps them apart from the SQL-92 names, none of which has it.
const quarn_wstring SE_BIGINT_STR(MakeAsciiWString("SQL_BIGINT"));
const quarn_wstring SE_BINARY_STR(MakeAsciiWString("SQL_BINARY"));
const quarn_wstring SE_BIT_STR(MakeAsciiWString("SQL_BIT"));
const quarn_wstring SE_CHAR_STR(MakeAsciiWString("SQL_CHAR"));
const quarn_wstring SE_DATE_STR(MakeAsciiWString("SQL_DATE"));
const quarn_wstring SE_DECIMAL_STR(MakeAsciiWString("SQL_DECIMAL"));
const quarn_wstring SE_DOUBLE_STR(MakeAsciiWString("SQL_DOUBLE"));
const quarn_wstring SE_FLOAT_STR(MakeAsciiWString("SQL_FLOAT"));
const quarn_wstring SE_GUID_STR(MakeAsciiWString("SQL_GUID"));
const quarn_wstring SE_INTEGER_STR(MakeAsciiWString("SQL_INTEGER"));
const quarn_wstring SE_INTERVAL_DAY_STR(MakeAsciiWString("SQL_INTERVAL_DAY"));
const quarn_wstring SE_INTERVAL_DAY_TO_HOUR_STR(MakeAsciiWString("SQL_INTERVAL_DAY_TO_HOUR"));
const quarn_wstring SE_INTERVAL_DAY_TO_MINUTE_STR(MakeAsciiWString("SQL_INTERVAL_DAY_TO_MINUTE"));
const quarn_wstring SE_INTERVAL_DAY_TO_SECOND_STR(MakeAsciiWString("SQL_INTERVAL_DAY_TO_SECOND"));
const quarn_wstring SE_INTERVAL_HOUR_STR(MakeAsciiWString("SQL_INTERVAL_HOUR"));
const quarn_wstring SE_INTERVAL_HOUR_TO_MINUTE_STR(MakeAsciiWString("SQL_INTERVAL_HOUR_TO_MINUTE"));
const quarn_wstring SE_INTERVAL_HOUR_TO_SECOND_STR(MakeAsciiWString("SQL_INTERVAL_HOUR_TO_SECOND"));
const quarn_wstring SE_INTERVAL_MINUTE_STR(MakeAsciiWString("SQL_INTERVAL_MINUTE"));
const quarn_wstring
    SE_INTERVAL_MINUTE_TO_SECOND_STR(MakeAsciiWString("SQL_INTERVAL_MINUTE_TO_SECOND"));
const quarn_wstring SE_INTERVAL_MONTH_STR(MakeAsciiWString("SQL_INTERVAL_MONTH"));
const quarn_wstring SE_INTERVAL_SECOND_STR(MakeAsciiWString("SQL_INTERVAL_SECOND"));
const quarn_wstring SE_INTERVAL_YEAR_STR(MakeAsciiWString("SQL_INTERVAL_YEAR"));
const quarn_wstring SE_INTERVAL_YEAR_TO_MONTH_STR(MakeAsciiWString("SQL_INTERVAL_YEAR_TO_MONTH"));
const quarn_wstring SE_LONGVARBINARY_STR(MakeAsciiWString("SQL_LONGVARBINARY"));
const quarn_wstring SE_LONGVARCHAR_STR(MakeAsciiWString("SQL_LONGVARCHAR"));
const quarn_wstring SE_NUMERIC_STR(MakeAsciiWString("SQL_NUMERIC"));
const quarn_wstring SE_REAL_STR(MakeAsciiWString("SQL_REAL"));
const quarn_wstring SE_SMALLINT_STR(MakeAsciiWString("SQL_SMALLINT"));
const quarn_wstring SE_TIME_STR(MakeAsciiWString("SQL_TIME"));
const quarn_wstring SE_TIMESTAMP_STR(MakeAsciiWString("SQL_TIMESTAMP"));
const quarn_wstring SE_TINYINT_STR(MakeAsciiWString("SQL_TINYINT"));
// ODBC 3 names for the date and time types. The older SQL_DATE, SQL_TIME and SQL_TIMESTAMP stand
// above as constants of their own, and the table below gives both spellings the same code.
const quarn_wstring SE_TYPEDATE_STR(MakeAsciiWString("SQL_TYPE_DATE"));
const quarn_wstring SE_TYPETIME_STR(MakeAsciiWString("SQL_TYPE_TIME"));
const quarn_wstring SE_TYPETIMESTAMP_STR(MakeAsciiWString("SQL_TYPE_TIMESTAMP"));
const quarn_wstring SE_VARBINARY_STR(MakeAsciiWString("SQL_VARBINARY"));
const quarn_wstring SE_VARCHAR_STR(MakeAsciiWString("SQL_VARCHAR"));
const quarn_wstring SE_WCHAR_STR(MakeAsciiWString("SQL_WCHAR"));
const quarn_wstring SE_WLONGVARCHAR_STR(MakeAsciiWString("SQL_WLONGVARCHAR"));
const quarn_wstring SE_WVARCHAR_STR(MakeAsciiWString("SQL_WVARCHAR"));

// SQL-92 type names, the keys of the second table. A name of several words, such as CHARACTER
// VARYING, is one string with single blanks, so a name put together from separate tokens must be
// joined the same way before it can equal the constant.
const quarn_wstring SE_SQL92_CHARACTER_STR(MakeAsciiWString("CHARACTER"));
const quarn_wstring SE_SQL92_CHAR_STR(MakeAsciiWString("CHAR"));
const quarn_wstring SE_SQL92_CHARACTER_VARYING_STR(MakeAsciiWString("CHARACTER VARYING"));
const quarn_wstring SE_SQL92_CHAR_VARYING_STR(MakeAsciiWString("CHAR VARYING"));
const quarn_wstring SE_SQL92_VARCHAR_STR(MakeAsciiWString("VARCHAR"));
// The national types come in three spellings, NATIONAL CHARACTER, NATIONAL CHAR and NCHAR, each
// with a VARYING form. All of them lead to the wide character codes in the table, while the plain
// character names lead to the narrow ones.
const quarn_wstring SE_SQL92_NATIONAL_CHARACTER_STR(MakeAsciiWString("NATIONAL CHARACTER"));
const quarn_wstring SE_SQL92_NATIONAL_CHAR_STR(MakeAsciiWString("NATIONAL CHAR"));
const quarn_wstring SE_SQL92_NCHAR_STR(MakeAsciiWString("NCHAR"));
const quarn_wstring
    SE_SQL92_NATIONAL_CHARACTER_VARYING_STR(MakeAsciiWString("NATIONAL CHARACTER VARYING"));
const quarn_wstring SE_SQL92_NATIONAL_CHAR_VARYING_STR(MakeAsciiWString("NATIONAL CHAR VARYING"));
const quarn_wstring SE_SQL92_NCHAR_VARYING_STR(MakeAsciiWString("NCHAR VARYING"));
const quarn_wstring SE_SQL92_BIT_STR(MakeAsciiWString("BIT"));
const quarn_wstring SE_SQL92_BIT_VARYING_STR(MakeAsciiWString("BIT VARYING"));
const quarn_wstring SE_SQL92_NUMERIC_STR(MakeAsciiWString("NUMERIC"));
const quarn_wstring SE_SQL92_DECIMAL_STR(MakeAsciiWString("DECIMAL"));
// DEC, and INT below, are the short forms SQL-92 allows for DECIMAL and INTEGER. Each has its own
// table row with the code of the long form.
const quarn_wstring SE_SQL92_DEC_STR(MakeAsciiWString("DEC"));
const quarn_wstring SE_SQL92_INTEGER_STR(MakeAsciiWString("INTEGER"));
const quarn_wstring SE_SQL92_INT_STR(MakeAsciiWString("INT"));
const quarn_wstring SE_SQL92_SMALLINT_STR(MakeAsciiWString("SMALLINT"));
const quarn_wstring SE_SQL92_DATE_STR(MakeAsciiWString("DATE"));
const quarn_wstring SE_SQL92_TIME_STR(MakeAsciiWString("TIME"));
const quarn_wstring SE_SQL92_TIMESTAMP_STR(MakeAsciiWString("TIMESTAMP"));
const quarn_wstring SE_SQL92_FLOAT_STR(MakeAsciiWString("FLOAT"));
const quarn_wstring SE_SQL92_REAL_STR(MakeAsciiWString("REAL"));
const quarn_wstring SE_SQL92_DOUBLE_PRECISION_STR(MakeAsciiWString("DOUBLE PRECISION"));
const quarn_wstring SE_SQL92_INTERVAL_DAY_STR(MakeAsciiWString("INTERVAL DAY"));
const quarn_wstring SE_SQL92_INTERVAL_DAY_TO_HOUR_STR(MakeAsciiWString("INTERVAL DAY TO HOUR"));
const quarn_wstring SE_SQL92_INTERVAL_DAY_TO_MINUTE_STR(MakeAsciiWString("INTERVAL DAY TO MINUTE"));
const quarn_wstring SE_SQL92_INTERVAL_DAY_TO_SECOND_STR(MakeAsciiWString("INTERVAL_DAY TO SECOND"));
const quarn_wstring SE_SQL92_INTERVAL_HOUR_STR(MakeAsciiWString("INTERVAL HOUR"));
const quarn_wstring
    SE_SQL92_INTERVAL_HOUR_TO_MINUTE_STR(MakeAsciiWString("INTERVAL HOUR TO MINUTE"));
const quarn_wstring
    SE_SQL92_INTERVAL_HOUR_TO_SECOND_STR(MakeAsciiWString("INTERVAL_HOUR TO SECOND"));
const quarn_wstring SE_SQL92_INTERVAL_MINUTE_STR(MakeAsciiWString("INTERVAL MINUTE"));
const quarn_wstring
    SE_SQL92_INTERVAL_MINUTE_TO_SECOND_STR(MakeAsciiWString("INTERVAL MINUTE TO SECOND"));
const quarn_wstring SE_SQL92_INTERVAL_MONTH_STR(MakeAsciiWString("INTERVAL MONTH"));
const quarn_wstring SE_SQL92_INTERVAL_SECOND_STR(MakeAsciiWString("INTERVAL SECOND"));
const quarn_wstring SE_SQL92_INTERVAL_YEAR_STR(MakeAsciiWString("INTERVAL YEAR"));
const quarn_wstring SE_SQL92_INTERVAL_YEAR_TO_MONTH_STR(MakeAsciiWString("INTERVAL YEAR TO MONTH"));

// Aggregate function names, followed by the words ALL, ANY and DISTINCT, which are not functions
// but qualify an argument or a comparison.
const quarn_wstring SE_AVG_STR(MakeAsciiWString("AVG"));
const quarn_wstring SE_COUNT_STR(MakeAsciiWString("COUNT"));
const quarn_wstring SE_MIN_STR(MakeAsciiWString("MIN"));
const quarn_wstring SE_MAX_STR(MakeAsciiWString("MAX"));
const quarn_wstring SE_STDDEV_STR(MakeAsciiWString("STDDEV"));
const quarn_wstring SE_STDDEV_POP_STR(MakeAsciiWString("STDDEV_POP"));
const quarn_wstring SE_SUM_STR(MakeAsciiWString("SUM"));
// The text is VAR, shorter than the constant's name suggests, and VAR_POP below follows the same
// pattern. Code that looks for the word VARIANCE will not match either of them.
const quarn_wstring SE_VARIANCE_STR(MakeAsciiWString("VAR"));
const quarn_wstring SE_VARIANCE_POP_STR(MakeAsciiWString("VAR_POP"));
const quarn_wstring SE_ALL_STR(MakeAsciiWString("ALL"));
const quarn_wstring SE_ANY_STR(MakeAsciiWString("ANY"));
const quarn_wstring SE_DISTINCT_STR(MakeAsciiWString("DISTINCT"));

// Interval names that ODBC defines as the first argument of TIMESTAMPADD and TIMESTAMPDIFF. They
// carry the SQL_TSI_ prefix, so they never equal the bare field names of the next group, even for
// the same unit: SQL_TSI_HOUR here, HOUR there.
const quarn_wstring SE_SCALAR_INTERVAL_FRACTION(MakeAsciiWString("SQL_TSI_FRAC_SECOND"));
const quarn_wstring SE_SCALAR_INTERVAL_SECOND(MakeAsciiWString("SQL_TSI_SECOND"));
const quarn_wstring SE_SCALAR_INTERVAL_MINUTE(MakeAsciiWString("SQL_TSI_MINUTE"));
const quarn_wstring SE_SCALAR_INTERVAL_HOUR(MakeAsciiWString("SQL_TSI_HOUR"));
const quarn_wstring SE_SCALAR_INTERVAL_DAY(MakeAsciiWString("SQL_TSI_DAY"));
const quarn_wstring SE_SCALAR_INTERVAL_WEEK(MakeAsciiWString("SQL_TSI_WEEK"));
const quarn_wstring SE_SCALAR_INTERVAL_MONTH(MakeAsciiWString("SQL_TSI_MONTH"));
const quarn_wstring SE_SCALAR_INTERVAL_QUARTER(MakeAsciiWString("SQL_TSI_QUARTER"));
const quarn_wstring SE_SCALAR_INTERVAL_YEAR(MakeAsciiWString("SQL_TSI_YEAR"));

// Bare field names for EXTRACT. Apart from DAY, the texts repeat those of date functions above;
// HOUR, for instance, is both a function and a field. The place in the statement has to decide
// which one it is.
const quarn_wstring SE_SCALAR_EXTRACT_YEAR_STRING(MakeAsciiWString("YEAR"));
const quarn_wstring SE_SCALAR_EXTRACT_MONTH_STRING(MakeAsciiWString("MONTH"));
const quarn_wstring SE_SCALAR_EXTRACT_DAY_STRING(MakeAsciiWString("DAY"));
const quarn_wstring SE_SCALAR_EXTRACT_HOUR_STRING(MakeAsciiWString("HOUR"));
const quarn_wstring SE_SCALAR_EXTRACT_MINUTE_STRING(MakeAsciiWString("MINUTE"));
const quarn_wstring SE_SCALAR_EXTRACT_SECOND_STRING(MakeAsciiWString("SECOND"));
const quarn_wstring SE_SCALAR_EXTRACT_WEEK_STRING(MakeAsciiWString("WEEK"));
const quarn_wstring SE_SCALAR_EXTRACT_QUARTER_STRING(MakeAsciiWString("QUARTER"));
const quarn_wstring SE_SCALAR_EXTRACT_DAYOFWEEK_STRING(MakeAsciiWString("DAYOFWEEK"));

const quarn_wstring SE_EK_INVALID_PT(MakeAsciiWString("InvalidParseTree"));
const quarn_wstring SE_EK_LOGIC_ERROR(MakeAsciiWString("LogicError"));

namespace {

// One row of a type-name table: a name and the ODBC code it stands for.
struct TypeNameEntry {
    // Points to a constant above instead of holding a copy. The address is known at compile time,
    // so the tables need no run-time construction; the string behind it can be read only after its
    // own constructor has run.
    const quarn_wstring* m_name;
    // Signed, because many ODBC type codes are negative: SQL_WCHAR is -8 and SQL_BIT is -7.
    SQLSMALLINT m_code;
};

// Several names may share a code, but no name occurs twice. SQL_DATE, SQL_TIME and SQL_TIMESTAMP
// are given the ODBC 3 codes, so SQL_DATE yields SQL_TYPE_DATE (91) and not the value of the ODBC
// 2 macro SQL_DATE (9). A reverse search from code to name is therefore ambiguous for these types.
// A new type needs its string constant above and a row here.
const TypeNameEntry ODBC_TYPE_NAMES[] = {
    {&SE_CHAR_STR, SQL_CHAR},
    {&SE_WCHAR_STR, SQL_WCHAR},
    {&SE_VARCHAR_STR, SQL_VARCHAR},
    {&SE_WVARCHAR_STR, SQL_WVARCHAR},
    {&SE_LONGVARCHAR_STR, SQL_LONGVARCHAR},
    {&SE_WLONGVARCHAR_STR, SQL_WLONGVARCHAR},
    {&SE_BINARY_STR, SQL_BINARY},
    {&SE_VARBINARY_STR, SQL_VARBINARY},
    {&SE_LONGVARBINARY_STR, SQL_LONGVARBINARY},
    {&SE_BIT_STR, SQL_BIT},
    {&SE_TINYINT_STR, SQL_TINYINT},
    {&SE_SMALLINT_STR, SQL_SMALLINT},
    {&SE_INTEGER_STR, SQL_INTEGER},
    {&SE_BIGINT_STR, SQL_BIGINT},
    {&SE_NUMERIC_STR, SQL_NUMERIC},
    {&SE_DECIMAL_STR, SQL_DECIMAL},
    {&SE_REAL_STR, SQL_REAL},
    {&SE_FLOAT_STR, SQL_FLOAT},
    {&SE_DOUBLE_STR, SQL_DOUBLE},
    {&SE_GUID_STR, SQL_GUID},
    {&SE_TYPEDATE_STR, SQL_TYPE_DATE},
    {&SE_DATE_STR, SQL_TYPE_DATE},
    {&SE_TYPETIME_STR, SQL_TYPE_TIME},
    {&SE_TIME_STR, SQL_TYPE_TIME},
    {&SE_TYPETIMESTAMP_STR, SQL_TYPE_TIMESTAMP},
    {&SE_TIMESTAMP_STR, SQL_TYPE_TIMESTAMP},
    {&SE_INTERVAL_YEAR_STR, SQL_INTERVAL_YEAR},
    {&SE_INTERVAL_MONTH_STR, SQL_INTERVAL_MONTH},
    {&SE_INTERVAL_DAY_STR, SQL_INTERVAL_DAY},
    {&SE_INTERVAL_HOUR_STR, SQL_INTERVAL_HOUR},
    {&SE_INTERVAL_MINUTE_STR, SQL_INTERVAL_MINUTE},
    {&SE_INTERVAL_SECOND_STR, SQL_INTERVAL_SECOND},
    {&SE_INTERVAL_YEAR_TO_MONTH_STR, SQL_INTERVAL_YEAR_TO_MONTH},
    {&SE_INTERVAL_DAY_TO_HOUR_STR, SQL_INTERVAL_DAY_TO_HOUR},
    {&SE_INTERVAL_DAY_TO_MINUTE_STR, SQL_INTERVAL_DAY_TO_MINUTE},
    {&SE_INTERVAL_DAY_TO_SECOND_STR, SQL_INTERVAL_DAY_TO_SECOND},
    {&SE_INTERVAL_HOUR_TO_MINUTE_STR, SQL_INTERVAL_HOUR_TO_MINUTE},
    {&SE_INTERVAL_HOUR_TO_SECOND_STR, SQL_INTERVAL_HOUR_TO_SECOND},
    {&SE_INTERVAL_MINUTE_TO_SECOND_STR, SQL_INTERVAL_MINUTE_TO_SECOND},
};

// Here sharing is common: CHARACTER and CHAR both give SQL_CHAR, and CHARACTER VARYING, CHAR
// VARYING and VARCHAR all give SQL_VARCHAR. FLOAT, REAL and DOUBLE PRECISION keep three different
// codes. No name of this table is also in the ODBC table, so a name has to be looked up in the map
// of its own family.
const TypeNameEntry SQL92_TYPE_NAMES[] = {
    {&SE_SQL92_CHARACTER_STR, SQL_CHAR},
    {&SE_SQL92_CHAR_STR, SQL_CHAR},
    {&SE_SQL92_CHARACTER_VARYING_STR, SQL_VARCHAR},
    {&SE_SQL92_CHAR_VARYING_STR, SQL_VARCHAR},
    {&SE_SQL92_VARCHAR_STR, SQL_VARCHAR},
    {&SE_SQL92_BIT_STR, SQL_BIT},
    {&SE_SQL92_NATIONAL_CHARACTER_STR, SQL_WCHAR},
    {&SE_SQL92_NATIONAL_CHAR_STR, SQL_WCHAR},
    {&SE_SQL92_NCHAR_STR, SQL_WCHAR},
    {&SE_SQL92_NATIONAL_CHARACTER_VARYING_STR, SQL_WVARCHAR},
    {&SE_SQL92_NATIONAL_CHAR_VARYING_STR, SQL_WVARCHAR},
    {&SE_SQL92_NCHAR_VARYING_STR, SQL_WVARCHAR},
    {&SE_SQL92_NUMERIC_STR, SQL_NUMERIC},
    {&SE_SQL92_DECIMAL_STR, SQL_DECIMAL},
    {&SE_SQL92_DEC_STR, SQL_DECIMAL},
    {&SE_SQL92_INTEGER_STR, SQL_INTEGER},
    {&SE_SQL92_INT_STR, SQL_INTEGER},
    {&SE_SQL92_SMALLINT_STR, SQL_SMALLINT},
    {&SE_SQL92_FLOAT_STR, SQL_FLOAT},
    {&SE_SQL92_REAL_STR, SQL_REAL},
    {&SE_SQL92_DOUBLE_PRECISION_STR, SQL_DOUBLE},
    {&SE_SQL92_DATE_STR, SQL_TYPE_DATE},
    {&SE_SQL92_TIME_STR, SQL_TYPE_TIME},
    {&SE_SQL92_TIMESTAMP_STR, SQL_TYPE_TIMESTAMP},
    {&SE_SQL92_INTERVAL_YEAR_STR, SQL_INTERVAL_YEAR},
    {&SE_SQL92_INTERVAL_MONTH_STR, SQL_INTERVAL_MONTH},
    {&SE_SQL92_INTERVAL_DAY_STR, SQL_INTERVAL_DAY},
    {&SE_SQL92_INTERVAL_HOUR_STR, SQL_INTERVAL_HOUR},
    {&SE_SQL92_INTERVAL_MINUTE_STR, SQL_INTERVAL_MINUTE},
    {&SE_SQL92_INTERVAL_SECOND_STR, SQL_INTERVAL_SECOND},
    {&SE_SQL92_INTERVAL_YEAR_TO_MONTH_STR, SQL_INTERVAL_YEAR_TO_MONTH},
    {&SE_SQL92_INTERVAL_DAY_TO_HOUR_STR, SQL_INTERVAL_DAY_TO_HOUR},
    {&SE_SQL92_INTERVAL_DAY_TO_MINUTE_STR, SQL_INTERVAL_DAY_TO_MINUTE},
    {&SE_SQL92_INTERVAL_DAY_TO_SECOND_STR, SQL_INTERVAL_DAY_TO_SECOND},
    {&SE_SQL92_INTERVAL_HOUR_TO_MINUTE_STR, SQL_INTERVAL_HOUR_TO_MINUTE},
    {&SE_SQL92_INTERVAL_HOUR_TO_SECOND_STR, SQL_INTERVAL_HOUR_TO_SECOND},
    {&SE_SQL92_INTERVAL_MINUTE_TO_SECOND_STR, SQL_INTERVAL_MINUTE_TO_SECOND},
};

// N is deduced from the array, so a row added to a table is picked up without a count to maintain.
// Passing a pointer instead of the array would not compile.
template <size_t N>
void Fill(SETypeNameMaps::TypeNameMap& out_map, const TypeNameEntry (&in_entries)[N])
{
    // This is where the name pointers are followed, so the string constants must be constructed by
    // now. As the names within a table all differ, the order of its rows has no effect on what a
    // lookup finds.
    for (const TypeNameEntry& entry : in_entries)
        out_map.insert(SETypeNameMaps::TypeNameMap::value_type(*entry.m_name, entry.m_code));
}

}

// Fills both maps once. The instance below is const, so after this the maps are only read through
// it.
SETypeNameMaps::SETypeNameMaps()
{
    Fill(m_odbcTypeNames, ODBC_TYPE_NAMES);
    Fill(m_sql92TypeNames, SQL92_TYPE_NAMES);
}

// Static objects of a unit are destroyed in reverse order of construction, so the instance below
// goes before the strings above. Code that runs in static destructors cannot count on finding the
// maps still alive.
SETypeNameMaps::~SETypeNameMaps() = default;

// Must stay the last definition here: objects of one unit are constructed in the order they are
// written, and the constructor reads the strings above. Across units no such order is guaranteed,
// so a static initializer elsewhere must not look up names through this instance. Being const
// without an initializer, it also needs the user-written default constructor above.
const SETypeNameMaps SETypeNameMaps::s_instance;

}
}
