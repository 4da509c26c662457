// The catalog tasks through the dispatcher, with statement handles from the driver object: the
// argument vectors as they reach the data engine, narrow and wide, synchronous and on the pool.
#include "Connection/ConnectionTestSupport.h"

#include "CInterface/DoTask.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "Support/AttributeData.h"
#include "Task/CatalogTasks.h"
#include "Task/ConnectTasks.h"

#include "Eventually.h"

#include <gtest/gtest.h>


#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn::ODBC;
using Quarn::ODBCTest::g_statementRecord;
using Quarn::Support::quarn_wstring;

namespace {

using Arguments = std::vector<std::string>;
using Call = std::pair<int, Arguments>;

const char* const NUL = "<null>";

using Quarn::ODBCTest::W;

// Application text as SQLWCHAR, NUL-terminated.
std::vector<SQLWCHAR> Wide(const std::string& in_text)
{
    return W(in_text);
}

// Application text as SQLCHAR, NUL-terminated.
std::vector<SQLCHAR> Narrow(const std::string& in_text)
{
    std::vector<SQLCHAR> text(in_text.begin(), in_text.end());
    text.push_back(0);
    return text;
}

class CatalogTaskTest : public Quarn::ODBCTest::ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        // Declared before any connection exists.
        ASSERT_EQ(SQL_SUCCESS, m_env->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                                    reinterpret_cast<SQLPOINTER>(ODBCVersion()), 0));
        m_connection = NewConnection();
        ASSERT_NE(nullptr, m_connection);
        // Through the narrow connect task, as SQLDriverConnect does.
        std::vector<SQLCHAR> in = Narrow("DRIVER={Test};");
        SQLCHAR out[64] = {};
        SQLSMALLINT outLength = 0;
        SQLDriverConnectTask<false>::TaskParameters connect{
            nullptr, in.data(), SQL_NTS, out, 64, &outLength, SQL_DRIVER_NOPROMPT};
        ASSERT_TRUE(SQL_SUCCEEDED(
            DoTask<SQLDriverConnectTask<false>>("SQLDriverConnect", m_connections.back(), connect)))
            << Records(m_connection->GetDiagManager());
        m_handle = NewStatement();
        m_statement = Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(
            m_handle);
    }

    // A statement allocated as the connection's allocation does; its handle.
    SQLHANDLE NewStatement()
    {
        Driver* driver = Driver::GetDriverUnchecked();
        SQLHANDLE handle = driver->GenerateStatementHandle();
        Statement* statement = new Statement(handle, m_connection);
        driver->RegisterStatement(handle, statement);
        m_connection->AddStatement(statement);
        return handle;
    }

    // The catalog the driver names for a NULL catalog argument.
    void SetCurrentCatalog(const std::string& in_catalog)
    {
        SetConnectionProperty(Quarn::DSI::DSI_CONN_CURRENT_CATALOG, in_catalog);
    }

    virtual SQLINTEGER ODBCVersion() const { return SQL_OV_ODBC3; }

    void SetConnectionProperty(Quarn::DSI::DSIConnPropertyKey in_key, const std::string& in_text)
    {
        m_connection->GetDSIConnection()->SetProperty(
            in_key,
            Quarn::Support::AttributeData::MakeNewWStringAttributeData(quarn_wstring(in_text)));
    }

    void SetAsync(bool in_enabled)
    {
        Quarn::Support::CriticalSectionGuard guard(m_statement->GetTaskCondition());
        m_statement->SetAsyncEnabled(in_enabled);
    }

    // Runs T as the export does; on the pool, polls to the end. Closes the result after.
    template <typename T>
    SQLRETURN Run(typename T::TaskParameters& io_parameters, bool in_mayFail = false)
    {
        const char* const in_name = "SQLTest";
        SQLRETURN result = DoTask<T>(in_name, m_handle, io_parameters);
        EXPECT_TRUE(QuarnTest::eventually([&] {
            if (SQL_STILL_EXECUTING != result)
                return true;
            result = DoTask<T>(in_name, m_handle, io_parameters);
            return SQL_STILL_EXECUTING != result;
        }));
        if ((SQL_ERROR == result) && !in_mayFail)
            ADD_FAILURE() << Diagnostics();
        m_statement->SQLFreeStmt(SQL_CLOSE);
        return result;
    }

    // The statement's records, for failure messages.
    std::string Diagnostics() { return Records(m_statement->GetDiagManager()) + "conn: " + Records(m_connection->GetDiagManager()); }

    static std::string Records(DiagManager& io_diagnostics)
    {
        std::string text;
        for (SQLSMALLINT number = 1;; ++number)
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(io_diagnostics.SQLGetDiagRecW(
                    number, state, &native, message, 512, &length)))
                return text;
            for (SQLWCHAR unit : state)
                text += static_cast<char>(unit);
            text += ' ';
            for (int i = 0; (i < 512) && message[i]; ++i)
                text += static_cast<char>(message[i]);
            text += '\n';
        }
    }

    // The calls the data engine saw since the last look.
    std::vector<Call> TakeCalls()
    {
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        std::vector<Call> calls;
        calls.swap(g_statementRecord.m_catalogCalls);
        return calls;
    }

    Connection* m_connection = nullptr;
    SQLHANDLE m_handle = nullptr;
    Statement* m_statement = nullptr;
};

}

// SQLTables under each ODBC version the application may declare.
class TablesTaskTest : public CatalogTaskTest, public ::testing::WithParamInterface<SQLINTEGER> {
protected:
    SQLINTEGER ODBCVersion() const override { return GetParam(); }
};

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
        std::vector<SQLCHAR> narrowCatalog = Narrow(c.m_catalog ? c.m_catalog : "");
        std::vector<SQLWCHAR> wideCatalog = Wide(c.m_catalog ? c.m_catalog : "");
        std::vector<SQLCHAR> narrowTable = Narrow("t%");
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

        const std::vector<Call> expected = {
            {0, {c.m_expected, NUL, "t%", NUL}},
            {0, {c.m_expected, NUL, "t%", "TABLE,VIEW"}},
        };
        EXPECT_EQ(expected, TakeCalls());
    }
}

TEST_F(CatalogTaskTest, NullCatalogStaysNullWithoutCatalogsOrAsIdentifier)
{
    SetCurrentCatalog("cat_1");
    std::vector<SQLWCHAR> schema = Wide("s");
    std::vector<SQLWCHAR> table = Wide("t");
    SQLColumnsTask<true>::TaskParameters columns{nullptr, SQL_NTS, schema.data(), SQL_NTS,
                                                 table.data(), SQL_NTS, nullptr, SQL_NTS};
    // As an identifier the NULL catalog reaches the statement, which refuses it: a filter in
    // its place would have passed.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(
                               SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
    EXPECT_EQ(SQL_ERROR, Run<SQLColumnsTask<true>>(columns, true));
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
    SetCurrentCatalog("cur_cat");
    std::vector<SQLCHAR> s = Narrow("sch");
    std::vector<SQLCHAR> t = Narrow("tab");
    std::vector<SQLCHAR> p = Narrow("proc");
    std::vector<SQLCHAR> col = Narrow("col");
    std::vector<SQLCHAR> c = Narrow("c2");

    SQLColumnPrivilegesTask<false>::TaskParameters columnPrivileges{
        nullptr, 0, s.data(), SQL_NTS, t.data(), SQL_NTS, col.data(), 2};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLColumnPrivilegesTask<false>>(columnPrivileges));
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
    SQLSpecialColumnsTask<false>::TaskParameters specialColumns{
        SQL_BEST_ROWID, nullptr, SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS, SQL_SCOPE_SESSION,
        SQL_NULLABLE};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLSpecialColumnsTask<false>>(specialColumns));
    // Foreign keys pass NULL catalogs unfiltered.
    SQLForeignKeysTask<false>::TaskParameters foreignKeys{
        nullptr, SQL_NTS, s.data(), SQL_NTS, t.data(), SQL_NTS,
        nullptr, SQL_NTS, nullptr, SQL_NTS, c.data(), 1};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLForeignKeysTask<false>>(foreignKeys));
    SQLGetTypeInfoTask::TaskParameters allTypes{SQL_ALL_TYPES};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLGetTypeInfoTask>(allTypes));
    SQLGetTypeInfoTask::TaskParameters negativeType{SQL_WVARCHAR};
    EXPECT_EQ(SQL_SUCCESS, Run<SQLGetTypeInfoTask>(negativeType));

    const std::string u16 = "<type " + std::to_string(Quarn::Support::Variant::TYPE_UINT16) + ">";
    const std::string i16 = "<type " + std::to_string(Quarn::Support::Variant::TYPE_INT16) + ">";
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
        for (SQLWCHAR& unit : wideTable)
            unit = unit ? 'Y' : 0;
        std::vector<SQLCHAR> otherNarrow = Narrow("other");
        std::vector<SQLWCHAR> otherWide = Wide("other");
        narrow.m_tableName = otherNarrow.data();
        wide.m_tableName = otherWide.data();
        EXPECT_TRUE(QuarnTest::eventually([&] {
            result = wideFirst ? DoTask<SQLTablesTask<false>>("SQLTables", m_handle, narrow)
                               : DoTask<SQLTablesTask<true>>("SQLTablesW", m_handle, wide);
            return SQL_STILL_EXECUTING != result;
        }));
        EXPECT_EQ(SQL_SUCCESS, result);
        m_statement->SQLFreeStmt(SQL_CLOSE);
        EXPECT_EQ((std::vector<Call>{{0, {"cat", NUL, "first", NUL}}}), TakeCalls());
    }
}
