// A statement over the test DSI driver, on a real connection, with the scripted queries that
// lead it into each of the states S1 to S10.
#ifndef QUARN_TESTS_ODBC_STATEMENTSTATETESTSUPPORT_H
#define QUARN_TESTS_ODBC_STATEMENTSTATETESTSUPPORT_H

#include "DriverFixture.h"

#include "Connection/Connection.h"
#include "DSI/DSIConnPropertyKey.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateCursor.h"
#include "Statement/StatementStateExecuted.h"
#include "Statement/StatementStateNeedData.h"
#include "Statement/StatementStatePrepared.h"
#include "CatalogFunctions/CatalogFunctionId.h"
#include "Support/AttributeData.h"
#include "Support/Variant.h"

#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {

// The scripted texts.
const char* const SELECT_QUERY = "SELECT a, b FROM t";
// Scripted in the constructor as a lone row count of 3. Having no rows, it leads to S2 when
// prepared and to S4 when executed.
const char* const UPDATE_QUERY = "UPDATE t SET a = 1";
// Three results in order: rows, a row count, rows. The middle one makes S4 reachable by a
// statement that began with a cursor.
const char* const MULTI_QUERY = "SELECT a FROM t; UPDATE t; SELECT b FROM t";
// Refused in the prepare step, so it cannot reach the prepared states.
const char* const BAD_PREPARE_QUERY = "BAD PREPARE";
// Scripted without a prepare failure, so the error comes from execution.
const char* const BAD_EXECUTE_QUERY = "BAD EXECUTE";
// Two parameters, so that after the first one has its data SQLParamData still has another to ask
// for. The S10 row that expects SQL_NEED_DATA and S9 depends on this.
const char* const DAE_INSERT_QUERY = "INSERT INTO t VALUES (?, ?)";
const char* const DAE_SELECT_QUERY = "SELECT a FROM t WHERE b = ?";

// Application text as SQLWCHAR, NUL-terminated.
inline std::vector<SQLWCHAR> W(const std::string& in_text)
{
    // Each char becomes one unit, so this suits ASCII text. The width is the SQLWCHAR this code is
    // compiled with; AppText follows the width in the settings instead.
    std::vector<SQLWCHAR> text(in_text.begin(), in_text.end());
    text.push_back(0);
    return text;
}

// The starting points. Some state numbers appear in several variants because the way in decides
// the way out: closing the cursor leads from S5Direct to S1 but from S5Prepared to S3.
enum class From
{
    S1,
    S2,
    S3,
    S4Direct,
    S4Prepared,
    // Prepared, executed, moved on to the row count of a text whose first result is rows.
    S4PreparedRows,
    S5Direct,
    S5Prepared,
    // The cursor of a catalog function. Its result is empty here: the table expects the first
    // fetch to return SQL_NO_DATA and still move to S6.
    S5Catalog,
    S6,
    S7,
    S8Direct,
    S8Prepared,
    S9,
    S10
};

// The array is indexed by the enumerator's value, so its entries must stay in the order of From. A
// new enumerator needs its name at the same position.
inline const char* Name(From in_from)
{
    static const char* const names[] = {"S1",         "S2",         "S3",       "S4Direct",
                                        "S4Prepared", "S4PreparedRows", "S5Direct", "S5Prepared",
                                        "S5Catalog",  "S6",         "S7",       "S8Direct",
                                        "S8Prepared", "S9",         "S10"};
    return names[static_cast<int>(in_from)];
}

// Owns one environment and one connection and works on the current statement by calling its
// methods directly, not through the exported ODBC functions. A new fixture's statement is in S1.
class StatementFixture : public DriverFixture {
public:
    // in_settings: driver settings lines (such as the driver manager's encoding); in_version:
    // the environment's ODBC version.
    explicit StatementFixture(const std::string& in_settings = "",
                              SQLINTEGER in_version = SQL_OV_ODBC3)
    {
        if (!in_settings.empty())
            Settings(in_settings);
        // Any settings text that contains "UTF-32" selects four bytes; other settings, and none at
        // all, select two. AppText and StatementStates both depend on this value.
        m_wideUnit = (std::string::npos == in_settings.find("UTF-32")) ? 2 : 4;
        // The record is global and outlives a fixture, so it is cleared before this test's
        // statement exists.
        g_statementRecord.Reset();
        // Two rows are needed: Reach uses up the first for S6 and S7, and the rows that fetch
        // again from there expect SQL_SUCCESS, not SQL_NO_DATA.
        TestQuery select;
        select.m_results = {TestResult::Rows({{"a", SQL_INTEGER}, {"b", SQL_VARCHAR}},
                                             {{1, "one"}, {2, "two"}})};
        // Assignment replaces whatever an earlier fixture stored under this text in the global
        // g_knobs.
        g_knobs.m_queries[SELECT_QUERY] = select;
        TestQuery update;
        update.m_results = {TestResult::RowCount(3)};
        g_knobs.m_queries[UPDATE_QUERY] = update;
        TestQuery multi;
        // After execution the rows are current; one SQLMoreResults reaches the row count 4 (S4),
        // and a second reaches the last rows (S5).
        multi.m_results = {TestResult::Rows({{"a", SQL_INTEGER}}, {{1}}), TestResult::RowCount(4),
                           TestResult::Rows({{"b", SQL_VARCHAR}}, {{"x"}})};
        g_knobs.m_queries[MULTI_QUERY] = multi;
        TestQuery badPrepare;
        badPrepare.m_failPrepareKey = "PrepareRefused";
        g_knobs.m_queries[BAD_PREPARE_QUERY] = badPrepare;
        TestQuery badExecute;
        badExecute.m_failExecuteKey = "ExecuteRefused";
        g_knobs.m_queries[BAD_EXECUTE_QUERY] = badExecute;
        TestQuery daeInsert;
        // Must agree with the two markers in the text and the two parameters bound by
        // BindDataAtExecution.
        daeInsert.m_params = 2;
        daeInsert.m_results = {TestResult::RowCount(1)};
        g_knobs.m_queries[DAE_INSERT_QUERY] = daeInsert;
        TestQuery daeSelect;
        daeSelect.m_params = 1;
        daeSelect.m_results = {TestResult::Rows({{"a", SQL_INTEGER}}, {{7}})};
        g_knobs.m_queries[DAE_SELECT_QUERY] = daeSelect;

        m_environment = AllocEnvOrFail();
        ODBC::Environment* environment = Env(m_environment);
        // ODBC requires the version to be set before a connection is allocated. The integer is
        // widened to pointer size first because it is passed as the pointer value.
        environment->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(in_version)),
                                   0);
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(SQL_SUCCESS,
                  environment->SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connectionHandle));
        // Turns the handle into the Connection object, which NewStatement needs as the statement's
        // parent.
        m_connection = ODBC::Driver::GetDriverUnchecked()->GetConnectionHandleMap()
                           .MapConnectionHandle(m_connectionHandle);
        NewStatement();
    }

    ~StatementFixture() override
    {
        // The connection goes before its environment, as ODBC requires. The statement is not
        // deleted here because the connection owns it.
        Env(m_environment)->SQLFreeHandle(SQL_HANDLE_DBC, m_connectionHandle);
        FreeEnv(m_environment);
    }

    // A new statement of the connection, made as the connection's allocation makes it.
    void NewStatement()
    {
        // The handle comes first since the Statement is built with it. The driver then learns the
        // mapping and the connection takes ownership. A second call points m_statement at the new
        // statement; the earlier one stays with the connection.
        ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
        m_statementHandle = driver->GenerateStatementHandle();
        m_statement = new ODBC::Statement(m_statementHandle, m_connection);
        driver->RegisterStatement(m_statementHandle, m_statement);
        m_connection->AddStatement(m_statement);
    }

    // 1 to 10: the current state's number.
    int State() const
    {
        // The state is told by the dynamic type of the current state object, so a state class that
        // is added or renamed has to be reflected here.
        ODBC::StatementState* state = m_statement->GetCurrentState();
        if (nullptr != dynamic_cast<ODBC::StatementState1*>(state)) return 1;
        if (nullptr != dynamic_cast<ODBC::StatementState2*>(state)) return 2;
        if (nullptr != dynamic_cast<ODBC::StatementState3*>(state)) return 3;
        if (nullptr != dynamic_cast<ODBC::StatementState4*>(state)) return 4;
        if (nullptr != dynamic_cast<ODBC::StatementState5*>(state)) return 5;
        if (nullptr != dynamic_cast<ODBC::StatementState6*>(state)) return 6;
        if (nullptr != dynamic_cast<ODBC::StatementState7*>(state)) return 7;
        if (nullptr != dynamic_cast<ODBC::StatementState8*>(state)) return 8;
        if (nullptr != dynamic_cast<ODBC::StatementState9*>(state)) return 9;
        if (nullptr != dynamic_cast<ODBC::StatementState10*>(state)) return 10;
        // No row expects 0, so an unrecognised or null state object shows up as a mismatch.
        return 0;
    }

    // The statement's SQLSTATEs in reading order, in either SQLWCHAR width.
    std::vector<std::string> StatementStates()
    {
        std::vector<std::string> states;
        // Diagnostic records are numbered from 1, and SQL_NO_DATA marks the end of the list.
        for (SQLSMALLINT record = 1;; ++record)
        {
            // Room for five characters and the terminator at the larger width: 6 units of 4 bytes
            // are 24 bytes. With two-byte units half of it stays zero.
            unsigned char state[6 * 4] = {};
            if (SQL_NO_DATA == m_statement->GetDiagManager().SQLGetDiagRecW(
                                   record, reinterpret_cast<SQLWCHAR*>(state), nullptr, nullptr,
                                   0, nullptr))
                break;
            std::string text;
            // Takes the first byte of each unit, which holds the character in little-endian order.
            // "HY010" is read from offsets 0, 2, 4, 6, 8 at width 2 and from 0, 4, 8, 12, 16 at
            // width 4.
            for (std::size_t i = 0; (i < 5) && (0 != state[i * m_wideUnit]); ++i)
                text += static_cast<char>(state[i * m_wideUnit]);
            states.push_back(text);
        }
        return states;
    }

    // For failure reports.
    std::string FirstMessage()
    {
        std::string text;
        for (const std::string& state : StatementStates())
            text += state + " ";
        SQLWCHAR message[512] = {};
        SQLSMALLINT length = 0;
        // Without a record the length stays 0 and the loop below adds nothing, so this can be
        // called after a success as well.
        m_statement->GetDiagManager().SQLGetDiagRecW(1, nullptr, nullptr, message, 512, &length);
        // The reported length is that of the whole message and may exceed the buffer, so reading
        // stops at the 511 characters that fit before the terminator.
        for (SQLSMALLINT i = 0; (i < length) && (i < 511); ++i)
            text += static_cast<char>(message[i]);
        return text;
    }

    // Application text in the driver manager's SQLWCHAR width, NUL-terminated.
    std::vector<unsigned char> AppText(const std::string& in_text) const
    {
        // The zero fill supplies both the upper bytes of each unit and the terminator. "ab" at
        // width 2 takes 6 bytes: a, 0, b, 0, 0, 0.
        std::vector<unsigned char> text((in_text.size() + 1) * m_wideUnit, 0);
        for (std::size_t i = 0; i < in_text.size(); ++i)
            text[i * m_wideUnit] = static_cast<unsigned char>(in_text[i]);
        return text;
    }

    SQLRETURN Prepare(const std::string& in_text)
    {
        // The buffer is local, so it lasts for this call alone. SQL_NTS makes the driver look for
        // the terminator that AppText adds.
        std::vector<unsigned char> text = AppText(in_text);
        return m_statement->SQLPrepareW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    }
    SQLRETURN ExecDirect(const std::string& in_text)
    {
        std::vector<unsigned char> text = AppText(in_text);
        return m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    }

    SQLRETURN Tables()
    {
        // The four arguments are passed as default-constructed Variants, so no name or type is
        // supplied.
        return m_statement->ExecuteCatalogFunction(
            ODBC::CATALOG_FUNCTION_TABLES,
            {Support::Variant(), Support::Variant(), Support::Variant(), Support::Variant()});
    }
    SQLRETURN ExtendedFetch()
    {
        SQLULEN rows = 0;
        // One status entry is enough for the default rowset of one row. A test that enlarges the
        // rowset needs a larger array.
        SQLUSMALLINT status[1] = {};
        return m_statement->SQLExtendedFetch(SQL_FETCH_NEXT, 0, &rows, status);
    }
    SQLRETURN ParamData(SQLPOINTER* out_token = nullptr)
    {
        // The token is optional for callers, but SQLParamData is given a real place to write it in
        // either case.
        SQLPOINTER token = nullptr;
        return m_statement->SQLParamData((nullptr == out_token) ? &token : out_token);
    }
    SQLRETURN PutData(const char* in_data = "abc", SQLLEN in_length = 3)
    {
        return m_statement->SQLPutData(const_cast<char*>(in_data), in_length);
    }

    // Leads the statement into the cell's state.
    void Reach(From in_from)
    {
        // Expects a fresh statement in S1. Each step asserts its return code, and a failure ends
        // this function only, so callers check HasFatalFailure afterwards.
        switch (in_from)
        {
        case From::S1:
            break;
        case From::S2:
            ASSERT_EQ(SQL_SUCCESS, Prepare(UPDATE_QUERY)) << FirstMessage();
            break;
        case From::S3:
            ASSERT_EQ(SQL_SUCCESS, Prepare(SELECT_QUERY)) << FirstMessage();
            break;
        case From::S4Direct:
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(UPDATE_QUERY)) << FirstMessage();
            break;
        case From::S4Prepared:
            ASSERT_EQ(SQL_SUCCESS, Prepare(UPDATE_QUERY)) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
            break;
        case From::S4PreparedRows:
            // Execution opens a cursor on the first result, and SQLMoreResults then closes it and
            // makes the row count current. That leaves S4 with a statement that was prepared as
            // one returning rows.
            ASSERT_EQ(SQL_SUCCESS, Prepare(MULTI_QUERY)) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLMoreResults()) << FirstMessage();
            break;
        case From::S5Direct:
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
            break;
        case From::S5Prepared:
            ASSERT_EQ(SQL_SUCCESS, Prepare(SELECT_QUERY)) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecute()) << FirstMessage();
            break;
        case From::S5Catalog:
            ASSERT_EQ(SQL_SUCCESS, Tables()) << FirstMessage();
            break;
        case From::S6:
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch()) << FirstMessage();
            break;
        case From::S7:
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(SELECT_QUERY)) << FirstMessage();
            ASSERT_EQ(SQL_SUCCESS, ExtendedFetch()) << FirstMessage();
            break;
        case From::S8Direct:
            // The parameters must be bound before execution: the data-at-execution indicators are
            // what makes it stop with SQL_NEED_DATA.
            BindDataAtExecution();
            ASSERT_EQ(SQL_NEED_DATA, ExecDirect(DAE_INSERT_QUERY)) << FirstMessage();
            break;
        case From::S8Prepared:
            // Automatic IPD population is turned off before the prepare, since prepare is the
            // point where it would take effect.
            DescribeParametersFromBindings();
            ASSERT_EQ(SQL_SUCCESS, Prepare(DAE_INSERT_QUERY)) << FirstMessage();
            BindDataAtExecution();
            ASSERT_EQ(SQL_NEED_DATA, m_statement->SQLExecute()) << FirstMessage();
            break;
        case From::S9:
            // Builds on S8Direct: the first SQLParamData selects parameter 1 and leads to S9, and
            // S10 adds one SQLPutData to that.
            Reach(From::S8Direct);
            ASSERT_EQ(SQL_NEED_DATA, ParamData()) << FirstMessage();
            break;
        case From::S10:
            Reach(From::S9);
            ASSERT_EQ(SQL_SUCCESS, PutData()) << FirstMessage();
            break;
        }
    }

    // Binds the parameters of the data-at-execution queries as data at execution, with
    // m_tokens as the values the application gets back from SQLParamData.
    void BindDataAtExecution()
    {
        for (SQLUSMALLINT parameter = 1; parameter <= 2; ++parameter)
        {
            // The driver reads the indicator at execution, after this function has returned, which
            // is why the indicators are members and not locals.
            m_indicators[parameter - 1] = SQL_DATA_AT_EXEC;
            // For data at execution the value pointer is only a token. The address of the m_tokens
            // element is bound, and that address comes back from SQLParamData.
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLBindParameter(parameter, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                    SQL_VARCHAR, 20, 0, &m_tokens[parameter - 1],
                                                    0, &m_indicators[parameter - 1]));
        }
    }

    // The test executor registers its parameters without describing them: the IPD keeps
    // what the application binds.
    void DescribeParametersFromBindings()
    {
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ENABLE_AUTO_IPD,
                                                            reinterpret_cast<SQLPOINTER>(SQL_FALSE),
                                                            0));
    }

    void SetConnectionProperty(DSI::DSIConnPropertyKey in_key, Support::AttributeData* in_value)
    {
        m_connection->GetDSIConnection()->SetProperty(in_key, in_value);
    }

    SQLHANDLE m_environment = nullptr;
    SQLHANDLE m_connectionHandle = nullptr;
    ODBC::Connection* m_connection = nullptr;
    void* m_statementHandle = nullptr;
    // Owned by the connection.
    ODBC::Statement* m_statement = nullptr;
    // Bytes per SQLWCHAR of the driver manager the settings name.
    std::size_t m_wideUnit = 2;
    // The elements serve through their distinct addresses, one for each parameter; their contents
    // are not sent as data.
    int m_tokens[2] = {101, 102};
    SQLLEN m_indicators[2] = {0, 0};
};

}
}

#endif
