/*
 * Checks the column lists that DSIOutputMetadataColumnFactory builds for the catalog functions,
 * against expectations written out by hand below. A test typically calls the fixture's Build with
 * a table id and a naming, which fills a ColumnList from the fixture's statement and helper, and
 * then reads names, types, lengths and nullability off the columns. The list owns those columns
 * and frees them when it goes out of scope. A metadata source can be passed along to offer
 * replacements, and it has to be set up before Build because the factory asks it during that call.
 * The later tests cover refused tags and table ids, the replacement of metadata, the joining of
 * output and custom columns, and the defaults of the source base class.
 */
#include "CatalogTestSupport.h"

#include "DSI/DSIMetadataColumns.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/DSIOutputMetadataColumnFactory.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <map>
#include <memory>
#include <string>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// Deletes the columns the factory appended.
struct ColumnList {
    // The vector holds raw pointers, so this destructor is what frees the columns when an ASSERT
    // leaves a test early or Build throws halfway. The struct must not be copied, as both copies
    // would delete the same columns.
    ~ColumnList()
    {
        for (DSIOutputMetadataColumn* column : m_columns)
            delete column;
    }
    DSIOutputMetadataColumns m_columns;
};

// Converts to UTF-8 so that names can be compared with the narrow literals in this file and
// printed when a check fails.
std::string NameOf(const IColumn& in_column)
{
    quarn_wstring name;
    in_column.GetName(name);
    return name.GetAsUTF8();
}

// Cuts a list at its commas and keeps empty parts. "A,B" gives "A" from position 0, then start
// becomes 2 and the rest, "B", ends the loop. An empty string gives one empty name, and because
// the loop also runs with start equal to the size, a trailing comma gives an empty last name.
std::vector<std::string> Split(const std::string& in_names)
{
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= in_names.size())
    {
        const std::string::size_type end = in_names.find(',', start);
        // For the last name end is npos, so end - start is far larger than what is left, and
        // substr cuts it down to the rest of the string.
        names.push_back(in_names.substr(start, end - start));
        if (std::string::npos == end)
            break;
        start = end + 1;
    }
    return names;
}

// The result-set columns the ODBC reference gives each catalog function (ODBC 3 names); the
// columns after the standard ones are this driver's own.
const std::map<DSIMetadataTableID, std::string> ODBC_REFERENCE = {
    {DSI_TABLES_METADATA, "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS"},
    {DSI_CATALOG_ONLY_METADATA, "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS"},
    {DSI_SCHEMA_ONLY_METADATA, "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS"},
    {DSI_TABLE_TYPE_ONLY_METADATA, "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS"},
    {DSI_TABLE_PRIVILEGES_METADATA,
     "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,GRANTOR,GRANTEE,PRIVILEGE,IS_GRANTABLE"},
    {DSI_COLUMNS_METADATA,
     "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,COLUMN_NAME,DATA_TYPE,TYPE_NAME,COLUMN_SIZE,BUFFER_LENGTH,"
     "DECIMAL_DIGITS,NUM_PREC_RADIX,NULLABLE,REMARKS,COLUMN_DEF,SQL_DATA_TYPE,SQL_DATETIME_SUB,"
     "CHAR_OCTET_LENGTH,ORDINAL_POSITION,IS_NULLABLE,USER_DATA_TYPE"},
    {DSI_COLUMN_PRIVILEGES_METADATA,
     "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,COLUMN_NAME,GRANTOR,GRANTEE,PRIVILEGE,IS_GRANTABLE"},
    {DSI_FOREIGN_KEYS_METADATA,
     "PKTABLE_CAT,PKTABLE_SCHEM,PKTABLE_NAME,PKCOLUMN_NAME,FKTABLE_CAT,FKTABLE_SCHEM,"
     "FKTABLE_NAME,FKCOLUMN_NAME,KEY_SEQ,UPDATE_RULE,DELETE_RULE,FK_NAME,PK_NAME,DEFERRABILITY"},
    {DSI_PRIMARY_KEYS_METADATA, "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,COLUMN_NAME,KEY_SEQ,PK_NAME"},
    {DSI_SPECIAL_COLUMNS_METADATA,
     "SCOPE,COLUMN_NAME,DATA_TYPE,TYPE_NAME,COLUMN_SIZE,BUFFER_LENGTH,DECIMAL_DIGITS,"
     "PSEUDO_COLUMN"},
    {DSI_STATISTICS_METADATA,
     "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,NON_UNIQUE,INDEX_QUALIFIER,INDEX_NAME,TYPE,"
     "ORDINAL_POSITION,COLUMN_NAME,ASC_OR_DESC,CARDINALITY,PAGES,FILTER_CONDITION"},
    {DSI_PROCEDURES_METADATA,
     "PROCEDURE_CAT,PROCEDURE_SCHEM,PROCEDURE_NAME,NUM_INPUT_PARAMS,NUM_OUTPUT_PARAMS,"
     "NUM_RESULT_SETS,REMARKS,PROCEDURE_TYPE"},
    {DSI_PROCEDURE_COLUMNS_METADATA,
     "PROCEDURE_CAT,PROCEDURE_SCHEM,PROCEDURE_NAME,COLUMN_NAME,COLUMN_TYPE,DATA_TYPE,TYPE_NAME,"
     "COLUMN_SIZE,BUFFER_LENGTH,DECIMAL_DIGITS,NUM_PREC_RADIX,NULLABLE,REMARKS,COLUMN_DEF,"
     "SQL_DATA_TYPE,SQL_DATETIME_SUB,CHAR_OCTET_LENGTH,ORDINAL_POSITION,IS_NULLABLE,"
     "IS RESULT SET COLUMN,USER_DATA_TYPE"},
    {DSI_TYPE_INFO_METADATA,
     "TYPE_NAME,DATA_TYPE,COLUMN_SIZE,LITERAL_PREFIX,LITERAL_SUFFIX,CREATE_PARAMS,NULLABLE,"
     "CASE_SENSITIVE,SEARCHABLE,UNSIGNED_ATTRIBUTE,FIXED_PREC_SCALE,AUTO_UNIQUE_VALUE,"
     "LOCAL_TYPE_NAME,MINIMUM_SCALE,MAXIMUM_SCALE,SQL_DATA_TYPE,SQL_DATETIME_SUB,NUM_PREC_RADIX,"
     "INTERVAL_PRECISION,USER_DATA_TYPE"},
};

// The names the ODBC reference lists as renamed in ODBC 3, and the two ODBC 2 names this
// driver also gives to ORDINAL_POSITION and NUM_PREC_RADIX.
const std::map<std::string, std::string> ODBC2_NAMES = {
    {"TABLE_CAT", "TABLE_QUALIFIER"},         {"TABLE_SCHEM", "TABLE_OWNER"},
    {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"}, {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
    {"PKTABLE_CAT", "PKTABLE_QUALIFIER"},     {"PKTABLE_SCHEM", "PKTABLE_OWNER"},
    {"FKTABLE_CAT", "FKTABLE_QUALIFIER"},     {"FKTABLE_SCHEM", "FKTABLE_OWNER"},
    {"COLUMN_SIZE", "PRECISION"},             {"BUFFER_LENGTH", "LENGTH"},
    {"DECIMAL_DIGITS", "SCALE"},              {"NUM_PREC_RADIX", "RADIX"},
    {"ORDINAL_POSITION", "SEQ_IN_INDEX"},     {"ASC_OR_DESC", "COLLATION"},
    {"FIXED_PREC_SCALE", "MONEY"},            {"AUTO_UNIQUE_VALUE", "AUTO_INCREMENT"},
};

// Column counts per catalog result in the ODBC and the OLE DB layout.
const std::pair<int, int> COUNTS[] = {{5, 9},   {5, 2},   {5, 6},   {5, 5},   {7, 7},  {19, 29},
                                      {8, 10},  {14, 18}, {6, 8},   {8, 8},   {13, 13}, {8, 8},
                                      {21, 17}, {20, 21}, {5, 6},   {6, 6},   {18, 18}, {12, 12}};

// A source without rows, for the tests' own overrides.
class RowlessSource : public DSIMetadataSource {
public:
    // The default argument lets the sources derived below be created without restrictions.
    explicit RowlessSource(const DSIMetadataRestrictions& in_restrictions = {})
        : DSIMetadataSource(in_restrictions)
    {
    }
    void CloseCursor() override {}
    bool GetMetadata(DSIOutputMetadataColumnTag, SqlData*, std::int64_t, std::int64_t) override
    {
        return false;
    }
    bool Move(DSIDirection, std::int64_t) override { return false; }
};

// Unscoped, so the failure traces print it as a number: 0 for ODBC3, 1 for ODBC2, 2 for OLEDB.
enum Naming { ODBC3, ODBC2, OLEDB };

class CatalogColumnsTest : public CatalogTest::CatalogFixture {
protected:
    // Turns the naming into the factory's two flags, OLE DB first and ODBC 3 second: ODBC3 gives
    // false and true, ODBC2 gives false and false, OLEDB gives true and true. The OLE DB layout is
    // therefore built here only with the ODBC 3 flag set. Without in_source the factory gets a
    // null source.
    void Build(DSIMetadataTableID in_table, Naming in_naming, ColumnList& io_list,
               const DSIMetadataSource* in_source = nullptr)
    {
        DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
            &m_statement, in_table, OLEDB == in_naming, ODBC2 != in_naming, io_list.m_columns,
            m_helper, in_source);
    }
};

}

// Every list in every naming: the reference's names and order, and what every catalog column
// shares; string lengths follow the connection's name lengths or stay fixed.
TEST_F(CatalogColumnsTest, EveryListInEveryNaming)
{
    // The table id is also the index into COUNTS, which holds 18 pairs, so the last id may not
    // exceed 17 and the pairs must stand in the order of the ids. A new table id needs its own
    // pair there.
    for (int table = 0; table <= DSI_PSEUDO_COLUMNS_JDBC41_METADATA; ++table)
    {
        for (Naming naming : {ODBC3, ODBC2, OLEDB})
        {
            SCOPED_TRACE(testing::Message() << "table " << table << ", naming " << naming);
            const DSIMetadataTableID id = static_cast<DSIMetadataTableID>(table);
            ColumnList limited;
            ColumnList unlimited;
            // The two lists differ only in the name length in force while they are built. Both are
            // examined after the setting has gone to 0, so the first passes only if its columns
            // took their 128 at the time of building.
            SetNameLengths(128);
            Build(id, naming, limited);
            SetNameLengths(0);
            Build(id, naming, unlimited);
            // A pair of {19, 29} expects 19 columns under both ODBC namings and 29 in the OLE DB
            // layout.
            const std::size_t count = (OLEDB == naming) ? COUNTS[table].second : COUNTS[table].first;
            // These two checks stop the test instead of letting it go on, because the loop below
            // indexes both lists up to count.
            ASSERT_EQ(count, limited.m_columns.size());
            ASSERT_EQ(count, unlimited.m_columns.size());

            const auto reference = ODBC_REFERENCE.find(id);
            // Names are compared only for the ODBC namings, and only for tables that have a
            // reference entry. The others still go through the count above and the shared checks
            // below.
            if ((OLEDB != naming) && (ODBC_REFERENCE.end() != reference))
            {
                std::vector<std::string> names = Split(reference->second);
                // Rewrites the expected names in place for ODBC 2: TABLE_CAT becomes
                // TABLE_QUALIFIER, while a name without an entry in the map, such as REMARKS,
                // stays as it is.
                for (std::string& name : names)
                {
                    const auto renamed = ODBC2_NAMES.find(name);
                    if ((ODBC2 == naming) && (ODBC2_NAMES.end() != renamed))
                        name = renamed->second;
                }
                std::vector<std::string> actual;
                for (const DSIOutputMetadataColumn* column : limited.m_columns)
                    actual.push_back(NameOf(*column));
                // Comparing whole vectors checks the order as well as the names.
                EXPECT_EQ(names, actual);
            }

            for (std::size_t i = 0; i < count; ++i)
            {
                SCOPED_TRACE(testing::Message() << "column " << i + 1);
                const DSIOutputMetadataColumn& column = *limited.m_columns[i];
                const DSIColumnMetadata& metadata = *column.GetColumnMetadata();
                EXPECT_FALSE(NameOf(column).empty());
                EXPECT_EQ(metadata.m_name, metadata.m_label);
                // The name length setting may change lengths only, so name and tag have to agree
                // between the two lists.
                EXPECT_EQ(NameOf(column), NameOf(*unlimited.m_columns[i]));
                EXPECT_EQ(column.GetColumnTag(), unlimited.m_columns[i]->GetColumnTag());
                EXPECT_FALSE(metadata.m_unnamed || metadata.m_autoUnique || metadata.m_caseSensitive);
                EXPECT_EQ(SQL_PRED_NONE, metadata.m_searchable);
                EXPECT_EQ(SQL_ATTR_READONLY, metadata.m_updatable);
                EXPECT_TRUE((SQL_NULLABLE == metadata.m_nullable) ||
                            (SQL_NO_NULLS == metadata.m_nullable));
                // A column left NULL in every row of the list says so.
                if (DSI_DERIVED_NULL == column.GetDerivedColumnID())
                {
                    EXPECT_EQ(SQL_NULLABLE, metadata.m_nullable) << NameOf(column);
                }
                EXPECT_EQ(quarn_wstring(L"BINARY"), metadata.m_collation->GetCollationName());
                const std::int16_t type = column.GetMetadata()->GetSqlType();
                // Only the string types go on to the length checks, so a check meant for all
                // columns has to stand above this point.
                if ((SQL_WVARCHAR != type) && (SQL_WCHAR != type))
                    continue;
                const std::uint64_t length = column.GetMetadata()->GetLengthOrIntervalPrecision();
                const std::uint64_t unlimitedLength =
                    unlimited.m_columns[i]->GetMetadata()->GetLengthOrIntervalPrecision();
                EXPECT_EQ(length, metadata.m_columnLength);
                EXPECT_EQ(length, column.GetColumnSize());
                // A length that follows the connection is 128 in the first list and 1024 in the
                // second, where 0 sets no limit. Any other length has to be the same in both, as
                // with TABLE_TYPE, which stays at 32.
                EXPECT_TRUE(((128 == length) && (1024 == unlimitedLength)) ||
                            (length == unlimitedLength))
                    << length << " against " << unlimitedLength;
            }
        }
    }
}

// Columns the reference and the OLE DB schema rowsets pin, one naming at a time.
TEST_F(CatalogColumnsTest, AnchorColumns)
{
    // The rows below are filled by position, so the order of these fields must match them. A row
    // pins one column of one list in one naming.
    struct Anchor {
        DSIMetadataTableID m_table;
        Naming m_naming;
        // Counted from 1 as ODBC counts result columns; the loop subtracts 1 to index the vector.
        std::size_t m_position;  // 1-based
        const char* m_name;
        std::int16_t m_type;
        int m_nullable;
        // With name lengths 128; two columns that are not strings keep one too.
        std::uint64_t m_length;
        // DSI_DERIVED_NULL marks a column that this list leaves NULL in every row. In the
        // catalog-only list TABLE_CAT is not derived, while TABLE_SCHEM beside it is.
        DSIDerivedMetadataColumnID m_derived;
    };
    const Anchor anchors[] = {
        {DSI_TABLES_METADATA, ODBC3, 3, "TABLE_NAME", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_COLUMNS_METADATA, ODBC3, 3, "TABLE_NAME", SQL_WVARCHAR, SQL_NO_NULLS, 128, DSI_NOT_DERIVED},
        {DSI_COLUMNS_METADATA, ODBC3, 5, "DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS, 0, DSI_NOT_DERIVED},
        {DSI_COLUMNS_METADATA, ODBC2, 17, "SEQ_IN_INDEX", SQL_INTEGER, SQL_NO_NULLS, 0, DSI_NOT_DERIVED},
        {DSI_COLUMNS_METADATA, OLEDB, 5, "TABLE_GUID", SQL_GUID, SQL_NULLABLE, 0, DSI_DERIVED_NULL},
        {DSI_COLUMNS_METADATA, OLEDB, 14, "CHARACTER_MAXIMUM_LENGTH", SQL_INTEGER, SQL_NULLABLE, 128,
         DSI_DERIVED_NULL},
        {DSI_CATALOG_ONLY_METADATA, ODBC3, 1, "TABLE_CAT", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_CATALOG_ONLY_METADATA, ODBC3, 2, "TABLE_SCHEM", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_DERIVED_NULL},
        {DSI_CATALOG_ONLY_METADATA, OLEDB, 1, "CATALOG_NAME", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_SCHEMA_ONLY_METADATA, ODBC2, 1, "TABLE_QUALIFIER", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_DERIVED_NULL},
        {DSI_SCHEMA_ONLY_METADATA, ODBC2, 2, "TABLE_OWNER", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_TABLE_TYPE_ONLY_METADATA, ODBC3, 4, "TABLE_TYPE", SQL_WVARCHAR, SQL_NULLABLE, 32, DSI_NOT_DERIVED},
        {DSI_TABLE_TYPE_ONLY_METADATA, ODBC3, 5, "REMARKS", SQL_WVARCHAR, SQL_NULLABLE, 254, DSI_DERIVED_NULL},
        {DSI_TABLE_PRIVILEGES_METADATA, ODBC3, 7, "IS_GRANTABLE", SQL_WVARCHAR, SQL_NULLABLE, 3, DSI_NOT_DERIVED},
        {DSI_TABLE_PRIVILEGES_METADATA, OLEDB, 6, "PRIVILEGE_TYPE", SQL_WVARCHAR, SQL_NO_NULLS, 32, DSI_NOT_DERIVED},
        {DSI_FOREIGN_KEYS_METADATA, ODBC2, 1, "PKTABLE_QUALIFIER", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_FOREIGN_KEYS_METADATA, OLEDB, 13, "ORDINAL", SQL_SMALLINT, SQL_NO_NULLS, 0, DSI_NOT_DERIVED},
        {DSI_PRIMARY_KEYS_METADATA, OLEDB, 1, "TABLE_CATALOG", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_STATISTICS_METADATA, ODBC3, 10, "ASC_OR_DESC", SQL_WCHAR, SQL_NULLABLE, 1, DSI_NOT_DERIVED},
        // The OLE DB statistics take their names from the ODBC version flag.
        {DSI_STATISTICS_METADATA, OLEDB, 1, "TABLE_CATALOG", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_STATISTICS_METADATA, OLEDB, 8, "ORDINAL_POSITION", SQL_INTEGER, SQL_NO_NULLS, 0, DSI_NOT_DERIVED},
        {DSI_PROCEDURES_METADATA, OLEDB, 1, "PROCEDURE_CATALOG", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_PROCEDURES_METADATA, ODBC3, 3, "PROCEDURE_NAME", SQL_WVARCHAR, SQL_NO_NULLS, 128, DSI_NOT_DERIVED},
        {DSI_PROCEDURE_COLUMNS_METADATA, ODBC3, 20, "IS RESULT SET COLUMN", SQL_SMALLINT, SQL_NO_NULLS, 0,
         DSI_NOT_DERIVED},
        {DSI_PROCEDURE_COLUMNS_METADATA, OLEDB, 9, "IS_NULLABLE", SQL_BIT, SQL_NULLABLE, 254, DSI_NOT_DERIVED},
        {DSI_TYPE_INFO_METADATA, ODBC2, 11, "MONEY", SQL_SMALLINT, SQL_NO_NULLS, 0, DSI_NOT_DERIVED},
        {DSI_TYPE_INFO_METADATA, OLEDB, 17, "TYPELIB", SQL_WCHAR, SQL_NULLABLE, 128, DSI_DERIVED_NULL},
        {DSI_CATALOG_SCHEMA_ONLY_METADATA, OLEDB, 2, "SCHEMA_NAME", SQL_WVARCHAR, SQL_NULLABLE, 128,
         DSI_NOT_DERIVED},
        {DSI_TABLES_METADATA, OLEDB, 7, "TABLE_PROPID", SQL_INTEGER, SQL_NULLABLE, 0, DSI_DERIVED_NULL},
        {DSI_FUNCTIONS_JDBC4_METADATA, ODBC2, 1, "TABLE_CAT", SQL_WVARCHAR, SQL_NULLABLE, 128, DSI_NOT_DERIVED},
        {DSI_PSEUDO_COLUMNS_JDBC41_METADATA, OLEDB, 9, "COLUMN_USAGE", SQL_WVARCHAR, SQL_NO_NULLS, 254,
         DSI_NOT_DERIVED},
    };
    for (const Anchor& anchor : anchors)
    {
        SCOPED_TRACE(testing::Message() << "table " << anchor.m_table << ", naming "
                                        << anchor.m_naming << ", " << anchor.m_name);
        ColumnList list;
        // No name length is set in this test, so the 128 in the rows has to be the one the fixture
        // starts with.
        Build(anchor.m_table, anchor.m_naming, list);
        // Keeps the index below inside the list. Positions have to start at 1: a 0 would pass this
        // check and wrap around in the subtraction.
        ASSERT_LE(anchor.m_position, list.m_columns.size());
        const DSIOutputMetadataColumn& column = *list.m_columns[anchor.m_position - 1];
        EXPECT_EQ(anchor.m_name, NameOf(column));
        EXPECT_EQ(anchor.m_type, column.GetMetadata()->GetSqlType());
        EXPECT_EQ(anchor.m_nullable, column.IsNullable());
        // Checked for every type, while the first test compares lengths for strings only.
        // CHARACTER_MAXIMUM_LENGTH is an SQL_INTEGER and still expected to carry 128, and
        // IS_NULLABLE in the OLE DB procedure columns is an SQL_BIT with 254.
        EXPECT_EQ(anchor.m_length, column.GetColumnMetadata()->m_columnLength);
        EXPECT_EQ(anchor.m_derived, column.GetDerivedColumnID());
    }
}

// ODBC (SQLTables, SQLColumns, SQLGetTypeInfo): a column is described SQL_NO_NULLS only where
// no row holds NULL. The catalog, schema and table-type lists of SQLTables leave every column but
// their own NULL, TABLE_NAME included; an application that binds a column described
// SQL_NO_NULLS without an indicator gets 22002 on the first NULL. One letter per column, in
// order: Y nullable, N not.
TEST_F(CatalogColumnsTest, NullablePerColumn)
{
    // Each string has one letter for each column of the ODBC layout: 5 for the SQLTables lists, 19
    // for the columns and 20 for the type info. In the columns list "YYNNNN" reads as a nullable
    // catalog and schema, followed by TABLE_NAME, COLUMN_NAME, DATA_TYPE and TYPE_NAME, which are
    // never NULL.
    const std::pair<DSIMetadataTableID, const char*> lists[] = {
        {DSI_TABLES_METADATA, "YYYYY"},
        {DSI_CATALOG_ONLY_METADATA, "YYYYY"},
        {DSI_SCHEMA_ONLY_METADATA, "YYYYY"},
        {DSI_TABLE_TYPE_ONLY_METADATA, "YYYYY"},
        {DSI_COLUMNS_METADATA, "YYNNNNYYYYNYYNYYNYN"},
        {DSI_TYPE_INFO_METADATA, "NNYYYYNNNYNYYYYNYYYN"},
    };
    for (const auto& list : lists)
    {
        // The same letters serve both ODBC versions, since those differ in column names and not in
        // layout. OLE DB is left out because its lists have other columns.
        for (Naming naming : {ODBC3, ODBC2})
        {
            SCOPED_TRACE(testing::Message() << "table " << list.first << ", naming " << naming);
            ColumnList columns;
            Build(list.first, naming, columns);
            std::string nullable;
            for (const DSIOutputMetadataColumn* column : columns.m_columns)
                nullable += (SQL_NULLABLE == column->IsNullable()) ? 'Y' : 'N';
            // A missing or extra column fails here too, as it changes the length of the string.
            EXPECT_EQ(list.second, nullable);
        }
    }
}

// The indexes count from 0, so 19, 20 and 5 are the 20th, 21st and 6th names of the reference
// list. DATA_TYPE has to be signed because ODBC type codes can be negative: SQL_WVARCHAR is -9.
TEST_F(CatalogColumnsTest, UnsignedColumns)
{
    ColumnList list;
    Build(DSI_PROCEDURE_COLUMNS_METADATA, ODBC3, list);
    EXPECT_TRUE(list.m_columns[19]->GetMetadata()->IsUnsigned()) << "IS RESULT SET COLUMN";
    EXPECT_TRUE(list.m_columns[20]->GetMetadata()->IsUnsigned()) << "USER_DATA_TYPE";
    EXPECT_FALSE(list.m_columns[5]->GetMetadata()->IsUnsigned()) << "DATA_TYPE";
}

TEST_F(CatalogColumnsTest, TagsAndTablesWithoutColumns)
{
    // Each of these tags has to be refused by two routes, the creation of a column and the size
    // lookup of the helper, with the same error key.
    for (int tag : {51, 52, 67, 68, 69, 70, 74, 112, 120, -1})
    {
        // The error is expected to carry the refused number as decimal text, "-1" for the negative
        // tag.
        const std::vector<quarn_wstring> parameter{quarn_wstring(std::to_string(tag))};
        const DSIOutputMetadataColumnTag columnTag = static_cast<DSIOutputMetadataColumnTag>(tag);
        ExpectDSIError(
            [&] {
                DSIOutputMetadataColumnFactory::CreateDSIMetadataColumn(
                    &m_statement, DSI_TABLES_METADATA, columnTag, DSI_NOT_DERIVED, m_helper,
                    false, true);
            },
            "InvalidColumnTag", parameter);
        ExpectDSIError([&] { m_helper.GetColumnSize(columnTag, DSI_TABLES_METADATA); },
                       "InvalidColumnTag", parameter);
    }

    // A source the failing call must not consult.
    class WatchedSource : public RowlessSource {
    public:
        void GetOverriddenColumnMetadata(DSIOverriddenTypeMetadata&,
                                         DSIOverriddenColumnMetadata&) const override
        {
            ++m_asked;
        }
        // Mutable because the override that counts is const.
        mutable int m_asked = 0;
    } source;
    // 18 is the first id past the last table, next to one below the range and one far above it.
    for (int table : {18, -1, 100})
    {
        ColumnList list;
        ExpectDSIError([&] { Build(static_cast<DSIMetadataTableID>(table), ODBC3, list, &source); },
                       "InvalidMetadataTableID", {quarn_wstring(std::to_string(table))});
        // The id has to be refused before any column is appended.
        EXPECT_TRUE(list.m_columns.empty());
    }
    // One source serves all three failing builds, so a count of 0 shows that none of them asked it
    // for replacements.
    EXPECT_EQ(0, source.m_asked);
}

namespace {

// Offers replacements under chosen tags.
class OverridingSource : public RowlessSource {
public:
    // Called during Build. It offers a new object for each chosen tag on every call, so one source
    // can serve several builds, with its tag lists changed in between.
    void GetOverriddenColumnMetadata(DSIOverriddenTypeMetadata& io_types,
                                     DSIOverriddenColumnMetadata& io_columns) const override
    {
        for (DSIOutputMetadataColumnTag tag : m_typeTags)
        {
            // Detach gives up the factory's smart pointer, which leaves io_types as the only owner
            // of the new type.
            io_types.TakeOwnership(
                tag, m_factory.CreateNewSqlTypeMetadata(SQL_WLONGVARCHAR, false, TDW_BUFFER_OWNED)
                         .Detach());
        }
        for (DSIOutputMetadataColumnTag tag : m_columnTags)
        {
            DSIColumnMetadata* metadata = new DSIColumnMetadata();
            metadata->m_name = L"REPLACED";
            // Replaces the collation that new metadata starts with by a null one, which is the
            // case the refusal test needs.
            if (m_withoutCollation)
                metadata->m_collation = SharedPtr<ICollation>();
            io_columns.TakeOwnership(tag, metadata);
        }
    }

    std::vector<DSIOutputMetadataColumnTag> m_typeTags;
    std::vector<DSIOutputMetadataColumnTag> m_columnTags;
    bool m_withoutCollation = false;

private:
    // Mutable because new types are created from within a const override.
    mutable TestTypeFactory m_factory;
};

}

// TYPE_NAME is a column of this list and PROCEDURE_NAME is not. The first replacement must
// therefore reach exactly one column, and the second must reach none.
TEST_F(CatalogColumnsTest, ASourceReplacesOnlyTheColumnsItNames)
{
    OverridingSource source;
    source.m_typeTags = {DSI_TYPE_NAME_TAG};
    source.m_columnTags = {DSI_PROCEDURE_NAME_TAG};
    ColumnList list;
    Build(DSI_COLUMNS_METADATA, ODBC3, list, &source);
    ASSERT_EQ(19u, list.m_columns.size());
    for (const DSIOutputMetadataColumn* column : list.m_columns)
    {
        SCOPED_TRACE(NameOf(*column));
        const bool isTypeName = DSI_TYPE_NAME_TAG == column->GetColumnTag();
        // Comparing the two truth values checks both directions: the column with the tag has the
        // new type, and no other column has it.
        EXPECT_EQ(isTypeName, SQL_WLONGVARCHAR == column->GetMetadata()->GetSqlType());
        EXPECT_NE("REPLACED", NameOf(*column));
    }

    // Two columns with the same tag: the first takes the replacement.
    source.m_typeTags = {};
    source.m_columnTags = {DSI_TABLE_CAT_TAG};
    ColumnList catalogs;
    Build(DSI_TABLES_METADATA, ODBC3, catalogs, &source);
    EXPECT_EQ("REPLACED", NameOf(*catalogs.m_columns[0]));
    EXPECT_EQ("TABLE_SCHEM", NameOf(*catalogs.m_columns[1]));
}

// Type and column metadata are offered for the same tag, and only the second is unacceptable. The
// valid type must then not be applied on its own.
TEST_F(CatalogColumnsTest, AReplacementWithoutCollationIsRefused)
{
    OverridingSource source;
    source.m_typeTags = {DSI_TABLE_NAME_TAG};
    source.m_columnTags = {DSI_TABLE_NAME_TAG};
    source.m_withoutCollation = true;
    ColumnList list;
    EXPECT_THROW(Build(DSI_TABLES_METADATA, ODBC3, list, &source), InvalidArgumentException);
    // All five columns are present although Build threw, so a refusal may neither remove the
    // column in question nor cut the list short. The check also guards the index below.
    ASSERT_EQ(5u, list.m_columns.size()) << "the list stays whole";
    const DSIOutputMetadataColumn& tableName = *list.m_columns[2];
    EXPECT_EQ("TABLE_NAME", NameOf(tableName));
    EXPECT_EQ(SQL_WVARCHAR, tableName.GetMetadata()->GetSqlType()) << "nothing half-replaced";
    EXPECT_FALSE(tableName.GetCollation().IsNull());
}

TEST_F(CatalogColumnsTest, ReplaceMetadataSwapsOnlyWhatItIsGiven)
{
    AutoPtr<DSIOutputMetadataColumn> column = DSIOutputMetadataColumnFactory::CreateDSIMetadataColumn(
        &m_statement, DSI_COLUMNS_METADATA, DSI_COLUMN_NAME_TAG, DSI_NOT_DERIVED, m_helper, false,
        true);
    // Kept as a bare pointer for comparison only; the column goes on owning the type. Finding the
    // same address after the call shows that the type was left alone, not replaced by an equal
    // one.
    SqlTypeMetadata* type = column->GetMetadata();
    AutoPtr<DSIColumnMetadata> replacement(new DSIColumnMetadata());
    replacement->m_name = L"NEW";
    // An empty first pointer means that the type is to be kept. The second is moved, so the column
    // takes over the new metadata and replacement is not used again.
    column->ReplaceMetadata(AutoPtr<SqlTypeMetadata>(), std::move(replacement));
    EXPECT_EQ(type, column->GetMetadata());
    EXPECT_EQ("NEW", NameOf(*column));
}

// Positions count from 0 through the output columns and then on into the custom ones: 18 columns
// take 0 to 17, and the two custom columns follow at 18 and 19.
TEST_F(CatalogColumnsTest, MetadataColumnsListOutputThenCustomColumns)
{
    ColumnList list;
    Build(DSI_FOREIGN_KEYS_METADATA, OLEDB, list);
    ASSERT_EQ(18u, list.m_columns.size());
    std::vector<DSICustomMetadataColumn*> custom;
    TestTypeFactory factory;
    for (std::uint16_t tag : {7, 8})
    {
        custom.push_back(new DSICustomMetadataColumn(
            factory.CreateNewSqlTypeMetadata(SQL_INTEGER, false, TDW_BUFFER_OWNED).Detach(),
            new DSIColumnMetadata(), tag));
    }
    // Only borrows the columns. The ColumnList frees the output columns and the loop at the end
    // frees the custom ones, before this object itself goes out of scope, so its destructor must
    // not touch either.
    DSIMetadataColumns columns(list.m_columns, custom);
    EXPECT_EQ(20u, columns.GetColumnCount());
    EXPECT_EQ(list.m_columns[17], columns.GetColumn(17));
    EXPECT_EQ(custom[0], columns.GetColumn(18));
    EXPECT_EQ(custom[1], columns.GetColumn(19));
    // 20 equals the count and is the first position past the end; 65535 is the largest a 16-bit
    // position can hold.
    for (std::uint16_t position : {20, 21, 65535})
    {
        ExpectDSIError<BadColumnException>([&] { columns.GetColumn(position); }, "InvalidColumnNum",
                                           {quarn_wstring(std::to_string(position))});
    }
    for (DSICustomMetadataColumn* column : custom)
        delete column;
}

TEST_F(CatalogColumnsTest, TheSourceBaseKeepsItsOwnRestrictionsAndOffersNothing)
{
    // The using declarations inherit the constructor that takes restrictions and make
    // GetRestrictions callable from the test.
    class PlainSource : public RowlessSource {
    public:
        using RowlessSource::RowlessSource;
        using DSIMetadataSource::GetRestrictions;
    };
    DSIMetadataRestrictions restrictions{{DSI_TABLE_NAME_TAG, quarn_wstring(L"t%")},
                                         {DSI_TABLE_CAT_TAG, quarn_wstring()}};
    PlainSource source(restrictions);
    // Emptied before the source is read, so a source that merely referred to this map would show
    // no restrictions below.
    restrictions.clear();
    ASSERT_EQ(2u, source.GetRestrictions().size()) << "a copy, not the caller's map";
    EXPECT_EQ(quarn_wstring(L"t%"), source.GetRestrictions().at(DSI_TABLE_NAME_TAG));
    // A restriction with a null value has to stay in the map as an entry, distinct from a column
    // that was not restricted at all.
    EXPECT_TRUE(source.GetRestrictions().at(DSI_TABLE_CAT_TAG).IsNull());

    std::vector<DSICustomMetadataColumn*> custom;
    source.GetCustomColumns(custom);
    EXPECT_TRUE(custom.empty());
    EXPECT_EQ(ROW_COUNT_UNKNOWN, source.GetRowCount());
    ExpectDSIError([&] { source.GetCustomMetadata(0, nullptr, 0, -1); }, "FuncNotSupported");
    // The base takes no filter over, so the one entry has to remain in the list. A null pointer is
    // enough for that, as only the count is checked.
    std::vector<DSIMetadataFilter*> filters{nullptr};
    source.PassdownFilters(filters);
    EXPECT_EQ(1u, filters.size());
}
