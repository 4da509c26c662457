/*
 * Checks the column metadata, the result-set column and the list that holds such columns. Most
 * tests get their columns from MakeColumn, which can report a column's deletion through a flag,
 * and so can see who owns it. The tests cover default values, the difference between null and
 * empty names, lookup by number and name, and what happens when the list is full. Failed lookups
 * go through ExpectBadColumn, which checks the exception's type, key and single parameter.
 */
#include "ClientTestSupport.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIResultSetColumns.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>

#include <functional>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

class ColumnsTest : public PlatformFixture {};

// Returns a raw pointer that the caller must give to an AutoPtr or to an owning list. out_deleted,
// if given, must outlive the column, because the destructor writes to it.
IColumn* MakeColumn(const wchar_t* in_name, bool* out_deleted = nullptr)
{
    // Reports its own deletion, to tell owning from lending lists.
    class WatchedColumn : public DSIResultSetColumn {
    public:
        WatchedColumn(SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata,
                      bool* in_deleted)
            : DSIResultSetColumn(in_metadata, in_columnMetadata), m_deleted(in_deleted)
        {
        }
        ~WatchedColumn() override
        {
            if (m_deleted)
                *m_deleted = true;
        }

    private:
        bool* m_deleted;
    };
    // Static, so a single factory serves every column and is still there after the function
    // returns.
    static TestTypeFactory factory;
    DSIColumnMetadata* columnMetadata = new DSIColumnMetadata();
    columnMetadata->m_name = in_name;
    // Both metadata objects pass to the column: Detach releases the type metadata from its
    // AutoPtr, and columnMetadata is not deleted here.
    return new WatchedColumn(
        factory.CreateNewSqlTypeMetadata(SQL_INTEGER, false, TDW_BUFFER_OWNED).Detach(),
        columnMetadata, out_deleted);
}

// Only BadColumnException is caught; any other exception leaves this function and fails the test.
void ExpectBadColumn(const std::function<void()>& in_call, const char* in_key,
                     const quarn_wstring& in_parameter)
{
    try
    {
        in_call();
        ADD_FAILURE() << in_key;
    }
    catch (const BadColumnException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
        EXPECT_EQ(DSI_ERROR, e.GetComponentId());
        EXPECT_EQ(quarn_wstring(in_key), e.GetMessageKeyOrText());
        // An ASSERT, because the next line reads element 0 and must not run on an empty list.
        ASSERT_EQ(1u, e.GetMessageParams().size());
        EXPECT_EQ(in_parameter, e.GetMessageParams()[0]);
    }
}

}

TEST_F(ColumnsTest, FreshMetadataHasTheDocumentedDefaults)
{
    DSIColumnMetadata metadata;
    EXPECT_EQ(2, metadata.m_nullable);
    EXPECT_EQ(3, metadata.m_searchable);
    EXPECT_EQ(0, metadata.m_updatable);
    EXPECT_EQ(2, metadata.m_collatingCoercibility);
    EXPECT_EQ(0u, metadata.m_columnLength);
    EXPECT_TRUE(metadata.m_unnamed && metadata.m_sortable);
    EXPECT_FALSE(metadata.m_autoUnique || metadata.m_caseSensitive);
    // The name starts out empty but not null, while the label and base name start out null. The
    // difference matters because only a null base name falls back to the name.
    EXPECT_FALSE(metadata.m_name.IsNull());
    EXPECT_EQ(0u, metadata.m_name.GetLength());
    EXPECT_TRUE(metadata.m_label.IsNull() && metadata.m_baseName.IsNull());
    EXPECT_EQ(quarn_wstring(L"BINARY"), metadata.m_collation->GetCollationName());
    EXPECT_EQ(DSIColumnMetadata::GetDefaultCollation(), metadata.m_collation);
}

TEST_F(ColumnsTest, EqualityAndClone)
{
    DSIColumnMetadata metadata;
    metadata.m_name = L"c";
    AutoPtr<DSIColumnMetadata> clone(metadata.Clone());
    EXPECT_TRUE(metadata == *clone);
    // Changing the copy and comparing again shows that the two objects do not share the flag and
    // that the comparison takes it into account.
    clone->m_caseSensitive = true;
    EXPECT_FALSE(metadata == *clone);
    DSIColumnMetadata withNullLabel;
    DSIColumnMetadata withEmptyLabel;
    withEmptyLabel.m_label = L"";
    // A null label and an empty one count as different, so a comparison must not treat both as "no
    // label".
    EXPECT_FALSE(withNullLabel == withEmptyLabel);
}

TEST_F(ColumnsTest, BaseNamesFallBackOnlyWhileNull)
{
    AutoPtr<IColumn> column(MakeColumn(L"name"));
    EXPECT_EQ(quarn_wstring(L"name"), column->GetBaseName());
    // An empty base name is a value in its own right, so the fallback to "name" stops here.
    column->GetColumnMetadata()->m_baseName = L"";
    EXPECT_EQ(quarn_wstring(L""), column->GetBaseName());
    // The base table name is still unset, so the table name is returned in its place.
    column->GetColumnMetadata()->m_tableName = L"t";
    EXPECT_EQ(quarn_wstring(L"t"), column->GetBaseTableName());
}

TEST_F(ColumnsTest, ColumnWithoutCollationIsRefused)
{
    static TestTypeFactory factory;
    DSIColumnMetadata* columnMetadata = new DSIColumnMetadata();
    // A fresh object comes with the default collation, so it has to be removed to reach the
    // constructor's check.
    columnMetadata->m_collation.Reset();
    EXPECT_THROW(DSIResultSetColumn(
                     factory.CreateNewSqlTypeMetadata(SQL_INTEGER, false, TDW_BUFFER_OWNED).Detach(),
                     columnMetadata),
                 InvalidArgumentException);
}

// Two columns share the name "a", and a lookup by name must return the first of them, number 1.
// Names are matched with their case, so "Col1" does not find "COL1".
TEST_F(ColumnsTest, LookupByIndexAndName)
{
    DSIResultSetColumns columns;
    columns.AddColumn(MakeColumn(L"COL1"));
    columns.AddColumn(MakeColumn(L"a"));
    columns.AddColumn(MakeColumn(L"a"));
    EXPECT_EQ(3, columns.GetColumnCount());
    EXPECT_EQ(columns.GetColumn(1), columns.GetColumn(quarn_wstring(L"a")));
    EXPECT_EQ(1, columns.GetColumnIndex(std::string("a")));
    EXPECT_EQ(0, columns.GetColumnIndex(quarn_wstring(L"COL1")));
    // With three columns the valid numbers are 0 to 2, so 3 is the first one refused. The next
    // line tries 65535, the largest 16-bit number.
    ExpectBadColumn([&] { columns.GetColumn(3); }, "InvalidColumnNum", L"3");
    ExpectBadColumn([&] { columns.GetColumn(65535); }, "InvalidColumnNum", L"65535");
    ExpectBadColumn([&] { columns.GetColumn(std::string("Col1")); }, "InvalidColumnName", L"Col1");
    ExpectBadColumn([&] { columns.GetColumnIndex(quarn_wstring(L"")); }, "InvalidColumnName", L"");
    EXPECT_EQ(3, columns.GetColumnCount());
}

// The inner block ends before the flags are checked, so both lists have been destroyed by then:
// the owning one must have deleted its column, the lending one must not.
TEST_F(ColumnsTest, OwnershipFlagDecidesWhoDeletes)
{
    bool owned = false;
    bool lent = false;
    // Declared outside the block so that the column outlives the lending list and is deleted by
    // this pointer.
    AutoPtr<IColumn> lentColumn(MakeColumn(L"x", &lent));
    {
        DSIResultSetColumns owning(true);
        owning.AddColumn(MakeColumn(L"x", &owned));
        DSIResultSetColumns lending(false);
        lending.AddColumn(lentColumn.Get());
    }
    EXPECT_TRUE(owned);
    EXPECT_FALSE(lent);
}

TEST_F(ColumnsTest, AddColumnRefusesAColumnPastTheSixteenBitCount)
{
    // The columns are shared to keep the fixture small; the list lends them.
    AutoPtr<IColumn> column(MakeColumn(L"c"));
    // It must not own its columns: the same pointer is added 65535 times, and an owning list would
    // delete it again and again.
    DSIResultSetColumns columns(false);
    for (int n = 0; n < 65535; ++n)
        columns.AddColumn(column.Get());
    EXPECT_EQ(65535, columns.GetColumnCount());
    try
    {
        columns.AddColumn(column.Get());
        ADD_FAILURE();
    }
    catch (const DSIException& e)
    {
        EXPECT_EQ(quarn_wstring(L"TooManyColumns"), e.GetMessageKeyOrText());
    }
    // The refused column leaves the list as it was, with 65534 still the number of the last
    // column.
    EXPECT_EQ(65535, columns.GetColumnCount());
    EXPECT_EQ(column.Get(), columns.GetColumn(65534));

    bool deleted = false;
    DSIResultSetColumns owning(true);
    // An owning list needs a separate object for each entry, so here the columns are really
    // created.
    for (int n = 0; n < 65535; ++n)
        owning.AddColumn(MakeColumn(L"c"));
    EXPECT_THROW(owning.AddColumn(MakeColumn(L"c", &deleted)), DSIException);
    // An owning list takes charge of a column even when it refuses it, so the caller must not
    // delete the column after the exception.
    EXPECT_TRUE(deleted);
}
