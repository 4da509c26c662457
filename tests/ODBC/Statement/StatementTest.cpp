// The statement object, its function frame and its attribute store over the test DSI driver.
#include "StatementTestSupport.h"

#include "Attributes/ConnectionAttributes.h"
#include "Attributes/StatementAttributes.h"
#include "CatalogFunctions/CatalogFunctionUtilities.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/IConnection.h"
#include "Descriptor/ExplicitAppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBCTest {
namespace {

using ODBC::Statement;

// These texts are keys into g_knobs.m_queries. The fixture's constructor scripts an outcome for
// each, and a test picks success, warning, failure or rows by the text it passes to ExecDirect.
const char* const WARN_QUERY = "WARN";
const char* const FAIL_QUERY = "FAIL";
const char* const UPDATE_QUERY = "UPDATE";
const char* const SELECT_QUERY = "SELECT";

// The scripts are set in the constructor because gtest calls SetUp after it, and the inherited
// SetUp connects and makes m_statement. Each test starts with the scripts in place and one idle
// statement in m_statement.
class StatementTest : public OneStatementTest {
protected:
    StatementTest()
    {
        TestQuery update;
        update.m_results = {TestResult::RowCount(1)};
        g_knobs.m_queries[UPDATE_QUERY] = update;
        TestQuery select;
        select.m_results = {TestResult::Rows({{"a", SQL_INTEGER}}, {{1}, {2}})};
        g_knobs.m_queries[SELECT_QUERY] = select;
        // A copy of the update script, so WARN also gives a row count of 1 and no columns. The
        // scripted warning is the one difference between the two texts, and so the reason for a
        // different return code.
        TestQuery warn = update;
        warn.m_warnKey = "ScriptedWarning";
        g_knobs.m_queries[WARN_QUERY] = warn;
        // No failure kind is chosen here. EachFailureGivesOneRecordAndKeepsTheState sets
        // m_executeFailure on this entry itself before each execution.
        TestQuery fail;
        fail.m_failExecuteKey = "ScriptedFailure";
        g_knobs.m_queries[FAIL_QUERY] = fail;
    }

    // An explicit descriptor of the connection, made and registered as SQLAllocHandle does;
    // out_handle names it.
    ODBC::ExplicitAppDescriptor* AllocateExplicitDescriptor(void*& out_handle)
    {
        ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
        out_handle = driver->GenerateDescriptorHandle();
        ODBC::ExplicitAppDescriptor* descriptor = new ODBC::ExplicitAppDescriptor(
            out_handle, &*m_connection->GetDSIConnection()->GetMessageSource(), nullptr,
            m_connection, *m_connection->GetDSIConnection());
        // The descriptor is entered in two places: with the connection, which later deletes it,
        // and in the driver's map, which turns the handle back into the object. A test that frees
        // it must undo both, by UnregisterAppDescriptor and then DeleteExplicitAppDescriptor.
        m_connection->AddExplicitAppDescriptor(descriptor);
        driver->RegisterAppDescriptor(out_handle, descriptor);
        return descriptor;
    }
};

// Takes the base class, so it serves implementation and application descriptors alike. The result
// is the value that the descriptor attributes take and give back.
void* HandleOf(ODBC::Descriptor* in_descriptor)
{
    return in_descriptor->GetHandle();
}

TEST_F(StatementTest, NewStatementUsesItsOwnDescriptorsAndNamesItsCursorAfterItsHandle)
{
    ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
    void* handle = driver->GenerateStatementHandle();
    // Made by hand and not through NewStatement, which would also add it to the connection. The
    // connection deletes its remaining statements at teardown, so the delete further down would
    // then free this one twice.
    Statement* statement = new Statement(handle, m_connection);

    // The generated name is the prefix followed by the handle's value in decimal, so handle value
    // 5 gives SQL_CUR5. The last recorded cursor name must be the same text, which shows that
    // construction passed the name on as well as storing it.
    const std::string expected =
        "SQL_CUR" + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
    EXPECT_EQ(expected, statement->GetCursorName().GetAsUTF8());
    EXPECT_EQ(expected, g_statementRecord.m_cursorNames.back());
    EXPECT_NE(nullptr, dynamic_cast<ODBC::StatementState1*>(statement->GetCurrentState()));
    EXPECT_EQ(statement->GetImplicitARD(), statement->GetARD());
    EXPECT_EQ(statement->GetImplicitAPD(), statement->GetAPD());

    // The four descriptors are reachable by their handles exactly while the statement lives.
    const std::vector<void*> handles = {HandleOf(statement->GetIPD()),
                                        HandleOf(statement->GetIRD()),
                                        HandleOf(statement->GetAPD()),
                                        HandleOf(statement->GetARD())};
    // Implementation descriptors are looked up with GetDescriptor and application descriptors with
    // GetAppDescriptor. After the deletion GetDescriptor must find none of the four.
    EXPECT_EQ(statement->GetIPD(), driver->GetDescriptor(handles[0]));
    EXPECT_EQ(statement->GetIRD(), driver->GetDescriptor(handles[1]));
    EXPECT_EQ(statement->GetAPD(), driver->GetAppDescriptor(handles[2]));
    EXPECT_EQ(statement->GetARD(), driver->GetAppDescriptor(handles[3]));
    EXPECT_EQ(reinterpret_cast<SQLULEN>(handles[3]),
              ReadAttribute(statement, SQL_ATTR_APP_ROW_DESC));
    EXPECT_EQ(reinterpret_cast<SQLULEN>(handles[0]),
              ReadAttribute(statement, SQL_ATTR_IMP_PARAM_DESC));

    // The handles were copied beforehand because the getters cannot be used once the statement is
    // gone. A lookup that still found something here would return a pointer to a destroyed
    // descriptor.
    delete statement;
    for (void* descriptorHandle : handles)
        EXPECT_EQ(nullptr, driver->GetDescriptor(descriptorHandle));
}

TEST_F(StatementTest, FailedConstructionLeavesNoDescriptorRegistered)
{
    ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
    // Set in the test body, after SetUp has made the fixture's statement, so it makes just the
    // next construction fail.
    g_knobs.m_failCursorNameChange = true;
    void* handle = driver->GenerateStatementHandle();
    EXPECT_THROW(new Statement(handle, m_connection), Support::ErrorException);
    // Two were made, the fixture's and the failed one, and one must be deleted: 2 - 1 = 1. C++
    // does not run the destructor of an object whose constructor threw, so the constructor and the
    // members already built have to undo the work, including the descriptor registrations checked
    // below.
    EXPECT_EQ(g_statementRecord.m_statementsMade - 1, g_statementRecord.m_statementsDeleted);
    // Descriptors live only under small handle values; none may still lead anywhere but to
    // the fixture's statement's own.
    for (std::uintptr_t value = 1; value < 128; ++value)
    {
        ODBC::Descriptor* found = driver->GetDescriptor(reinterpret_cast<void*>(value));
        if (nullptr != found)
        {
            EXPECT_TRUE((found == m_statement->GetIPD()) || (found == m_statement->GetIRD()) ||
                        (found == m_statement->GetAPD()) || (found == m_statement->GetARD()))
                << value;
        }
    }
}

TEST_F(StatementTest, CursorNamesWithAReservedPrefixAreRefused)
{
    struct Case {
        const char* m_name;
        bool m_isRefused;
    };
    // The check compares the start of the name and minds case. MY_SQL_CUR has the prefix in the
    // wrong place, sql_cur1 is in lower case and SQL_CU is one letter short, so all three pass.
    // The name a statement gives itself also starts with SQL_CUR, so the rule binds names set
    // through SetCursorName, not that one.
    const Case cases[] = {{"SQL_CURSOR1", true}, {"SQLCUR", true},    {"SQL_CUR", true},
                          {"MY_SQL_CUR", false}, {"sql_cur1", false}, {"SQL_CU", false}};
    for (const Case& c : cases)
    {
        // Read again for each case because an accepted name replaces the current one. The refused
        // names come first in the table, so the name they must leave in place is still the
        // generated one.
        const std::string before = m_statement->GetCursorName().GetAsUTF8();
        if (c.m_isRefused)
        {
            // Caught by hand and not with EXPECT_THROW, because the state key and the message key
            // matter as well as the type. ADD_FAILURE is reached if nothing was thrown, and lets
            // the remaining cases run.
            try
            {
                m_statement->SetCursorName(Support::quarn_wstring(c.m_name));
                ADD_FAILURE() << c.m_name;
            }
            catch (Support::ErrorException& e)
            {
                EXPECT_EQ(Support::DIAG_INVALID_CURSOR_NAME, e.GetStateKey()) << c.m_name;
                EXPECT_EQ(Support::quarn_wstring("CursorNameBeginWithReservedPrefix"),
                          e.GetMessageKeyOrText());
            }
            EXPECT_EQ(before, m_statement->GetCursorName().GetAsUTF8());
        }
        else
        {
            m_statement->SetCursorName(Support::quarn_wstring(c.m_name));
            EXPECT_EQ(c.m_name, m_statement->GetCursorName().GetAsUTF8());
            EXPECT_EQ(c.m_name, g_statementRecord.m_cursorNames.back());
        }
    }
}

// Every failure ends in exactly one record of its kind; the state stays and earlier records go.
TEST_F(StatementTest, EachFailureGivesOneRecordAndKeepsTheState)
{
    struct Case {
        TestQuery::Failure m_failure;
        const char* m_state;
    };
    // An error exception and an unrecognised exception both end as the general error HY000, while
    // a failed allocation has its own state, HY001. In each case the exception must stop at the
    // statement function and come out as SQL_ERROR.
    const Case cases[] = {{TestQuery::FAIL_ERROR_EXCEPTION, "HY000"},
                          {TestQuery::FAIL_BAD_ALLOC, "HY001"},
                          {TestQuery::FAIL_OTHER, "HY000"}};
    for (const Case& c : cases)
    {
        // The same text is executed again with another kind of failure and nothing is cleared in
        // between. After the second round the records must be HY001 alone, not HY000 followed by
        // HY001, so each call has to empty the area before it adds its own record.
        g_knobs.m_queries[FAIL_QUERY].m_executeFailure = c.m_failure;
        EXPECT_EQ(SQL_ERROR, ExecDirect(m_statement, FAIL_QUERY));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, Records()) << c.m_failure;
        EXPECT_TRUE(IsInS1());
    }
    // The texts say what failed.
    g_knobs.m_queries[FAIL_QUERY].m_executeFailure = TestQuery::FAIL_OTHER;
    // HY000 alone does not tell one failure from another, so the message has to carry the scripted
    // key. Records are numbered from 1. The return code is not looked at because the loop above
    // has checked it for this kind.
    ExecDirect(m_statement, FAIL_QUERY);
    EXPECT_NE(std::string::npos, Message(m_statement->GetDiagManager(), 1).find("ScriptedFailure"));
}

TEST_F(StatementTest, WarningsMakeSuccessWithInfo)
{
    EXPECT_EQ(SQL_SUCCESS, ExecDirect(m_statement, UPDATE_QUERY));
    EXPECT_TRUE(Records().empty());
    // Closes the result of the update so that the second execution starts from the same point as
    // the first and differs from it by the warning alone.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ExecDirect(m_statement, WARN_QUERY));
    EXPECT_EQ(std::vector<std::string>{"01000"}, Records());
    // The next call starts with an empty area.
    SQLSMALLINT count = -1;
    // The count starts at -1, so a 0 afterwards was written by the call. It is 0 because WARN
    // gives a row count and no columns. The empty record list shows that a successful call also
    // removes what the previous one left.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLNumResultCols(&count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(Records().empty());
}

// The connection counts open cursors from the statements' state changes, and from the freeing
// of a statement that still has one.
TEST_F(StatementTest, CursorStatesReachTheConnection)
{
    EXPECT_FALSE(m_connection->HasOpenCursors());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_statement, SELECT_QUERY))
        << Message(m_statement->GetDiagManager(), 1);
    EXPECT_TRUE(m_connection->HasOpenCursors());
    // The fetch changes the statement's state while its cursor stays open. If that change were
    // counted as another opening, the single SQLCloseCursor below would not bring the connection
    // back to no open cursors.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
    EXPECT_TRUE(m_connection->HasOpenCursors());
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
    EXPECT_FALSE(m_connection->HasOpenCursors());

    Statement* other = NewStatement();
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(other, SELECT_QUERY));
    EXPECT_TRUE(m_connection->HasOpenCursors());
    // The statement goes while its cursor is open, so no closing call reports the change. Without
    // a correction in the freeing path the connection would go on reporting a cursor whose
    // statement no longer exists. The pointer is dead after this line.
    m_connection->DeleteStatement(other);
    EXPECT_FALSE(m_connection->HasOpenCursors());
}

// The checks read the statement's connection and attributes: a catalog call they refuse leaves
// the statement as it was, one they pass reaches the data engine.
TEST_F(StatementTest, CatalogCallsAreCheckedAgainstTheConnection)
{
    // Stands for an argument that was not given, as opposed to the empty but present L"" used
    // further down.
    const Support::Variant none{Support::quarn_wstring()};
    EXPECT_EQ(SQL_ERROR, m_statement->ExecuteCatalogFunction(ODBC::CATALOG_FUNCTION_PRIMARY_KEYS,
                                                             {none, none, none}));
    EXPECT_EQ(std::vector<std::string>{"HY009"}, Records());
    EXPECT_TRUE(IsInS1());
    // Refused before any metadata was asked for. The same counter is 1 at the end of the test,
    // after one more refused call and one accepted call, so the second refusal did not reach the
    // data engine either.
    EXPECT_EQ(0, g_statementRecord.m_metadataResults);

    // With this attribute on, the columns call is refused although two of its four arguments are
    // present. With it off again, the same function is accepted with all four absent. The checks
    // therefore have to read the attribute at the time of each call.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_METADATA_ID,
                                                        reinterpret_cast<SQLPOINTER>(1), 0));
    EXPECT_EQ(SQL_ERROR, m_statement->ExecuteCatalogFunction(
                             ODBC::CATALOG_FUNCTION_COLUMNS,
                             {Support::Variant(L""), Support::Variant(L""), none, none}));
    EXPECT_EQ(std::vector<std::string>{"HY009"}, Records());

    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_METADATA_ID, nullptr, 0));
    EXPECT_EQ(SQL_SUCCESS, m_statement->ExecuteCatalogFunction(ODBC::CATALOG_FUNCTION_COLUMNS,
                                                               {none, none, none, none}));
    EXPECT_EQ(1, g_statementRecord.m_metadataResults);
}

TEST_F(StatementTest, NullCatalogFilterIsTheCurrentCatalogEscapedForPatterns)
{
    // The catalog name contains both pattern characters, _ and %. Unescaped, my_db% used as a
    // pattern would also match a catalog such as myXdb1. The last argument of
    // GetFilterForNullCatalog asks for a backslash before each of them, which gives my\_db\%, and
    // without it the name comes back unchanged.
    m_connection->GetDSIConnection()->SetProperty(
        DSI::DSI_CONN_CURRENT_CATALOG,
        Support::AttributeData::MakeNewWStringAttributeData(Support::quarn_wstring("my_db%")));
    using ODBC::CatalogFunctionUtilities;
    EXPECT_EQ("my_db%", CatalogFunctionUtilities::GetFilterForNullCatalog(
                            DSI::DSI_TABLES_METADATA, m_statement, false)
                            .GetAsUTF8());
    EXPECT_EQ("my\\_db\\%", CatalogFunctionUtilities::GetFilterForNullCatalog(
                                DSI::DSI_TABLES_METADATA, m_statement, true)
                                .GetAsUTF8());
}

TEST_F(StatementTest, EndTransactionAddsToEarlierRecords)
{
    // The failed execution leaves one HY000 record. EndTransaction must not empty the area as the
    // statement functions do, so that record has to be still there and still first. The total is
    // not checked, because ending the transaction may add records after it.
    ASSERT_EQ(SQL_ERROR, ExecDirect(m_statement, FAIL_QUERY));
    m_statement->EndTransaction(SQL_COMMIT, true);
    const std::vector<std::string> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ("HY000", records.front());
}

// Statement texts are checked before any state runs: nothing reaches the data engine.
TEST_F(StatementTest, StatementTextsAreCheckedFirst)
{
    std::vector<SQLWCHAR> text = Wide("UPDATE");
    struct Case {
        SQLWCHAR* m_text;
        SQLINTEGER m_length;
        const char* m_state;
    };
    // A null text gives HY009 whatever the length says. With a text present, a length of 0 or a
    // negative length gives HY090. SQL_NTS is -3 and is the one negative value with a meaning,
    // which is why its neighbour -4 is tried as well as -1.
    const Case cases[] = {{nullptr, SQL_NTS, "HY009"},
                          {nullptr, 6, "HY009"},
                          {text.data(), 0, "HY090"},
                          {text.data(), -1, "HY090"},
                          {text.data(), -4, "HY090"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(SQL_ERROR, m_statement->SQLExecDirectW(c.m_text, c.m_length));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, Records());
        EXPECT_EQ(SQL_ERROR, m_statement->SQLPrepareW(c.m_text, c.m_length));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, Records());
        EXPECT_TRUE(IsInS1());
    }
    // Covers both functions for all five cases. A text checked after the state had started to work
    // would show up here as a prepare.
    EXPECT_EQ(0, g_statementRecord.m_prepares);
    // The length counts characters and leaves out the terminating NUL, so 6 is exactly UPDATE. The
    // recorded list holds this one text and nothing from the refused calls.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLPrepareW(text.data(), 6));
    EXPECT_EQ(std::vector<std::string>{"UPDATE"}, g_statementRecord.m_preparedTexts);
}

TEST_F(StatementTest, BindColRefusesANegativeBufferLength)
{
    char buffer[8] = {};
    SQLLEN indicator = 0;
    // The length has to be checked before the descriptor is touched: a count of 0 shows that no
    // record for column 1 was left behind half bound. The same call with length 8 then raises the
    // count to 1.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLBindCol(1, SQL_C_CHAR, buffer, -8, &indicator));
    EXPECT_EQ(std::vector<std::string>{"HY090"}, Records());
    EXPECT_EQ(0, m_statement->GetARD()->GetCount());

    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_CHAR, buffer, 8, &indicator));
    EXPECT_EQ(1, m_statement->GetARD()->GetCount());
}

TEST_F(StatementTest, AFreedExplicitDescriptorGivesBackTheImplicitOnes)
{
    ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
    void* handle = nullptr;
    ODBC::ExplicitAppDescriptor* explicitDescriptor = AllocateExplicitDescriptor(handle);

    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, handle, 0));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, handle, 0));
    EXPECT_EQ(explicitDescriptor, m_statement->GetARD());
    EXPECT_EQ(explicitDescriptor, m_statement->GetAPD());
    EXPECT_EQ(reinterpret_cast<SQLULEN>(handle), ReadAttribute(m_statement, SQL_ATTR_APP_ROW_DESC));

    // Unregistered first, since after the deletion the driver's map would lead from the handle to
    // a destroyed object.
    driver->UnregisterAppDescriptor(handle);
    // The statement still uses the descriptor in both roles here. The deletion has to reach the
    // statement and make it fall back to its implicit descriptors, or GetARD and GetAPD would
    // return dangling pointers.
    m_connection->DeleteExplicitAppDescriptor(explicitDescriptor);
    EXPECT_EQ(m_statement->GetImplicitARD(), m_statement->GetARD());
    EXPECT_EQ(m_statement->GetImplicitAPD(), m_statement->GetAPD());

    // Only an explicit descriptor can be dropped; one the statement no longer uses (it switched
    // away while the descriptor was being freed) leaves it as it is.
    const auto dropKey = [this](ODBC::Descriptor* in_descriptor) {
        // Turns the outcome into a text that can be compared: empty when DropDescriptor returned
        // normally, otherwise the message key of the exception.
        try
        {
            m_statement->DropDescriptor(in_descriptor);
            return std::string();
        }
        catch (Support::ErrorException& e)
        {
            return e.GetMessageKeyOrText().GetAsUTF8();
        }
    };
    // By now GetARD gives the implicit descriptor, which lives as long as the statement and so
    // must be refused.
    EXPECT_EQ("DropImplicitAppDesc", dropKey(m_statement->GetARD()));
    // Neither registered nor added to the connection, so it can live on the stack: nothing else
    // will delete it. It was never assigned to the statement, so dropping it must neither throw
    // nor change the descriptors in use.
    ODBC::ExplicitAppDescriptor unused(driver->GenerateDescriptorHandle(),
                                       &*m_connection->GetDSIConnection()->GetMessageSource(),
                                       nullptr, m_connection, *m_connection->GetDSIConnection());
    EXPECT_EQ("", dropKey(&unused));
    EXPECT_EQ(m_statement->GetImplicitARD(), m_statement->GetARD());
    EXPECT_EQ(m_statement->GetImplicitAPD(), m_statement->GetAPD());
}


TEST_F(StatementTest, ADescriptorUsedAsBothStillTellsTheStatementWhenItGoes)
{
    // One explicit descriptor as ARD and APD; the ARD goes back to the implicit one. Freeing
    // the descriptor must still give the statement its implicit APD back: the statement used
    // to stop listening when it gave up either use.
    ODBC::Driver* driver = ODBC::Driver::GetDriverUnchecked();
    void* handle = nullptr;
    ODBC::ExplicitAppDescriptor* explicitDescriptor = AllocateExplicitDescriptor(handle);

    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, handle, 0));
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, handle, 0));
    // A null handle puts back the implicit ARD and leaves the APD alone. One use of the explicit
    // descriptor remains, so the statement must stay attached to it.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC, nullptr, 0));
    EXPECT_EQ(explicitDescriptor, m_statement->GetAPD());

    driver->UnregisterAppDescriptor(handle);
    // If the statement were no longer told, GetAPD would go on returning the deleted descriptor
    // and the last expectation would fail.
    m_connection->DeleteExplicitAppDescriptor(explicitDescriptor);
    EXPECT_EQ(m_statement->GetImplicitARD(), m_statement->GetARD());
    EXPECT_EQ(m_statement->GetImplicitAPD(), m_statement->GetAPD());
}

TEST_F(StatementTest, DescriptorHandleAttributesRefuseForeignAndUnknownHandles)
{
    // Supplies descriptors that are registered and valid but belong to someone else, which a
    // lookup by handle alone would accept.
    Statement* other = NewStatement();
    struct Case {
        SQLINTEGER m_attribute;
        void* m_handle;
        const char* m_state;
    };
    // The states separate two kinds of refusal. HY024 means that the handle leads to no
    // application descriptor, which holds for an unknown value and for an IRD alike. HY017 means
    // that the descriptor exists but may not be used this way, or that the attribute cannot be set
    // at all, even to the statement's own IRD or to null.
    const Case cases[] = {
        // A value that names no descriptor at all.
        {SQL_ATTR_APP_ROW_DESC, reinterpret_cast<void*>(0x7777), "HY024"},
        {SQL_ATTR_APP_PARAM_DESC, reinterpret_cast<void*>(0x7777), "HY024"},
        // Another statement's implicit descriptors.
        {SQL_ATTR_APP_ROW_DESC, HandleOf(other->GetARD()), "HY017"},
        {SQL_ATTR_APP_PARAM_DESC, HandleOf(other->GetAPD()), "HY017"},
        // An implementation descriptor is no application descriptor.
        {SQL_ATTR_APP_ROW_DESC, HandleOf(m_statement->GetIRD()), "HY024"},
        // The implementation descriptors cannot be replaced.
        {SQL_ATTR_IMP_ROW_DESC, HandleOf(m_statement->GetIRD()), "HY017"},
        {SQL_ATTR_IMP_PARAM_DESC, nullptr, "HY017"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SQL_ERROR, m_statement->SQLSetStmtAttrW(c.m_attribute, c.m_handle, 0));
        EXPECT_EQ(std::vector<std::string>{c.m_state}, Records()) << c.m_attribute;
        // Checked after each refusal, so that a handle turned down for one role has not changed
        // the other role either.
        EXPECT_EQ(m_statement->GetImplicitARD(), m_statement->GetARD());
        EXPECT_EQ(m_statement->GetImplicitAPD(), m_statement->GetAPD());
    }
    // Its own implicit descriptor, and a null handle, put the implicit one back.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_ROW_DESC,
                                                        HandleOf(m_statement->GetARD()), 0));
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_APP_PARAM_DESC, nullptr, 0));
    EXPECT_EQ(m_statement->GetImplicitAPD(), m_statement->GetAPD());
}

// Where each attribute lives: the value read back, and the descriptor field it landed in.
TEST_F(StatementTest, AttributesAreRoutedWhereTheyLive)
{
    // Static because the statement keeps these addresses, and it is deleted in the fixture's
    // destructor, after the locals of the test body are gone.
    static SQLULEN s_rowsFetched = 0;
    static SQLUSMALLINT s_rowStatus[4] = {};
    struct Case {
        SQLINTEGER m_attribute;
        SQLULEN m_value;
        SQLRETURN m_result;
        const char* m_state;  // null: no record
        SQLULEN m_readBack;
    };
    // Not readable before a cursor exists.
    const SQLULEN NOT_READ = ~SQLULEN{0};
    const SQLULEN rowsFetched = reinterpret_cast<SQLULEN>(&s_rowsFetched);
    const SQLULEN rowStatus = reinterpret_cast<SQLULEN>(s_rowStatus);
    // All rows act on the same statement, so their order matters. SQL_CONCUR_LOCK is replaced by
    // 1, and the refused 7 after it must leave that 1. In the same way SQL_ATTR_METADATA_ID is set
    // to 1 early on, and the refused 2 must not change it. A replaced value gives 01S02 and reads
    // back as the replacement, as when a keyset size of 50 reads back as 0.
    const Case cases[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS, nullptr, 10},
        {SQL_ATTR_PARAMSET_SIZE, 5, SQL_SUCCESS, nullptr, 5},
        {SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS, nullptr, 24},
        {SQL_ATTR_ROWS_FETCHED_PTR, rowsFetched, SQL_SUCCESS, nullptr, rowsFetched},
        {SQL_ATTR_ROW_STATUS_PTR, rowStatus, SQL_SUCCESS, nullptr, rowStatus},
        {SQL_ATTR_NOSCAN, 1, SQL_SUCCESS, nullptr, 1},
        {SQL_ATTR_MAX_ROWS, 7, SQL_SUCCESS, nullptr, 7},
        {SQL_ATTR_METADATA_ID, 1, SQL_SUCCESS, nullptr, 1},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02", 0},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", 1},
        {SQL_ATTR_CONCURRENCY, 7, SQL_ERROR, "HY024", 1},
        {SQL_ATTR_KEYSET_SIZE, 50, SQL_SUCCESS_WITH_INFO, "01S02", 0},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_TRY_UNIQUE, SQL_SUCCESS_WITH_INFO, "01S02", 2},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, rowStatus, SQL_SUCCESS, nullptr, rowStatus},
        {SQL_ATTR_CURSOR_SCROLLABLE, 1, SQL_ERROR, "HYC00", 0},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_ERROR, "HYC00", 0},
        {SQL_ATTR_ASYNC_STMT_EVENT, 0, SQL_ERROR, "HYC00", NOT_READ},
        {SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024", 1},
        {SQL_ATTR_ROW_NUMBER, 1, SQL_ERROR, "HY092", NOT_READ},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_result, m_statement->SQLSetStmtAttrW(
                                  c.m_attribute, reinterpret_cast<SQLPOINTER>(c.m_value), 0))
            << c.m_attribute;
        // A null state becomes an empty list, so a row that expects plain success also fails if a
        // record was left.
        EXPECT_EQ(c.m_state ? std::vector<std::string>{c.m_state} : std::vector<std::string>{},
                  Records())
            << c.m_attribute;
        // The marker has all bits set, a value no row expects to read back. The two rows that
        // carry it are checked for their return code and state alone, since ReadAttribute would
        // report a failed read as an error.
        if (NOT_READ != c.m_readBack)
        {
            EXPECT_EQ(c.m_readBack, ReadAttribute(m_statement, c.m_attribute)) << c.m_attribute;
        }
    }
    // Reading an attribute back would also succeed if the value were kept in a separate copy.
    // These checks go to the descriptors directly: 10 and 24 belong in the ARD, 5 in the APD and
    // the two addresses in the IRD.
    EXPECT_EQ(10u, m_statement->GetARD()->GetArraySize());
    EXPECT_EQ(24u, m_statement->GetARD()->GetBindType());
    EXPECT_EQ(5u, m_statement->GetAPD()->GetArraySize());
    void* pointer = nullptr;
    m_statement->GetIRD()->GetHeaderField(SQL_DESC_ROWS_PROCESSED_PTR, &pointer, nullptr);
    EXPECT_EQ(static_cast<void*>(&s_rowsFetched), pointer);
    m_statement->GetIRD()->GetHeaderField(SQL_DESC_ARRAY_STATUS_PTR, &pointer, nullptr);
    EXPECT_EQ(static_cast<void*>(s_rowStatus), pointer);

    // A number that is no attribute is refused with HY092 in both directions, setting and getting.
    EXPECT_EQ(SQL_ERROR, m_statement->SQLSetStmtAttrW(1234, nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{"HY092"}, Records());
    SQLULEN value = 0;
    EXPECT_EQ(SQL_ERROR, m_statement->SQLGetStmtAttrW(1234, &value, 0, nullptr));
    EXPECT_EQ(std::vector<std::string>{"HY092"}, Records());
}

TEST_F(StatementTest, GetStmtAttrLogsTheAttributeName)
{
    // Removes the lines written while the fixture was set up, so that a match must come from the
    // two reads below.
    g_record.m_logLines.clear();
    ReadAttribute(m_statement, SQL_ATTR_METADATA_ID);
    SQLULEN value = 0;
    // This call fails, as AttributesAreRoutedWhereTheyLive checks. Here it matters that the
    // attribute is logged even so, with a substitute for its name.
    m_statement->SQLGetStmtAttrW(1234, &value, 0, nullptr);
    const auto logged = [](const std::string& in_line) {
        return std::find(g_record.m_logLines.begin(), g_record.m_logLines.end(), in_line) !=
               g_record.m_logLines.end();
    };
    EXPECT_TRUE(logged("Attribute: SQL_ATTR_METADATA_ID (10014)"));
    EXPECT_TRUE(logged("Attribute: Unknown Attribute (1234)"));
}

// Derives from StatementTestBase and not from OneStatementTest, so nothing is connected yet when a
// test body starts. Each test sets its knobs first, then calls Connect and makes its own
// statements.
class StatementAttributeDefaultsTest : public StatementTestBase {};

TEST_F(StatementAttributeDefaultsTest, NewStatementsTakeTheConnectionsValues)
{
    Connect();
    Statement* plain = NewStatement();
    struct Default {
        SQLINTEGER m_attribute;
        SQLULEN m_value;
    };
    // Concurrency and rowset size start at 1, the others at 0. They are read before anything is
    // set on the connection, so they are the values a statement has when nobody has chosen any.
    const Default defaults[] = {{SQL_ATTR_CURSOR_TYPE, 0},  {SQL_ATTR_CONCURRENCY, 1},
                                {SQL_ROWSET_SIZE, 1},       {SQL_ATTR_USE_BOOKMARKS, 0},
                                {SQL_ATTR_ASYNC_ENABLE, 0}, {SQL_ATTR_METADATA_ID, 0},
                                {SQL_ATTR_NOSCAN, 0},       {SQL_ATTR_QUERY_TIMEOUT, 0}};
    for (const Default& d : defaults)
        EXPECT_EQ(d.m_value, ReadAttribute(plain, d.m_attribute)) << d.m_attribute;

    // Statement attributes set on the connection: later statements start with them, existing
    // ones follow them.
    ODBC::ConnectionAttributes* connection = m_connection->GetAttributes();
    connection->SetAttribute(SQL_ATTR_NOSCAN, reinterpret_cast<void*>(1), 0);
    connection->SetAttribute(SQL_ATTR_METADATA_ID, reinterpret_cast<void*>(1), 0);
    Statement* later = NewStatement();
    // plain was made before the two attributes were set and later after them. Both must read 1, so
    // the connection has to pass a change on to its existing statements as well as hand it to new
    // ones.
    for (Statement* statement : {plain, later})
    {
        EXPECT_EQ(1u, ReadAttribute(statement, SQL_ATTR_NOSCAN));
        EXPECT_EQ(1u, ReadAttribute(statement, SQL_ATTR_METADATA_ID));
    }

    // Asynchronous execution set on the connection reaches only later statements, and runs
    // their calls asynchronously.
    connection->SetAttribute(SQL_ATTR_ASYNC_ENABLE,
                             reinterpret_cast<void*>(SQL_ASYNC_ENABLE_ON), 0);
    Statement* async = NewStatement();
    EXPECT_EQ(0u, ReadAttribute(plain, SQL_ATTR_ASYNC_ENABLE));
    EXPECT_EQ(1u, ReadAttribute(async, SQL_ATTR_ASYNC_ENABLE));
    for (Statement* statement : {plain, async})
    {
        // The asynchronous flag is read under the statement's task lock, the lock the cancel tests
        // hold when they change it. The guard ends with each round, so the two statements are not
        // locked together.
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
        EXPECT_EQ(statement == async, statement->IsAsyncEnabled());
    }
}

// Automatic IPD population and asynchronous execution only where the data source offers them.
TEST_F(StatementAttributeDefaultsTest, FeaturesTheSourceLacksAreRefused)
{
    // Has to come before Connect, because the connection reads the knobs.
    g_knobs.m_uint32Properties[DSI::DSI_DRIVER_ASYNC_MODE] = SQL_AM_NONE;
    Connect();
    m_connection->GetDSIConnection()->SetProperty(
        DSI::DSI_CONN_AUTO_IPD, Support::AttributeData::MakeNewUInt32AttributeData(1));
    EXPECT_EQ(1u, ReadAttribute(NewStatement(), SQL_ATTR_ENABLE_AUTO_IPD));

    // The property is changed on a live connection. The statement made before had 1 and the next
    // one must have 0, so each statement takes the value that is current when it is made.
    m_connection->GetDSIConnection()->SetProperty(
        DSI::DSI_CONN_AUTO_IPD, Support::AttributeData::MakeNewUInt32AttributeData(0));
    Statement* statement = NewStatement();
    EXPECT_EQ(0u, ReadAttribute(statement, SQL_ATTR_ENABLE_AUTO_IPD));
    struct Case {
        SQLINTEGER m_attribute;
        SQLULEN m_value;
        SQLRETURN m_result;
    };
    // Switching a missing feature on is refused with HYC00, but switching it off asks for what is
    // already the case and succeeds. The value reads 0 after all four calls.
    const Case cases[] = {{SQL_ATTR_ENABLE_AUTO_IPD, 1, SQL_ERROR},
                          {SQL_ATTR_ENABLE_AUTO_IPD, 0, SQL_SUCCESS},
                          {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR},
                          {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, SQL_SUCCESS}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_result, statement->SQLSetStmtAttrW(
                                  c.m_attribute, reinterpret_cast<SQLPOINTER>(c.m_value), 0));
        EXPECT_EQ(SQL_ERROR == c.m_result ? std::vector<std::string>{"HYC00"}
                                          : std::vector<std::string>{},
                  States(statement->GetDiagManager()))
            << c.m_attribute;
        EXPECT_EQ(0u, ReadAttribute(statement, c.m_attribute));
    }
}

TEST_F(StatementAttributeDefaultsTest, CustomAttributesReachTheDSIStatement)
{
    g_knobs.m_customStatementProperty = 20000;
    Connect();
    Statement* statement = NewStatement();
    EXPECT_TRUE(statement->GetAttributes()->IsCustomAttribute(20000));
    EXPECT_EQ(Support::ATTR_UINT32, statement->GetAttributes()->GetCustomAttributeType(20000));
    EXPECT_EQ(SQL_SUCCESS, statement->SQLSetStmtAttrW(20000, reinterpret_cast<SQLPOINTER>(5), 0));
    // The attribute's type is ATTR_UINT32, so the variable has 32 bits, unlike the SQLULEN that
    // ReadAttribute uses for the standard attributes. The 5 above travels in the pointer argument
    // itself, not through an address.
    SQLUINTEGER value = 0;
    EXPECT_EQ(SQL_SUCCESS, statement->SQLGetStmtAttrW(20000, &value, 0, nullptr));
    EXPECT_EQ(5u, value);
    // A neighbouring number that was not declared must throw, not report some default type.
    EXPECT_THROW(statement->GetAttributes()->GetCustomAttributeType(20001),
                 Support::ErrorException);
}

// A value the DSI statement replaced by a similar one stays in force until the cursor closes.
TEST_F(StatementAttributeDefaultsTest, SimilarValuesAreRevertedAtCursorClose)
{
    // The test driver takes timeouts up to 30 and replaces larger ones by 30. Below, 20 is taken
    // as it is and 100 becomes 30 with 01S02, while the 20 is kept to be restored later.
    g_knobs.m_maxQueryTimeout = 30;
    g_knobs.m_queries[SELECT_QUERY].m_results = {TestResult::Rows({{"a", SQL_INTEGER}}, {{1}})};
    Connect();
    Statement* statement = NewStatement();
    EXPECT_EQ(SQL_SUCCESS,
              statement->SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(20), 0));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              statement->SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(100), 0));
    EXPECT_EQ(std::vector<std::string>{"01S02"}, States(statement->GetDiagManager()));
    EXPECT_EQ(30u, ReadAttribute(statement, SQL_ATTR_QUERY_TIMEOUT));
    // Executing must not end the replacement: the query runs with 30, and closing its cursor
    // brings back 20.
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(statement, SELECT_QUERY));
    EXPECT_EQ(30u, ReadAttribute(statement, SQL_ATTR_QUERY_TIMEOUT));
    ASSERT_EQ(SQL_SUCCESS, statement->SQLCloseCursor());
    EXPECT_EQ(20u, ReadAttribute(statement, SQL_ATTR_QUERY_TIMEOUT));
    // Nothing is saved twice.
    statement->GetAttributes()->RevertToSavedSettings();
    EXPECT_EQ(20u, ReadAttribute(statement, SQL_ATTR_QUERY_TIMEOUT));

    // A value the application sets afterwards, taken as it is, stays after the cursor closes.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              statement->SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(100), 0));
    // The 100 just before became 30 and kept 20 for later. Accepting 25 unchanged has to discard
    // that kept value, otherwise closing the cursor would overwrite the application's latest
    // choice with 20.
    EXPECT_EQ(SQL_SUCCESS,
              statement->SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(25), 0));
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(statement, SELECT_QUERY));
    ASSERT_EQ(SQL_SUCCESS, statement->SQLCloseCursor());
    EXPECT_EQ(25u, ReadAttribute(statement, SQL_ATTR_QUERY_TIMEOUT));
}

}
}
}
