// Catalog-argument filters: which filters each catalog function's arguments make, and which rows
// they keep, judged against SQLite (LIKE, =) and ICU case folding.
#include "CatalogEngineTestSupport.h"

#include "DSI/DSIMetadataFilterFactory.h"
#include "DSI/DSIMetadataTableID.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/Variant.h"

#include <sqlite3.h>
#include <unicode/unistr.h>

#include <functional>
#include <set>

using namespace Quarn::DSI;
using MetadataTest::A;
using MetadataTest::CatalogFixture;
using MetadataTest::FilterListGuard;
using MetadataTest::KindOf;
using MetadataTest::SetCell;
using MetadataTest::S;
using MetadataTest::U;
using Quarn::Support::AutoPtr;
using Quarn::Support::Variant;
using Quarn::Support::quarn_wstring;

namespace {

// Adds two helpers to the catalog fixture: Populate turns a catalog function's arguments into
// filters through the library's entry point, and Describe turns the resulting list into text that
// a table can hold. Factory skips the argument rules and makes a single filter directly.
class MetadataFilterTest : public CatalogFixture {
protected:
  // "KIND:tag" per filter, in list order.
  std::vector<std::string> Describe(const DSIMetadataFilterList& in_filters) {
    std::vector<std::string> out;
    for (const DSIMetadataFilter* filter : in_filters)
      out.push_back(KindOf(filter) + ":" + std::to_string(filter->GetTag()));
    return out;
  }

  // Fixes the backslash as escape and the double quote as identifier quote, so the escapes in the
  // tables below are written for these. New filters are appended to io_filters, and what was there
  // before stays.
  void Populate(DSIMetadataTableID in_table, const std::vector<Variant>& in_arguments,
                bool in_isMetadataId, DSIMetadataFilterList& io_filters) {
    DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
        in_arguments, in_table, U("\\"), U("\""), in_isMetadataId, true, io_filters,
        &m_connection);
  }

  IMetadataFilterFactory& Factory() { return *m_connection.GetMetadataFilterFactory(); }
};

TEST_F(MetadataFilterTest, EachCatalogFunctionMakesItsFilters) {
  struct Case {
    const char* m_name;
    DSIMetadataTableID m_table;
    std::vector<Variant> m_arguments;
    bool m_isMetadataId;
    std::int32_t m_odbcVersion;
    std::int32_t m_apiKind;
    std::vector<std::string> m_expected;
  };
  // Each row gives the arguments in call order and the expected filters. Metadata-id turns the
  // name filters into ID but leaves the table type list as VL. An empty string becomes NE before
  // either rule applies, as in the foreign key row, where the fourth argument gives NE:34. Some
  // arguments are counted but make no filter: of the six for special columns, three names and one
  // small integer give filters. A type of 0 gives none, while 93 gives SI:15.
  const std::vector<Case> cases = {
      {"tables, ODBC 3", DSI_TABLES_METADATA, {A("c%"), A("s%"), A("t_"), A("TABLE")}, false, 3, 0,
       {"PV:0", "PV:1", "PV:2", "VL:3"}},
      {"tables, ODBC 2: the catalog is a plain value", DSI_TABLES_METADATA,
       {A("%"), A("s"), A("t"), A(nullptr)}, false, 2, 0, {"OA:0", "PV:1", "PV:2", "VL:3"}},
      {"tables, OLE DB host: the catalog is a plain value", DSI_TABLES_METADATA,
       {A("c"), A("s"), A("t"), A("V")}, false, 3, 3, {"OA:0", "PV:1", "PV:2", "VL:3"}},
      {"tables, NULL arguments still make filters", DSI_TABLES_METADATA,
       {A(nullptr), A(nullptr), A(nullptr), A(nullptr)}, false, 3, 0,
       {"PV:0", "PV:1", "PV:2", "VL:3"}},
      {"tables, empty catalog and schema before metadata-id", DSI_TABLES_METADATA,
       {A(""), A(""), A("t"), A("T")}, true, 3, 0, {"NE:0", "NE:1", "ID:2", "VL:3"}},
      {"catalogs only reads nothing", DSI_CATALOG_ONLY_METADATA, {}, false, 3, 0, {}},
      {"schemas only reads nothing", DSI_SCHEMA_ONLY_METADATA, {}, true, 3, 0, {}},
      {"table privileges", DSI_TABLE_PRIVILEGES_METADATA, {A("c"), A("s"), A("t")}, false, 3, 0,
       {"OA:0", "PV:1", "PV:2"}},
      {"columns", DSI_COLUMNS_METADATA, {A("c"), A("s"), A("t"), A("k")}, false, 3, 0,
       {"OA:0", "PV:1", "PV:2", "PV:10"}},
      {"columns, metadata-id", DSI_COLUMNS_METADATA, {A("c"), A("s"), A("t"), A("k")}, true, 3, 0,
       {"ID:0", "ID:1", "ID:2", "ID:10"}},
      {"pseudo columns as columns", DSI_PSEUDO_COLUMNS_JDBC41_METADATA,
       {A("c"), A("s"), A("t"), A("k"), A("ignored")}, false, 3, 0,
       {"OA:0", "PV:1", "PV:2", "PV:10"}},
      {"column privileges", DSI_COLUMN_PRIVILEGES_METADATA, {A("c"), A("s"), A("t"), A("k")},
       false, 3, 0, {"OA:0", "OA:1", "OA:2", "PV:10"}},
      {"foreign keys", DSI_FOREIGN_KEYS_METADATA,
       {A("a"), A("b"), A("c"), A(""), A("e"), A("f")}, false, 3, 0,
       {"OA:29", "OA:30", "OA:31", "NE:34", "OA:35", "OA:36"}},
      {"primary keys", DSI_PRIMARY_KEYS_METADATA, {A("a"), A("b"), A("c")}, false, 3, 0,
       {"OA:29", "OA:30", "OA:31"}},
      {"special columns", DSI_SPECIAL_COLUMNS_METADATA,
       {S(1), A("c"), A("s"), A("t"), S(2), S(0)}, false, 3, 0,
       {"OA:0", "OA:1", "OA:2", "SI:65"}},
      {"statistics", DSI_STATISTICS_METADATA, {A("c"), A("s"), A("t"), S(0), S(1)}, false, 3, 0,
       {"OA:0", "OA:1", "OA:2"}},
      {"procedures", DSI_PROCEDURES_METADATA, {A("c"), A("s"), A("p")}, false, 3, 0,
       {"OA:0", "PV:1", "PV:5"}},
      {"functions as procedures", DSI_FUNCTIONS_JDBC4_METADATA, {A("c"), A("s"), A("p")}, true, 3,
       0, {"ID:0", "ID:1", "ID:5"}},
      {"procedure columns", DSI_PROCEDURE_COLUMNS_METADATA, {A("c"), A("s"), A("p"), A("k")},
       false, 3, 0, {"OA:0", "PV:1", "PV:5", "PV:10"}},
      {"function columns", DSI_FUNCTION_COLUMNS_JDBC4_METADATA, {A("c"), A("s"), A("p"), A("k")},
       false, 3, 0, {"OA:0", "PV:1", "PV:5", "PV:10"}},
      {"type info, all types", DSI_TYPE_INFO_METADATA, {S(0)}, false, 3, 0, {}},
      {"type info, one type", DSI_TYPE_INFO_METADATA, {S(93)}, false, 3, 0, {"SI:15"}},
      {"catalogs with schemas", DSI_CATALOG_SCHEMA_ONLY_METADATA, {A("c"), A("s")}, false, 3, 0,
       {"OA:0", "PV:1"}},
      {"catalogs with schemas, metadata-id", DSI_CATALOG_SCHEMA_ONLY_METADATA, {A("c"), A("")},
       true, 3, 0, {"ID:0", "NE:1"}},
  };
  for (const Case& c : cases) {
    // Both settings are made anew for each row, because they stay on the fixture and a row would
    // otherwise inherit those of the row before.
    SetOdbcVersion(c.m_odbcVersion);
    SetApiKind(c.m_apiKind);
    DSIMetadataFilterList filters;
    // Declared after the list it is given, so it is destroyed first, while the list still exists.
    FilterListGuard guard(filters);
    Populate(c.m_table, c.m_arguments, c.m_isMetadataId, filters);
    EXPECT_EQ(c.m_expected, Describe(filters)) << c.m_name;
  }
}

TEST_F(MetadataFilterTest, RefusedCallsLeaveTheListAsItWas) {
  struct Case {
    const char* m_name;
    DSIMetadataTableID m_table;
    std::vector<Variant> m_arguments;
    std::string m_key;
    std::vector<std::string> m_params;
  };
  // The statistics row has four arguments where five are needed, although the last two make no
  // filters when present. Table ids are refused on both sides of the valid range, and the error
  // carries the number as text. In the last row two good arguments precede the bad pattern, so
  // filters made for them must not be left in the list.
  const std::vector<Case> cases = {
      {"too few", DSI_COLUMNS_METADATA, {A("c"), A("s"), A("t")}, "CatFnTooFewFilters", {}},
      {"none at all", DSI_TABLES_METADATA, {}, "CatFnTooFewFilters", {}},
      {"skipped argument missing", DSI_STATISTICS_METADATA, {A("c"), A("s"), A("t"), S(0)},
       "CatFnTooFewFilters", {}},
      {"table id 18", DSIMetadataTableID(18), {A("c")}, "InvalidMetadataTableID", {"18"}},
      {"negative table id", DSIMetadataTableID(-1), {A("c")}, "InvalidMetadataTableID", {"-1"}},
      {"bad escape in the second pattern", DSI_COLUMNS_METADATA,
       {A("c"), A("s"), A("t\\x"), A("k")}, "InvalidEscapeSequence", {}},
  };
  for (const Case& c : cases) {
    DSIMetadataFilterList filters;
    FilterListGuard guard(filters);
    // A filter from before the call. With an empty list, a failed call that simply cleared
    // everything would go unnoticed; here the same pointer must still be the one entry afterwards.
    filters.push_back(new SmallIntMetadataFilter(&m_connection, DSI_SCOPE_TAG, 1));
    DSIMetadataFilter* const first = filters[0];
    const DSICoreTest::ThrownError error =
        DSICoreTest::CatchError([&] { Populate(c.m_table, c.m_arguments, false, filters); });
    EXPECT_EQ(c.m_key, error.m_key) << c.m_name;
    // The state, component and parameters checked here belong to the factory's own errors. The
    // escape error is raised for the pattern, and the matcher tests expect a different state with
    // that key, so just the key is compared.
    if (c.m_key != "InvalidEscapeSequence") {
      EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, error.m_state) << c.m_name;
      EXPECT_EQ(2, error.m_component) << c.m_name;
      EXPECT_EQ(c.m_params, error.m_params) << c.m_name;
    }
    // Stops the test if the size is wrong, because the next line reads the first entry.
    ASSERT_EQ(1u, filters.size()) << c.m_name;
    EXPECT_EQ(first, filters[0]) << c.m_name;
  }
}

// SQLite's selection of a name list by LIKE ... ESCAPE '\' (case-sensitive) or by =.
class SqliteNames {
public:
  explicit SqliteNames(const std::vector<std::string>& in_names) {
    EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &m_db));
    Exec("PRAGMA case_sensitive_like = ON");
    Exec("CREATE TABLE t(name TEXT)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT INTO t VALUES(?1)", -1, &insert, nullptr);
    for (const std::string& name : in_names) {
      // Lets the statement be bound and run again after the previous insert; on the first pass it
      // has no effect.
      sqlite3_reset(insert);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(SQLITE_DONE, sqlite3_step(insert));
    }
    // Must be done before the destructor runs, since SQLite does not close a connection with an
    // open statement.
    sqlite3_finalize(insert);
  }
  ~SqliteNames() { sqlite3_close(m_db); }

  // The condition becomes part of the SQL text and must use ?1 for the argument. The argument
  // itself is bound, so quotes, semicolons and comment marks in a name stay plain data.
  std::set<std::string> Select(const char* in_condition, const std::string& in_argument) {
    std::set<std::string> out;
    sqlite3_stmt* query = nullptr;
    const std::string sql = std::string("SELECT name FROM t WHERE ") + in_condition;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db, sql.c_str(), -1, &query, nullptr));
    sqlite3_bind_text(query, 1, in_argument.c_str(), -1, SQLITE_TRANSIENT);
    // Each text is copied into the set at once, because SQLite's pointer is good only until the
    // next step.
    while (SQLITE_ROW == sqlite3_step(query))
      out.insert(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    return out;
  }

private:
  void Exec(const char* in_sql) {
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db, in_sql, nullptr, nullptr, nullptr));
  }
  sqlite3* m_db = nullptr;
};

// Names picked to tell the rules apart: three spellings in different case, a literal percent sign
// and underscore beside names a wildcard would catch, letters whose folding changes their length,
// quotes, a backslash, and the empty name. The name starting with hex escapes has a four-byte
// UTF-8 character, which takes two UTF-16 units. None ends in a blank, so the blank rules of LIKE
// do not disturb the comparison with SQLite.
const std::vector<std::string> NAMES = {
    "orders",  "Orders",     "ORDERS",    "order_items", "orderXitems", "o%rders",   "o_rders",
    "straße",  "STRASSE",    "Straße",    "Ünïcödé",     "ünïcödé",     "\xF0\x9D\x94\x98nit",
    "a'b",     "a\\b",       "'; DROP TABLE t; --",     "",            "x",         "İstanbul",
    "istanbul"};

// Plays the part of the engine reading rows: it writes a name into the filter's own cell and then
// asks the filter to judge that cell. The order matters, since Filter takes no argument. The last
// name stays in the cell afterwards.
std::set<std::string> Kept(DSIMetadataFilter& io_filter) {
  std::set<std::string> kept;
  for (const std::string& name : NAMES) {
    SetCell(*io_filter.GetSqlData(), name.c_str());
    if (io_filter.Filter())
      kept.insert(name);
  }
  return kept;
}

// Full folding can change the length of a string: "straße" and "STRASSE" both become "strasse" and
// are equal. "İstanbul" folds to an i followed by a combining dot, so it differs from "istanbul".
bool FoldEqual(const std::string& in_a, const std::string& in_b) {
  icu::UnicodeString a = icu::UnicodeString::fromUTF8(in_a);
  icu::UnicodeString b = icu::UnicodeString::fromUTF8(in_b);
  return a.foldCase() == b.foldCase();
}

TEST_F(MetadataFilterTest, PatternsAndPlainValuesKeepWhatSqliteSelects) {
  SqliteNames sqlite(NAMES);
  // Escaped and bare wildcards stand side by side. "order\_items" must keep order_items and drop
  // orderXitems, and "o\%%" must keep o%rders but not orders. "_rders" keeps orders and Orders,
  // since the wildcard stands for the one letter in which they differ. The empty pattern keeps
  // just the empty name.
  const std::vector<std::string> patterns = {
      "order%", "order\\_items", "o\\%%", "%", "", "_rders", "%ß%", "\xF0\x9D\x94\x98%",
      "a\\\\b", "ORDERS", "%'%", "%;%--", "_", "%\\_%"};
  for (const std::string& pattern : patterns) {
    AutoPtr<DSIMetadataFilter> filter = Factory().CreatePatternValueFilter(
        U(pattern.c_str()), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    EXPECT_EQ(sqlite.Select("name LIKE ?1 ESCAPE '\\'", pattern), Kept(*filter))
        << "pattern " << pattern;
  }
  // Each name is used as a plain value, where wildcards and backslashes have no special meaning:
  // "o%rders" must keep itself alone. Case counts here, unlike in identifier filters.
  for (const std::string& value : NAMES) {
    AutoPtr<DSIMetadataFilter> filter = Factory().CreateOrdinaryFilter(
        U(value.c_str()), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    EXPECT_EQ(sqlite.Select("name = ?1", value), Kept(*filter)) << "value " << value;
  }
}

TEST_F(MetadataFilterTest, IdentifiersAndValueListsIgnoreCaseAsIcuFoldsIt) {
  struct Case {
    const char* m_argument;
    std::string m_name;  // what the argument stands for once quotes or blanks are gone
  };
  // Blanks after an unquoted name go, and so does text outside the quotes, so x"ünïcödé"y stands
  // for ünïcödé. Quoting does not make case count: "Straße" in quotes also keeps STRASSE. Rows
  // such as "orders " in quotes expect an empty set, because no listed name ends in a blank; a
  // filter that trimmed inside the quotes would keep orders and fail.
  const std::vector<Case> identifiers = {
      {"orders", "orders"},         {"ORDERS   ", "ORDERS"},   {"\"Straße\"", "Straße"},
      {"x\"ünïcödé\"y", "ünïcödé"}, {"\"a'b\"", "a'b"},        {"\"o_rders\" ", "o_rders"},
      {"İSTANBUL", "İSTANBUL"},     {"\"\"", ""},
      // Quoted by the backtick too, whatever quote the server names; inside, blanks and
      // doubled quotes are taken literally.
      {"`orders`", "orders"},       {" `Straße` ", "Straße"},  {"\"orders \"", "orders "},
      {"\"or\"\"ders\"", "or\"ders"}, {"`or``ders`", "or`ders"}};
  for (const Case& c : identifiers) {
    AutoPtr<DSIMetadataFilter> filter = Factory().CreateIdentifierFilter(
        U(c.m_argument), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    std::set<std::string> expected;
    for (const std::string& name : NAMES)
      if (FoldEqual(name, c.m_name))
        expected.insert(name);
    EXPECT_EQ(expected, Kept(*filter)) << c.m_argument;
  }

  // Blanks around the values are dropped, both kinds of quote are removed, and the comma at the
  // end adds no value. Eight names are expected. If that last comma gave an empty value, the empty
  // name would be kept as a ninth.
  const char* const list = " orders, 'STRASSE' ,\"ÜNÏCÖDÉ\",";
  AutoPtr<DSIMetadataFilter> filter = Factory().CreateValueListFilter(
      U(list), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_TYPE_TAG, true);
  std::set<std::string> expected;
  for (const std::string& name : NAMES)
    for (const char* value : {"orders", "STRASSE", "ÜNÏCÖDÉ"})
      if (FoldEqual(name, value))
        expected.insert(name);
  EXPECT_EQ(expected, Kept(*filter));
}

TEST_F(MetadataFilterTest, ValueListsSplitByOneRule) {
  struct Case {
    const char* m_list;
    std::vector<std::string> m_values;
    bool m_matchNothing;
  };
  // A null list and a bare "%" give no values and do not restrict. An empty or blank list also
  // gives no values but sets the flag, so the two outcomes must be told apart by the flag and not
  // by the count. A "%" with blanks round it is an ordinary value. An empty value between commas
  // is kept, those at the end are dropped, and a backslash keeps a comma inside its value. A
  // doubled quote ends the value here, unlike in identifiers: 'it''s' gives "it".
  const std::vector<Case> cases = {
      {nullptr, {}, false},
      {"%", {}, false},
      {" % ", {"%"}, false},
      {"   ", {}, true},
      {"", {}, true},
      {"'TABLE', 'VIEW',", {"TABLE", "VIEW"}, false},
      {"\"SYSTEM TABLE\" , x", {"SYSTEM TABLE", "x"}, false},
      {"a,,b", {"a", "", "b"}, false},
      {"a\\,b,c", {"a,b", "c"}, false},
      {"'it''s'", {"it"}, false},
      {"TABLE,,", {"TABLE"}, false},
  };
  for (const Case& c : cases) {
    std::vector<quarn_wstring> values;
    bool matchNothing = false;
    VLMetadataFilter::ParseFilter(U(c.m_list), U("\""), values, matchNothing);
    std::vector<std::string> texts;
    for (const quarn_wstring& value : values)
      texts.push_back(value.GetAsUTF8());
    // Streaming a null character pointer is undefined, so the word NULL is printed for the null
    // list.
    EXPECT_EQ(c.m_values, texts) << (c.m_list ? c.m_list : "NULL");
    EXPECT_EQ(c.m_matchNothing, matchNothing) << (c.m_list ? c.m_list : "NULL");
  }
}

// NULL cells, stale lengths, small integers and the empty-name filter.
TEST_F(MetadataFilterTest, NullCellsAndSmallIntegers) {
  // Makes a filter from a two-letter kind so that the table below can name it. A kind that matches
  // none of the four tests gives the null-or-empty filter, which takes no argument. Value lists
  // are tied to the table type column, the other three to the table name.
  auto make = [&](const char* in_kind, const char* in_argument) -> AutoPtr<DSIMetadataFilter> {
    const std::string kind = in_kind;
    IMetadataFilterFactory& f = Factory();
    const quarn_wstring arg = U(in_argument);
    if ("OA" == kind)
      return f.CreateOrdinaryFilter(arg, U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    if ("PV" == kind)
      return f.CreatePatternValueFilter(arg, U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    if ("ID" == kind)
      return f.CreateIdentifierFilter(arg, U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true);
    if ("VL" == kind)
      return f.CreateValueListFilter(arg, U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_TYPE_TAG, true);
    return f.CreateIsNullOrEmptyFilter(m_connection, DSI_TABLES_METADATA, DSI_TABLE_CAT_TAG, true);
  };
  struct Case {
    const char* m_kind;
    const char* m_argument;
    const char* m_earlierCell;  // left in the buffer before the NULL
    bool m_keepsNull;
  };
  // A null cell passes if the filter restricts nothing, through a null argument or "%", or if it
  // looks for null or empty values. A filter with a real value refuses it, and so does the blank
  // value list, which matches nothing. In the refused "orders" rows the buffer still holds a text
  // that would match, so a filter that read it without looking at the null flag would fail.
  const std::vector<Case> cases = {
      {"OA", "orders", "orders", false}, {"OA", nullptr, "x", true},
      {"PV", "ord%", "orders", false},   {"PV", "%", "x", true},
      {"PV", nullptr, "x", true},        {"ID", "orders", "orders", false},
      {"ID", nullptr, "x", true},        {"VL", "orders", "orders", false},
      {"VL", "%", "x", true},            {"VL", " ", "x", false},
      {"NE", nullptr, "x", true},
  };
  for (const Case& c : cases) {
    AutoPtr<DSIMetadataFilter> filter = make(c.m_kind, c.m_argument);
    SetCell(*filter->GetSqlData(), c.m_earlierCell);
    // Set after the text, so the cell is null while the old bytes and length remain in the buffer.
    filter->GetSqlData()->SetNull(true);
    EXPECT_EQ(c.m_keepsNull, filter->Filter()) << c.m_kind << " " << (c.m_argument ? c.m_argument : "NULL");
  }
  AutoPtr<DSIMetadataFilter> empty = make("NE", nullptr);
  SetCell(*empty->GetSqlData(), "");
  EXPECT_TRUE(empty->Filter());
  // One blank is not an empty name: this filter does not trim.
  SetCell(*empty->GetSqlData(), " ");
  EXPECT_FALSE(empty->Filter());

  struct IntCase {
    DSIOutputMetadataColumnTag m_tag;
    std::int16_t m_argument;
    std::int16_t m_cell;
    bool m_isNull;
    bool m_keeps;
  };
  // The comparison depends on the column. For the scope the argument is a lower limit: 1 keeps 1,
  // 2 and null but not 0. For the data type the value must be equal: 93 keeps 93, and refuses 91
  // and null.
  const std::vector<IntCase> ints = {
      {DSI_SCOPE_TAG, 1, 0, false, false}, {DSI_SCOPE_TAG, 1, 1, false, true},
      {DSI_SCOPE_TAG, 1, 2, false, true},  {DSI_SCOPE_TAG, 1, 0, true, true},
      {DSI_DATA_TYPE_TAG, 93, 93, false, true}, {DSI_DATA_TYPE_TAG, 93, 91, false, false},
      {DSI_DATA_TYPE_TAG, -9, -9, false, true}, {DSI_DATA_TYPE_TAG, 93, 93, true, false},
  };
  for (const IntCase& c : ints) {
    AutoPtr<DSIMetadataFilter> filter =
        Factory().CreateSmallIntFilter(DSI_SPECIAL_COLUMNS_METADATA, c.m_tag, c.m_argument);
    // Puts in a matching value first and then the real cell, so that in the null row for type 93
    // the old 93 is still there to mislead a filter that ignores the null flag.
    SetCell(*filter->GetSqlData(), std::int16_t(c.m_argument), false);
    SetCell(*filter->GetSqlData(), c.m_cell, c.m_isNull);
    EXPECT_EQ(c.m_keeps, filter->Filter())
        << c.m_tag << " " << c.m_argument << " " << c.m_cell << " " << c.m_isNull;
  }
}

// Makes one filter or more of each kind, copies it and compares the names that the original and
// the copy keep. Values, compiled patterns and the match-nothing flag must therefore all survive
// the copy.
TEST_F(MetadataFilterTest, ClonesJudgeAsTheirOriginals) {
  std::vector<AutoPtr<DSIMetadataFilter>> originals;
  IMetadataFilterFactory& f = Factory();
  originals.push_back(f.CreateOrdinaryFilter(U("orders"), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true));
  originals.push_back(f.CreatePatternValueFilter(U("o\\_%"), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true));
  originals.push_back(f.CreateIdentifierFilter(U("\"STRASSE\""), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_NAME_TAG, true));
  originals.push_back(f.CreateValueListFilter(U("  "), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_TYPE_TAG, true));
  originals.push_back(f.CreateValueListFilter(U("'x', orders"), U("\\"), U("\""), DSI_TABLES_METADATA, DSI_TABLE_TYPE_TAG, true));
  originals.push_back(f.CreateIsNullOrEmptyFilter(m_connection, DSI_TABLES_METADATA, DSI_TABLE_CAT_TAG, true));
  originals.push_back(f.CreateSmallIntFilter(DSI_TYPE_INFO_METADATA, DSI_DATA_TYPE_TAG, 4));
  for (const AutoPtr<DSIMetadataFilter>& original : originals) {
    AutoPtr<DSIMetadataFilter> copy = original->Clone();
    EXPECT_EQ(KindOf(original.Get()), KindOf(copy.Get()));
    EXPECT_EQ(original->GetTag(), copy->GetTag());
    // This filter has a small-integer cell, while Kept writes text, so the copy is tested with a
    // number equal to its argument instead.
    if ("SI" == KindOf(original.Get())) {
      SetCell(*copy->GetSqlData(), std::int16_t(4), false);
      EXPECT_TRUE(copy->Filter());
      continue;
    }
    EXPECT_EQ(Kept(*original), Kept(*copy)) << KindOf(original.Get());
  }
  // Index 3 is the blank value list and must follow the order of the calls above. Comparing it
  // with its copy would also pass if both kept every name, so the empty result is checked on its
  // own.
  EXPECT_TRUE(Kept(*originals[3]).empty());

  // A driver's own filter kind that cannot copy itself says so.
  struct OwnFilter : DSIMetadataFilter {
    // The type overrides four methods but not Clone, so the call below reaches the base class. The
    // null from GetSqlData does no harm, because the filter is never asked to judge a row.
    OwnFilter() : DSIMetadataFilter(DSI_TABLE_NAME_TAG) {}
    bool Filter() const override { return true; }
    Quarn::Support::SqlData* GetSqlData() const override { return nullptr; }
    void LogFilter(Quarn::Support::ILogger*) const override {}
    void Accept(DSIMetadataRestrictionGenerator*) const override {}
  } own;
  try {
    own.Clone();
    ADD_FAILURE() << "Clone did not throw";
  } catch (const Quarn::Support::InvalidOperationException& e) {
    // Checked first because the next line reads the first parameter, which has to name the method
    // that was refused.
    ASSERT_EQ(3u, e.GetMessageParams().size());
    EXPECT_EQ("DSIMetadataFilter::Clone", e.GetMessageParams()[0].GetAsUTF8());
  }
}

}  // namespace
