// SQLCancel from a second thread while the first reads a result row by row, as an application
// written for ODBC 2 does it: there a cancel of an idle statement closes its cursor, which must
// never happen under a call that runs. The address sanitizer build shows a cursor or state
// freed under the reading call, the thread sanitizer build the races; a watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::Test::Watchdog;

class CancelThreadsTest : public ExportsTest {
protected:
    CancelThreadsTest() { m_odbcVersion = SQL_OV_ODBC2; }
};

TEST_F(CancelThreadsTest, CancelsAgainstRowByRowReadsOfAnOdbc2Application)
{
    Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    const char* const sql = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                            "WHERE i < 200) SELECT i AS number, 'text' AS word FROM s";
    // What each read may answer: a cell, the end, or (once a cancel reached the statement) a
    // cancelled call or a cursor the cancel closed between two calls. The records are read
    // after the reading call, when the statement is idle again and a later cancel may have
    // replaced them (01S05) or cleared them.
    const std::set<std::string> allowedFailures = {"S1008", "S1010", "24000", "01S05", ""};
    std::set<std::string> seen;
    // A round ends soon after the first cancel that finds the statement between two reads and
    // closes its cursor: many short rounds meet the reads most often.
    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
            m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
            << StateOf(SQL_HANDLE_STMT, m_stmt);
        std::atomic<bool> reading{true};
        std::atomic<int> cancels{0};
        std::atomic<int> failedCancels{0};
        std::thread canceller([&] {
            while (reading)
            {
                if (SQL_SUCCEEDED(ODBC(SQLCancel)(m_stmt)))
                    ++cancels;
                else
                    ++failedCancels;
            }
        });
        // The reads start once the cancels have, so that the two meet on every machine.
        while (0 == cancels)
            std::this_thread::yield();
        SQLRETURN result = SQL_SUCCESS;
        long rows = 0;
        while (SQL_SUCCESS == result)
        {
            result = ODBC(SQLFetch)(m_stmt);
            for (SQLUSMALLINT column = 1; (SQL_SUCCESS == result) && (column <= 2); ++column)
            {
                char text[16] = {};
                SQLLEN indicator = 0;
                result = ODBC(SQLGetData)(m_stmt, column, SQL_C_CHAR, text, sizeof(text),
                                          &indicator);
                if (SQL_SUCCESS == result)
                {
                    EXPECT_EQ((1 == column) ? std::to_string(rows + 1) : "text",
                              std::string(text));
                }
            }
            if (SQL_SUCCESS == result)
                ++rows;
        }
        reading = false;
        canceller.join();
        if (SQL_ERROR == result)
        {
            const std::string state = StateOf(SQL_HANDLE_STMT, m_stmt);
            EXPECT_EQ(1u, allowedFailures.count(state)) << state;
            seen.insert(state);
        }
        else
        {
            EXPECT_EQ(SQL_NO_DATA, result) << StateOf(SQL_HANDLE_STMT, m_stmt);
        }
        EXPECT_EQ(0, failedCancels.load());
        // The statement is whole: idle, the cancel closes what is left of the cursor.
        EXPECT_TRUE(SQL_SUCCEEDED(ODBC(SQLCancel)(m_stmt)));
    }
}

}
