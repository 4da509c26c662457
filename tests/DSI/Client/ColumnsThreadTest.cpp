/*
 * Eight threads each build 200 wide-character columns, make a hasher for each and read the default
 * collation, and then the main thread compares what they saw. Each thread writes its own slot of a
 * vector sized beforehand, so the slots need no lock, and they are compared after the joins.
 */
#include "ClientTestSupport.h"

#include "DSI/DSIColumn.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>
#include <sqlext.h>

#include <thread>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

class ColumnsThreadTest : public PlatformFixture {};

// The first users race to make the default collation; all must get the same one.
TEST_F(ColumnsThreadTest, DefaultCollationAndColumnsFromSeveralThreads)
{
    std::vector<ICollation*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
    {
        // The index is captured by value because the loop changes it while earlier threads run.
        // The vector is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &seen] {
            TestTypeFactory factory;
            for (int n = 0; n < 200; ++n)
            {
                DSIResultSetColumn column(
                    factory.CreateNewSqlTypeMetadata(SQL_WVARCHAR, false, TDW_BUFFER_OWNED).Detach(),
                    new DSIColumnMetadata());
                AutoPtr<IHasher> hasher = column.CreateHasher(1);
                seen[t] = DSIColumnMetadata::GetDefaultCollation().Get();
                EXPECT_EQ(seen[t], column.GetCollation().Get());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (ICollation* collation : seen)
        EXPECT_EQ(seen[0], collation);
}
