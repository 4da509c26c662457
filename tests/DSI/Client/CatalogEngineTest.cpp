// The data engine's catalog road over a scripted source: who filters the rows, what the source
// is told, type-information codes, empty results and failures that must leave nothing behind.
#include "CatalogEngineTestSupport.h"

#include "DSI/DSIEmptyMetadataSource.h"
#include "DSI/DSIMetadataColumns.h"
#include "DSI/DSIOutputMetadataColumnFactory.h"
#include "DSI/FilteredMetadataResult.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "Support/Exceptions/SupportException.h"

#include <sqlite3.h>

#include <set>

using namespace Quarn::DSI;
using namespace MetadataTest;
using Quarn::Support::AutoPtr;
using Quarn::Support::Variant;

namespace {

// Catalog rows of SQLTables, no trailing blanks: catalog, schema, name, type.
const std::vector<std::vector<const char*>> TABLES = {
    {"main", "public", "orders", "TABLE"},     {"main", "public", "Orders", "VIEW"},
    {"main", "sales", "order_items", "TABLE"}, {"main", "sales", "orderXitems", "TABLE"},
    {"Main", "public", "straße", "SYSTEM TABLE"}, {"aux", nullptr, "a'b", "TABLE"},
    {"aux", "", "o%rders", "view"},            {nullptr, "public", "\xF0\x9D\x94\x98nit", "TABLE"},
};

// Turns TABLES into rows for the scripted source. The position in each entry doubles as the column
// tag, 0 to 3, and a nullptr cell gets no entry in m_text, which the source then reports as NULL.
// So the row for "a'b" holds tags 0, 2 and 3 only, while "o%rders" holds an empty string under tag
// 1.
std::vector<Row> TableRows() {
  std::vector<Row> rows;
  for (const auto& t : TABLES) {
    Row row;
    for (int tag = 0; tag < 4; ++tag)
      if (t[tag])
        row.m_text[tag] = t[tag];
    rows.push_back(row);
  }
  return rows;
}

// SQLite's answer to the same SQLTables arguments over the same rows, as table names.
class SqliteTables {
public:
  SqliteTables() {
    sqlite3_open(":memory:", &m_db);
    sqlite3_exec(m_db, "PRAGMA case_sensitive_like = ON; CREATE TABLE t(c, s, n, y)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    for (const auto& t : TABLES) {
      // A stepped statement must be reset before it takes new bindings. On the first pass the
      // statement is fresh and the reset does nothing.
      sqlite3_reset(insert);
      for (int i = 0; i < 4; ++i) {
        // Bindings survive a reset, so a missing cell has to be bound as NULL explicitly.
        // Otherwise "a'b" would inherit the schema "public" from the row before it.
        if (t[i])
          sqlite3_bind_text(insert, i + 1, t[i], -1, SQLITE_TRANSIENT);
        else
          sqlite3_bind_null(insert, i + 1);
      }
      sqlite3_step(insert);
    }
    // The statement is finalized here because sqlite3_close refuses to close a connection that
    // still has prepared statements.
    sqlite3_finalize(insert);
  }
  ~SqliteTables() { sqlite3_close(m_db); }

  // NULL arguments do not restrict; "" asks for NULL or empty, and a NULL cell is matched as
  // empty, so "%" keeps it; the type list is ASCII here.
  std::multiset<std::string> Names(const char* in_catalog, const char* in_schema,
                                   const char* in_table, const std::vector<std::string>& in_types) {
    // The constant condition lets each later restriction be appended with " AND ", whichever of
    // them comes first.
    std::string sql = "SELECT n FROM t WHERE 1";
    // Appends the condition for one argument. The parameters are numbered explicitly, so a skipped
    // argument does not shift the others: with only a table pattern the SQL holds just ?3, and the
    // binding loop below still binds the pattern at index 3.
    auto like = [&](const char* in_column, const char* in_pattern, int in_index) {
      if (!in_pattern)
        return;
      // An empty pattern becomes a comparison without a parameter, which is why the binding loop
      // has to skip empty arguments too.
      if (!*in_pattern)
        sql += std::string(" AND coalesce(") + in_column + ", '') = ''";
      else
        sql += std::string(" AND coalesce(") + in_column + ", '') LIKE ?" + std::to_string(in_index) +
               " ESCAPE '\\'";
    };
    like("c", in_catalog, 1);
    like("s", in_schema, 2);
    like("n", in_table, 3);
    // An empty list means no restriction on the type. Otherwise both sides are put in upper case,
    // so the row typed "view" matches "VIEW", and the '' in the list lets a row with an empty type
    // through. The names are pasted into the SQL as they are, so a type in a test case must not
    // contain an apostrophe.
    if (!in_types.empty()) {
      sql += " AND upper(y) IN (''";
      for (const std::string& type : in_types)
        sql += ", upper('" + type + "')";
      sql += ")";
    }
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db, sql.c_str(), -1, &query, nullptr)) << sql;
    const char* args[] = {in_catalog, in_schema, in_table};
    // This is the same test as in the lambda above: only an argument that is neither NULL nor
    // empty has a parameter to bind.
    for (int i = 0; i < 3; ++i)
      if (args[i] && *args[i])
        sqlite3_bind_text(query, i + 1, args[i], -1, SQLITE_TRANSIENT);
    // A multiset makes the comparison independent of row order while still counting duplicates.
    // Each entry of TABLES has a name, so the text read below is not null.
    std::multiset<std::string> out;
    while (SQLITE_ROW == sqlite3_step(query))
      out.insert(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    return out;
  }

private:
  sqlite3* m_db = nullptr;
};

class CatalogEngineTest : public EngineFixture {};

// Runs the same arguments through the engine and through SQLite, over the same rows, and compares
// the table names. A new case needs only its arguments, because SQLite supplies the expected
// answer.
TEST_F(CatalogEngineTest, TheDsiLayerFiltersRowsAsSqliteSelectsThem) {
  struct Case {
    const char* m_catalog;
    const char* m_schema;
    const char* m_table;
    // The type argument as the application writes it, with quotes, blanks, mixed case or a
    // trailing comma. m_typeList is the same list already split for SQLite: " 'table', VIEW," goes
    // with TABLE and VIEW, and "%" goes with an empty list because it restricts nothing.
    const char* m_types;
    std::vector<std::string> m_typeList;
  };
  // "order%" in "main" keeps orders, order_items and orderXitems but not Orders. The escaped
  // "order\_items" keeps order_items and drops orderXitems, and "o\%%" needs a real percent sign,
  // so it finds "o%rders". "M%" reaches only the row in "Main", whose type SYSTEM TABLE is not in
  // the list, so no row is expected there.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, nullptr, {}},
      {"main", nullptr, "order%", nullptr, {}},
      {"%", "%", "%", "%", {}},
      {nullptr, "sales", "order\\_items", nullptr, {}},
      {"", nullptr, nullptr, nullptr, {}},
      {nullptr, "", "o\\%%", nullptr, {}},
      {"M%", "public", "_%", " 'table', VIEW,", {"TABLE", "VIEW"}},
      {nullptr, nullptr, "%'%", "system table", {"SYSTEM TABLE"}},
      {nullptr, nullptr, "\xF0\x9D\x94\x98%", nullptr, {}},
  };
  SqliteTables sqlite;
  SetDsiFiltering(true);
  m_statement.m_script.m_rows = TableRows();
  for (const Case& c : cases) {
    AutoPtr<IResult> result =
        Call(DSI_TABLES_METADATA, {A(c.m_catalog), A(c.m_schema), A(c.m_table), A(c.m_types)});
    const std::vector<std::string> names = Column(*result, 2);
    EXPECT_EQ(sqlite.Names(c.m_catalog, c.m_schema, c.m_table, c.m_typeList),
              std::multiset<std::string>(names.begin(), names.end()))
        << (c.m_table ? c.m_table : "NULL");
  }
}

// Makes the same call with the filtering switched off and then on, and checks both what the source
// was told and what came out.
TEST_F(CatalogEngineTest, WithTheDriverFilteringEveryRowPassesAndTheSourceGetsThePatterns) {
  m_statement.m_script.m_rows = TableRows();
  SetDsiFiltering(false);
  AutoPtr<IResult> result = Call(DSI_TABLES_METADATA, {A("m%"), A(""), A("x_"), A("TABLE")});
  EXPECT_EQ(TABLES.size(), Column(*result, 2).size());
  // The patterns must arrive as written, wildcards included, and the empty schema keeps an entry
  // of its own instead of being dropped.
  const DSIMetadataRestrictions expected = {{DSI_TABLE_CAT_TAG, U("m%")},
                                            {DSI_TABLE_SCHEM_TAG, quarn_wstring()},
                                            {DSI_TABLE_NAME_TAG, U("x_")},
                                            {DSI_TABLE_TYPE_TAG, U("TABLE")}};
  EXPECT_EQ(expected, m_statement.m_script.m_seen);
  // Nothing is filtered, so the source's own count stands.
  std::uint64_t count = 0;
  EXPECT_TRUE(result->GetRowCount(count));
  EXPECT_EQ(TABLES.size(), count);
  // The filters are neither fetched nor asked.
  EXPECT_EQ(0, m_statement.m_script.m_made->m_reads[DSI_TABLE_CAT_TAG]);

  SetDsiFiltering(true);
  result = Call(DSI_TABLES_METADATA, {A("m%"), A(""), A("x_"), A("TABLE")});
  // Only the empty schema, which no filter can look up, is passed on.
  EXPECT_EQ((DSIMetadataRestrictions{{DSI_TABLE_SCHEM_TAG, quarn_wstring()}}),
            m_statement.m_script.m_seen);
  // Once filters stand between the source and the caller, the source's count of 8 no longer says
  // how many rows come through, so the result must not offer a count.
  EXPECT_FALSE(result->HasRowCount());
  // Reading the column moves through the rows and so produces the read counts checked below; it
  // has to come first.
  EXPECT_TRUE(Column(*result, 2).empty());
  // The first filter rejects every row, so the later ones are never fetched.
  EXPECT_EQ(static_cast<int>(TABLES.size()), m_statement.m_script.m_made->m_reads[DSI_TABLE_CAT_TAG]);
  EXPECT_EQ(0, m_statement.m_script.m_made->m_reads[DSI_TABLE_NAME_TAG]);
}

// A date has the code 9 in ODBC 2 and 91 in ODBC 3. The source offers both rows, and the name
// returned shows which code the engine looked for.
TEST_F(CatalogEngineTest, TypeInformationCodesFollowTheApplicationsVersion) {
  std::vector<Row> rows;
  for (std::int16_t type : {9, 91, 4, 93, 11, -9}) {
    Row row;
    // The name carries the code, so "t91" in a result can only come from the row whose data type
    // is 91.
    row.m_text[DSI_TYPE_NAME_TAG] = "t" + std::to_string(type);
    row.m_ints[DSI_DATA_TYPE_TAG] = type;
    rows.push_back(row);
  }
  m_statement.m_script.m_rows = rows;
  SetDsiFiltering(true);
  struct Case {
    std::int32_t m_version;
    std::int16_t m_asked;
    std::vector<std::string> m_names;
  };
  // Version 2 asking for 91 must find "t9", and version 3 asking for 9 must find "t91". Codes such
  // as 4 are the same in both versions. Zero asks for all types and must return the six rows in
  // the source's order, since the names are compared as vectors.
  const std::vector<Case> cases = {
      {2, 91, {"t9"}},  {3, 9, {"t91"}}, {2, 9, {"t9"}},  {3, 93, {"t93"}},
      {2, 11, {"t11"}}, {3, 4, {"t4"}},  {3, 0, {"t9", "t91", "t4", "t93", "t11", "t-9"}},
  };
  for (const Case& c : cases) {
    SetOdbcVersion(c.m_version);
    AutoPtr<IResult> result = Call(DSI_TYPE_INFO_METADATA, {S(c.m_asked)});
    EXPECT_EQ(c.m_names, Column(*result, 0)) << c.m_version << " " << c.m_asked;
  }
}

// Lets the engine's source step return an empty pointer and checks that the result still has the
// standard columns but no rows, with the filtering off and on.
TEST_F(CatalogEngineTest, WithoutASourceTheResultIsEmptyButWellFormed) {
  m_statement.m_script.m_hasSource = false;
  struct Case {
    DSIMetadataTableID m_table;
    std::vector<Variant> m_arguments;
  };
  const std::vector<Case> cases = {
      {DSI_TABLES_METADATA, {A("%"), A("%"), A("%"), A(nullptr)}},
      {DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("t"), A("%")}},
      {DSI_TYPE_INFO_METADATA, {S(0)}},
  };
  for (bool dsiFiltering : {false, true}) {
    SetDsiFiltering(dsiFiltering);
    for (const Case& c : cases) {
      AutoPtr<IResult> result = Call(c.m_table, c.m_arguments);
      // The factory builds the reference list of columns for the same table. These objects belong
      // to the test, which deletes each one after comparing its tag with the result's column at
      // the same position.
      std::vector<DSIOutputMetadataColumn*> standard;
      DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
          &m_statement, c.m_table, false, true, standard, CatalogFunctionHelper(&m_connection),
          nullptr);
      IColumns* columns = result->GetSelectColumns();
      ASSERT_EQ(standard.size(), columns->GetColumnCount()) << c.m_table;
      for (std::uint16_t i = 0; i < columns->GetColumnCount(); ++i) {
        EXPECT_EQ(standard[i]->GetColumnTag(),
                  dynamic_cast<DSIOutputMetadataColumn*>(columns->GetColumn(i))->GetColumnTag());
        delete standard[i];
      }
      // With no source there is nobody to give a count, and the very first move already reports
      // the end.
      EXPECT_FALSE(result->HasRowCount());
      result->SetCursorType(DSI_FORWARD_ONLY);
      EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 1));
    }
  }
  // An ODBC caller is never given an OLE DB adapter, whatever the metadata-id flag.
  AutoPtr<IResult> result = Call(DSI_COLUMNS_METADATA, {A("c"), A("s"), A("t"), A("k")}, true);
  EXPECT_NE(nullptr, dynamic_cast<FilteredMetadataResult*>(result.Get()));
}

// Each step that can fail, failing: the exception passes on and nothing leaks or is freed twice.
TEST_F(CatalogEngineTest, FailuresLeaveNothingBehind) {
  struct Case {
    const char* m_name;
    // Makes the engine's source step throw before a source exists. m_failure instead lets the
    // source be built and makes it throw when it is asked about its columns.
    bool m_throws;
    SourceFailure m_failure;
    DSIMetadataTableID m_table;
    std::vector<Variant> m_arguments;
    // An empty key stands for the script's own std::runtime_error; any other value is the message
    // key the library's exception must carry.
    std::string m_key;
  };
  const std::vector<Case> cases = {
      {"source constructor", true, FAIL_NONE, DSI_TABLES_METADATA,
       {A("%"), A("%"), A("%"), A("T")}, ""},
      {"custom columns", false, FAIL_CUSTOM_COLUMNS, DSI_TABLES_METADATA,
       {A("%"), A("%"), A("%"), A("T")}, ""},
      {"replacement descriptions", false, FAIL_OVERRIDDEN_COLUMNS, DSI_COLUMNS_METADATA,
       {A("c"), A("%"), A("%"), A("%")}, ""},
      {"too few arguments", false, FAIL_NONE, DSI_COLUMNS_METADATA, {A("c"), A("%")},
       "CatFnTooFewFilters"},
      {"table id 18", false, FAIL_NONE, DSIMetadataTableID(18), {}, "InvalidMetadataTableID"},
      {"bad escape", false, FAIL_NONE, DSI_TABLES_METADATA, {A("%"), A("%"), A("a\\"), A("T")},
       "InvalidEscapeSequence"},
  };
  for (bool dsiFiltering : {false, true}) {
    SetDsiFiltering(dsiFiltering);
    for (const Case& c : cases) {
      // Both switches are written for each case, so a failure scripted for one case does not carry
      // over to the next.
      m_statement.m_script.m_throws = c.m_throws;
      m_statement.m_script.m_failure = c.m_failure;
      bool thrown = false;
      try {
        // No rows are scripted and none are read, so the error has to come out of building the
        // result. If the call succeeds, thrown stays false and the check below fails.
        Call(c.m_table, c.m_arguments);
      } catch (const std::runtime_error&) {
        // A std::runtime_error counts only when no key is expected, so a scripted failure cannot
        // pass for a library error.
        thrown = c.m_key.empty();
      } catch (const Quarn::Support::ErrorException& e) {
        thrown = (c.m_key == e.GetMessageKeyOrText().GetAsUTF8());
      }
      EXPECT_TRUE(thrown) << c.m_name;
    }
  }
}

// The filtered result's own rules, over a source of two rows.
TEST_F(CatalogEngineTest, FilteredResultOperations) {
  // Tag 4 is the remarks cell. It has text in both rows, so that the source's own remarks column
  // can be told apart from the derived one added below.
  std::vector<Row> rows(2);
  rows[0].m_text = {{0, "c"}, {1, "s"}, {2, "t"}, {3, "TABLE"}, {4, "first"}};
  rows[1].m_text = {{0, "c"}, {1, "s"}, {2, "u"}, {3, "VIEW"}, {4, "second"}};
  DSIMetadataRestrictions none;
  std::vector<DSIOutputMetadataColumn*> columns;
  DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
      &m_statement, DSI_TABLES_METADATA, false, true, columns,
      CatalogFunctionHelper(&m_connection), nullptr);
  // The last column's cells are always NULL.
  AutoPtr<DSIOutputMetadataColumn> derived = DSIOutputMetadataColumnFactory::CreateDSIMetadataColumn(
      &m_statement, DSI_TABLES_METADATA, DSI_REMARKS_TAG, DSI_DERIVED_NULL,
      CatalogFunctionHelper(&m_connection), false, true);
  // Appended behind the five standard columns, the derived column becomes number 5. It shares the
  // remarks tag with number 4. Detach hands it to the list, which the result takes over.
  columns.push_back(derived.Detach());
  DSIMetadataFilterList filters;
  // The result is given the source, and the test keeps the pointer only to read its counters while
  // the result lives.
  auto* source = new ScriptedSource(none, rows, FAIL_NONE);
  FilteredMetadataResult result(source, columns, filters, m_statement.GetLog(), true);
  // The emptied list shows that the result has taken the column objects over.
  EXPECT_TRUE(columns.empty());
  EXPECT_EQ(6, result.GetSelectColumns()->GetColumnCount());

  Value cell = MakeValue(-9);
  std::vector<std::string> cells;
  result.SetCursorType(DSI_FORWARD_ONLY);
  while (result.Move(DSI_DIR_NEXT, 1)) {
    for (std::uint16_t column : {4, 5}) {
      // A known text goes into the cell before each read, so a read that forgot to write its value
      // or to set NULL would show up as "stale".
      SetCell(*cell.m_data, "stale");
      EXPECT_FALSE(result.RetrieveData(column, cell.m_data.Get(), 0, -1));
      cells.push_back(Text(*cell.m_data));
    }
  }
  // Two cells per row in reading order: column 4 gives the source's text, column 5 is NULL in
  // spite of that text.
  EXPECT_EQ((std::vector<std::string>{"first", "<NULL>", "second", "<NULL>"}), cells);
  // The derived column never reaches the source.
  EXPECT_EQ(2, source->m_reads[DSI_REMARKS_TAG]);
  std::uint64_t count = 0;
  EXPECT_TRUE(result.GetRowCount(count));
  EXPECT_EQ(2u, count);

  // The numbers lie beyond the six columns on purpose: the flag can be set for number 9, and
  // numbers that were never set, 8 and even 200, read as false.
  result.SetDataNeeded(9, true);
  EXPECT_TRUE(result.GetDataNeeded(9));
  EXPECT_FALSE(result.GetDataNeeded(8));
  EXPECT_FALSE(result.GetDataNeeded(200));
  std::set<std::uint32_t> bulk;
  EXPECT_FALSE(result.IsBulkFetchSupported(bulk));
  EXPECT_EQ(RESULT_SET, result.GetResultType());
  // Closing the result's cursor must reach the source exactly once.
  result.CloseCursor();
  EXPECT_EQ(1, source->m_closed);

  Value value = MakeValue(-9);
  // One call that must be refused, with the message key and parameters expected. The call is
  // stored as a function so that CatchError can run it and capture the exception.
  struct Refusal {
    std::string m_key;
    std::vector<std::string> m_params;
    std::function<void()> m_call;
  };
  // The valid column numbers are 0 to 5, so 6 is the first one refused, and the parameter names it
  // as text.
  const std::vector<Refusal> refusals = {
      {"InvalidColumnNum", {"6"}, [&] { result.RetrieveData(6, value.m_data.Get(), 0, -1); }},
      {"CellmarkingNotSupported", {}, [&] { result.MarkCell(0); }},
      {"FuncNotSupported", {}, [&] { result.BulkFetch(1, {}); }},
      {"CursorTypeNotSupported", {"1"}, [&] { result.SetCursorType(DSICursorType(1)); }},
      {"InvalidDerivedColumnID", {},
       [&] { result.GetDerivedMetadata(DSI_NOT_DERIVED, value.m_data.Get(), 0, -1); }},
  };
  for (const Refusal& r : refusals) {
    const DSICoreTest::ThrownError error = DSICoreTest::CatchError(r.m_call);
    EXPECT_EQ(r.m_key, error.m_key);
    EXPECT_EQ(r.m_params, error.m_params) << r.m_key;
    EXPECT_EQ(2, error.m_component) << r.m_key;
  }

  // Even without any columns or filters, a result cannot be built over a null source.
  DSIMetadataFilterList untouched;
  std::vector<DSIOutputMetadataColumn*> noColumns;
  EXPECT_EQ("MetadataSourceNotFound", DSICoreTest::CatchError([&] {
              FilteredMetadataResult(nullptr, noColumns, untouched, nullptr, true);
            }).m_key);
}

}  // namespace
