/*
 * Fills in the description of one result column from either of two server messages. From a
 * serialized field, set derives the SQL type name, nullability, sign, display size and sortability
 * from the wire type; from a result column's metadata, it takes these as the server states them.
 * Both paths end by working out the column size from the SQL type name and the precision, so those
 * two members must be set first. The method describes tells whether a serialized field matches the
 * one already taken in. The helpers depend on their arguments alone and share no changing state.
 */
#include "raziv/FieldMetadata.h"

#include <limits>

#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv {

namespace {

// The SQL type names: constant data, never destroyed, since a listener thread may still build
// a column's description while the process exits.
constexpr char SQLAny[] = "ANY";
constexpr char SQLArray[] = "ARRAY";
constexpr char SQLBigint[] = "BIGINT";
constexpr char SQLBinary[] = "BINARY";
constexpr char SQLBoolean[] = "BOOLEAN";
constexpr char SQLChar[] = "CHARACTER";
constexpr char SQLDate[] = "DATE";
constexpr char SQLDecimal[] = "DECIMAL";
constexpr char SQLDouble[] = "DOUBLE";
constexpr char SQLFloat[] = "FLOAT";
constexpr char SQLInteger[] = "INTEGER";
constexpr char SQLInterval[] = "INTERVAL";
constexpr char SQLIntervalYearMonth[] = "INTERVAL YEAR TO MONTH";
constexpr char SQLIntervalDaySecond[] = "INTERVAL DAY TO SECOND";
constexpr char SQLNChar[] = "NATIONAL CHARACTER";
constexpr char SQLNull[] = "NULL";
constexpr char SQLMap[] = "MAP";
constexpr char SQLSmallint[] = "SMALLINT";
constexpr char SQLTime[] = "TIME";
constexpr char SQLTimestamp[] = "TIMESTAMP";
constexpr char SQLTimestampTZ[] = "TIMESTAMP WITH TIME ZONE";
constexpr char SQLTimeTZ[] = "TIME WITH TIME ZONE";
constexpr char SQLTinyint[] = "TINYINT";
constexpr char SQLUnion[] = "UNION";
constexpr char SQLVarbinary[] = "BINARY VARYING";
constexpr char SQLVarchar[] = "CHARACTER VARYING";
constexpr char SQLVarnchar[] = "NATIONAL CHARACTER VARYING";
constexpr char SQLUnknown[] = "__unknown__";

// Sizes derived from a precision the server chose; a huge precision saturates instead of
// wrapping into a negative size.
int32_t saturate(int64_t in_value) {
  // The callers do their arithmetic in int64_t: in 32 bits, doubling a precision of 2147483647
  // would overflow before it could be checked here.
  if (in_value > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (in_value < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(in_value);
}

// in_base + p when p is not 0, else in_default.
int32_t sizeWithFraction(int64_t in_precision, int64_t in_base, int32_t in_default) {
  // A precision of 3 with base 9 gives 12, the length of 12:34:56.789; with precision 0 the
  // default of 8 fits 12:34:56, which has no decimal point.
  return in_precision != 0 ? saturate(in_precision + in_base) : in_default;
}

// The mode goes first: a repeated INT is an ARRAY, whatever its elements are. The decimal types
// then share one name, and the rest go by the switch, where an unsigned integer takes the name of
// the signed one of its width, so UINT4 and INT are both INTEGER. The result points to constant
// data and is not to be freed.
const char* getSQLType(common::MinorType in_minorType, common::DataMode in_mode) {
  if (in_mode == common::DM_REPEATED) {
    return SQLArray;
  }
  if (isDecimal(in_minorType)) {
    return SQLDecimal;
  }
  switch (static_cast<int>(in_minorType)) {
    case common::LIST:
      return SQLArray;
    case common::LATE:
      return SQLAny;
    case common::MAP:
      return SQLMap;
    case common::TINYINT:
    case common::UINT1:
      return SQLTinyint;
    case common::SMALLINT:
    case common::UINT2:
      return SQLSmallint;
    case common::INT:
    case common::UINT4:
      return SQLInteger;
    case common::BIGINT:
    case common::UINT8:
      return SQLBigint;
    case common::DATE:
      return SQLDate;
    case common::TIME:
      return SQLTime;
    case common::TIMETZ:
      return SQLTimeTZ;
    case common::TIMESTAMPTZ:
      return SQLTimestampTZ;
    case common::TIMESTAMP:
      return SQLTimestamp;
    case common::INTERVAL:
      return SQLInterval;
    case common::FLOAT4:
      return SQLFloat;
    case common::FLOAT8:
      return SQLDouble;
    case common::BIT:
      return SQLBoolean;
    case common::FIXEDCHAR:
      return SQLChar;
    case common::FIXED16CHAR:
      return SQLNChar;
    case common::FIXEDBINARY:
      return SQLBinary;
    case common::VARCHAR:
      return SQLVarchar;
    case common::VAR16CHAR:
      return SQLVarnchar;
    case common::VARBINARY:
      return SQLVarbinary;
    case common::DM_UNKNOWN:
      return SQLNull;
    case common::INTERVALYEAR:
      return SQLIntervalYearMonth;
    case common::INTERVALDAY:
      return SQLIntervalDaySecond;
    case common::UNION:
      return SQLUnion;
    default:
      return SQLUnknown;
  }
}

// A repeated column counts as not nullable, since its mode is not the optional one.
bool isNullable(common::DataMode in_mode) {
  return in_mode == common::DM_OPTIONAL;
}

// The SQL type name cannot answer this, being INTEGER for both INT and UINT4: here INT is signed,
// while UINT4 falls to the default. The mode is tested first, so a repeated column is unsigned
// whatever its elements are.
bool isSigned(common::MinorType in_minorType, common::DataMode in_mode) {
  if (in_mode == common::DM_REPEATED) {
    return false;
  }
  if (isDecimal(in_minorType)) {
    return true;
  }
  switch (static_cast<int>(in_minorType)) {
    case common::TINYINT:
    case common::SMALLINT:
    case common::INT:
    case common::BIGINT:
    case common::INTERVAL:
    case common::FLOAT4:
    case common::FLOAT8:
    case common::INTERVALYEAR:
    case common::INTERVALDAY:
      return true;
    default:
      return false;
  }
}

// The precision used for the display size: variable-width columns sent without one display
// as wide as their largest value.
int32_t getPrecision(const common::MajorType& in_type) {
  // Asks whether a precision was sent, not whether it is 0: a VARCHAR sent with precision 0 keeps
  // 0, while one sent without any gets 65535.
  if (in_type.has_precision()) {
    return in_type.precision();
  }
  if (in_type.minor_type() == common::VARCHAR || in_type.minor_type() == common::VARBINARY) {
    return 65535;
  }
  return 0;
}

// The width in characters of a value's text. Signed integers count the minus sign: -128 takes 4
// and -32768 takes 6, while 255 in a UINT1 takes 3. Repeated columns, lists and types without a
// case of their own, MAP among them, give 0.
int32_t getDisplaySize(const common::MajorType& in_type) {
  if (in_type.mode() == common::DM_REPEATED || in_type.minor_type() == common::LIST) {
    return 0;
  }
  // Widened to 64 bits so that the additions and the doubling below cannot overflow before
  // saturate brings them back into range.
  const int64_t p = getPrecision(in_type);
  if (isDecimal(in_type.minor_type())) {
    // A precision of 38 gives 40: the digits, a sign and a decimal point.
    return saturate(p + 2);
  }
  switch (static_cast<int>(in_type.minor_type())) {
    case common::TINYINT:
      return 4;
    case common::SMALLINT:
      return 6;
    case common::INT:
      return 11;
    case common::BIGINT:
      return 20;
    case common::UINT1:
      return 3;
    case common::UINT2:
      return 5;
    case common::UINT4:
      return 10;
    case common::UINT8:
      return 19;
    case common::DATE:
      return 10;
    case common::TIME:
      return sizeWithFraction(p, 9, 8);
    case common::TIMETZ:
      return sizeWithFraction(p, 15, 14);
    case common::TIMESTAMP:
      return sizeWithFraction(p, 20, 19);
    case common::TIMESTAMPTZ:
      return sizeWithFraction(p, 26, 25);
    case common::FLOAT4:
      return 14;
    case common::FLOAT8:
      return 24;
    case common::BIT:
      return 1;
    case common::FIXEDCHAR:
    case common::FIXED16CHAR:
    case common::VARCHAR:
    case common::VAR16CHAR:
      return saturate(p);
    case common::FIXEDBINARY:
    case common::VARBINARY:
      // Two characters for each unit of precision: a VARBINARY sent without one gets 2 * 65535 =
      // 131070.
      return saturate(2 * p);
    case common::INTERVALYEAR:
      return sizeWithFraction(p, 5, 9);
    case common::INTERVALDAY:
      return sizeWithFraction(p, 12, 22);
    default:
      return 0;
  }
}

bool isSortable(common::MinorType in_minorType) {
  return in_minorType != common::MAP && in_minorType != common::LIST;
}

// in_precision is the precision as sent, not the display precision.
int32_t getColumnSize(const std::string& in_sqlType, int32_t in_precision) {
  const int64_t p = in_precision;
  // Goes by the SQL name because the metadata path has no wire type, and by its exact spelling:
  // "VARCHAR" in place of "CHARACTER VARYING" matches nothing and gives 0. Integer sizes count
  // digits without the sign, so INTEGER is 10 here where the display size of an INT is 11.
  if (in_sqlType == SQLBoolean)
    return 1;
  if (in_sqlType == SQLTinyint)
    return 3;
  if (in_sqlType == SQLSmallint)
    return 5;
  if (in_sqlType == SQLInteger)
    return 10;
  if (in_sqlType == SQLBigint)
    return 19;
  if (in_sqlType == SQLFloat)
    return 7;
  if (in_sqlType == SQLDouble)
    return 15;
  if (in_sqlType == SQLDecimal || in_sqlType == SQLBinary || in_sqlType == SQLVarbinary ||
      in_sqlType == SQLChar || in_sqlType == SQLVarchar || in_sqlType == SQLNChar ||
      in_sqlType == SQLVarnchar) {
    // The 65535 that getPrecision puts in for a missing precision does not reach this point; it
    // counts for the display size alone.
    return saturate(p);
  }
  if (in_sqlType == SQLDate)
    return 10;
  if (in_sqlType == SQLTime)
    return sizeWithFraction(p, 9, 8);
  if (in_sqlType == SQLTimestamp)
    return sizeWithFraction(p, 20, 19);
  if (in_sqlType == SQLIntervalYearMonth)
    return sizeWithFraction(p, 5, 9);
  if (in_sqlType == SQLIntervalDaySecond)
    return sizeWithFraction(p, 12, 22);
  return 0;
}

// A value outside 0 to 4 becomes 0, so the stored number stays in that range whatever the message
// holds.
int32_t getSearchability(exec::user::ColumnSearchability in_value) {
  const int32_t code = static_cast<int32_t>(in_value);
  return code >= 0 && code <= 4 ? code : 0;
}

// Works like getSearchability with a range of 0 to 2: a 3 becomes 0.
int32_t getUpdatability(exec::user::ColumnUpdatability in_value) {
  const int32_t code = static_cast<int32_t>(in_value);
  return code >= 0 && code <= 2 ? code : 0;
}

}  // namespace

// The one list of decimal types, which the SQL name, the sign and the display size all go by. A
// decimal type missing here would fall through to the defaults of their switches and come out as
// unknown, unsigned and of width 0.
bool isDecimal(int in_minorType) {
  switch (in_minorType) {
    case common::DECIMAL9:
    case common::DECIMAL18:
    case common::DECIMAL28SPARSE:
    case common::DECIMAL38SPARSE:
    case common::MONEY:
    case common::DECIMAL28DENSE:
    case common::DECIMAL38DENSE:
    case common::VARDECIMAL:
      return true;
    default:
      return false;
  }
}

// Placeholder values until one of the set methods runs; the flags and sizes here are not worked
// out from the type.
FieldMetadata::FieldMetadata()
    : m_minorType(common::LATE),
      m_dataMode(common::DM_OPTIONAL),
      m_valueCount(0),
      m_scale(0),
      m_precision(0),
      m_bufferLength(0),
      m_nullable(false),
      m_signed(false),
      m_displaySize(0),
      m_searchability(0),
      m_updatability(0),
      m_autoIncremented(false),
      m_caseSensitive(false),
      m_sortable(false),
      m_currency(false),
      m_columnSize(0) {}

// Overwrites the whole description, so one object can serve for one column after another. The
// order matters: the SQL name is made from the stored minor type and mode, and the column size
// from the stored name and precision.
void FieldMetadata::set(const exec::shared::SerializedField& in_field) {
  const common::MajorType& type = in_field.major_type();
  m_name = in_field.name_part().name();
  m_minorType = type.minor_type();
  m_dataMode = type.mode();
  m_valueCount = static_cast<uint32_t>(in_field.value_count());
  m_scale = type.scale();
  m_precision = type.precision();
  m_bufferLength = static_cast<uint32_t>(in_field.buffer_length());
  m_catalogName = "RAZIV";
  // Nothing is read for these two on this path; clearing them drops what an earlier set from
  // column metadata may have left.
  m_schemaName.clear();
  m_tableName.clear();
  m_label = m_name;
  // The Raziv:: prefix picks the helper above; a member of the same name would otherwise be found
  // first and hide it.
  m_sqlType = Raziv::getSQLType(m_minorType, m_dataMode);
  m_nullable = Raziv::isNullable(m_dataMode);
  m_signed = Raziv::isSigned(m_minorType, m_dataMode);
  m_displaySize = Raziv::getDisplaySize(type);
  m_searchability = exec::user::ALL;
  m_updatability = exec::user::READ_ONLY;
  m_autoIncremented = false;
  m_caseSensitive = false;
  m_sortable = Raziv::isSortable(m_minorType);
  m_currency = false;
  m_columnSize = Raziv::getColumnSize(m_sqlType, m_precision);
}

// Applies the same casts as set, so a count or length changed by the cast still compares equal to
// itself. The name comes last, so a differing number settles the answer without a string
// comparison. Any further input that set starts to read must be compared here too, or a changed
// column would pass for the same one.
bool FieldMetadata::describes(const exec::shared::SerializedField& in_field) const {
  // The inputs of set; the display size stands for whether a precision was sent at all.
  const common::MajorType& type = in_field.major_type();
  return m_minorType == type.minor_type() && m_dataMode == type.mode() &&
         m_valueCount == static_cast<uint32_t>(in_field.value_count()) &&
         m_bufferLength == static_cast<uint32_t>(in_field.buffer_length()) &&
         m_scale == type.scale() && m_precision == type.precision() &&
         m_displaySize == Raziv::getDisplaySize(type) && m_name == in_field.name_part().name();
}

void FieldMetadata::set(const exec::user::ResultColumnMetadata& in_column) {
  m_name = in_column.column_name();
  // No wire type is read on this path; -1 replaces the type and mode an earlier serialized field
  // may have left.
  m_minorType = static_cast<common::MinorType>(-1);
  m_dataMode = static_cast<common::DataMode>(-1);
  m_valueCount = 0;
  m_scale = in_column.scale();
  m_precision = in_column.precision();
  m_bufferLength = 0;
  m_catalogName = in_column.catalog_name();
  m_schemaName = in_column.schema_name();
  m_tableName = in_column.table_name();
  m_label = in_column.label();
  // Kept in the server's own spelling, which must equal one of the names above for the column size
  // below to be other than 0.
  m_sqlType = in_column.data_type();
  m_nullable = in_column.is_nullable();
  m_displaySize = in_column.display_size();
  m_signed = in_column.signed_();
  m_searchability = Raziv::getSearchability(in_column.searchability());
  m_updatability = Raziv::getUpdatability(in_column.updatability());
  m_autoIncremented = in_column.auto_increment();
  m_caseSensitive = in_column.case_sensitivity();
  m_sortable = in_column.sortable();
  m_currency = in_column.is_currency();
  m_columnSize = Raziv::getColumnSize(m_sqlType, m_precision);
}

}  // namespace Raziv
