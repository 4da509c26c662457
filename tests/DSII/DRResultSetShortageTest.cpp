// A result set whose execution runs short of memory at a chosen allocation of the calling
// thread: the execution fails or goes through, and once the statement has let it go, its next
// query answers with its own rows. Before, a request that ran short after it was written stayed
// registered with the released result set as its listener, which the server's answer then
// reached (freed memory, or the error of the query before).
#include "ResultSetTestSupport.h"
#include "ThreadAllocationFailure.h"
#include "Watchdog.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace ResultSetTest;
using Quarn::Support::SqlData;
using Quarn::Test::ThreadAllocationFailure;

namespace {

TEST_F(ResultSetFixture, AfterAnExecutionShortOfMemoryTheNextQueryAnswersForItself)
{
    const Quarn::Test::Watchdog watchdog(std::chrono::seconds(240), "the execution sweep");
    Client();
    bool isSwept = false;
    for (std::size_t nth = 1; !isSwept && (nth < 5000); ++nth)
    {
        const std::string position = "allocation " + std::to_string(nth);
        {
            auto failing = Make("SELECT no_such FROM nowhere");
            ThreadAllocationFailure failure(nth);
            try
            {
                failing->Execute();
                Next(*failing);
            }
            catch (...)
            {
                // The shortage, or the server's own error for the query.
            }
            isSwept = !failure.HasFailed();
            failure.Lift();
            failing->CloseCursor();
        }
        auto good = Make("SELECT n FROM numbers WHERE n <= 2");
        good->Execute();
        AutoPtr<SqlData> n = DataFor(*good, 0);
        std::vector<std::int32_t> rows;
        while (Next(*good))
        {
            good->RetrieveData(0, n.Get(), 0, -1);
            rows.push_back(*reinterpret_cast<std::int32_t*>(n->GetBuffer()));
        }
        ASSERT_EQ(std::vector<std::int32_t>({1, 2}), rows) << position;
    }
    EXPECT_TRUE(isSwept);
}

}
