// Catalog functions through a driver statement's data engine: which road answers them, the
// INFORMATION_SCHEMA queries the server receives, and the rows against SQLite's own catalog of
// the served data.
#include "CatalogOracle.h"
#include "RazivStatementFixture.h"

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/DSIMetadataTableID.h"
#include "Core/DRStatement.h"
#include "DSI/IDataEngine.h"
#include "DataEngine/Metadata/DRQueryTableListSources.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnTrace.h"
#include "TempDirectory.h"
#include "testserver/InformationSchema.h"
#include "testserver/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <tuple>

using namespace Quarn::DSI;
using CatalogTest::Table;
using Quarn::Support::AutoPtr;
using Quarn::Support::Variant;
using Quarn::Support::quarn_wstring;
namespace ts = Raziv::TestServer;

namespace {

// Calls catalog functions over a connection to the test server and checks which road answered, the
// exact query texts and the rows. A test uses Open to serve a version and connect, then Call to
// run one function, then Rows for the result and Sent for the queries recorded since that call
// began. Version 1.8.0 is answered by queries except for the table types, version 1.16.0 without
// them unless an advanced property asks for them. Column listings that the server cannot run
// itself need a script registered before the call. The helper below turns a null text into an
// empty Variant, which means an argument not given.
Variant A(const char* in_text)
{
    return in_text ? Variant(quarn_wstring(in_text)) : Variant();
}

// For tables the four are catalog, schema, table and type list; for columns the last is the column
// name.
const std::vector<Variant> NO_ARGUMENTS = {A(nullptr), A(nullptr), A(nullptr), A(nullptr)};

class QueryMetadata : public QuarnTest::RazivStatementFixture {
protected:
    // A connection to a server of in_version, with the advanced properties given.
    void Open(const char* in_version, const std::string& in_advanced = std::string())
    {
        // The version has to be set before connecting, because the driver chooses between its
        // roads by the server it meets.
        ServeVersion(in_version);
        Connect({{"AdvancedProperties", in_advanced}});
        m_statement = m_connection->CreateStatement();
    }

    // Runs one catalog function on a new data engine of the current statement. The result comes
    // back before its first row, with a forward-only cursor.
    AutoPtr<IResult> Call(DSIMetadataTableID in_table, const std::vector<Variant>& in_arguments,
                          bool in_isMetadataId = false)
    {
        // Counted before the engine exists, so queries sent while connecting are left out and
        // whatever the engine sends is included.
        m_queriesBefore = m_server.queries().size();
        AutoPtr<IDataEngine> engine = m_statement->CreateDataEngine();
        try
        {
            AutoPtr<IResult> result = engine->MakeNewMetadataResult(
                in_table, in_arguments, quarn_wstring("\\"), quarn_wstring("\""), in_isMetadataId);
            // Set before the first move, while the cursor is not yet in use.
            result->SetCursorType(DSI_FORWARD_ONLY);
            return result;
        }
        catch (const Quarn::Support::ErrorException& e)
        {
            // Puts the driver's message key in the report, then rethrows, because there is no
            // result to return.
            ADD_FAILURE() << e.GetMessageKeyOrText().GetAsUTF8();
            throw;
        }
    }

    // The columns are zero-based positions in the result, and each row holds its cells in the
    // order asked for here.
    Table Rows(IResult& io_result, const std::vector<std::uint16_t>& in_columns)
    {
        return CatalogTest::ReadRows(*m_connection, io_result, in_columns);
    }

    // Lets the test server run the column listing with these conditions, which it cannot run
    // as the driver sends it with ANY and MAP shown as CHARACTER VARYING.
    void ServeColumns(const std::string& in_conditions)
    {
        // The script is found by the exact query text, so in_conditions must repeat the driver's
        // WHERE conditions character for character, blanks and ESCAPE clauses included.
        const std::string sql = ts::driverColumnsQuery(in_conditions);
        m_server.setQueryScript(sql, ts::columnsQueryScript(sql));
    }

    // The texts of the queries the last call sent.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> texts;
        const std::vector<ts::QueryRecord> records = m_server.queries();
        // The server's record keeps growing, so reading starts at the count taken by the last
        // Call.
        for (std::size_t i = m_queriesBefore; i < records.size(); ++i)
            texts.push_back(records[i].sql);
        return texts;
    }

    AutoPtr<IStatement> m_statement;
    std::size_t m_queriesBefore = 0;
    // The expected rows come from a SQLite database built from the sample script, apart from the
    // server's answers, so the driver is not compared with itself.
    CatalogTest::SqliteCatalog m_sqlite{ts::sampleDataScript()};
};

// What the column tests ask for with the metadata-ID flag.
const char ALL_TYPES[] = "TABLE_NAME = 'all_types'";

TEST_F(QueryMetadata, EachCatalogFunctionTakesItsRoad)
{
    struct Case {
        const char* m_version;
        const char* m_advanced;
        DSIMetadataTableID m_table;
        bool m_queries;
    };
    // Excluding schemas moves only the table and schema lists of the newer server to queries; its
    // catalogs and columns stay as they were. Table types are answered without a query even where
    // queries are asked for.
    const Case cases[] = {
        {"1.8.0", "", DSI_TABLES_METADATA, true},
        {"1.8.0", "", DSI_CATALOG_ONLY_METADATA, true},
        {"1.8.0", "", DSI_SCHEMA_ONLY_METADATA, true},
        {"1.8.0", "", DSI_COLUMNS_METADATA, true},
        {"1.8.0", "", DSI_TABLE_TYPE_ONLY_METADATA, false},
        {"1.16.0", "", DSI_TABLES_METADATA, false},
        {"1.16.0", "", DSI_COLUMNS_METADATA, false},
        {"1.16.0", "ExcludedSchemas=sys", DSI_TABLES_METADATA, true},
        {"1.16.0", "ExcludedSchemas=sys", DSI_SCHEMA_ONLY_METADATA, true},
        {"1.16.0", "ExcludedSchemas=sys", DSI_CATALOG_ONLY_METADATA, false},
        {"1.16.0", "ExcludedSchemas=sys", DSI_COLUMNS_METADATA, false},
        {"1.16.0", "GetMetadataWithQueries=1", DSI_TABLE_TYPE_ONLY_METADATA, false},
        {"1.16.0", "GetMetadataWithQueries=1", DSI_COLUMNS_METADATA, true},
    };
    // These are the conditions that the two "%" arguments below produce. The arguments not given,
    // catalog and column, add none.
    ServeColumns("TABLE_SCHEMA LIKE '%' ESCAPE '\\' AND TABLE_NAME LIKE '%' ESCAPE '\\'");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_version) + " " + c.m_advanced + " table " +
                     std::to_string(c.m_table));
        Open(c.m_version, c.m_advanced);
        AutoPtr<IResult> result = Call(c.m_table, {A(nullptr), A("%"), A("%"), A(nullptr)});
        const std::vector<std::string> sent = Sent();
        // A road by query costs exactly one query, and the other sends none.
        EXPECT_EQ(c.m_queries ? 1u : 0u, sent.size());
        // The count above is checked without ending the test, so an empty list must be kept from
        // the access below.
        if (c.m_queries && !sent.empty())
        {
            EXPECT_NE(std::string::npos, sent[0].find("INFORMATION_SCHEMA"));
        }
        // Whichever road answers, these arguments must find at least one row.
        EXPECT_TRUE(result->Move(DSI_DIR_NEXT, 1));
    }
}

TEST_F(QueryMetadata, CatalogFunctionsWithoutSourceGiveTheirColumnsAndNoRows)
{
    Open("1.16.0");
    // Primary keys have six columns, procedures eight; the types all 34 rows.
    for (const auto& expected : std::vector<std::pair<DSIMetadataTableID, std::uint16_t>>{
             {DSI_PRIMARY_KEYS_METADATA, 6}, {DSI_PROCEDURES_METADATA, 8}})
    {
        AutoPtr<IResult> result = Call(expected.first, {A(""), A(""), A("t")});
        // An application may describe the columns before it fetches, so they must be there
        // although no row follows.
        EXPECT_EQ(expected.second, result->GetSelectColumns()->GetColumnCount());
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 1));
        EXPECT_TRUE(Sent().empty());
    }
    // The type code 0 asks for all types.
    AutoPtr<IResult> types = Call(DSI_TYPE_INFO_METADATA, {Variant(std::int16_t(0))});
    EXPECT_EQ(34u, Rows(*types, {0}).size());
}

TEST_F(QueryMetadata, TablesMatchSqlitesCatalog)
{
    // m_oraclePattern is the LIKE pattern that SQLite needs to find the same tables, and an empty
    // one means that no table is expected. The advanced properties apply to the connection, the
    // arguments to the call.
    struct Case {
        const char* m_advanced;
        std::vector<Variant> m_arguments;
        bool m_isMetadataId;
        std::string m_oraclePattern;
        std::vector<std::string> m_oracleTypes;
    };
    // With the metadata-ID flag the arguments are names, not patterns, so "all%" finds nothing,
    // and the oracle gets all\_types to match its underscore literally. Blanks outside the quotes
    // are dropped, those inside count: "all_types " with a blank before the closing quote matches
    // no table. A schema both included and excluded is included.
    const std::vector<Case> cases = {
        {"", NO_ARGUMENTS, false, "%", {}},
        {"", {A("RAZIV"), A("main"), A("emp%"), A(nullptr)}, false, "emp%", {}},
        {"", {A("R%"), A("%"), A("%"), A("TABLE, VIEW")}, false, "%", {"TABLE", "VIEW"}},
        {"", {A(nullptr), A(nullptr), A("%"), A(" 'view' ")}, false, "", {}},
        {"", {A("RAZIV"), A("main"), A("all_types"), A(nullptr)}, true, "all\\_types", {}},
        {"", {A(nullptr), A(nullptr), A("all%"), A(nullptr)}, true, "", {}},
        // Quoted identifiers, with either quote: without the quotes, literally.
        {"", {A(nullptr), A(nullptr), A(" \"all_types\" "), A(nullptr)}, true, "all\\_types", {}},
        {"", {A("`RAZIV`"), A(nullptr), A("`all_types`"), A(nullptr)}, true, "all\\_types", {}},
        {"", {A(nullptr), A(nullptr), A("\"all_types \""), A(nullptr)}, true, "", {}},
        {"", {A("NOPE"), A(nullptr), A(nullptr), A(nullptr)}, false, "", {}},
        {"ExcludedSchemas=sys, INFORMATION_SCHEMA", NO_ARGUMENTS, false, "%", {}},
        {"ExcludedSchemas=main", NO_ARGUMENTS, false, "", {}},
        {"IncludedSchemas= main ;ExcludedSchemas=main", NO_ARGUMENTS, false, "%", {}},
    };
    for (const Case& c : cases)
    {
        Open("1.8.0", c.m_advanced);
        AutoPtr<IResult> result = Call(DSI_TABLES_METADATA, c.m_arguments, c.m_isMetadataId);
        Table expected;
        // Cases that expect no table skip the oracle and compare with an empty list.
        if (!c.m_oraclePattern.empty())
            expected = m_sqlite.Tables(c.m_oraclePattern, c.m_oracleTypes);
        // REMARKS and both custom columns are NULL for every table.
        for (auto& row : expected)
            row.insert(row.end(), {"<NULL>", "<NULL>", "<NULL>"});
        // The oracle supplies the first four cells and the loop above the other three.
        EXPECT_EQ(expected, Rows(*result, {0, 1, 2, 3, 4, 5, 6}))
            << c.m_advanced << " / " << (Sent().empty() ? "" : Sent()[0]);
        // The listing has been read to its end, and a further move must keep saying so.
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 1));
    }
}

TEST_F(QueryMetadata, CatalogAndSchemaLists)
{
    Open("1.8.0");
    // The catalog list fills the first column only. The schema list leaves the catalog NULL but
    // fills the two custom columns at the end.
    EXPECT_EQ(Table({{"RAZIV", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}),
              Rows(*Call(DSI_CATALOG_ONLY_METADATA, {A("%"), A(""), A(""), A(nullptr)}),
                   {0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Table({{"<NULL>", "main", "<NULL>", "<NULL>", "<NULL>", "sqlite", "YES"}}),
              Rows(*Call(DSI_SCHEMA_ONLY_METADATA, {A(""), A("%"), A(""), A(nullptr)}),
                   {0, 1, 2, 3, 4, 5, 6}));

    // The server has the schema main only, so an include list that names another leaves nothing.
    Open("1.8.0", "IncludedSchemas=other");
    AutoPtr<IResult> none = Call(DSI_SCHEMA_ONLY_METADATA, {A(""), A("%"), A(""), A(nullptr)});
    EXPECT_TRUE(Rows(*none, {1}).empty());
}

TEST_F(QueryMetadata, QueryTexts)
{
    // Views are reported as TABLE through the CASE expression. The texts are compared character
    // for character, so the blanks in these constants matter.
    const std::string tables = "select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CASE TABLE_TYPE "
                               "WHEN 'VIEW' THEN 'TABLE' ELSE TABLE_TYPE END as TABLE_TYPE from "
                               "INFORMATION_SCHEMA.`TABLES`";
    // Appended without a blank in between, as the driver does: without conditions the text runs on
    // as `TABLES`ORDER BY.
    const std::string tableOrder = "ORDER BY TABLE_TYPE, TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME";
    // The pattern is '%' whatever schema argument a case passes; only the include and exclude
    // lists add conditions.
    const std::string schemas =
        "select * from INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME LIKE '%' ESCAPE '\\'";
    // The server's own text of the column listing, with ANY and MAP shown as CHARACTER VARYING.
    const auto columns = [](const std::string& in_conditions, bool in_castAny) {
        // Starts from the text with the cast and takes the cast out again, so both forms follow
        // the test server's one text.
        std::string text = ts::driverColumnsQuery(in_conditions);
        if (!in_castAny)
        {
            const std::string cast =
                "CASE DATA_TYPE WHEN 'ANY', 'MAP' THEN 'CHARACTER VARYING' ELSE DATA_TYPE END";
            // The listing contains the CASE expression twice. The one with its alias goes first,
            // and 14 is the length of " as DATA_TYPE,". The plain search after it can then meet
            // only the other one. If either is missing, replace throws instead of leaving a wrong
            // text.
            text.replace(text.find(cast + " as DATA_TYPE,"), cast.size() + 14, "DATA_TYPE,");
            text.replace(text.find(cast), cast.size(), "DATA_TYPE");
        }
        return text;
    };
    struct Case {
        const char* m_advanced;
        DSIMetadataTableID m_table;
        std::vector<Variant> m_arguments;
        bool m_isMetadataId;
        std::string m_sent;
    };
    // A type list of blanks is not the same as none: it asks for the type ''. In list properties
    // the blanks around an item are dropped, an empty item between commas is kept and one after
    // the last comma is not. An include list makes the exclude list disappear from the query. With
    // the metadata-ID flag a condition uses = instead of LIKE, so it has no ESCAPE clause.
    const std::vector<Case> cases = {
        {"", DSI_TABLES_METADATA, NO_ARGUMENTS, false, tables + tableOrder},
        {"", DSI_TABLES_METADATA, {A(nullptr), A("files%"), A("%"), A("'TABLE','VIEW'")}, false,
         tables + " WHERE TABLE_SCHEMA LIKE 'files%' ESCAPE '\\' AND TABLE_NAME LIKE '%' ESCAPE "
                  "'\\' AND  ( TABLE_TYPE = 'TABLE' OR TABLE_TYPE = 'VIEW' ) " + tableOrder},
        {"", DSI_TABLES_METADATA, {A("c"), A("s"), A("t"), A("   ")}, true,
         tables + " WHERE TABLE_CATALOG = 'c' AND TABLE_SCHEMA = 's' AND TABLE_NAME = 't' AND  ( "
                  "TABLE_TYPE = '' ) " + tableOrder},
        // A quoted identifier is sent without its quotes, its blanks and doubled quotes as
        // written inside them.
        {"", DSI_TABLES_METADATA, {A(nullptr), A(" `s` "), A("\"Mixed \"\"Case \""), A(nullptr)},
         true,
         tables + " WHERE TABLE_SCHEMA = 's' AND TABLE_NAME = 'Mixed \"Case '" + tableOrder},
        // A quote in an argument, a table type or a schema item stays inside its literal.
        {"ExcludedSchemas=sys,it's", DSI_TABLES_METADATA,
         {A(nullptr), A(nullptr), A("o'brien%"), A("TABLE, 'VI'EW'")}, false,
         tables + " WHERE TABLE_NAME LIKE 'o''brien%' ESCAPE '\\' AND  ( TABLE_TYPE = 'TABLE' OR "
                  "TABLE_TYPE = 'VIEW' )  AND TABLE_SCHEMA <> 'sys' AND TABLE_SCHEMA <> 'it''s'" +
             tableOrder},
        {"IncludedSchemas=files.tmp , res;ExcludedSchemas=sys", DSI_SCHEMA_ONLY_METADATA,
         {A(nullptr), A("x'"), A(nullptr), A(nullptr)}, true,
         schemas + " AND ( SCHEMA_NAME = 'files.tmp' OR SCHEMA_NAME = 'res' ) "},
        {"ExcludedSchemas=sys,,it's,", DSI_SCHEMA_ONLY_METADATA, NO_ARGUMENTS, false,
         schemas + " AND SCHEMA_NAME <> 'sys' AND SCHEMA_NAME <> '' AND SCHEMA_NAME <> 'it''s'"},
        {"IncludedSchemas=x", DSI_CATALOG_ONLY_METADATA,
         {A("q'"), A(nullptr), A(nullptr), A(nullptr)}, true,
         "select * from INFORMATION_SCHEMA.CATALOGS WHERE CATALOG_NAME LIKE '%' ESCAPE '\\'"},
        {"CastAnyToVarchar=TRUE", DSI_COLUMNS_METADATA, NO_ARGUMENTS, false, columns("", true)},
        {"CastAnyToVarchar= Off", DSI_COLUMNS_METADATA,
         {A("R%"), A(nullptr), A("it's"), A("c%")}, false,
         columns("TABLE_CATALOG LIKE 'R%' ESCAPE '\\' AND TABLE_NAME LIKE 'it''s' ESCAPE '\\' "
                 "AND COLUMN_NAME LIKE 'c%' ESCAPE '\\'",
                 false)},
        {"CastAnyToVarchar=true", DSI_COLUMNS_METADATA, {A(nullptr), A("s"), A(nullptr), A("c1")},
         true, columns("TABLE_SCHEMA = 's' AND COLUMN_NAME = 'c1'", true)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_advanced);
        Open("1.8.0", c.m_advanced);
        // The CASE list marks a column listing with the cast on, and the WHERE part one with
        // conditions. Only texts with both get a script here; the others go to the server's own
        // handling.
        if (std::string::npos != c.m_sent.find(" WHERE TABLE_") &&
            std::string::npos != c.m_sent.find("'ANY', 'MAP'"))
            m_server.setQueryScript(c.m_sent, ts::columnsQueryScript(c.m_sent));
        // Every text runs: the call succeeds, with or without rows.
        AutoPtr<IResult> result = Call(c.m_table, c.m_arguments, c.m_isMetadataId);
        // Reading the rows carries the query through to its end before the record is examined.
        Rows(*result, {0});
        // Comparing the whole list also catches an additional query.
        EXPECT_EQ(std::vector<std::string>{c.m_sent}, Sent());
    }
}

TEST_F(QueryMetadata, ColumnsMatchSqlitesCatalog)
{
    Open("1.8.0");
    // A single name, a pattern with an unescaped underscore, which stands for any character, and
    // all tables.
    for (const char* table : {"employees", "%_types", "%"})
    {
        // Must be the condition that the driver builds from the argument below, or the script is
        // not found.
        ServeColumns(std::string("TABLE_NAME LIKE '") + table + "' ESCAPE '\\'");
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A(table), A(nullptr)});
        Table expected = m_sqlite.Columns(table);
        // Position 4 is result column 12 once catalog and schema are cut off: the columns left are
        // 2, 3, 16, 10, 12 and 17.
        for (auto& row : expected)
            row[4] = "<NULL>";  // COLUMN_DEF is not in the listing
        Table actual;
        for (const auto& row : Rows(*result, {0, 1, 2, 3, 16, 10, 12, 17}))
        {
            // The oracle has neither catalog nor schema, so both are checked here and then dropped
            // from the row.
            EXPECT_EQ("RAZIV", row[0]);
            EXPECT_EQ("main", row[1]);
            actual.push_back(std::vector<std::string>(row.begin() + 2, row.end()));
        }
        // The listing is ordered by table, then position.
        EXPECT_EQ(expected, actual) << table;
    }
}

// COLUMN_NAME, then the type cells read before DATA_TYPE: each row's own type decides them.
const std::vector<std::uint16_t> TYPE_CELLS = {3, 7, 6, 8, 13, 14, 15, 4, 5};

TEST_F(QueryMetadata, TypeCellsOfEachRazivType)
{
    // The script belongs to the server rather than to a connection, so it can be registered before
    // Open.
    ServeColumns(ALL_TYPES);
    Open("1.8.0");
    // The flag makes the driver write TABLE_NAME = 'all_types', which is the condition ALL_TYPES
    // registers. Without it the text would have a LIKE and miss the script.
    AutoPtr<IResult> result =
        Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("all_types"), A(nullptr)}, true);
    // name, BUFFER_LENGTH, COLUMN_SIZE, DECIMAL_DIGITS, SQL_DATA_TYPE, SQL_DATETIME_SUB,
    // CHAR_OCTET_LENGTH, DATA_TYPE, TYPE_NAME
    const Table expected = {
        {"id", "4", "10", "0", "4", "<NULL>", "<NULL>", "4", "INTEGER"},
        {"tiny", "1", "3", "0", "-6", "<NULL>", "<NULL>", "-6", "TINYINT"},
        {"small", "2", "5", "0", "5", "<NULL>", "<NULL>", "5", "SMALLINT"},
        {"int_col", "4", "10", "0", "4", "<NULL>", "<NULL>", "4", "INTEGER"},
        {"big", "20", "19", "0", "-5", "<NULL>", "<NULL>", "-5", "BIGINT"},
        {"f4", "4", "24", "<NULL>", "7", "<NULL>", "<NULL>", "7", "FLOAT"},
        {"f8", "8", "53", "<NULL>", "8", "<NULL>", "<NULL>", "8", "DOUBLE"},
        {"dec9", "11", "9", "2", "3", "<NULL>", "<NULL>", "3", "DECIMAL"},
        {"dec18", "20", "18", "4", "3", "<NULL>", "<NULL>", "3", "DECIMAL"},
        {"dec28", "30", "28", "6", "3", "<NULL>", "<NULL>", "3", "DECIMAL"},
        {"dec38", "40", "38", "10", "3", "<NULL>", "<NULL>", "3", "DECIMAL"},
        // StringColumnLength is 65536 for a server without metadata calls; its result columns
        // describe text and binary with it.
        {"name", "262144", "65536", "<NULL>", "12", "<NULL>", "262144", "12", "CHARACTER VARYING"},
        {"bin", "65536", "65536", "<NULL>", "-3", "<NULL>", "65536", "-3", "BINARY VARYING"},
        {"flag", "1", "1", "<NULL>", "-7", "<NULL>", "<NULL>", "-7", "BOOLEAN"},
        {"d", "9", "10", "<NULL>", "9", "1", "<NULL>", "91", "DATE"},
        {"t", "9", "12", "3", "9", "2", "<NULL>", "92", "TIME"},
        {"ts", "16", "23", "3", "9", "3", "<NULL>", "93", "TIMESTAMP"},
    };
    Table actual = Rows(*result, TYPE_CELLS);
    // The table goes on after the 17 columns expected here, and the rest is left out. The minimum
    // keeps a result that is too short from being padded with empty rows.
    actual.resize(std::min(actual.size(), expected.size()));
    // The lengths follow from the sizes: DECIMAL(9,2) takes 9 digits, a sign and a point, so 11;
    // BIGINT takes 19 digits and a sign, so 20; text takes four bytes per character, so 65536
    // gives 262144.
    EXPECT_EQ(expected, actual);
}

// ODBC (SQLColumns, NUM_PREC_RADIX): COLUMN_SIZE and DECIMAL_DIGITS count decimal digits where
// the radix is 10 and bits where it is 2. The server reports integer precisions in bits with
// radix 2 beside column sizes in digits; both roads must pair each size with its own radix.
TEST_F(QueryMetadata, NumericSizesPairWithTheirRadixOnBothRoads)
{
    // Used by the 1.8.0 round only, since the newer server answers columns without a query.
    ServeColumns(ALL_TYPES);
    // COLUMN_NAME, COLUMN_SIZE, DECIMAL_DIGITS, NUM_PREC_RADIX
    const Table expected = {
        {"id", "10", "0", "10"},          // INTEGER: 10 digits
        {"tiny", "3", "0", "10"},         // TINYINT: 3 digits
        {"small", "5", "0", "10"},        // SMALLINT: 5 digits
        {"int_col", "10", "0", "10"},     // INTEGER
        {"big", "19", "0", "10"},         // BIGINT: 19 digits
        {"f4", "24", "<NULL>", "2"},      // REAL: 24 bits, as its result columns' precision
        {"f8", "53", "<NULL>", "2"},      // DOUBLE: 53 bits
        {"dec9", "9", "2", "10"},         // DECIMAL(9,2): 9 digits, 2 after the point
        {"dec18", "18", "4", "10"},
        {"dec28", "28", "6", "10"},
        {"dec38", "38", "10", "10"},
        {"name", "<NULL>"},               // not numeric: no radix
    };
    // One expectation serves both roads, so a size or radix that changes on either of them fails.
    for (const char* version : {"1.16.0", "1.8.0"})
    {
        Open(version);
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("all_types"), A(nullptr)}, true);
        Table actual;
        for (const auto& row : Rows(*result, {3, 6, 8, 9}))
        {
            // After the eleven numeric rows comes the text column. Its size depends on the road,
            // 40 or 65536, so only its name and missing radix are kept, and the loop stops there.
            if (actual.size() + 1 == expected.size())
            {
                actual.push_back({row[0], row[3]});
                break;
            }
            actual.push_back(row);
        }
        EXPECT_EQ(expected, actual) << "server " << version;
    }
}

TEST_F(QueryMetadata, StringColumnLengthAndOdbc2Codes)
{
    // Set before Open, so that the connection is made in an environment that is already ODBC 2.
    m_environment->SetProperty(DSI_ENV_ODBC_VERSION,
                               Quarn::Support::AttributeData::MakeNewInt32AttributeData(2));
    ServeColumns(ALL_TYPES);
    // With 1024 characters of four bytes the octet length becomes 4096.
    Open("1.8.0", "StringColumnLength=1024");
    AutoPtr<IResult> result =
        Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("all_types"), A(nullptr)}, true);
    // The rows are looked up whole but not by position, because only some of the table's columns
    // are of interest.
    std::set<std::vector<std::string>> rows;
    for (const auto& row : Rows(*result, TYPE_CELLS))
        rows.insert(row);
    // Under ODBC 2 DATA_TYPE turns into 9, 10 and 11, while SQL_DATA_TYPE stays 9 with the
    // subcodes 1 to 3. DATE and TIME have a BUFFER_LENGTH of 6 here and 9 in the ODBC 3 listing.
    for (const std::vector<std::string>& row : Table{
             {"name", "4096", "1024", "<NULL>", "12", "<NULL>", "4096", "12", "CHARACTER VARYING"},
             {"d", "6", "10", "<NULL>", "9", "1", "<NULL>", "9", "DATE"},
             {"t", "6", "12", "3", "9", "2", "<NULL>", "10", "TIME"},
             {"ts", "16", "23", "3", "9", "3", "<NULL>", "11", "TIMESTAMP"}})
        EXPECT_EQ(1u, rows.count(row)) << row[0];
}

TEST_F(QueryMetadata, DifferencesOfTheTwoColumnRoads)
{
    ServeColumns(ALL_TYPES);
    std::vector<Table> roads;
    for (const char* version : {"1.16.0", "1.8.0"})
    {
        Open(version);
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("all_types"), A(nullptr)}, true);
        // Takes all 19 result columns, so that a difference in any of them is noticed.
        std::vector<std::uint16_t> all(19);
        for (std::uint16_t i = 0; i < all.size(); ++i)
            all[i] = i;
        // Index 0 is the road without a query, index 1 the listing; the texts below give the cells
        // in that order.
        roads.push_back(Rows(*result, all));
    }
    // The loops take their bounds from the first road and index the second with them, so unequal
    // row counts must end the test.
    ASSERT_EQ(roads[0].size(), roads[1].size());
    // column name, result column, client-API cell, query cell
    std::vector<std::string> differences;
    // Goes by row, then by column, which fixes the order of the expected texts. "name 6: 40 /
    // 65536" means column 6 of the row for name.
    for (std::size_t row = 0; row < roads[0].size(); ++row)
        for (std::size_t column = 0; column < roads[0][row].size(); ++column)
            if (roads[0][row][column] != roads[1][row][column])
                differences.push_back(roads[0][row][3] + " " + std::to_string(column) + ": " +
                                      roads[0][row][column] + " / " + roads[1][row][column]);
    // Text and binary lengths follow StringColumnLength, which differs by server; the client API gives DATE
    // and TIME the structures' sizes, the listing 9; the listing knows no interval type name.
    const std::vector<std::string> expected = {
        "name 6: 40 / 65536",   "name 7: 160 / 262144",   "name 15: 160 / 262144",
        "bin 6: 16 / 65536",    "bin 7: 16 / 65536",      "bin 15: 16 / 65536",
        "d 7: 6 / 9",           "t 7: 6 / 9",           "iym 4: 107 / 0",
        "iym 6: 9 / <NULL>",    "iym 7: 34 / 9",        "iym 8: 2 / <NULL>",
        "iym 13: 10 / 0",       "iym 14: 7 / <NULL>",   "ids 4: 110 / 0",
        "ids 6: 22 / <NULL>",   "ids 7: 34 / 9",        "ids 8: 2 / <NULL>",
        "ids 13: 10 / 0",       "ids 14: 10 / <NULL>",  "ival 4: 110 / 0",
        "ival 6: 0 / <NULL>",   "ival 7: 34 / 9",       "ival 8: 0 / <NULL>",
        "ival 13: 10 / 0",      "ival 14: 10 / <NULL>",
    };
    // The list must match completely, so a difference that disappears fails the test just as a new
    // one does.
    EXPECT_EQ(expected, differences);
}

// ODBC (SQLColumns): TABLE_NAME, COLUMN_NAME, TYPE_NAME and ORDINAL_POSITION are described as
// never NULL. A listing row that leaves one empty is an error of that cell, not a NULL the
// application was told it would never see; the other rows read as they are.
TEST_F(QueryMetadata, ColumnsNeverNullThatTheServerLeftEmptyAreErrors)
{
    // The text the driver will send. It stays the key of the script in every case, while the rows
    // behind it change.
    const std::string listing = ts::driverColumnsQuery(ALL_TYPES);
    // The SQL that the test server would run for this listing; the altered query below wraps it.
    const std::string served = ts::columnsQueryScript(listing).steps().front().sql;
    // listing column, its result column, its name there
    const std::tuple<const char*, std::uint16_t, const char*> cases[] = {
        {"TABLE_NAME", 2, "TABLE_NAME"},
        {"COLUMN_NAME", 3, "COLUMN_NAME"},
        {"DATA_TYPE", 5, "TYPE_NAME"},
        {"ORDINAL_POSITION", 16, "ORDINAL_POSITION"},
    };
    Open("1.8.0");
    // The emptied name belongs to the listing, the other two to the result. They differ for the
    // type: the listing's DATA_TYPE supplies the result's TYPE_NAME.
    for (const auto& [emptied, column, name] : cases)
    {
        SCOPED_TRACE(name);
        // The second row loses the cell; every other column as the listing gives it.
        std::string select = "SELECT ";
        for (const char* listed :
             {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
              "DATA_TYPE_NAME", "COLUMN_SIZE", "DECIMAL_DIGITS", "BUFFER_LENGTH",
              "NUMERIC_PRECISION_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
              "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE",
              "USER_DATA_TYPE"})
        {
            const std::string cell = listed;
            // Only TABLE_CATALOG, the first column, goes without a comma. ORDINAL_POSITION in the
            // condition is the inner query's column, so row 2 is still recognised when that very
            // column is being emptied.
            select += (cell == "TABLE_CATALOG" ? "" : ", ") +
                      (cell == emptied ? "CASE WHEN ORDINAL_POSITION = 2 THEN NULL ELSE " + cell +
                                             " END AS " + cell
                                       : cell);
        }
        // Registered under the same text in each round, so it has to take the place of the
        // previous case's script.
        m_server.setQueryScript(
            listing, ts::QueryScript().batches(select + " FROM (" + served + ")").completed());
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("all_types"), A(nullptr)}, true);
        ASSERT_TRUE(result->Move(DSI_DIR_NEXT, 1));
        // The first row is intact, which shows that the altered script still delivers normal
        // cells.
        EXPECT_NE("<NULL>", CatalogTest::Cell(*m_connection, *result, column));
        // Moving to the incomplete row succeeds; the error belongs to the reading of the cell.
        ASSERT_TRUE(result->Move(DSI_DIR_NEXT, 1));
        try
        {
            CatalogTest::Cell(*m_connection, *result, column);
            ADD_FAILURE() << "no error";
        }
        catch (const Quarn::Support::ErrorException& e)
        {
            EXPECT_EQ("DRMetadataQueryNoValue", e.GetMessageKeyOrText().GetAsUTF8());
            // The message names the result column that the application knows, TYPE_NAME and not
            // the listing's DATA_TYPE.
            EXPECT_EQ(std::vector<quarn_wstring>{quarn_wstring(name)}, e.GetMessageParams());
        }
        // The failed cell must not end the cursor: the third row is still reachable and reads
        // normally.
        ASSERT_TRUE(result->Move(DSI_DIR_NEXT, 1));
        EXPECT_NE("<NULL>", CatalogTest::Cell(*m_connection, *result, column));
    }
}

TEST_F(QueryMetadata, ClosingEarlyLeavesTheConnectionUsable)
{
    // Takes the columns of all tables, because this test depends on a result too large for one
    // batch.
    ServeColumns("TABLE_NAME LIKE '%' ESCAPE '\\'");
    Open("1.8.0");
    {
        // More rows than one batch holds: the rest is still coming when the cursor closes.
        AutoPtr<IResult> columns =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("%"), A(nullptr)});
        ASSERT_TRUE(columns->Move(DSI_DIR_NEXT, 1));
        // Called after a single row. The block then releases the result as well, before the
        // connection is used again.
        columns->CloseCursor();
    }
    AutoPtr<IResult> tables = Call(DSI_TABLES_METADATA, NO_ARGUMENTS);
    // Comparing the counts is enough to show that the second listing arrived complete and holds
    // nothing of the first.
    EXPECT_EQ(m_sqlite.Tables("%", {}).size(), Rows(*tables, {2}).size());
}

// With the developer trace on, the catalog query is traced as text: the application's patterns
// in it, and the LIKE wildcards around them, are never read as format codes.
TEST_F(QueryMetadata, TheTraceWritesACatalogQueryAsItIs)
{
    QuarnTest::TempDirectory directory;
    const std::string tracePath = directory / "catalog.trc";
    ::setenv("TR4CE", ("3f:" + tracePath).c_str(), 1);
    // Called after each change of the variable so that tracing takes notice of it, here to begin
    // and further down to stop.
    _quarn_trace_check();
    // Read as a format, these codes would fetch arguments that were not passed, and %n would even
    // write through one of them.
    const char* const pattern = "%s%s%s%n";
    Open("1.8.0");
    // The call has to happen while tracing is on, since the query goes out within it.
    AutoPtr<IResult> tables = Call(DSI_TABLES_METADATA, {A(nullptr), A(pattern), A("%s%n"), A(nullptr)});
    ::unsetenv("TR4CE");
    _quarn_trace_check();
    // No schema has such a name, so the query runs but finds nothing.
    EXPECT_FALSE(tables->Move(DSI_DIR_NEXT, 1));

    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // The pattern must reach the server unchanged; otherwise finding the sent text in the trace
    // would prove little.
    ASSERT_NE(std::string::npos, sent[0].find(pattern));
    // Flushes the output streams of the process, so that trace lines still in a buffer are in the
    // file before it is opened.
    std::fflush(nullptr);
    std::ifstream in(tracePath);
    std::stringstream trace;
    trace << in.rdbuf();
    // Looks for the whole query as one piece, so a single expanded or lost code makes it fail.
    EXPECT_NE(std::string::npos, trace.str().find(sent[0])) << trace.str();
}

TEST_F(QueryMetadata, TableSourceRefusesAColumnItDoesNotServe)
{
    Open("1.8.0");
    // The source is built by hand here, without a data engine, and needs the client and settings
    // that only the driver's own statement class hands out.
    auto* statement = dynamic_cast<Quarn::Orvan::DRStatement*>(m_statement.Get());
    ASSERT_NE(nullptr, statement);
    // No restrictions and no metadata-ID flag, so all tables are listed.
    Quarn::Orvan::DRTablesMetadataSource source(
        {statement, statement->GetOrvanClient(), &statement->GetSettings()}, {}, false);
    // A current row is needed, so that the refusal below can only concern the column.
    ASSERT_TRUE(source.Move(DSI_DIR_NEXT, 1));
    try
    {
        // The null data pointer is acceptable because the column is refused before anything is
        // written to it.
        source.GetMetadata(DSI_COLUMN_NAME_TAG, nullptr, 0, -1);
        FAIL() << "no exception";
    }
    catch (const Quarn::DSI::BadColumnException& e)
    {
        EXPECT_EQ("InvalidColumnNum", e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ("10", e.GetMessageParams().at(0).GetAsUTF8());
    }
}

}
