/*
 * Checks the bodies IResult supplies itself: the row count form with an output parameter, and the
 * information about the executed SQL. Stub results answer HasRowCount and GetRowCount with fixed
 * values, and the inherited form combines the two into a yes or no plus a number. A second stub
 * falls back on the interface's own count method to show the exception raised there. The SQL
 * information is checked through its codes and descriptions.
 */
#include "DSI/IResult.h"
#include "Support/Exceptions/SupportException.h"

#include <gtest/gtest.h>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// A result that answers only what the default bodies ask.
class StubResult : public IResult {
public:
    StubResult(bool in_hasRowCount, std::uint64_t in_count)
        : m_hasRowCount(in_hasRowCount), m_count(in_count)
    {
    }
    std::uint64_t BulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&) override { return 0; }
    void CloseCursor() override {}
    void SetDataNeeded(std::uint16_t, bool) override {}
    bool GetDataNeeded(std::uint16_t) override { return false; }
    bool RetrieveData(std::uint16_t, SqlData*, std::int64_t, std::int64_t) override { return false; }
    void MarkCell(std::uint16_t) override {}
    DSIResultType GetResultType() override { return ROW_COUNT; }
    bool HasRowCount() override { return m_hasRowCount; }
    using IResult::GetRowCount;
    std::uint64_t GetRowCount() override { return m_count; }
    IColumns* GetSelectColumns() override { return nullptr; }
    bool IsBulkFetchSupported(std::set<std::uint32_t>&) override { return false; }
    void SetCursorType(DSICursorType) override {}
    void SetFetchRowsetSize(std::uint64_t) override {}
    bool Move(DSIDirection, std::int64_t) override { return false; }

private:
    bool m_hasRowCount;
    std::uint64_t m_count;
};

// Keeps the interface's own GetRowCount ().
class ResultWithoutCount : public StubResult {
public:
    // Claims to have a row count, so the output form goes on to ask for the number instead of
    // answering false early.
    ResultWithoutCount() : StubResult(true, 0) {}
    using IResult::GetRowCount;
    // The qualified name calls the interface's body directly; an unqualified call would be virtual
    // and recurse into this method.
    std::uint64_t GetRowCount() override { return IResult::GetRowCount(); }
};

}

TEST(ResultDefaultsTest, RowCountOutputFormAnswersOnlyKnownCounts)
{
    struct Case {
        bool hasRowCount;
        std::uint64_t count;
        bool known;
    };
    // Zero is a real count and is reported. A count of 7 is ignored when HasRowCount is false, and
    // ROW_COUNT_UNKNOWN turns the answer to false even when it is true.
    const Case CASES[] = {{true, 7, true}, {true, ROW_COUNT_UNKNOWN, false}, {false, 7, false},
                          {true, 0, true}};
    for (const Case& c : CASES)
    {
        StubResult result(c.hasRowCount, c.count);
        // A value no case uses, so an output that was left alone can be told from one that was
        // written.
        std::uint64_t out = 12345;
        EXPECT_EQ(c.known, result.GetRowCount(out));
        EXPECT_EQ(c.known ? c.count : 12345u, out);
    }
    ResultWithoutCount bare;
    std::uint64_t out = 0;
    try
    {
        bare.GetRowCount(out);
        // Reached only if the call above returned normally.
        ADD_FAILURE();
    }
    catch (const InvalidOperationException& e)
    {
        ASSERT_EQ(3u, e.GetMessageParams().size());
        // The output form was called, yet the exception names the form without arguments, so the
        // error comes from the inner call and passes through.
        EXPECT_EQ(quarn_wstring(L"GetRowCount()"), e.GetMessageParams()[0]);
    }
}

TEST(ResultDefaultsTest, ExecutedSqlInfo)
{
    StubResult result(false, 0);
    EXPECT_EQ(0, result.GetExecutedSQLInfo().GetCode());
    EXPECT_TRUE(result.GetExecutedSQLInfo().GetDescription().IsNull());
    // Both share code 82, so the code alone cannot tell an upsert from an update; the descriptions
    // checked below do.
    EXPECT_EQ(ExecutedSQLInfo::UPDATE_WHERE().GetCode(), ExecutedSQLInfo::UPSERT().GetCode());
    EXPECT_EQ(82, ExecutedSQLInfo::UPSERT().GetCode());
    EXPECT_EQ(quarn_wstring(L"UPSERT"), ExecutedSQLInfo::UPSERT().GetDescription());
    EXPECT_EQ(quarn_wstring(L"UPDATE WHERE"), ExecutedSQLInfo::UPDATE_WHERE().GetDescription());
    // Codes can be negative, so they have to be kept in a signed type.
    EXPECT_EQ(-2, ExecutedSQLInfo::DROP_INDEX().GetCode());
    EXPECT_EQ(quarn_wstring(L"SELECT CURSOR"), ExecutedSQLInfo::SELECT_CURSOR().GetDescription());
}
