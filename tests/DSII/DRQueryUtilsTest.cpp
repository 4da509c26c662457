// Escape rewriting of statement text, checked on whole statements.
#include "DSII/DRQueryUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Quarn::Orvan::DRQueryUtils;

struct RewriteCase {
  const char* text;
  const char* expected;
};

void ExpectRewrites(const RewriteCase* in_begin, const RewriteCase* in_end) {
  for (const RewriteCase* c = in_begin; c != in_end; ++c)
    EXPECT_EQ(c->expected, DRQueryUtils::RewriteEscapes(c->text)) << c->text;
}

TEST(DRQueryUtils, EscapesLoseTheirBracesAndConvertBecomesCast) {
  const RewriteCase cases[] = {
      {"SELECT {fn UCASE(name)} FROM t", "SELECT  UCASE(name)  FROM t"},
      {"SELECT {  \t\nfn UCASE(name)  } FROM t", "SELECT  UCASE(name)  FROM t"},
      {"{fn CONVERT(a, SQL_WVARCHAR)}", "CAST(a AS varchar )"},
      {"SELECT {fn CONVERT(price, SQL_INTEGER)} FROM t", "SELECT CAST(price AS integer ) FROM t"},
      {"SELECT a,{fn CONVERT(b, SQL_BIT)}", "SELECT a, CAST(b AS boolean )"},
      {"SELECT a,{fn UCASE(b)}", "SELECT a,  UCASE(b) "},
      {"{fn convert(x,sql_interval_day_to_second)}", "CAST(x AS \"interval day to second\" )"},
      {"{fn CONVERT(x, SQL_GEOMETRY)}", "CAST(x AS SQL_GEOMETRY )"},
      {"{fn CONVERT(CONCAT(a, ','), SQL_CHAR)}", "CAST(CONCAT(a, ',') AS char )"},
      // Nested escapes, inside out.
      {"{fn UCASE({fn CONVERT(n, SQL_VARCHAR)})}", " UCASE(CAST(n AS varchar )) "},
      {"{fn CONVERT({fn LCASE(s)}, SQL_CHAR)}", "CAST( LCASE(s)  AS char )"},
      // Upper-case FN is no escape of ours.
      {"SELECT {FN UCASE(x)}", "SELECT {FN UCASE(x)}"},
      {"SELECT 1", "SELECT 1"},
      {"", ""},
  };
  ExpectRewrites(std::begin(cases), std::end(cases));
}

TEST(DRQueryUtils, QuotedTextIsNeverRewritten) {
  const RewriteCase cases[] = {
      {"{fn CONCAT('x}', y)}", " CONCAT('x}', y) "},
      {"SELECT '{fn UCASE(x)}' FROM t", "SELECT '{fn UCASE(x)}' FROM t"},
      {"SELECT \"{fn a}\", `{ fn b}` FROM t", "SELECT \"{fn a}\", `{ fn b}` FROM t"},
      {"SELECT 'it''s {fn x}', {fn UCASE(y)}", "SELECT 'it''s {fn x}',  UCASE(y) "},
      {"{fn CONCAT(\"a}\", `b}`)}", " CONCAT(\"a}\", `b}`) "},
      {"SELECT '{  fn x}'", "SELECT '{  fn x}'"},
  };
  ExpectRewrites(std::begin(cases), std::end(cases));
}

// Text that is not a well-formed escape goes to the server as the rewriting leaves it.
TEST(DRQueryUtils, MalformedEscapesNeverThrow) {
  const RewriteCase cases[] = {
      // No closing brace: the rewriting stops there, later (inner) escapes already done.
      {"SELECT {fn UCASE(x) FROM t", "SELECT { fn UCASE(x) FROM t"},
      {"{fn UCASE({fn LCASE(x)} FROM t", "{ fn UCASE( LCASE(x)  FROM t"},
      {"{fn LCASE(x)} {fn UCASE('})", "{ fn LCASE(x)} { fn UCASE('})"},
      // CONVERT without a comma: the argument list is the value and the type name.
      {"{fn CONVERT(a)}", "CAST(a)  AS (a )"},
      {"{fn CONVERT}", "CAST  AS  )"},
      {"{fn CONVERT()}", "CAST()  AS ( )"},
      {"{fn}", "  "},
      // The character cut with the parenthesis is a whole one, not the last byte of one.
      {"{fn CONVERT(b, SQL_B\xC3\xA9}", "CAST(b AS SQL_B )"},
      // A cut that would open a quote keeps the call as it was.
      {"{fn CONVERT(x,'y'} '{fn z}'", " CONVERT(x,'y'  '{fn z}'"},
  };
  ExpectRewrites(std::begin(cases), std::end(cases));
}

TEST(DRQueryUtils, WideTextRoundTripsThroughUtf8) {
  const Quarn::Support::quarn_wstring query(
      std::string("SELECT {fn UCASE('\xC3\xA9t\xC3\xA9')}, \xE2\x82\xAC FROM t"));
  EXPECT_EQ("SELECT  UCASE('\xC3\xA9t\xC3\xA9') , \xE2\x82\xAC FROM t",
            DRQueryUtils::ParseSelectQuery(query).GetAsUTF8());
}

TEST(DRQueryUtils, TypeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"SQL_BIT", "boolean"}, {"sql_bigint", "bigint"}, {"SQL_TINYINT", "tinyint"},
      {"SQL_DECIMAL", "decimal"}, {"SQL_FLOAT", "float"}, {"SQL_TIMESTAMP", "timestamp"},
      {"SQL_INTERVAL_YEAR_TO_MONTH", "\"interval year to month\""},
      {"SQL_BINARY", "varbinary"}, {"SQL_WLONGVARCHAR", "varchar"}, {"SQL_WCHAR", "char"},
      {"SQL_NUMERIC", "SQL_NUMERIC"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.second, DRQueryUtils::GetOrvanType(c.first));
}

}  // namespace
