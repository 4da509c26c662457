// The catalog tasks through the dispatcher, with statement handles from the driver object: the
// argument vectors as they reach the data engine, narrow and wide, synchronous and on the pool.
#include "TaskHandleFixture.h"

#include "CInterface/CatalogTasks.h"

#include <cstring>

using namespace TaskHandleTest;

namespace {

// Runs the catalog tasks on a statement handle and compares the calls they cause, each a function
// number with its argument strings, with vectors written out in the tests. A test sets the current
// catalog first, since a NULL catalog may be replaced by it, then runs the tasks and takes the
// calls in the order they were made. The parameter structs hold bare pointers into the Narrow and
// Wide vectors, so these vectors must live as long as the structs are used. The asynchronous test
// starts and polls through DoTask instead of Run.
class CatalogTaskTest : public TaskHandleFixture {};

}

// SQLTables under each ODBC version the application may declare.
class TablesTaskTest : public CatalogTaskTest, public ::testing::WithParamInterface<SQLINTEGER> {
protected:
    // The version is the test parameter, so each instance of the suite declares a different one.
    SQLINTEGER ODBCVersion() const override { return GetParam(); }
};

// ODBC 2 takes the unescaped branch of the expected filter; 3 and 3.80 must both give the escaped
// one.
INSTANTIATE_TEST_SUITE_P(Versions, TablesTaskTest,
                         ::testing::Values(SQL_OV_ODBC2, SQL_OV_ODBC3, SQL_OV_ODBC3_80));

TEST_P(TablesTaskTest, VectorsNarrowAndWide)
{
    SetCurrentCatalog("cat_1%\\");
    // The NULL catalog becomes the current catalog, as a literal pattern for ODBC 3 only; an
    // empty one stays empty and a given one as it is.
    const std::string filter = (SQL_OV_ODBC2 == GetParam()) ? "cat_1%\\" : "cat\\_1\\%\\\\";
    struct Case {
        const char* m_what;
        const char* m_catalog;  // null: a null pointer
        SQLSMALLINT m_length;
        std::string m_expected;
    };
    // A null pointer means the current catalog whatever its length says, here SQL_NTS or 5. A
    // valid pointer with length 0 is an empty name, not a NULL one, and "mainly" with length 4
    // must be read as "main".
    const Case cases[] = {
        {"NULL", nullptr, SQL_NTS, filter},
        {"NULL with a length", nullptr, 5, filter},
        {"empty by length", "main", 0, ""},
        {"empty by NTS", "", SQL_NTS, ""},
        {"given", "main", SQL_NTS, "main"},
        {"given by length", "mainly", 4, "main"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // A std::string cannot be built from a null pointer, so NULL cases get an empty buffer
        // here; the parameters below still pass nullptr for them.
        std::vector<SQLCHAR> narrowCatalog = Narrow(c.m_catalog ? c.m_catalog : "");
        std::vector<SQLWCHAR> wideCatalog = Wide(c.m_catalog ? c.m_catalog : "");
        std::vector<SQLCHAR> narrowTable = Narrow("t%");
        // The table is passed with length 2, so the x must not reach the data engine: "t%x"
        // arrives as "t%", the same as the narrow call's terminated name.
        std::vector<SQLWCHAR> wideTable = Wide("t%x");
        std::vector<SQLWCHAR> wideType = Wide("TABLE,VIEW");

        SQLTablesTask<false>::TaskParameters narrow{
            c.m_catalog ? narrowCatalog.data() : nullptr, c.m_length, nullptr, SQL_NTS,
            narrowTable.data(), SQL_NTS, nullptr, 0};
        EXPECT_EQ(SQL_SUCCESS, Run<SQLTablesTask<false>>(narrow));
        SQLTablesTask<true>::TaskParameters wide{
            c.m_catalog ? wideCatalog.data() : nullptr, c.m_length, nullptr, SQL_NTS,
            wideTable.data(), 2, wideType.data(), SQL_NTS};
        EXPECT_EQ(SQL_SUCCESS, Run<SQLTablesTask<true>>(wide));

        // The narrow call comes first, with a null table type; the wide one follows with
        // "TABLE,VIEW". The null schema stays NULL in both, as only the catalog has a default.
        const std::vector<Call> expected = {
            {0, {c.m_expected, NUL, "t%", NUL}},
            {0, {c.m_expected, NUL, "t%", "TABLE,VIEW"}},
        };
        // Only this case's two calls are expected, so the calls have to be taken in each round.
        EXPECT_EQ(expected, TakeCalls());
    }
}

TEST_F(CatalogTaskTest, NullCatalogStaysNullWithoutCatalogsOrAsIdentifier)
{
    // A current catalog is set so that a wrong substitution would show up instead of NULL.
    SetCurrentCatalog("cat_1");
    std::vector<SQLWCHAR> schema = Wide("s");
    std::vector<SQLWCHAR> table = Wide("t");
    // Both runs below use these same parameters, so their different outcomes come from the
    // attribute and the connection property alone.
    SQLColumnsTask<true>::TaskParameters columns{nullptr, SQL_NTS, schema.data(), SQL_NTS,
                                                 table.data(), SQL_NTS, nullptr, SQL_NTS};
    // As an identifier the NULL catalog reaches the statement, which refuses it: a filter in
    // its place would have passed.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(
                               SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
    EXPECT_EQ(SQL_ERROR, Run<SQLColumnsTask<true>>(columns, true));
    // The refusal comes before the data engine is asked: no call is recorded.
    EXPECT_EQ(0u, TakeCalls().size());
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(
                               SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0));
    // A data source without catalogs gets the NULL catalog as it is.
    SetConnectionProperty(Quarn::DSI::DSI_CONN_CATALOG_NAME, "N");
    EXPECT_EQ(SQL_SUCCESS, Run<SQLColumnsTask<true>>(columns));
    EXPECT_EQ((std::vector<Call>{{5, {NUL, "s", "t", NUL}}}), TakeCalls());
}

TEST_F(CatalogTaskTest, EveryFunctionsVector)
{
    // Unlike in SQLTables for ODBC 3, the underscore is expected back without an escape in the
    // functions below.
    SetCurrentCatalog("cur_cat");
    std::vector<SQLCHAR> s = Narrow("sch");
    std::vector<SQLCHAR> t = Narrow("tab");
    std::vector<SQLCHAR> p = Narrow("proc");
    std::vector<SQLCHAR> col = Narrow("col");
    std::vector<SQLCHAR> c = Narrow("c2");

    // The NULL catalog has length 0 here and still becomes "cur_cat". The column name is cut by
    // its length: 2 bytes of "col" give "co".
    SQLColumnPrivilegesTask<false>::TaskParameters columnPrivileges{
        nullptr, 0, s.data(), SQL_NTS, t.data(), SQL_NTS, col.data(), 2};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLColumnPrivilegesTask<false>>(columnPrivileges));
    // A given catalog wins over the current one: "c2" arrives as it is.
    SQLTablePrivilegesTask<false>::TaskParameters tablePrivileges{
        c.data(), SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLTablePrivilegesTask<false>>(tablePrivileges));
    SQLProceduresTask<false>::TaskParameters procedures{nullptr, SQL_NTS, nullptr, SQL_NTS,
                                                        p.data(), SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLProceduresTask<false>>(procedures));
    SQLProcedureColumnsTask<false>::TaskParameters procedureColumns{
        nullptr, SQL_NTS, s.data(), SQL_NTS, p.data(), SQL_NTS, nullptr, SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLProcedureColumnsTask<false>>(procedureColumns));
    SQLPrimaryKeysTask<false>::TaskParameters primaryKeys{nullptr, SQL_NTS, s.data(), SQL_NTS,
                                                          t.data(), SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLPrimaryKeysTask<false>>(primaryKeys));
    SQLStatisticsTask<false>::TaskParameters statistics{
        nullptr, SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLStatisticsTask<false>>(statistics));
    // The identifier type comes first in the vector, ahead of the names; scope and nullability
    // come last.
    SQLSpecialColumnsTask<false>::TaskParameters specialColumns{
        SQL_BEST_ROWID, nullptr, SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS, SQL_SCOPE_SESSION,
        SQL_NULLABLE};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLSpecialColumnsTask<false>>(specialColumns));
    // Foreign keys pass NULL catalogs unfiltered.
    SQLForeignKeysTask<false>::TaskParameters foreignKeys{
        nullptr, SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS,
        nullptr, SQL_NTS, nullptr, SQL_NTS, c.data(), 1};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLForeignKeysTask<false>>(foreignKeys));
    // Zero asks for all types and must still be passed on as a value, not dropped.
    SQLGetTypeInfoTask::TaskParameters allTypes{SQL_ALL_TYPES};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLGetTypeInfoTask>(allTypes));
    // SQL_WVARCHAR is -9, which shows that the type argument keeps its sign.
    SQLGetTypeInfoTask::TaskParameters negativeType{SQL_WVARCHAR};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLGetTypeInfoTask>(negativeType));

    // Numeric arguments are recorded with their Variant type in front, so the comparison fails on
    // a wrong integer type even if the value is right.
    const std::string u16 = "<type " + std::to_string(Quarn::Support::Variant::TYPE_UINT16) + ">";
    const std::string i16 = "<type " + std::to_string(Quarn::Support::Variant::TYPE_INT16) + ">";
    // One entry per call, in the order run above. SQL_INDEX_ALL and SQL_QUICK give 1 and 0;
    // SQL_BEST_ROWID, SQL_SCOPE_SESSION and SQL_NULLABLE give 1, 2 and 1. In the foreign key entry
    // the last name is "c", one byte of "c2".
    const std::vector<Call> expected = {
        {6, {"cur_cat", "sch", "tab", "co"}},
        {4, {"c2", "sch", "tab"}},
        {11, {"cur_cat", NUL, "proc"}},
        {12, {"cur_cat", "sch", "proc", NUL}},
        {8, {"cur_cat", "sch", "tab"}},
        {10, {"cur_cat", "sch", "tab", u16 + "1", u16 + "0"}},
        {9, {u16 + "1", "cur_cat", "sch", "tab", u16 + "2", u16 + "1"}},
        {7, {NUL, "sch", "tab", NUL, NUL, "c"}},
        {13, {i16 + "0"}},
        {13, {i16 + "-9"}},
    };
    EXPECT_EQ(expected, TakeCalls());
}

TEST_F(CatalogTaskTest, AsynchronousCallsOwnTheirNames)
{
    SetCurrentCatalog("cat");
    SetAsync(true);
    // Each round starts the call in one form and polls it in the other, so both conversions are
    // tested as the owner of the names.
    for (bool wideFirst : {false, true})
    {
        SCOPED_TRACE(wideFirst ? "started wide" : "started narrow");
        std::vector<SQLCHAR> narrowTable = Narrow("first");
        std::vector<SQLWCHAR> wideTable = Wide("first");
        SQLTablesTask<false>::TaskParameters narrow{nullptr, SQL_NTS, nullptr, SQL_NTS,
                                                    narrowTable.data(), SQL_NTS, nullptr, SQL_NTS};
        SQLTablesTask<true>::TaskParameters wide{nullptr, SQL_NTS, nullptr, SQL_NTS,
                                                 wideTable.data(), SQL_NTS, nullptr, SQL_NTS};
        SQLRETURN result = wideFirst ? DoTask<SQLTablesTask<true>>("SQLTablesW", m_handle, wide)
                                     : DoTask<SQLTablesTask<false>>("SQLTables", m_handle, narrow);
        EXPECT_EQ(SQL_STILL_EXECUTING, result);
        // The buffers change at once; the polls name other tables, through the other form.
        std::memcpy(narrowTable.data(), "XXXXX", 5);
        // The terminating zero is kept, so a late read of this buffer would give "YYYYY" as a
        // table name and fail the comparison below.
        for (SQLWCHAR& unit : wideTable)
            unit = unit ? 'Y' : 0;
        std::vector<SQLCHAR> otherNarrow = Narrow("other");
        std::vector<SQLWCHAR> otherWide = Wide("other");
        // Until here both structs point at the overwritten buffers; from now on a poll that read
        // its arguments would see "other".
        narrow.m_tableName = otherNarrow.data();
        wide.m_tableName = otherWide.data();
        // The wait is bounded, and result keeps the answer of the last poll for the check after
        // it.
        EXPECT_TRUE(QuarnTest::eventually([&] {
            result = wideFirst ? DoTask<SQLTablesTask<false>>("SQLTables", m_handle, narrow)
                               : DoTask<SQLTablesTask<true>>("SQLTablesW", m_handle, wide);
            return SQL_STILL_EXECUTING != result;
        }));
        EXPECT_EQ(SQL_SUCCESS, result);
        // The finished call leaves a result open; it is closed before the next round starts
        // another call on the same statement.
        m_statement->SQLFreeStmt(SQL_CLOSE);
        // Exactly one call with "first" proves two things: the task kept its own copy of the name,
        // and no poll started a second execution.
        EXPECT_EQ((std::vector<Call>{{0, {"cat", NUL, "first", NUL}}}), TakeCalls());
    }
}
