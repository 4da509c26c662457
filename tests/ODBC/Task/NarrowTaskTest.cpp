// The narrow forms of the text tasks with handles from the driver object: what they hand the
// wide operations, what they write back, the lengths they report, their truncation warnings and
// refused buffer lengths.
#include "TaskHandleFixture.h"

#include "CInterface/ConnectionControlTasks.h"
#include "CInterface/DescriptionTasks.h"
#include "CInterface/ExecutionTasks.h"

#include <cstring>

using namespace TaskHandleTest;
using Quarn::ODBCTest::g_knobs;
using Quarn::ODBCTest::TestColumn;
using Quarn::ODBCTest::TestQuery;
using Quarn::ODBCTest::TestResult;

namespace {

// An 11-letter column and a 4-letter label whose letters take two bytes each in UTF-8.
const char* const NAME = "abcdefghijk";
// Four letters in eight bytes, so a length reported in characters (4) can't be mistaken for one in
// bytes (8), and the whole label needs a nine-byte buffer.
const char* const LABEL = "\xc3\xa9\xc3\xa8\xc3\xa0\xc3\xbc";

// Tests start on a statement that has already run SELECT, with one row open over NAME as column 1
// and LABEL as column 2. The helpers pack their arguments into a task's parameters and run it on
// that statement's handle.
class NarrowTaskTest : public TaskHandleFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first, because the code below already runs a task on the
        // inherited handle.
        TaskHandleFixture::SetUp();
        TestQuery query;
        // Both columns are SQL_INTEGER, which lets DescribeCol check the same type whichever
        // column a case asks for.
        query.m_results = {TestResult::Rows(
            {TestColumn{NAME, SQL_INTEGER}, TestColumn{LABEL, SQL_INTEGER}}, {{1, 2}})};
        g_knobs.m_queries["SELECT"] = query;
        // The parameters hold a bare pointer into this vector, so it has to stay alive until
        // DoTask returns.
        std::vector<SQLCHAR> text = Narrow("SELECT");
        SQLExecDirectTask<false>::TaskParameters execute{text.data(), SQL_NTS};
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on without the
        // open result.
        ASSERT_EQ(SQL_SUCCESS,
                  DoTask<SQLExecDirectTask<false>>("SQLExecDirect", m_handle, execute));
    }

    // A record of an earlier call, which the next call replaces.
    void PostEarlierRecord()
    {
        m_statement->GetDiagManager().PostWarning(Quarn::Support::DIAG_GENERAL_WARNING,
                                                  Quarn::Support::ODBC_ERROR, L"GenErr1",
                                                  std::vector<quarn_wstring>{L"earlier"}, -1,
                                                  -1);
    }

    // Text cases leave out_numeric at null; the numeric test passes a variable there to receive
    // the value.
    SQLRETURN ColAttribute(SQLUSMALLINT in_column, SQLUSMALLINT in_field, void* out_buffer,
                           SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length,
                           SQLLEN* out_numeric = nullptr)
    {
        SQLColAttributeTask<false>::TaskParameters parameters{
            in_column, in_field, out_buffer, in_bufferLength, out_length, out_numeric};
        return DoTask<SQLColAttributeTask<false>>("SQLColAttribute", m_handle, parameters);
    }

    // Besides returning the task's result, this checks the column type, so each successful name
    // case covers that output too.
    SQLRETURN DescribeCol(SQLCHAR* out_name, SQLSMALLINT in_bufferLength,
                          SQLSMALLINT* out_length, SQLUSMALLINT in_column = 1)
    {
        // Zero differs from SQL_INTEGER, so a task that succeeds without writing the type fails
        // the check below.
        SQLSMALLINT type = 0;
        SQLDescribeColTask<false>::TaskParameters parameters{
            in_column, out_name, in_bufferLength, out_length, &type, nullptr, nullptr, nullptr};
        const SQLRETURN result =
            DoTask<SQLDescribeColTask<false>>("SQLDescribeCol", m_handle, parameters);
        // SQL_SUCCESS_WITH_INFO counts as success here, so the type is also checked when the name
        // was cut. After an error the type is not looked at.
        if (SQL_SUCCEEDED(result))
        {
            EXPECT_EQ(SQL_INTEGER, type);
        }
        return result;
    }
};

}

// Each case runs one call and checks its result, the reported length, the buffer and the full list
// of SQLSTATEs.
TEST_F(NarrowTaskTest, ColAttributeTextLengthsAndTruncation)
{
    struct Case {
        const char* m_what;
        SQLUSMALLINT m_column;
        SQLUSMALLINT m_field;
        bool m_hasBuffer;
        SQLSMALLINT m_bufferLength;
        SQLRETURN m_result;
        // The length expected after the call. 77 is the value the variable starts with, so it
        // means that the refused call left the length alone.
        SQLSMALLINT m_length;
        std::string m_text;  // what the buffer holds, or "-" for untouched
        std::vector<std::string> m_states;
    };
    // The buffer length includes the terminator: 8 bytes keep the seven letters of "abcdefg" while
    // the length still says 11. A cut falls between letters: for the label, 8 bytes leave seven
    // for text, three letters take six, and the fourth would need two where one is left.
    const Case cases[] = {
        {"name fits", 1, SQL_DESC_NAME, true, 12, SQL_SUCCESS, 11, NAME, {}},
        {"name cut", 1, SQL_DESC_NAME, true, 8, SQL_SUCCESS_WITH_INFO, 11, "abcdefg", {"01004"}},
        {"null buffer", 1, SQL_DESC_LABEL, false, 0, SQL_SUCCESS, 11, "-", {}},
        {"empty buffer", 1, SQL_DESC_NAME, true, 0, SQL_SUCCESS_WITH_INFO, 11, "-", {"01004"}},
        // Without a buffer, the room the text then needs: its bytes, not its characters.
        {"label, null buffer", 2, SQL_DESC_LABEL, false, 0, SQL_SUCCESS, 8, "-", {}},
        {"label in bytes", 2, SQL_DESC_LABEL, true, 9, SQL_SUCCESS, 8, LABEL, {}},
        {"label cut", 2, SQL_DESC_LABEL, true, 5, SQL_SUCCESS_WITH_INFO, 8, "\xc3\xa9\xc3\xa8",
         {"01004"}},
        // Buffers too small for the wide text the narrow buffer's size would suggest: still the
        // whole length in bytes, and one warning.
        {"label one byte short", 2, SQL_DESC_LABEL, true, 8, SQL_SUCCESS_WITH_INFO, 8,
         "\xc3\xa9\xc3\xa8\xc3\xa0", {"01004"}},
        {"label into one byte", 2, SQL_DESC_LABEL, true, 1, SQL_SUCCESS_WITH_INFO, 8, "",
         {"01004"}},
        {"label into nothing", 2, SQL_DESC_LABEL, true, 0, SQL_SUCCESS_WITH_INFO, 8, "-",
         {"01004"}},
        {"negative length", 1, SQL_DESC_NAME, true, -1, SQL_ERROR, 77, "-", {"HY090"}},
        {"negative length, no buffer", 1, SQL_DESC_BASE_COLUMN_NAME, false, -3, SQL_ERROR, 77,
         "-", {"HY090"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // Without this record, a call that failed to clear old diagnostics would go unnoticed;
        // with it, the exact comparison of states at the end of the loop fails.
        PostEarlierRecord();
        char buffer[16];
        // The filler shows whether the call wrote at all, and a text left without its terminator
        // would run on into it and fail the comparison.
        std::memset(buffer, '#', sizeof(buffer));
        SQLSMALLINT length = 77;
        EXPECT_EQ(c.m_result, ColAttribute(c.m_column, c.m_field, c.m_hasBuffer ? buffer : nullptr,
                                           c.m_bufferLength, &length));
        EXPECT_EQ(c.m_length, length);
        // "-" and "" are different outcomes: the first wants the filler still in place, the second
        // wants a terminator in the first byte, as when the label goes into one byte.
        if ("-" == c.m_text)
            EXPECT_EQ('#', buffer[0]);
        else
            EXPECT_STREQ(c.m_text.c_str(), buffer);
        EXPECT_EQ(c.m_states, StatementStates());
    }
}

// The narrow and wide tasks are asked for the same field and must give the same number, so the
// test needs no expected values of its own.
TEST_F(NarrowTaskTest, ColAttributeNumericFieldsPassThrough)
{
    // A negative length such as SQL_IS_INTEGER is no text length: no HY090 from the task.
    for (SQLUSMALLINT field : {SQLUSMALLINT(SQL_DESC_COUNT), SQLUSMALLINT(SQL_DESC_TYPE)})
    {
        SCOPED_TRACE(field);
        // The two start values differ, so the comparison at the end also fails if neither task
        // writes its number.
        SQLLEN narrowValue = -1;
        SQLLEN wideValue = -2;
        EXPECT_EQ(SQL_SUCCESS, ColAttribute(1, field, nullptr, SQL_IS_INTEGER, nullptr, &narrowValue));
        SQLColAttributeTask<true>::TaskParameters wide{1, field, nullptr, SQL_IS_INTEGER, nullptr,
                                                       &wideValue};
        EXPECT_EQ(SQL_SUCCESS, DoTask<SQLColAttributeTask<true>>("SQLColAttributeW", m_handle, wide));
        EXPECT_EQ(wideValue, narrowValue);
    }
}

// Follows the pattern of the column attribute test, with one difference: a negative length without
// a buffer succeeds here, whereas SQLColAttribute refuses it for a text field.
TEST_F(NarrowTaskTest, DescribeColNameLengthsAndTruncation)
{
    struct Case {
        const char* m_what;
        bool m_hasBuffer;
        SQLSMALLINT m_bufferLength;
        SQLRETURN m_result;
        SQLSMALLINT m_length;
        std::string m_text;
        std::vector<std::string> m_states;
        // Last and defaulted, so the rows for the plain name can leave it out; the multibyte rows
        // set 2 to reach the label.
        SQLUSMALLINT m_column = 1;
    };
    const Case cases[] = {
        {"fits", true, 12, SQL_SUCCESS, 11, NAME, {}},
        {"cut", true, 8, SQL_SUCCESS_WITH_INFO, 11, "abcdefg", {"01004"}},
        {"empty buffer", true, 0, SQL_SUCCESS_WITH_INFO, 11, "-", {"01004"}},
        // Without a buffer a negative length is the statement's to judge.
        {"null buffer, negative", false, -5, SQL_SUCCESS, 11, "-", {}},
        {"negative", true, -1, SQL_ERROR, 77, "-", {"HY090"}},
        // A two-byte-per-letter name: the whole length in bytes, however small the buffer.
        {"multibyte exact", true, 9, SQL_SUCCESS, 8, LABEL, {}, 2},
        {"multibyte one byte short", true, 8, SQL_SUCCESS_WITH_INFO, 8,
         "\xc3\xa9\xc3\xa8\xc3\xa0", {"01004"}, 2},
        {"multibyte into one byte", true, 1, SQL_SUCCESS_WITH_INFO, 8, "", {"01004"}, 2},
        {"multibyte into nothing", true, 0, SQL_SUCCESS_WITH_INFO, 8, "-", {"01004"}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        PostEarlierRecord();
        SQLCHAR buffer[16];
        std::memset(buffer, '#', sizeof(buffer));
        SQLSMALLINT length = 77;
        EXPECT_EQ(c.m_result, DescribeCol(c.m_hasBuffer ? buffer : nullptr, c.m_bufferLength,
                                          &length, c.m_column));
        EXPECT_EQ(c.m_length, length);
        if ("-" == c.m_text)
            EXPECT_EQ('#', buffer[0]);
        else
            EXPECT_STREQ(c.m_text.c_str(), reinterpret_cast<char*>(buffer));
        EXPECT_EQ(c.m_states, StatementStates());
    }
}

TEST_F(NarrowTaskTest, ExecDirectAndPrepareText)
{
    // SetUp left a result open on this statement, and ODBC does not allow preparing a new text
    // while a cursor is open.
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    std::vector<SQLCHAR> text = Narrow("SELECT n FROM t");
    // An explicit length takes just those bytes; a negative one is refused unread.
    SQLPrepareTask<false>::TaskParameters prepare{text.data(), 8};
    EXPECT_EQ(SQL_SUCCESS, DoTask<SQLPrepareTask<false>>("SQLPrepare", m_handle, prepare));
    SQLExecDirectTask<false>::TaskParameters bad{text.data(), -2};
    EXPECT_EQ(SQL_ERROR, DoTask<SQLExecDirectTask<false>>("SQLExecDirect", m_handle, bad));
    EXPECT_EQ(std::vector<std::string>{"HY090"}, StatementStates());
    // The record of prepared texts is shared and guarded by this mutex, which stays held until the
    // test ends.
    std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
    // "SELECT" comes from SetUp, and "SELECT n" is the first 8 bytes of the longer text. The
    // refused call adds no entry, which shows that its text did not get as far as being prepared.
    EXPECT_EQ((std::vector<std::string>{"SELECT", "SELECT n"}), g_statementRecord.m_preparedTexts);
}

TEST_F(NarrowTaskTest, SetConnectAttr)
{
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    // A text attribute reaches the connection in the wide form.
    std::vector<SQLCHAR> catalog = Narrow("main");
    // The connection tasks take the handle from m_connections, while the checks read the result
    // through the m_connection object.
    SQLSetConnectAttrTask<false>::TaskParameters text{SQL_ATTR_CURRENT_CATALOG, catalog.data(),
                                                      SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS,
              DoTask<SQLSetConnectAttrTask<false>>("SQLSetConnectAttr", m_connections.back(), text))
        << Records(m_connection->GetDiagManager());
    const Quarn::Support::AttributeData* current =
        m_connection->GetDSIConnection()->GetProperty(Quarn::DSI::DSI_CONN_CURRENT_CATALOG);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, current);
    EXPECT_EQ("main", current->GetWStringValue()->GetAsUTF8());
    // An integer passes as it is.
    SQLSetConnectAttrTask<false>::TaskParameters number{
        SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0};
    // The value travels in the pointer argument itself. SQL_AUTOCOMMIT_OFF is 0, so the pointer is
    // null here and must still be taken as a valid setting.
    EXPECT_EQ(SQL_SUCCESS, DoTask<SQLSetConnectAttrTask<false>>("SQLSetConnectAttr",
                                                                m_connections.back(), number));
    // Neither of the two autocommit values, so a getter that reports success without writing is
    // caught.
    SQLULEN autocommit = 9;
    EXPECT_EQ(SQL_SUCCESS,
              m_connection->SQLGetConnectAttr(SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr));
    EXPECT_EQ(SQLULEN(SQL_AUTOCOMMIT_OFF), autocommit);
    // An attribute nobody knows is HY092 naming its number.
    SQLSetConnectAttrTask<false>::TaskParameters unknown{98765, nullptr, 0};
    EXPECT_EQ(SQL_ERROR, DoTask<SQLSetConnectAttrTask<false>>("SQLSetConnectAttr",
                                                              m_connections.back(), unknown));
    const std::string records = Records(m_connection->GetDiagManager());
    EXPECT_NE(std::string::npos, records.find("HY092")) << records;
    EXPECT_NE(std::string::npos, records.find("98765")) << records;
}

// Each case builds a task from one set of parameters, runs it, and then collects with a second set
// that stands for the caller's. The two sizes differ on purpose, to tell a cut made by the
// operation from one made while collecting.
TEST_F(NarrowTaskTest, WideTasksHandTheirOutputsToTheCollectingCall)
{
    // The wide tasks run on buffers of their own; collecting copies into the caller's, never
    // more than the task holds, and adds 01004 only where the caller's buffer is the smaller.
    struct Case {
        const char* m_what;
        // Counted in code units for the describe cases and in bytes for the attribute cases, as
        // the two ODBC functions define it.
        SQLSMALLINT m_bufferLength;
        SQLRETURN m_result;
        std::string m_text;  // "-" for untouched
        std::vector<std::string> m_states;
    };
    // Handed to the attribute tasks as their length pointer and expected to be still zero at the
    // end of the test.
    SQLSMALLINT taskLength = 0;
    SQLDescribeColTask<true>::TaskParameters describe{1, nullptr, 8, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr};
    std::vector<SQLWCHAR> unused(8);
    describe.m_columnName = unused.data();
    // The statement cut the name to the task's eight units itself.
    const Case describeCases[] = {
        {"larger", 20, SQL_SUCCESS_WITH_INFO, "abcdefg", {"01004"}},
        {"smaller", 4, SQL_SUCCESS_WITH_INFO, "abc", {"01004", "01004"}},
    };
    for (const Case& c : describeCases)
    {
        SCOPED_TRACE(std::string("describe, ") + c.m_what);
        SQLDescribeColTask<true> task(m_statement, describe);
        task.Run();
        std::vector<SQLWCHAR> buffer(24, '#');
        SQLSMALLINT length = 0;
        SQLDescribeColTask<true>::TaskParameters caller{1, buffer.data(), c.m_bufferLength,
                                                         &length, nullptr, nullptr, nullptr,
                                                         nullptr};
        EXPECT_EQ(c.m_result, task.GetResults(caller));
        // The full length of the name survives both cuts.
        EXPECT_EQ(11, length);
        EXPECT_EQ(c.m_text, std::string(buffer.begin(), buffer.begin() + c.m_text.size()));
        EXPECT_EQ(0, buffer[c.m_text.size()]);
        EXPECT_EQ(c.m_states, StatementStates());
    }

    // 30 bytes are 15 two-byte units, enough for the eleven letters and the terminator, so a 01004
    // in these cases can come only from collecting.
    SQLColAttributeTask<true>::TaskParameters attribute{1, SQL_DESC_NAME, unused.data(), 30,
                                                        &taskLength, nullptr};
    // Ten bytes are five units, which hold four letters and the terminator.
    const Case attributeCases[] = {
        {"whole", 30, SQL_SUCCESS, NAME, {}},
        {"ten bytes", 10, SQL_SUCCESS_WITH_INFO, "abcd", {"01004"}},
        // Less than one code unit: nothing is written.
        {"one byte", 1, SQL_SUCCESS_WITH_INFO, "-", {"01004"}},
    };
    for (const Case& c : attributeCases)
    {
        SCOPED_TRACE(std::string("attribute, ") + c.m_what);
        SQLColAttributeTask<true> task(m_statement, attribute);
        task.Run();
        std::vector<SQLWCHAR> buffer(24, '#');
        SQLSMALLINT length = 0;
        SQLColAttributeTask<true>::TaskParameters caller{1, SQL_DESC_NAME, buffer.data(),
                                                         c.m_bufferLength, &length, nullptr};
        EXPECT_EQ(c.m_result, task.GetResults(caller));
        // Eleven letters of two bytes each: this function reports bytes, where the describe cases
        // above expect 11 characters.
        EXPECT_EQ(22, length);
        if ("-" == c.m_text)
        {
            EXPECT_EQ('#', buffer[0]);
        }
        else
        {
            EXPECT_EQ(c.m_text, std::string(buffer.begin(), buffer.begin() + c.m_text.size()));
            EXPECT_EQ(0, buffer[c.m_text.size()]);
        }
        EXPECT_EQ(c.m_states, StatementStates());
    }
    EXPECT_EQ(0, taskLength) << "the task wrote through the application's pointer";
}
