// SQLTables and SQLColumns answered by the server's metadata calls, through the DSI catalog
// road: the rows against SQLite's own catalog of the served data, identifiers matched
// literally, the type columns of each Raziv type, and the ends of a request's life.
#include "CatalogOracle.h"
#include "ClientMetadataTestSupport.h"

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "testserver/SampleData.h"
#include "DataEngine/Metadata/DRMetadataCells.h"

#include <gtest/gtest.h>

#include <set>

using namespace ClientMetadataTest;
namespace ts = Raziv::TestServer;

namespace {

using CatalogTest::Table;

// The served data: the sample, a view, and names that LIKE patterns tell apart.
std::string DataScript()
{
    // Returned as one script because the fixture feeds it twice, to the test server and to
    // m_sqlite, so both describe the same tables. In C++ escapes the last table is a\b, a single
    // backslash. The view makes the VIEW filters find something.
    return ts::sampleDataScript() +
           "CREATE VIEW emp_view AS SELECT * FROM employees;"
           "CREATE TABLE a_b(x INT DEFAULT 7); CREATE TABLE aXb(x INT); "
           "CREATE TABLE \"a\\b\"(x INT);";
}

// Runs the test server and an SQLite catalog on the same script, so expected rows are computed
// from the data instead of being written out by hand.
class ClientMetadataSources : public ClientSourceFixture {
protected:
    ClientMetadataSources()
    {
        // The reply goes in before Start, which brings the server up and makes the client from its
        // port.
        ts::HandshakeReply reply;
        reply.setServerVersion("1.16.0");
        m_server.setHandshakeReply(reply);
        Start(DataScript());
    }

    // A default member initializer, so the oracle is built before the constructor body starts the
    // server.
    CatalogTest::SqliteCatalog m_sqlite{DataScript()};
};

// Runs the same search through the driver's source and through the oracle, then compares whole
// rows in order, so a wrong sort fails as surely as a missing table.
TEST_F(ClientMetadataSources, TablesMatchSqlitesCatalog)
{
    struct Case {
        const char* m_catalog;
        const char* m_schema;
        const char* m_table;
        const char* m_types;
        // The table pattern for the oracle. Empty marks a case that must return no rows, since the
        // oracle is not given the catalog or schema argument.
        std::string m_oraclePattern;
        // Upper-case types for the oracle; an empty list goes with a NULL type argument.
        std::vector<std::string> m_oracleTypes;
    };
    // NULL means no restriction, while an empty string is a value to match: the last case passes
    // schema "" and expects nothing, though a NULL schema finds the tables. The type list is
    // accepted unquoted, as "TABLE, VIEW", and quoted in lower case with blanks around it, as "
    // 'view' ".
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, "%", {}},
        {"RAZIV", "main", "emp%", nullptr, "emp%", {}},
        {"R%", "%", "%", "TABLE, VIEW", "%", {"TABLE", "VIEW"}},
        {nullptr, nullptr, "%", " 'view' ", "%", {"VIEW"}},
        {nullptr, nullptr, "a_b", nullptr, "a_b", {}},
        {"NOPE", nullptr, nullptr, nullptr, "", {}},
        {nullptr, "", nullptr, nullptr, "", {}},
    };
    for (const Case& c : cases)
    {
        // Arguments go in the order catalog, schema, table, types; A turns a null pointer into a
        // NULL argument.
        AutoPtr<IResult> result =
            Call(DSI_TABLES_METADATA, {A(c.m_catalog), A(c.m_schema), A(c.m_table), A(c.m_types)});
        Table expected = m_sqlite.Tables(c.m_oraclePattern, c.m_oracleTypes);
        if (c.m_oraclePattern.empty())
            expected.clear();
        // REMARKS and both custom columns are NULL for every table.
        for (auto& row : expected)
            row.insert(row.end(), {"<NULL>", "<NULL>", "<NULL>"});
        // An oracle row has to supply the first four cells, as the three NULLs appended above fill
        // columns 4 to 6.
        EXPECT_EQ(expected, ReadRows(*result, {0, 1, 2, 3, 4, 5, 6}))
            << (c.m_table ? c.m_table : "NULL") << " / " << (c.m_types ? c.m_types : "NULL");
        // The end stays the end.
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 1));
    }
}

// The three listing calls of SQLTables, where one argument is "%" and the others are empty or
// NULL. A row fills the cells of its own list and leaves the others NULL.
TEST_F(ClientMetadataSources, CatalogSchemaAndTableTypeLists)
{
    AutoPtr<IResult> catalogs = Call(DSI_CATALOG_ONLY_METADATA, {A("%"), A(""), A(""), A(nullptr)});
    EXPECT_EQ(Table({{"RAZIV", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}),
              ReadRows(*catalogs, {0, 1, 2, 3, 4, 5, 6}));

    AutoPtr<IResult> schemas = Call(DSI_SCHEMA_ONLY_METADATA, {A(""), A("%"), A(""), A(nullptr)});
    // Schema rows are where the two custom columns, 5 and 6, carry values; for catalogs and tables
    // they are NULL.
    EXPECT_EQ(Table({{"<NULL>", "main", "<NULL>", "<NULL>", "<NULL>", "sqlite", "YES"}}),
              ReadRows(*schemas, {0, 1, 2, 3, 4, 5, 6}));

    AutoPtr<IResult> types = Call(DSI_TABLE_TYPE_ONLY_METADATA, {A(""), A(""), A(""), A("%")});
    // The expected order is alphabetical, and the system types are spelled with an underscore.
    EXPECT_EQ(Table({{"<NULL>", "SYSTEM_TABLE", "<NULL>"},
                    {"<NULL>", "SYSTEM_VIEW", "<NULL>"},
                    {"<NULL>", "TABLE", "<NULL>"},
                    {"<NULL>", "VIEW", "<NULL>"}}),
              ReadRows(*types, {0, 3, 5}));
    // A closed cursor starts again from the first type.
    types->CloseCursor();
    EXPECT_EQ(4u, ReadRows(*types, {3}).size());
}

TEST_F(ClientMetadataSources, TableWithoutTypeShowsNullNotThePreviousType)
{
    // Replaces the server's own answer, because the sample data would not give a table without a
    // type.
    m_server.setHandler(exec::user::GET_TABLES, [](ts::RequestContext& io_context) {
        exec::user::GetTablesResp response;
        response.set_status(exec::user::OK);
        // The order matters: "typed" comes first, so a type kept over from the previous row would
        // show up in the "untyped" one.
        for (const char* name : {"typed", "untyped"})
        {
            exec::user::TableMetadata* row = response.add_tables();
            row->set_catalog_name("RAZIV");
            row->set_schema_name("main");
            row->set_table_name(name);
            // For "untyped" the field stays unset, which is not the same as an empty string; the
            // cell must read as NULL.
            if (std::string("typed") == name)
                row->set_type("TABLE");
        }
        io_context.reply(exec::rpc::RESPONSE, exec::user::TABLES, response);
    });
    AutoPtr<IResult> result =
        Call(DSI_TABLES_METADATA, {A(nullptr), A(nullptr), A(nullptr), A(nullptr)});
    EXPECT_EQ(Table({{"typed", "TABLE"}, {"untyped", "<NULL>"}}), ReadRows(*result, {2, 3}));
}

TEST_F(ClientMetadataSources, ColumnsMatchSqlitesCatalog)
{
    // An exact name, a prefix and everything. The prefix reaches a_b, aXb and a\b, so the order of
    // columns across several tables is compared too.
    for (const char* table : {"employees", "a%", "%"})
    {
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A(table), A(nullptr)});
        Table expected = m_sqlite.Columns(table);
        Table actual;
        // Zero-based result columns: after catalog, schema, table and column name come
        // ORDINAL_POSITION, NULLABLE, COLUMN_DEF and IS_NULLABLE. The default of 7 on a_b.x gives
        // COLUMN_DEF a value to compare.
        for (const auto& row : ReadRows(*result, {0, 1, 2, 3, 16, 10, 12, 17}))
        {
            EXPECT_EQ("RAZIV", row[0]);
            EXPECT_EQ("main", row[1]);
            // Catalog and schema were checked above and are cut off, leaving the six cells that
            // are compared with the oracle's row.
            actual.push_back(std::vector<std::string>(row.begin() + 2, row.end()));
        }
        EXPECT_EQ(expected, actual) << table;
    }
}

TEST_F(ClientMetadataSources, IdentifiersAndSqlColumnsCatalogMatchLiterally)
{
    // Table names a_b, aXb and a\b: as a pattern a_b finds all three, as an identifier one.
    const auto tables = [&](const char* in_table, bool in_isMetadataId) {
        AutoPtr<IResult> result = Call(
            DSI_TABLES_METADATA, {A(nullptr), A(nullptr), A(in_table), A(nullptr)}, in_isMetadataId);
        // A set, so these checks depend on which names are found and not on their order.
        std::set<std::string> names;
        for (const auto& row : ReadRows(*result, {2}))
            names.insert(row[0]);
        return names;
    };
    // Here "_" stands for any one character, so X and the backslash match as well as the
    // underscore itself.
    EXPECT_EQ(std::set<std::string>({"aXb", "a\\b", "a_b"}), tables("a_b", false));
    EXPECT_EQ(std::set<std::string>({"a_b"}), tables("a_b", true));
    // As an identifier the backslash is an ordinary character, so a\b needs no doubling.
    EXPECT_EQ(std::set<std::string>({"a\\b"}), tables("a\\b", true));
    EXPECT_EQ(std::set<std::string>(), tables("a%", true));
    // As a pattern the text is a\\b, an escaped backslash, and so finds the one table a\b.
    EXPECT_EQ(std::set<std::string>({"a\\b"}), tables("a\\\\b", false));
    // A quoted identifier loses its quotes and the blanks around them, and is taken literally:
    // with either quote, and with the blanks inside it.
    EXPECT_EQ(std::set<std::string>({"a_b"}), tables(" \"a_b\" ", true));
    EXPECT_EQ(std::set<std::string>({"a_b"}), tables("`a_b`", true));
    // The blank is inside the quotes, so it belongs to the name, and no table is called that.
    EXPECT_EQ(std::set<std::string>(), tables("\"a_b \"", true));
    EXPECT_EQ(std::set<std::string>(), tables("\"a%\"", true));

    // SQLColumns' catalog is never a pattern; its table argument is, unless it is an
    // identifier.
    const auto columns = [&](const char* in_catalog, const char* in_table, bool in_isMetadataId) {
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(in_catalog), A(nullptr), A(in_table), A(nullptr)},
                 in_isMetadataId);
        // The tables a_b, aXb and a\b have one column apiece, so the row count equals the number
        // of tables matched.
        return ReadRows(*result, {2}).size();
    };
    EXPECT_EQ(3u, columns("RAZIV", "a_b", false));
    // SQLTables accepts "R%" as a catalog pattern in TablesMatchSqlitesCatalog; SQLColumns must
    // find nothing for the same text.
    EXPECT_EQ(0u, columns("R%", "a_b", false));
    EXPECT_EQ(1u, columns("RAZIV", "a_b", true));
}

// Records of GET_COLUMNS answers, one per table named in the case list.
struct TypeCase {
    // Serves as the type name and as the column name in the answer.
    const char* m_typeName;
    // Sets the fields that differ from case to case; it runs after the common ones and may
    // override them.
    std::function<void(exec::user::ColumnMetadata&)> m_fields;
    // BUFFER_LENGTH, COLUMN_SIZE, DECIMAL_DIGITS, SQL_DATA_TYPE, SQL_DATETIME_SUB,
    // CHAR_OCTET_LENGTH, DATA_TYPE, NULLABLE, IS_NULLABLE: read in this order, so that no type
    // cell follows the row's DATA_TYPE.
    std::vector<std::string> m_cells;
};

// Makes the server answer GET_COLUMNS with one row for each case, in list order. The handler
// captures the cases by value, so it does not depend on the caller's vector staying alive.
void ServeColumns(ts::TestServer& io_server, const std::vector<TypeCase>& in_cases)
{
    io_server.setHandler(exec::user::GET_COLUMNS, [in_cases](ts::RequestContext& io_context) {
        exec::user::GetColumnsResp response;
        response.set_status(exec::user::OK);
        int ordinal = 0;
        for (const TypeCase& c : in_cases)
        {
            exec::user::ColumnMetadata* row = response.add_columns();
            row->set_catalog_name("RAZIV");
            row->set_schema_name("main");
            row->set_table_name("t");
            row->set_column_name(c.m_typeName);
            row->set_ordinal_position(++ordinal);
            // A default that a case may undo: BOOLEAN clears it and then expects NULLABLE 2
            // (unknown) with IS_NULLABLE "NO".
            row->set_is_nullable(true);
            row->set_data_type(c.m_typeName);
            c.m_fields(*row);
        }
        io_context.reply(exec::rpc::RESPONSE, exec::user::COLUMNS, response);
    });
}

// Serves many types in one result, so a value left over from the preceding row's type would show,
// and repeats this under different string lengths and ODBC versions.
TEST_F(ClientMetadataSources, TypeColumnsFollowEachRowsOwnType)
{
    using exec::user::ColumnMetadata;
    const auto none = [](ColumnMetadata&) {};
    const auto size = [](int in_size) { return [in_size](ColumnMetadata& r) { r.set_column_size(in_size); }; };
    const auto maxLength = [](int in_length) {
        return [in_length](ColumnMetadata& r) { r.set_char_max_length(in_length); };
    };
    struct Config {
        // The length for strings declared without one: at -1 the rows show 65536, at 1024 they
        // show 1024. Declared lengths such as 10 are kept.
        std::int32_t m_stringColumnLength;
        std::int32_t m_odbcVersion;
        std::vector<TypeCase> m_cases;
    };
    // Some cells worked out: 65536 characters take 65536 * 4 = 262144 bytes. DECIMAL adds two to
    // its precision, for sign and point: 38 gives 40. A length of 600000000 would need 2400000000
    // bytes, more than a signed 32-bit integer holds, so 2147483644 is expected, the largest
    // multiple of four that fits. Interval types are 100 plus their subcode: 110 and 107.
    const std::vector<Config> configs = {
        {-1, 3, {
            {"INTEGER", [](ColumnMetadata& r) { r.set_column_size(10); r.set_numeric_precision(32); r.set_numeric_precision_radix(2); },
             {"4", "10", "0", "4", "<NULL>", "<NULL>", "4", "1", "YES"}},
            // 65535 is the server's length of a column declared without one: described as
            // such a result column is, with 65536.
            {"CHARACTER VARYING", maxLength(65535),
             {"262144", "65536", "<NULL>", "12", "<NULL>", "262144", "12", "1", "YES"}},
            {"BINARY VARYING", [](ColumnMetadata& r) { r.set_char_max_length(65535); r.set_char_octet_length(65535); },
             {"65536", "65536", "<NULL>", "-3", "<NULL>", "65536", "-3", "1", "YES"}},
            {"CHARACTER VARYING", none,
             {"262144", "65536", "<NULL>", "12", "<NULL>", "262144", "12", "1", "YES"}},
            // The octet lengths count four UTF-8 bytes (or one surrogate pair) a character,
            // whatever the server says of its own storage.
            {"CHARACTER", [](ColumnMetadata& r) { r.set_char_max_length(10); r.set_char_octet_length(10); },
             {"40", "10", "<NULL>", "1", "<NULL>", "40", "1", "1", "YES"}},
            {"NATIONAL CHARACTER VARYING", maxLength(10),
             {"40", "10", "<NULL>", "-9", "<NULL>", "40", "-9", "1", "YES"}},
            {"DECIMAL", [](ColumnMetadata& r) { r.set_column_size(38); r.set_numeric_precision(38); r.set_numeric_scale(6); },
             {"40", "38", "6", "3", "<NULL>", "<NULL>", "3", "1", "YES"}},
            {"DECIMAL", [](ColumnMetadata& r) { r.set_column_size(5); r.set_numeric_precision(5); },
             {"7", "5", "5", "3", "<NULL>", "<NULL>", "3", "1", "YES"}},
            {"DECIMAL", size(20),
             {"22", "20", "10", "3", "<NULL>", "<NULL>", "3", "1", "YES"}},
            {"DATE", size(10),
             {"6", "10", "<NULL>", "9", "1", "<NULL>", "91", "1", "YES"}},
            {"TIME", size(12),
             {"6", "12", "3", "9", "2", "<NULL>", "92", "1", "YES"}},
            {"INTERVAL DAY TO SECOND", [](ColumnMetadata& r) { r.set_column_size(26); r.set_interval_precision(4); },
             {"34", "26", "4", "10", "10", "<NULL>", "110", "1", "YES"}},
            {"INTERVAL YEAR TO MONTH", size(9),
             {"34", "9", "0", "10", "7", "<NULL>", "107", "1", "YES"}},
            {"BINARY VARYING", maxLength(100),
             {"100", "100", "<NULL>", "-3", "<NULL>", "100", "-3", "1", "YES"}},
            {"BOOLEAN", [](ColumnMetadata& r) { r.set_column_size(1); r.clear_is_nullable(); },
             {"1", "1", "<NULL>", "-7", "<NULL>", "<NULL>", "-7", "2", "NO"}},
        }},
        {1024, 3, {
            {"CHARACTER VARYING", maxLength(65535),
             {"4096", "1024", "<NULL>", "12", "<NULL>", "4096", "12", "1", "YES"}},
            {"NATIONAL CHARACTER VARYING", maxLength(65535),
             {"4096", "1024", "<NULL>", "-9", "<NULL>", "4096", "-9", "1", "YES"}},
            {"INTEGER", size(10),
             {"4", "10", "0", "4", "<NULL>", "<NULL>", "4", "1", "YES"}},
        }},
        {600000000, 3, {
            {"NATIONAL CHARACTER VARYING", none,
             {"2147483644", "600000000", "<NULL>", "-9", "<NULL>", "2147483644", "-9", "1", "YES"}},
        }},
        // ODBC 2: the old date and time codes, with their structures' sizes.
        {-1, 2, {
            {"DATE", size(10), {"6", "10", "<NULL>", "9", "1", "<NULL>", "9", "1", "YES"}},
            {"TIME", size(12), {"6", "12", "3", "9", "2", "<NULL>", "10", "1", "YES"}},
            {"TIMESTAMP", size(23), {"16", "23", "3", "9", "3", "<NULL>", "11", "1", "YES"}},
            {"INTEGER", size(10), {"4", "10", "0", "4", "<NULL>", "<NULL>", "4", "1", "YES"}},
        }},
    };
    for (const Config& config : configs)
    {
        // The context points at m_settings, so the change reaches the source without a new client.
        m_settings.m_stringColumnLength = config.m_stringColumnLength;
        // Must come before Call, since the engine reads the ODBC version when it makes the column
        // source.
        SetOdbcVersion(config.m_odbcVersion);
        ServeColumns(m_server, config.m_cases);
        AutoPtr<IResult> result =
            Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("t"), A(nullptr)});
        const Table rows = ReadRows(*result, {7, 6, 8, 13, 14, 15, 4, 10, 17});
        // An ASSERT, because the loop below indexes the cases by row number.
        ASSERT_EQ(config.m_cases.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(config.m_cases[i].m_cells, rows[i])
                << config.m_cases[i].m_typeName << ", StringColumnLength "
                << config.m_stringColumnLength << ", ODBC " << config.m_odbcVersion;
    }
}

}

namespace {

// Checks the type-list parser by itself, with no server or statement.
TEST(ClientMetadataTableTypes, PiecesAreUnquotedTrimmedAndUpperCased)
{
    using Quarn::Orvan::DRMetadataCells::TableTypes;
    typedef std::vector<std::string> Types;
    EXPECT_EQ(Types({"TABLE", "VIEW"}), TableTypes(quarn_wstring("'TABLE','VIEW'")));
    EXPECT_EQ(Types({"TABLE", "VIEW"}), TableTypes(quarn_wstring("TABLE, VIEW")));
    EXPECT_EQ(Types({"TABLE", "VIEW"}), TableTypes(quarn_wstring("table,view")));
    EXPECT_EQ(Types({"VIEW"}), TableTypes(quarn_wstring(" 'view' ")));
    // Blanks inside a piece are kept, and the trailing comma yields one more, empty piece.
    EXPECT_EQ(Types({"SYSTEM TABLE", ""}), TableTypes(quarn_wstring(" 'system table' ,")));
    // A blank list gives one empty piece, not an empty vector.
    EXPECT_EQ(Types({""}), TableTypes(quarn_wstring("   ")));
}

}
