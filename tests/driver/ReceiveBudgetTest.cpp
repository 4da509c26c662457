// Calls on a connection while the process's receive budget is used up, as unread batches of
// other statements use it: a query waits for room to read its answer, but that wait holds nothing
// another call needs, so a cancel from another thread ends it at once; and reading resumes as
// soon as the bytes are freed. A watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include "raziv/AllocatedBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::Test::Watchdog;

SQLCHAR* Text(const char* in_text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
}

std::string Message(SQLHSTMT in_stmt)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, in_stmt, 1, state, &native, text, sizeof(text), &length);
    return std::string(reinterpret_cast<const char*>(state)) + " " +
           reinterpret_cast<const char*>(text);
}

class ReceiveBudgetTest : public ExportsTest {};

TEST_F(ReceiveBudgetTest, ACancelEndsAQueryThatWaitsForTheBudget)
{
    Watchdog watchdog(std::chrono::minutes(2));
    Connect();
    // The budget used up by a block nobody reads, as by another statement's unread rows.
    auto held = std::make_unique<Raziv::AllocatedBuffer>(Raziv::AllocatedBuffer::getThreshold());
    ASSERT_NE(nullptr, held->m_pBuffer);

    std::atomic<bool> isDone{false};
    SQLRETURN result = SQL_SUCCESS;
    std::string state;
    std::thread query([&] {
        result = ODBC(SQLExecDirect)(m_stmt, Text("SELECT n FROM numbers"), SQL_NTS);
        state = StateOf(SQL_HANDLE_STMT, m_stmt);
        isDone = true;
    });
    // Cancels until one meets the running query: one that comes first finds the statement idle.
    while (!isDone)
    {
        EXPECT_TRUE(SQL_SUCCEEDED(ODBC(SQLCancel)(m_stmt)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    query.join();
    EXPECT_EQ(SQL_ERROR, result);
    EXPECT_EQ("HY008", state);

    // With room again the connection reads on: the cancelled query's answer, then a new one.
    held.reset();
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLExecDirect)(m_stmt, Text("SELECT n FROM numbers WHERE n = 7"), SQL_NTS))
        << Message(m_stmt);
    SQLINTEGER n = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLGetData)(m_stmt, 1, SQL_C_SLONG, &n, 0, &length)));
    EXPECT_EQ(7, n);
    ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
}

}
