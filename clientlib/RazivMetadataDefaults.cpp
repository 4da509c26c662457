// The built-in description of a Raziv server, used when the server cannot describe itself, and
// the connector's own name and version. Every table is built on first use, so that no static
// object of another file can see one half-made.
#include <boost/functional/hash.hpp>

#include <initializer_list>

#include "RazivMetadata.h"

namespace Raziv {
namespace meta {

namespace {

// Puts together the description that stands in for a server's own answer. The first call of
// defaultServerMeta() runs createDefaultServerMeta(), which copies in the pairs of
// defaultConvertSupport() and the words of sqlKeywords(), each kept in a function-local static of
// its own. Later calls return the same object. The calls go one way, from the description to its
// tables; a table that called back would re-enter a static still being initialised, which is
// undefined. The language lets only one thread run each initialisation while others wait.
const std::vector<std::string>& sqlKeywords() {
  // Upper case, in ascending byte order. Never destroyed, as every table of this file: a call at
  // process exit finds it.
  static const std::vector<std::string>& s_sqlKeywords =
      *new std::vector<std::string>{"ABS",
                                    "ALLOW",
                                    "ARRAY",
                                    "ASENSITIVE",
                                    "ASYMMETRIC",
                                    "ATOMIC",
                                    "BIGINT",
                                    "BINARY",
                                    "BLOB",
                                    "BOOLEAN",
                                    "CALL",
                                    "CALLED",
                                    "CARDINALITY",
                                    "CEIL",
                                    "CEILING",
                                    "CLOB",
                                    "COLLECT",
                                    "CONDITION",
                                    "CORR",
                                    "COVAR_POP",
                                    "COVAR_SAMP",
                                    "CUBE",
                                    "CUME_DIST",
                                    "CURRENT_CATALOG",
                                    "CURRENT_DEFAULT_TRANSFORM_GROUP",
                                    "CURRENT_PATH",
                                    "CURRENT_ROLE",
                                    "CURRENT_SCHEMA",
                                    "CURRENT_TRANSFORM_GROUP_FOR_TYPE",
                                    "CYCLE",
                                    "DATABASE",
                                    "DATABASES",
                                    "DENSE_RANK",
                                    "DEREF",
                                    "DETERMINISTIC",
                                    "DISALLOW",
                                    "DYNAMIC",
                                    "EACH",
                                    "ELEMENT",
                                    "EVERY",
                                    "EXP",
                                    "EXPLAIN",
                                    "EXTEND",
                                    "FILES",
                                    "FILTER",
                                    "FIRST_VALUE",
                                    "FLOOR",
                                    "FREE",
                                    "FUNCTION",
                                    "FUSION",
                                    "GROUPING",
                                    "HOLD",
                                    "IF",
                                    "IMPORT",
                                    "INOUT",
                                    "INTERSECTION",
                                    "LARGE",
                                    "LAST_VALUE",
                                    "LATERAL",
                                    "LIMIT",
                                    "LN",
                                    "LOCALTIME",
                                    "LOCALTIMESTAMP",
                                    "MEMBER",
                                    "MERGE",
                                    "METADATA",
                                    "METHOD",
                                    "MOD",
                                    "MODIFIES",
                                    "MULTISET",
                                    "NCLOB",
                                    "NEW",
                                    "NONE",
                                    "NORMALIZE",
                                    "OFFSET",
                                    "OLD",
                                    "OUT",
                                    "OVER",
                                    "OVERLAY",
                                    "PARAMETER",
                                    "PARTITION",
                                    "PERCENTILE_CONT",
                                    "PERCENTILE_DISC",
                                    "PERCENT_RANK",
                                    "POWER",
                                    "RANGE",
                                    "RANK",
                                    "READS",
                                    "RECURSIVE",
                                    "REF",
                                    "REFERENCING",
                                    "REFRESH",
                                    "REGR_AVGX",
                                    "REGR_AVGY",
                                    "REGR_COUNT",
                                    "REGR_INTERCEPT",
                                    "REGR_R2",
                                    "REGR_SLOPE",
                                    "REGR_SXX",
                                    "REGR_SXY",
                                    "REGR_SYY",
                                    "RELEASE",
                                    "REPLACE",
                                    "RESET",
                                    "RESULT",
                                    "RETURN",
                                    "RETURNS",
                                    "ROLLUP",
                                    "ROW",
                                    "ROW_NUMBER",
                                    "SAVEPOINT",
                                    "SCHEMAS",
                                    "SCOPE",
                                    "SEARCH",
                                    "SENSITIVE",
                                    "SHOW",
                                    "SIMILAR",
                                    "SPECIFIC",
                                    "SPECIFICTYPE",
                                    "SQLEXCEPTION",
                                    "SQLWARNING",
                                    "SQRT",
                                    "START",
                                    "STATIC",
                                    "STDDEV_POP",
                                    "STDDEV_SAMP",
                                    "STREAM",
                                    "SUBMULTISET",
                                    "SYMMETRIC",
                                    "SYSTEM",
                                    "TABLES",
                                    "TABLESAMPLE",
                                    "TINYINT",
                                    "TREAT",
                                    "TRIGGER",
                                    "UESCAPE",
                                    "UNNEST",
                                    "UPSERT",
                                    "USE",
                                    "VARBINARY",
                                    "VAR_POP",
                                    "VAR_SAMP",
                                    "WIDTH_BUCKET",
                                    "WINDOW",
                                    "WITHIN",
                                    "WITHOUT"};
  return s_sqlKeywords;
}

// Every source converts to every common target, besides VAR16CHAR to itself; TINYINT is a
// target of a few character, binary and untyped sources only.
convert_support_set buildConvertMap() {
  using namespace common;
  // These 33 types are the possible left sides of a pair. A type missing here converts to nothing,
  // whatever the target lists say.
  const std::initializer_list<MinorType> sources = {
      TINYINT,         SMALLINT,        INT,         BIGINT,  DECIMAL9,       DECIMAL18,
      DECIMAL28SPARSE, DECIMAL38SPARSE, VARDECIMAL,  MONEY,   DATE,           TIME,
      TIMESTAMPTZ,     TIMESTAMP,       INTERVAL,    FLOAT4,  FLOAT8,         BIT,
      FIXEDCHAR,       FIXED16CHAR,     FIXEDBINARY, VARCHAR, VAR16CHAR,      VARBINARY,
      UINT1,           UINT2,           UINT4,       UINT8,   DECIMAL28DENSE, DECIMAL38DENSE,
      DM_UNKNOWN,      INTERVALYEAR,    INTERVALDAY};
  // The 19 targets shared by the sources. SMALLINT is a source but stands in neither target list,
  // so no pair ends in it. TINYINT is left out here because the second loop adds it for selected
  // sources.
  const std::initializer_list<MinorType> commonTargets = {
      INT,     BIGINT,    DECIMAL9,  DECIMAL18,    DECIMAL28SPARSE, DECIMAL38SPARSE, VARDECIMAL,
      DATE,    TIME,      TIMESTAMP, INTERVAL,     FLOAT4,          FLOAT8,          BIT,
      VARCHAR, VAR16CHAR, VARBINARY, INTERVALYEAR, INTERVALDAY};
  // Each of these is also in sources, so this list only adds a target to types that already have
  // some. TINYINT itself is not among them, so the pair TINYINT to TINYINT does not exist.
  const std::initializer_list<MinorType> tinyIntSources = {
      BIT, FIXEDCHAR, FIXED16CHAR, VARCHAR, VAR16CHAR, VARBINARY, DM_UNKNOWN};
  // Ends with 633 pairs: 33 sources times 19 targets is 627, less the one skipped pair is 626,
  // plus 7 that end in TINYINT.
  convert_support_set pairs;
  for (MinorType from : sources) {
    for (MinorType to : commonTargets) {
      // Drops exactly one pair. VAR16CHAR still converts to the other 18 common targets, and the
      // other 32 sources still convert to VAR16CHAR.
      if (!(from == VAR16CHAR && to == VAR16CHAR)) {
        pairs.insert(ConvertSupport(from, to));
      }
    }
  }
  // No overlap with the first loop, since TINYINT is not a common target; each insert here adds a
  // new pair.
  for (MinorType from : tinyIntSources) {
    pairs.insert(ConvertSupport(from, TINYINT));
  }
  return pairs;
}

// Adds the values to a repeated field in the order given, after whatever it already holds. Value
// is deduced from the braced list, so its elements must share one type, and an empty list does not
// compile. Protobuf keeps repeated enums as integers, so Add() takes the number without checking
// that it names an enumerator.
template <typename Field, typename Value>
void append(Field* out_field, std::initializer_list<Value> in_values) {
  for (const Value& value : in_values) {
    out_field->Add(value);
  }
}

// Builds a new message on each call, which is costly with hundreds of conversion pairs and
// keywords; defaultServerMeta() keeps the one result. Starting from an empty local message also
// means that the repeated fields cannot collect entries twice.
exec::user::ServerMeta createDefaultServerMeta() {
  namespace pb = exec::user;
  pb::ServerMeta meta;
  // Setting false is not the same as leaving the field out: the message then reports the field as
  // present. The same goes for read_only below.
  meta.set_all_tables_selectable(false);
  meta.set_blob_included_in_max_row_size(true);
  meta.set_catalog_at_start(true);
  meta.set_catalog_separator(".");
  meta.set_catalog_term("catalog");
  meta.set_column_aliasing_supported(true);
  // Goes through the public function, so that the set is built once and serves both this message
  // and direct callers. The pairs land in the set's iteration order, which is unspecified; readers
  // must treat the field as a set.
  for (const exec::user::ConvertSupport& pair : RazivMetadata::defaultConvertSupport()) {
    *meta.add_convert_support() = pair;
  }
  meta.set_correlation_names_support(pb::CN_ANY);
  for (const char* name : {"CURDATE", "CURTIME", "NOW", "QUARTER"}) {
    meta.add_date_time_functions(name);
  }
  // Counts through the enumerators as integers, since an enum has no increment. It relies on the
  // numbers from DL_DATE to DL_INTERVAL_MINUTE_TO_SECOND having no gaps, as a gap would add a
  // value that names nothing. Both ends are included; an enumerator numbered past the last one
  // would not be picked up.
  for (int literal = pb::DL_DATE; literal <= pb::DL_INTERVAL_MINUTE_TO_SECOND; ++literal) {
    meta.add_date_time_literals_support(static_cast<pb::DateTimeLiteralsSupport>(literal));
  }
  // GROUP BY support is a single value in the message, unlike the lists for ORDER BY, outer joins,
  // subqueries and unions.
  meta.set_group_by_support(pb::GB_UNRELATED);
  // Quoted identifiers get the same value further down; the two are separate fields and can be
  // changed apart.
  meta.set_identifier_casing(pb::IC_STORES_MIXED);
  meta.set_identifier_quote_string("`");
  meta.set_like_escape_clause_supported(true);
  // Only the six name lengths get a limit, all of them 1024. The limits for literals, columns per
  // clause, rows, statements and tables per SELECT stay unset, and a reader of the message finds
  // them absent.
  meta.set_max_catalog_name_length(1024);
  meta.set_max_column_name_length(1024);
  meta.set_max_cursor_name_length(1024);
  meta.set_max_schema_name_length(1024);
  meta.set_max_table_name_length(1024);
  meta.set_max_user_name_length(1024);
  meta.set_null_collation(pb::NC_AT_END);
  meta.set_null_plus_non_null_equals_null(true);
  // Independent of the keyword list: ABS is in both, while LOG is only here. A name added to one
  // does not reach the other.
  for (const char* name : {"ABS", "EXP", "LOG", "LOG10", "MOD", "POWER"}) {
    meta.add_numeric_functions(name);
  }
  // Uses the mutable field and append() because the generated add function takes one value at a
  // time.
  append(meta.mutable_order_by_support(), {pb::OB_UNRELATED, pb::OB_EXPRESSION});
  append(meta.mutable_outer_join_support(), {pb::OJ_LEFT, pb::OJ_RIGHT, pb::OJ_FULL});
  meta.set_quoted_identifier_casing(pb::IC_STORES_MIXED);
  meta.set_read_only(false);
  meta.set_schema_term("schema");
  // The C++ escape yields a single backslash character.
  meta.set_search_escape_string("\\");
  meta.set_special_characters("");
  // Copies each word into the message, so the message does not depend on the vector afterwards.
  // The order of the vector is kept.
  for (const std::string& keyword : sqlKeywords()) {
    meta.add_sql_keywords(keyword);
  }
  for (const char* name :
       {"CONCAT", "INSERT", "LCASE", "LENGTH", "LOCATE", "LTRIM", "RTRIM", "SUBSTRING", "UCASE"}) {
    meta.add_string_functions(name);
  }
  // Each kind of subquery is listed by itself; a kind left out of the list is simply not claimed.
  append(meta.mutable_subquery_support(),
         {pb::SQ_CORRELATED, pb::SQ_IN_COMPARISON, pb::SQ_IN_EXISTS, pb::SQ_IN_QUANTIFIED});
  meta.set_table_term("table");
  // Both forms are named, as the list does not let one stand for the other. Transactions, SELECT
  // FOR UPDATE, collation and system functions get no value anywhere in this function.
  append(meta.mutable_union_support(), {pb::U_UNION, pb::U_UNION_ALL});
  return meta;
}

}  // namespace

// In this namespace the plain name ConvertSupport means this function and hides the message type
// of the same name, so the type has to be written with exec::user in front. Both parameters have
// the same type, so swapped arguments compile and silently reverse the conversion.
exec::user::ConvertSupport ConvertSupport(common::MinorType in_from, common::MinorType in_to) {
  exec::user::ConvertSupport pair;
  pair.set_from(in_from);
  pair.set_to(in_to);
  return pair;
}

// hash_combine depends on the order of its calls, so (INT, BIGINT) and (BIGINT, INT) generally get
// different hashes. A collision does no harm, since the equality functor decides in the end. The
// value is for use in memory only; the library does not promise the same number elsewhere.
std::size_t ConvertSupportHasher::operator()(const exec::user::ConvertSupport& in_pair) const {
  std::size_t seed = 0;
  boost::hash_combine(seed, in_pair.from());
  boost::hash_combine(seed, in_pair.to());
  return seed;
}

// Reads through the getters and not the presence flags, so a pair with an unset field equals one
// where that field is set to its default value. The hasher reads the same way, which keeps the two
// in agreement.
bool ConvertSupportEqualTo::operator()(const exec::user::ConvertSupport& in_left,
                                       const exec::user::ConvertSupport& in_right) const {
  return in_left.from() == in_right.from() && in_left.to() == in_right.to();
}

// Returns the same string on each call, so the reference stays usable for the whole process and
// getConnectorName() can pass it on without a copy.
const std::string& RazivMetadata::connectorName() {
  static const std::string& s_connectorName = *new std::string("Darovi Zevud U++ Vavuda");
  return s_connectorName;
}

// Must agree with the major, minor and patch numbers that the class returns as constants in the
// header.
const std::string& RazivMetadata::connectorVersion() {
  static const std::string& s_connectorVersion = *new std::string("1.19.0");
  return s_connectorVersion;
}

// If building the set throws, for instance for lack of memory, the static counts as not
// initialised and the next call tries again. Once built it is handed out as const, so callers can
// share it.
const convert_support_set& RazivMetadata::defaultConvertSupport() {
  static const convert_support_set& s_convertMap = *new convert_support_set(buildConvertMap());
  return s_convertMap;
}

// Also brings the conversion set and the keyword vector to life on its first call. The message
// holds copies of both, so their content exists twice in memory from then on. Callers get the one
// shared object and must copy it if they want to alter it.
const exec::user::ServerMeta& RazivMetadata::defaultServerMeta() {
  static const exec::user::ServerMeta& s_defaultServerMeta =
      *new exec::user::ServerMeta(createDefaultServerMeta());
  return s_defaultServerMeta;
}

}  // namespace meta
}  // namespace Raziv
