/*
 * Checks how results behave once a driver has produced them: a list that owns and walks them, a
 * row-count result that refuses cursor work, and a result set that moves forward only. A small
 * result set class fills in the virtual hooks, so the tests call the public Move, BulkFetch and
 * CloseCursor and watch the effect in the row number, the close count and a deletion flag. The row
 * number is 0 both before the first Move and on the first row, so several tests make one more Move
 * to tell the two apart. Refusals are matched by their error key.
 */
#include "ClientTestSupport.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIResultSetColumns.h"
#include "DSI/DSIResults.h"
#include "DSI/DSIRowCountResult.h"
#include "DSI/DSISimpleResultSet.h"
#include "Support/Exceptions/SupportException.h"

#include <sql.h>

#include <string>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// A result set over a number of rows and five integer columns; it counts what it is asked.
class CountingResultSet : public DSISimpleResultSet {
public:
    // The flag is optional and only borrowed; where one is given, it must outlive the result set,
    // because the destructor writes to it.
    explicit CountingResultSet(std::uint64_t in_rows, bool* in_deleted = nullptr)
        : m_rows(in_rows), m_deleted(in_deleted)
    {
        // Shared by the instances and built on first use, so the platform must already be running
        // by then.
        static TestTypeFactory factory;
        for (int i = 0; i < 5; ++i)
        {
            // Detach gives up the smart pointer's hold on the metadata, because the column is
            // handed a raw pointer.
            m_columns.AddColumn(new DSIResultSetColumn(
                factory.CreateNewSqlTypeMetadata(SQL_INTEGER, false, TDW_BUFFER_OWNED).Detach(),
                new DSIColumnMetadata()));
        }
    }
    ~CountingResultSet() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

    // Leaves the data untouched and reports nothing more to read; these tests look at the cursor,
    // not at cells.
    bool RetrieveData(std::uint16_t, SqlData*, std::int64_t, std::int64_t) override { return false; }
    bool HasRowCount() override { return false; }
    IColumns* GetSelectColumns() override { return &m_columns; }

    // Opens the base's row number to the tests.
    std::uint64_t Row() const { return GetCurrentRow(); }

    int m_closes = 0;
    // Rows a bulk fetch delivers; -1 leaves the base's refusal.
    std::int64_t m_bulkRows = -1;

protected:
    void DoCloseCursor() override { ++m_closes; }
    // The base has already advanced the row number when it calls this. With three rows the calls
    // see 0, 1 and 2 and succeed, and the fourth sees 3 and ends the walk.
    bool MoveToNextRow() override { return GetCurrentRow() < m_rows; }
    std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize,
                              const std::vector<IBulkProcessor*>& in_processors) override
    {
        // A negative count hands over to the base, which throws FuncNotSupported; a count of zero
        // or more is reported as fetched without calling a processor.
        if (m_bulkRows < 0)
            return DSISimpleResultSet::DoBulkFetch(in_rowsetSize, in_processors);
        return static_cast<std::uint64_t>(m_bulkRows);
    }

private:
    std::uint64_t m_rows;
    bool* m_deleted;
    DSIResultSetColumns m_columns;
};

const std::vector<IBulkProcessor*> NO_PROCESSORS;

class ResultsTest : public PlatformFixture {};

}

TEST_F(ResultsTest, AnEmptyListHasNoCurrentResult)
{
    DSIResults results;
    // Preset to a value the list would not produce, so the check below shows that an empty list
    // leaves the argument alone. A list with a current result but no parameter set writes 0
    // instead.
    std::uint64_t parameterSet = 7;
    EXPECT_EQ(nullptr, results.GetCurrentResult());
    EXPECT_FALSE(results.Next());
    EXPECT_EQ(0u, results.GetResultsCount());
    EXPECT_FALSE(results.GetSourceParameterSet(parameterSet));
    EXPECT_EQ(7u, parameterSet);
}

TEST_F(ResultsTest, TheListWalksItsResultsOnceAndOwnsThem)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    {
        DSIResults results;
        // Handed over as a raw pointer. The list deletes it, so the test must not, and first may
        // not be used again after Clear.
        IResult* first = new CountingResultSet(0, &firstDeleted);
        IResult* second = new DSISimpleRowCountResult(3);
        results.AddResult(first);
        results.AddResult(second);
        EXPECT_EQ(2u, results.GetResultsCount());
        // The first result added is current at once; Next is for moving to the second, not for
        // starting.
        EXPECT_EQ(first, results.GetCurrentResult());
        std::uint64_t parameterSet = 9;
        EXPECT_FALSE(results.GetSourceParameterSet(parameterSet)) << "no parameter set";
        EXPECT_EQ(0u, parameterSet);

        // The walk is first, second, then past the end: Next is true once and false from then on,
        // and the current result stays null until Reset.
        EXPECT_TRUE(results.Next());
        EXPECT_EQ(second, results.GetCurrentResult());
        EXPECT_FALSE(results.Next());
        EXPECT_EQ(nullptr, results.GetCurrentResult());
        EXPECT_FALSE(results.Next()) << "past the end nothing moves";
        EXPECT_EQ(nullptr, results.GetCurrentResult());
        results.Reset();
        EXPECT_EQ(first, results.GetCurrentResult());

        // Deletion is checked while the list is still alive, so it has to happen in Clear itself
        // and not only in the destructor.
        results.Clear();
        EXPECT_TRUE(firstDeleted);
        EXPECT_EQ(0u, results.GetResultsCount());
        EXPECT_EQ(nullptr, results.GetCurrentResult());
        // The cleared list takes new results. This one is never cleared, so its flag can only be
        // set by the list's destructor at the closing brace.
        results.AddResult(new CountingResultSet(0, &secondDeleted));
    }
    EXPECT_TRUE(secondDeleted) << "the list deletes what it holds";
}

TEST_F(ResultsTest, ANullResultIsAProgrammingError)
{
    DSIResults results;
    // The call runs in a child process, so the assertion does not end the test program. The text
    // is a regular expression in which the dot matches any character.
    EXPECT_DEATH(results.AddResult(nullptr), "!Result.IsNull");
}

TEST_F(ResultsTest, RowCountResultsRefuseCursorAndDataOperations)
{
    const char* const NO_CURSOR = "CannotPerformCursorOrDataRetrievalOperationOnRowCountResult";
    struct Case {
        const char* m_operation;
        std::function<void(IResult&)> m_call;
        const char* m_key;
    };
    // Marking a cell and bulk fetching have error keys of their own; the other operations share
    // the cursor one.
    const Case cases[] = {
        {"CloseCursor", [](IResult& r) { r.CloseCursor(); }, NO_CURSOR},
        {"SetDataNeeded", [](IResult& r) { r.SetDataNeeded(0, true); }, NO_CURSOR},
        {"GetDataNeeded", [](IResult& r) { r.GetDataNeeded(0); }, NO_CURSOR},
        {"RetrieveData", [](IResult& r) { r.RetrieveData(0, nullptr, 0, -1); }, NO_CURSOR},
        {"SetCursorType", [](IResult& r) { r.SetCursorType(DSI_FORWARD_ONLY); }, NO_CURSOR},
        {"SetFetchRowsetSize", [](IResult& r) { r.SetFetchRowsetSize(10); }, NO_CURSOR},
        {"Move", [](IResult& r) { r.Move(DSI_DIR_NEXT, 0); }, NO_CURSOR},
        {"MarkCell", [](IResult& r) { r.MarkCell(0); }, "CellmarkingNotSupported"},
        {"BulkFetch", [](IResult& r) { r.BulkFetch(1, NO_PROCESSORS); }, "FuncNotSupported"},
    };
    // One result serves the whole table, which also means a refused call must not change how the
    // next one is answered.
    DSISimpleRowCountResult result(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_operation);
        ExpectDSIError([&] { c.m_call(result); }, c.m_key);
    }
    // Passed by reference to a call that could edit it, so its size is checked afterwards: the
    // refusal must leave the set as it was.
    std::set<std::uint32_t> columns{1};
    EXPECT_EQ(ROW_COUNT, result.GetResultType());
    EXPECT_EQ(nullptr, result.GetSelectColumns());
    EXPECT_FALSE(result.IsBulkFetchSupported(columns));
    EXPECT_EQ(1u, columns.size());
}

TEST_F(ResultsTest, ARowCountIsKnownUnlessItIsAllOnes)
{
    // The steps run in order on the same result, so each starts from what the one before left
    // behind.
    struct Step {
        const char* m_what;
        std::function<void(DSISimpleRowCountResult&)> m_set;
        bool m_known;
        std::uint64_t m_count;
    };
    DSISimpleRowCountResult result(ROW_COUNT_UNKNOWN);
    // The first step sets nothing and so tests the constructor's value. A count of 5 passed with
    // false is unknown although 5 is a valid number, while 0 is a known count. The all-ones value
    // is unknown even without the flag.
    const Step steps[] = {
        {"made unknown", [](DSISimpleRowCountResult&) {}, false, 0},
        {"set to 5", [](DSISimpleRowCountResult& r) { r.SetRowCount(5); }, true, 5},
        {"set to 5, unknown", [](DSISimpleRowCountResult& r) { r.SetRowCount(5, false); }, false, 0},
        {"set to 0", [](DSISimpleRowCountResult& r) { r.SetRowCount(0); }, true, 0},
        {"set to all ones", [](DSISimpleRowCountResult& r) { r.SetRowCount(ROW_COUNT_UNKNOWN); },
         false, 0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.m_what);
        step.m_set(result);
        // Set afresh for each step. After "set to 5, unknown" it must still be 42, which shows the
        // argument was not written.
        std::uint64_t count = 42;
        EXPECT_EQ(step.m_known, result.HasRowCount());
        EXPECT_EQ(step.m_known, result.GetRowCount(count));
        EXPECT_EQ(step.m_known ? step.m_count : 42u, count) << "an unknown count leaves it alone";
    }
    // The count without an out-argument is not a row-count result's to give.
    EXPECT_THROW(result.GetRowCount(), InvalidOperationException);
}

TEST_F(ResultsTest, AResultSetMovesForwardOnlyAndCountsItsRows)
{
    CountingResultSet result(3);
    // Each direction is tried with three offsets, so a refusal cannot depend on the offset. The
    // error carries the direction's number as its parameter, for -1 as well.
    for (int direction : {0, 1, 3, 4, 5, 6, -1})
    {
        const std::vector<quarn_wstring> parameter{quarn_wstring(std::to_string(direction))};
        for (std::int64_t offset : {0, 1, -1})
        {
            ExpectDSIError([&] { result.Move(static_cast<DSIDirection>(direction), offset); },
                           "ResultSetTraverseDirNotSupported", parameter);
        }
    }
    EXPECT_EQ(0u, result.Row()) << "a refused move does not start the cursor";

    // Completes the check above: had a refused move started the cursor, this one would land on row
    // 1 rather than 0.
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(0u, result.Row());
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 99)) << "the offset is ignored";
    EXPECT_EQ(1u, result.Row());
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
    // The failed move still advances the number to 3, one past the last row, 2.
    EXPECT_FALSE(result.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(3u, result.Row());

    // Closing calls the derived hook once and sets the row back to 0. The next Move lands on 0
    // again, which shows the cursor is back to its unstarted state.
    result.CloseCursor();
    EXPECT_EQ(1, result.m_closes);
    EXPECT_EQ(0u, result.Row());
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0)) << "closing starts over";
    EXPECT_EQ(0u, result.Row());
}

TEST_F(ResultsTest, ABulkFetchEndsOnItsLastRow)
{
    struct Case {
        int m_movesBefore;
        std::int64_t m_fetched;
        // The row after the fetch. One move puts the cursor on 0, so ten rows step to 1 and add
        // nine, giving 10; with no move the fetch starts on 0 and ends on 9. A fetch of no rows
        // still takes the first step, so two moves (row 1) end on 2, and the count less one must
        // not be added when it is zero.
        std::uint64_t m_row;
    };
    // Ten rows after one move: one step to start or advance, nine more for the rows.
    const Case cases[] = {{1, 10, 10}, {0, 10, 9}, {0, 1, 0}, {2, 0, 2}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_movesBefore << " moves, " << c.m_fetched << " rows");
        // A hundred rows keep the moves and the fetches well inside the range.
        CountingResultSet result(100);
        for (int i = 0; i < c.m_movesBefore; ++i)
            result.Move(DSI_DIR_NEXT, 0);
        // Set per case, since the default of -1 would make the base refuse the fetch.
        result.m_bulkRows = c.m_fetched;
        EXPECT_EQ(static_cast<std::uint64_t>(c.m_fetched), result.BulkFetch(10, NO_PROCESSORS));
        EXPECT_EQ(c.m_row, result.Row());
    }
}

TEST_F(ResultsTest, ARefusedBulkFetchLeavesTheCursorWhereItWas)
{
    CountingResultSet result(5);
    ExpectDSIError([&] { result.BulkFetch(10, NO_PROCESSORS); }, "FuncNotSupported");
    // A fetch that had started the cursor before failing would make this land on row 1. The second
    // pair of calls checks the same for a cursor already under way.
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(0u, result.Row()) << "the refused fetch did not start the cursor";
    ExpectDSIError([&] { result.BulkFetch(10, NO_PROCESSORS); }, "FuncNotSupported");
    EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(1u, result.Row()) << "nor advance it";
}

TEST_F(ResultsTest, AResultSetTakesOnlyForwardOnlyCursorsAndNoCellMarks)
{
    CountingResultSet result(1);
    std::set<std::uint32_t> columns{2};
    result.SetCursorType(DSI_FORWARD_ONLY);
    // The refused type's number is the parameter of the error, so the message names what was asked
    // for.
    for (int type : {1, 2, 3, -1})
    {
        ExpectDSIError([&] { result.SetCursorType(static_cast<DSICursorType>(type)); },
                       "CursorTypeNotSupported", {quarn_wstring(std::to_string(type))});
    }
    ExpectDSIError([&] { result.MarkCell(0); }, "CellmarkingNotSupported");
    // Accepted without an error, unlike on a row-count result, where the same call is refused.
    result.SetFetchRowsetSize(50);
    EXPECT_EQ(RESULT_SET, result.GetResultType());
    EXPECT_FALSE(result.IsBulkFetchSupported(columns));
    EXPECT_EQ(1u, columns.size());
}

TEST_F(ResultsTest, DataNeededFlagsGrowToTheColumnCount)
{
    CountingResultSet result(1);
    // Asking for a flag that was never set gives false, even for index 5, which lies past the five
    // columns. Only setting is strict about the range.
    EXPECT_FALSE(result.GetDataNeeded(0));
    EXPECT_FALSE(result.GetDataNeeded(4));
    result.SetDataNeeded(3, true);
    EXPECT_TRUE(result.GetDataNeeded(3));
    EXPECT_FALSE(result.GetDataNeeded(2));
    // A second flag is set before the first is cleared, so the checks show that the flags do not
    // affect each other.
    result.SetDataNeeded(4, true);
    result.SetDataNeeded(3, false);
    EXPECT_FALSE(result.GetDataNeeded(3));
    EXPECT_TRUE(result.GetDataNeeded(4));
    EXPECT_FALSE(result.GetDataNeeded(5));
    // With five columns the flags can grow to a size of 5, and 5 > 5 fails, so the assertion stops
    // the write. The parentheses are escaped because the text is a regular expression.
    EXPECT_DEATH(result.SetDataNeeded(5, true), "m_dataNeededColumns.size\\(\\) > in_column");
}
