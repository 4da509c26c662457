// Results that no honest server sends, through the ODBC functions: more columns than a
// SQLSMALLINT numbers are refused where the columns become known, on every road, and a batch
// whose counts and buffers disagree fails the fetch after the honest rows, never inventing one.
#include "ExportsTestSupport.h"

#include "HostileResults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarn {
namespace HostileResult {

using DriverTest::ExportsTest;
using DriverTest::StateOf;

// Drives result sets with extreme column counts or inconsistent batches through the exported ODBC
// functions and checks what the application sees. The server is primed before a test connects, and
// the SQL text then picks the result by a width or an index. The helpers share the fixture's one
// statement, m_stmt, so the order of calls matters: a diagnostic belongs to the latest call and
// has to be read before the next one replaces it.
class HostileResultTest : public ExportsTest {
protected:
    void SetUp() override { HostileResults::serve(m_server); }

    // Reads only the first diagnostic record. A text longer than the buffer still counts as read,
    // cut to 1023 characters, and a statement without a record gives an empty string.
    std::string Message()
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, 1, state, &native, text,
                                               sizeof(text), &length)))
            return "";
        return reinterpret_cast<const char*>(text);
    }

    SQLRETURN Prepare(const std::string& in_sql)
    {
        // The previous width leaves its cursor open even after SQL_NO_DATA, and preparing over an
        // open cursor is a sequence error. Closing when none is open is harmless.
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        return ODBC(SQLPrepare)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())),
                                SQL_NTS);
    }

    SQLSMALLINT ColumnCount()
    {
        // Starts at -1 so that a failed call cannot pass for a count of zero.
        SQLSMALLINT count = -1;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLNumResultCols)(m_stmt, &count));
        return count;
    }

    // The last column of a described wide result: its name and, after a fetch, its value.
    void ExpectLastColumn(SQLSMALLINT in_count, bool in_fetch)
    {
        SQLCHAR name[32] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLDescribeCol)(m_stmt, static_cast<SQLUSMALLINT>(in_count),
                                                    name, sizeof(name), &nameLength, &type, &size,
                                                    &digits, &nullable));
        EXPECT_EQ("c" + std::to_string(in_count), reinterpret_cast<const char*>(name));
        EXPECT_EQ(SQL_INTEGER, type);
        // A statement that is only prepared has no cursor yet, so its check ends with the
        // description.
        if (!in_fetch)
            return;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt)) << StateOf(SQL_HANDLE_STMT, m_stmt);
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(m_stmt, static_cast<SQLUSMALLINT>(in_count),
                                                SQL_C_SLONG, &value, 0, &indicator));
        // The value equals the column's own number, so a read that lands on a neighbouring column
        // shows up.
        EXPECT_EQ(in_count, value);
        EXPECT_EQ(SQL_NO_DATA, ODBC(SQLFetch)(m_stmt));
    }

    // The width comes as size_t because the refused ones do not fit a SQLSMALLINT.
    void ExpectTooManyColumns(SQLRETURN in_rc, size_t in_width)
    {
        EXPECT_EQ(SQL_ERROR, in_rc);
        EXPECT_EQ("HY000", StateOf(SQL_HANDLE_STMT, m_stmt));
        // Taken before the SQLFetch below, whose own error replaces this record.
        const std::string message = Message();
        EXPECT_NE(std::string::npos,
                  message.find("has " + std::to_string(in_width) +
                               " columns, more than the 32767 an ODBC result set can have"))
            << message;
        // Nothing is left to fetch or describe.
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt));
        SQLSMALLINT count = -1;
        const SQLRETURN described = ODBC(SQLNumResultCols)(m_stmt, &count);
        EXPECT_TRUE(SQL_ERROR == described || 0 == count) << count;
    }
};

TEST_F(HostileResultTest, AResultOfMoreColumnsThanASmallIntNumbersIsRefusedOnEveryRoad)
{
    struct Road {
        const char* m_name;
        const char* m_keys;
        bool m_isPrepared;
    };
    const Road roads[] = {
        {"executed directly", "", false},
        {"prepared on the server", "", true},
        {"prepared through a describing query",
         ";AdvancedProperties={GetMetadataWithQueries=1}", true},
    };
    // The widest case once only: a description per column costs memory on both sides.
    const size_t widths[] = {32767, 32768, 65535, 65536, 100000};
    for (const Road& road : roads)
    {
        SCOPED_TRACE(road.m_name);
        Connect(road.m_keys);
        // 32767 is the last width that fits. Cut to 16 bits, 32768 would become -32768, 65535
        // would become -1, 65536 would become 0 and 100000 would become -31072, so a check for
        // negative counts alone would miss 65536.
        for (size_t width : widths)
        {
            // The loop variable is a reference into the array, so its address tells the first road
            // from the others.
            if ((100000 == width) && (&road != &roads[0]))
                continue;
            SCOPED_TRACE(width);
            const std::string sql = "SELECT wide " + std::to_string(width);
            const bool fits = width <= 32767;
            if (road.m_isPrepared)
            {
                // A prepared statement is refused here, before any execute. The next width reuses
                // the same statement, so a refusal must leave it usable.
                const SQLRETURN prepared = Prepare(sql);
                if (!fits)
                {
                    ExpectTooManyColumns(prepared, width);
                    continue;
                }
                ASSERT_EQ(SQL_SUCCESS, prepared) << Message();
                ASSERT_EQ(static_cast<SQLSMALLINT>(width), ColumnCount());
                ExpectLastColumn(static_cast<SQLSMALLINT>(width), false);
                ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecute)(m_stmt)) << Message();
            }
            else
            {
                const SQLRETURN ran = Run(sql);
                if (!fits)
                {
                    ExpectTooManyColumns(ran, width);
                    continue;
                }
                ASSERT_EQ(SQL_SUCCESS, ran) << Message();
            }
            ASSERT_EQ(static_cast<SQLSMALLINT>(width), ColumnCount());
            ExpectLastColumn(static_cast<SQLSMALLINT>(width), true);
        }
        // The statement and the connection go on.
        ASSERT_EQ(SQL_SUCCESS, Run("SELECT wide 3")) << Message();
        EXPECT_EQ(3, ColumnCount());
        ExpectLastColumn(3, true);
        FreeHandles();
    }
}

TEST_F(HostileResultTest, ALyingBatchFailsTheFetchAfterTheHonestRowsAndInventsNone)
{
    Connect();
    const auto& lies = HostileResults::lyingBatches();
    for (size_t lie = 0; lie < lies.size(); ++lie)
    {
        SCOPED_TRACE(lies[lie].name);
        ASSERT_EQ(SQL_SUCCESS, Run("SELECT lying " + std::to_string(lie))) << Message();
        std::vector<SQLINTEGER> rows;
        SQLRETURN rc;
        // rc outlives the loop: it tells a failed fetch from SQL_NO_DATA, which would end the loop
        // just the same.
        while (SQL_SUCCEEDED(rc = ODBC(SQLFetch)(m_stmt)))
        {
            SQLINTEGER n = 0;
            SQLLEN indicator = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLGetData)(m_stmt, 1, SQL_C_SLONG, &n, 0, &indicator));
            rows.push_back(n);
            // Stops a driver that keeps producing rows: nine pass, the tenth ends the test.
            ASSERT_LT(rows.size(), 10u) << "rows that were never sent";
        }
        // Comparing the whole list catches a lost, changed or reordered row as well as an extra
        // one.
        EXPECT_EQ((std::vector<SQLINTEGER>{1, 2}), rows);
        EXPECT_EQ(SQL_ERROR, rc);
        EXPECT_EQ("HY000", StateOf(SQL_HANDLE_STMT, m_stmt));
        const std::string message = Message();
        EXPECT_NE(std::string::npos, message.find("[30037]")) << message;
        EXPECT_NE(std::string::npos, message.find("Malformed record batch")) << message;
    }
}

}
}
