/*
 * Works out the type of each result column and fills in the metadata that describes it. A declared
 * type is normalised, split into name and arguments and looked up; a column whose declaration is
 * empty or not recognised takes its type from its first non-null value instead. ResultTyper keeps
 * that state per column: the constructor resolves the declarations, scan feeds the kinds of the
 * values to see, and types gives the outcome, so it is to be called after the scan.
 */
#include "ColumnType.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "SqlQuery.h"
#include "User.pb.h"

namespace Raziv::TestServer {

namespace {

// Upper case, single blanks, no blanks at either end.
std::string normalise(const std::string& in_text) {
  std::string out;
  bool blank = false;
  for (char c : in_text) {
    // isspace is undefined for negative arguments, which a plain char can hold for bytes above
    // 127, hence the cast.
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is only remembered here and written before the next visible character, so trailing
      // ones vanish; leading ones are dropped because out is still empty. "  double   precision "
      // becomes "DOUBLE PRECISION".
      blank = !out.empty();
      continue;
    }
    if (blank) {
      out.push_back(' ');
      blank = false;
    }
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// Splits "NAME(a, b)" into the name and up to two numbers; false when the arguments do not parse.
bool splitArguments(const std::string& in_text, std::string& out_name,
                    std::vector<int32_t>& out_arguments) {
  const size_t open = in_text.find('(');
  if (open == std::string::npos) {
    out_name = in_text;
    return true;
  }
  out_name = in_text.substr(0, open);
  // "DECIMAL (10, 2)" leaves a blank before the parenthesis, and the name must later match a table
  // key exactly.
  while (!out_name.empty() && out_name.back() == ' ') {
    out_name.pop_back();
  }
  const size_t close = in_text.find(')', open);
  if (close == std::string::npos) {
    return false;
  }
  std::string list = in_text.substr(open + 1, close - open - 1);
  size_t begin = 0;
  // The test is <= so that an empty list or a trailing comma still yields an empty item, which is
  // rejected below: both "CHAR()" and "CHAR(5,)" fail.
  while (begin <= list.size()) {
    size_t end = list.find(',', begin);
    if (end == std::string::npos) {
      end = list.size();
    }
    const std::string item = list.substr(begin, end - begin);
    char* stop = nullptr;
    const long value = std::strtol(item.c_str(), &stop, 10);
    while (stop != nullptr && *stop == ' ') {
      ++stop;
    }
    // strtol skips leading blanks and the loop above trailing ones, so anything left over means
    // the item is not a number. Input too large for a long saturates and fails the range test,
    // which also ensures that the cast to int32_t loses nothing.
    if (item.empty() || stop == nullptr || *stop != '\0' || value < 0 || value > 65536) {
      return false;
    }
    out_arguments.push_back(static_cast<int32_t>(value));
    begin = end + 1;
  }
  return out_arguments.size() <= 2;
}

ColumnType typeOf(common::MinorType in_minorType) {
  ColumnType type;
  type.minorType = in_minorType;
  return type;
}

// The decimal layout the server sends for a precision: the narrowest that holds it.
common::MinorType decimalLayoutFor(int32_t in_precision) {
  // The bounds are the same figures that maximumPrecision returns, so the two must change
  // together. Precision 10 no longer fits DECIMAL9 and gives DECIMAL18.
  if (in_precision <= 9) {
    return common::DECIMAL9;
  }
  if (in_precision <= 18) {
    return common::DECIMAL18;
  }
  if (in_precision <= 28) {
    return common::DECIMAL28SPARSE;
  }
  return common::DECIMAL38SPARSE;
}

// Expects a decimal type: the default is meant for the DECIMAL38 layouts and VARDECIMAL, but it
// answers 38 for a type that is not a decimal too.
int32_t maximumPrecision(common::MinorType in_minorType) {
  switch (in_minorType) {
    case common::DECIMAL9:
      return 9;
    case common::DECIMAL18:
      return 18;
    case common::DECIMAL28SPARSE:
    case common::DECIMAL28DENSE:
      return 28;
    default:
      return 38;
  }
}

bool isDecimal(common::MinorType in_minorType) {
  switch (in_minorType) {
    case common::DECIMAL9:
    case common::DECIMAL18:
    case common::DECIMAL28SPARSE:
    case common::DECIMAL38SPARSE:
    case common::DECIMAL28DENSE:
    case common::DECIMAL38DENSE:
    case common::VARDECIMAL:
      return true;
    default:
      return false;
  }
}

// Keys must have the form normalise produces, upper case with single blanks, or the lookup cannot
// find them. Day and time intervals are not listed, as isDayToSecondInterval matches them by
// prefix.
const std::map<std::string, common::MinorType>& namedTypes() {
  static const std::map<std::string, common::MinorType> types = {
      {"TINYINT", common::TINYINT},
      {"SMALLINT", common::SMALLINT},
      {"INT", common::INT},
      {"INTEGER", common::INT},
      {"BIGINT", common::BIGINT},
      {"FLOAT4", common::FLOAT4},
      {"REAL", common::FLOAT4},
      {"FLOAT", common::FLOAT4},
      {"FLOAT8", common::FLOAT8},
      {"DOUBLE", common::FLOAT8},
      {"DOUBLE PRECISION", common::FLOAT8},
      {"VARCHAR", common::VARCHAR},
      {"CHARACTER VARYING", common::VARCHAR},
      {"CHAR", common::VARCHAR},
      {"CHARACTER", common::VARCHAR},
      {"TEXT", common::VARCHAR},
      {"VARBINARY", common::VARBINARY},
      {"BINARY VARYING", common::VARBINARY},
      {"BINARY", common::VARBINARY},
      {"BLOB", common::VARBINARY},
      {"BOOLEAN", common::BIT},
      {"BOOL", common::BIT},
      {"BIT", common::BIT},
      {"DATE", common::DATE},
      {"TIME", common::TIME},
      {"TIMESTAMP", common::TIMESTAMP},
      {"DATETIME", common::TIMESTAMP},
      {"TIMESTAMPTZ", common::TIMESTAMPTZ},
      {"TIMESTAMP WITH TIME ZONE", common::TIMESTAMPTZ},
      {"INTERVAL", common::INTERVAL},
      {"INTERVAL YEAR TO MONTH", common::INTERVALYEAR},
      {"INTERVAL YEAR", common::INTERVALYEAR},
      {"INTERVAL MONTH", common::INTERVALYEAR},
      {"INTERVALYEAR", common::INTERVALYEAR},
      {"INTERVALDAY", common::INTERVALDAY},
      {"DECIMAL9", common::DECIMAL9},
      {"DECIMAL18", common::DECIMAL18},
      {"DECIMAL28SPARSE", common::DECIMAL28SPARSE},
      {"DECIMAL38SPARSE", common::DECIMAL38SPARSE},
      {"DECIMAL28DENSE", common::DECIMAL28DENSE},
      {"DECIMAL38DENSE", common::DECIMAL38DENSE},
      {"VARDECIMAL", common::VARDECIMAL},
  };
  return types;
}

// Accepts whatever follows the first unit, so "INTERVAL DAY TO SECOND" and "INTERVAL HOUR TO
// MINUTE" both match. rfind with position 0 can match only at the start, and 9 is the length of
// "INTERVAL " with its blank.
bool isDayToSecondInterval(const std::string& in_name) {
  static const char* const UNITS[] = {"DAY", "HOUR", "MINUTE", "SECOND"};
  if (in_name.rfind("INTERVAL ", 0) != 0) {
    return false;
  }
  const std::string rest = in_name.substr(9);
  return std::any_of(std::begin(UNITS), std::end(UNITS),
                     [&](const char* in_unit) { return rest.rfind(in_unit, 0) == 0; });
}

// The decimal layouts all report plain DECIMAL, so the name does not tell how the values are laid
// out.
std::string sqlTypeName(common::MinorType in_minorType) {
  switch (in_minorType) {
    case common::TINYINT:
      return "TINYINT";
    case common::SMALLINT:
      return "SMALLINT";
    case common::INT:
      return "INTEGER";
    case common::BIGINT:
      return "BIGINT";
    case common::FLOAT4:
      return "FLOAT";
    case common::FLOAT8:
      return "DOUBLE";
    case common::BIT:
      return "BOOLEAN";
    case common::VARCHAR:
      return "CHARACTER VARYING";
    case common::VARBINARY:
      return "BINARY VARYING";
    case common::DATE:
      return "DATE";
    case common::TIME:
      return "TIME";
    case common::TIMESTAMP:
      return "TIMESTAMP";
    case common::TIMESTAMPTZ:
      return "TIMESTAMP WITH TIME ZONE";
    case common::INTERVAL:
      return "INTERVAL";
    case common::INTERVALYEAR:
      return "INTERVAL YEAR TO MONTH";
    case common::INTERVALDAY:
      return "INTERVAL DAY TO SECOND";
    default:
      return isDecimal(in_minorType) ? "DECIMAL" : "__unknown__";
  }
}

// Widths are in characters: INT needs 11 for -2147483648. Fraction digits add themselves and a
// point, so TIMESTAMP takes 19 and TIMESTAMP(3) takes 3 + 20 = 23; a precision of 0 counts like
// none. A decimal adds a sign and a point to its digits, so DECIMAL(10, 2) takes 12.
int32_t displaySize(const ColumnType& in_type) {
  const int32_t p = in_type.precision.value_or(0);
  switch (in_type.minorType) {
    case common::TINYINT:
      return 4;
    case common::SMALLINT:
      return 6;
    case common::INT:
      return 11;
    case common::BIGINT:
      return 20;
    case common::FLOAT4:
      return 14;
    case common::FLOAT8:
      return 24;
    case common::BIT:
      return 1;
    case common::DATE:
      return 10;
    case common::TIME:
      return p != 0 ? p + 9 : 8;
    case common::TIMESTAMP:
      return p != 0 ? p + 20 : 19;
    case common::TIMESTAMPTZ:
      return p != 0 ? p + 26 : 25;
    case common::INTERVALYEAR:
      return p != 0 ? p + 5 : 9;
    case common::INTERVALDAY:
      return p != 0 ? p + 12 : 22;
    case common::VARCHAR:
      return in_type.precision.value_or(65535);
    case common::VARBINARY:
      // Two characters per byte: VARBINARY(16) gives 32.
      return 2 * in_type.precision.value_or(65535);
    default:
      return isDecimal(in_type.minorType) ? p + 2 : 0;
  }
}

bool isSigned(common::MinorType in_minorType) {
  switch (in_minorType) {
    case common::TINYINT:
    case common::SMALLINT:
    case common::INT:
    case common::BIGINT:
    case common::FLOAT4:
    case common::FLOAT8:
    case common::INTERVAL:
    case common::INTERVALYEAR:
    case common::INTERVALDAY:
      return true;
    default:
      return isDecimal(in_minorType);
  }
}

}  // namespace

// Nullopt makes ResultTyper fall back on the values of the column. The mode is not set here, since
// nullability is not part of the type's text; ResultTyper::types adds it.
std::optional<ColumnType> typeOfDeclaration(const std::string& in_declaredType) {
  std::string name;
  std::vector<int32_t> arguments;
  if (!splitArguments(normalise(in_declaredType), name, arguments)) {
    return std::nullopt;
  }

  // These names fix no layout. It follows from the precision, which is therefore capped at 38
  // first, and the scale is then capped at that precision: DECIMAL(12, 2) goes to DECIMAL18, while
  // DECIMAL(50, 45) becomes precision 38 and scale 38 in DECIMAL38SPARSE.
  if (name == "DECIMAL" || name == "NUMERIC" || name == "DEC") {
    ColumnType type;
    type.precision = arguments.empty() ? 38 : std::min(arguments[0], 38);
    type.scale = arguments.size() > 1 ? std::min(arguments[1], *type.precision) : 0;
    type.minorType = decimalLayoutFor(*type.precision);
    return type;
  }

  std::optional<common::MinorType> minorType;
  const auto named = namedTypes().find(name);
  if (named != namedTypes().end()) {
    minorType = named->second;
  } else if (isDayToSecondInterval(name)) {
    minorType = common::INTERVALDAY;
  }
  if (!minorType) {
    return std::nullopt;
  }
  ColumnType type = typeOf(*minorType);
  // Here the name already fixes the layout, so the precision is cut to what it holds: DECIMAL9(12,
  // 10) ends with precision 9 and scale 9.
  if (isDecimal(*minorType)) {
    const int32_t maximum = maximumPrecision(*minorType);
    type.precision = arguments.empty() ? maximum : std::min(arguments[0], maximum);
    type.scale = arguments.size() > 1 ? std::min(arguments[1], *type.precision) : 0;
  } else if (!arguments.empty()) {
    // The length of a character or binary type, the fraction digits of a time.
    type.precision = arguments[0];
  }
  return type;
}

ResultTyper::ResultTyper(const std::vector<SqlColumn>& in_columns) {
  m_columns.reserve(in_columns.size());
  for (const SqlColumn& column : in_columns) {
    Column state;
    if (!column.declaredType.empty()) {
      state.declared = typeOfDeclaration(column.declaredType);
    }
    // NOT NULL counts only together with a recognised type; a column typed from its values stays
    // nullable.
    state.notNull = state.declared && column.declaredNotNull;
    m_columns.push_back(state);
  }
  // The number of columns for which open() still holds. see() counts it down with the same test,
  // so the two have to agree.
  m_open = 0;
  for (const Column& column : m_columns) {
    m_open += column.open() ? 1 : 0;
  }
}

void ResultTyper::see(size_t in_column, SqlValue::Kind in_kind) {
  Column& column = m_columns[in_column];
  if (!column.open()) {
    return;
  }
  // A null says nothing about the type, so it only marks the column. The first other kind is kept
  // and later ones do not replace it: INTEGER followed by REAL stays INTEGER.
  if (in_kind == SqlValue::Kind::NULL_VALUE) {
    column.sawNull = true;
  } else if (!column.firstKind) {
    column.firstKind = in_kind;
  }
  // The column was open on entry and a closed one is never changed again, so it is counted down
  // once at most.
  if (!column.open()) {
    --m_open;
  }
}

void ResultTyper::scan(SqlQuery& io_query) {
  const size_t columns = m_columns.size();
  std::vector<SqlValue::Kind> kinds;
  // Stops as soon as the columns are settled, so a long result need not be read to its end.
  while (!settled() && !io_query.finished()) {
    io_query.readKinds(4096, kinds);
    for (size_t i = 0; i < kinds.size(); ++i) {
      // The kinds are taken as one flat list, row after row: with 3 columns, index 4 is column 1
      // of the second row. This holds only if each chunk starts at the first column of a row.
      see(i % columns, kinds[i]);
    }
  }
}

std::vector<ColumnType> ResultTyper::types() const {
  std::vector<ColumnType> types;
  types.reserve(m_columns.size());
  for (const Column& column : m_columns) {
    ColumnType type;
    if (column.declared) {
      type = *column.declared;
    } else if (!column.firstKind) {
      // Without a declaration and with no rows or only nulls, nothing hints at a type, so INT is
      // the fallback.
      type = typeOf(common::INT);
    } else {
      switch (*column.firstKind) {
        case SqlValue::Kind::INTEGER:
          type = typeOf(common::BIGINT);
          break;
        case SqlValue::Kind::REAL:
          type = typeOf(common::FLOAT8);
          break;
        case SqlValue::Kind::BLOB:
          type = typeOf(common::VARBINARY);
          break;
        default:
          type = typeOf(common::VARCHAR);
          break;
      }
    }
    // A null that was seen overrides a NOT NULL declaration, because a required column has no null
    // bytes to mark it with.
    type.mode = column.notNull && !column.sawNull ? common::DM_REQUIRED : common::DM_OPTIONAL;
    types.push_back(type);
  }
  return types;
}

std::string typeName(const ColumnType& in_type) {
  return sqlTypeName(in_type.minorType);
}

int32_t typeDisplaySize(const ColumnType& in_type) {
  return displaySize(in_type);
}

void describeColumn(const SqlColumn& in_column, const ColumnType& in_type,
                    exec::user::ResultColumnMetadata& out_metadata) {
  out_metadata.set_catalog_name("RAZIV");
  out_metadata.set_schema_name(in_column.schemaName);
  out_metadata.set_table_name(in_column.tableName);
  out_metadata.set_column_name(in_column.name);
  out_metadata.set_label(in_column.name);
  out_metadata.set_data_type(sqlTypeName(in_type.minorType));
  // Relies on the mode, so in_type should come from ResultTyper::types and not straight from
  // typeOfDeclaration.
  out_metadata.set_is_nullable(in_type.mode == common::DM_OPTIONAL);
  // A type without a precision is reported as 0, which a client cannot tell from a declared 0.
  out_metadata.set_precision(in_type.precision.value_or(0));
  out_metadata.set_scale(in_type.scaleOrZero());
  // protobuf adds the trailing underscore because signed is a C++ keyword.
  out_metadata.set_signed_(isSigned(in_type.minorType));
  out_metadata.set_display_size(displaySize(in_type));
  out_metadata.set_is_aliased(false);
  out_metadata.set_searchability(exec::user::ALL);
  out_metadata.set_updatability(exec::user::READ_ONLY);
  out_metadata.set_auto_increment(false);
  out_metadata.set_case_sensitivity(in_type.minorType == common::VARCHAR);
  out_metadata.set_sortable(true);
  out_metadata.set_is_currency(false);
}

}  // namespace Raziv::TestServer
