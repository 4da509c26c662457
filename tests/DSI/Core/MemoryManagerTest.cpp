// The memory manager's budget, threshold, reservations and refusals.
#include "DSICoreTestSupport.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/MemoryManager.h"
#include "MemoryTestSupport.h"
#include "Support/FileSystemUtils.h"

#include <functional>

using namespace Quarn::DSI;
using namespace DSICoreTest;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;

namespace {

// Unsigned 64-bit, so that multiples such as 4 * GIB do not overflow 32 bits.
const std::uint64_t GIB = 1ULL << 30;

// Tokens are compared by address here and their contents are not read; separate array elements
// guarantee different addresses.
int g_tokens[4];
const void* const TOKEN_A = &g_tokens[0];
const void* const TOKEN_B = &g_tokens[1];

// "-" stands for a call that did not throw, so a missing exception shows up as a mismatch in the
// comparison.
std::string KeyOf(const ThrownError& in_error) { return in_error.m_thrown ? in_error.m_key : "-"; }

TEST(MemoryManagerTest, ThresholdRefusesUnreservedMemoryButNotBlocks) {
  MemoryManager manager(2 * GIB, 80);
  // 80 percent of 2147483648 is 1717986918.4, rounded down.
  EXPECT_EQ(1717986918u, manager.GetLowMemoryThreshold());
  MemoryContext context;
  // Fills memory exactly to the threshold, so a single further byte is enough for the three
  // refusals below.
  EXPECT_EQ(1u, manager.AllocateBlocks(context, TOKEN_A, 1, 1717986918, false));
  EXPECT_FALSE(manager.IsMemoryAvailable(1));
  EXPECT_FALSE(manager.AllocateUnreservedBlock(context, TOKEN_A, 1));
  EXPECT_TRUE(manager.AllocateMemoryFileBlock(1).IsNull());
  // Blocks are granted up to the whole budget.
  const std::uint64_t rest = 2 * GIB - 1717986918;
  EXPECT_EQ(1u, manager.AllocateBlocks(context, TOKEN_A, 1, rest, false));
  // A full budget is reported as 0 blocks granted, not as an exception.
  EXPECT_EQ(0u, manager.AllocateBlocks(context, TOKEN_A, 1, 1, false));
  EXPECT_EQ(2 * GIB, manager.GetAllocatedMemorySize());
  EXPECT_EQ(2 * GIB, manager.GetQueryMemoryUsage(&context));
}

TEST(MemoryManagerTest, BlocksAndReservations) {
  // Shared by the three managers below. The 900 bytes left allocated in the first do not show in
  // the second, which reports 600 for the same context.
  MemoryContext context;
  {
    MemoryManager manager(950, 100);
    // The request is granted in part: 950 bytes hold nine blocks of 100, and the last 50 bytes
    // stay free.
    EXPECT_EQ(9u, manager.AllocateBlocks(context, TOKEN_A, 10, 100, false));
    EXPECT_EQ(900u, manager.GetAllocatedMemorySize());
  }
  {
    MemoryManager manager(1000, 100);
    manager.ReserveBlocks(context, TOKEN_A, 5, 100);
    // A reservation counts as allocated at once. Taking four blocks out of it therefore leaves the
    // total at 500.
    EXPECT_EQ(500u, manager.GetAllocatedMemorySize());
    EXPECT_EQ(4u, manager.AllocateBlocks(context, TOKEN_A, 4, 100, true));
    EXPECT_EQ(500u, manager.GetAllocatedMemorySize());
    // 100 bytes stay reserved and do not cover 2 blocks: they go back, the blocks come from
    // the free budget.
    EXPECT_EQ(2u, manager.AllocateBlocks(context, TOKEN_A, 2, 100, true));
    // 500 less the 100 returned, plus 200 for the two new blocks.
    EXPECT_EQ(600u, manager.GetAllocatedMemorySize());
    EXPECT_EQ(600u, manager.GetQueryMemoryUsage(&context));
    // Nothing is reserved any more.
    EXPECT_EQ("DSIMemAllocErr", KeyOf(CatchError(
                                    [&] { manager.AllocateBlocks(context, TOKEN_A, 1, 100, true); })));
    // The size is in bytes and need not match one earlier request: one call returns the blocks of
    // both allocations.
    manager.ReleaseBlock(TOKEN_A, 600);
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
    EXPECT_EQ(0u, manager.GetQueryMemoryUsage(&context));
  }
  {
    MemoryManager manager(3 * GIB, 80);
    // A request for zero bytes succeeds and still ties TOKEN_A to the context. ReserveMax takes no
    // context, so this is how its gigabyte comes to be counted against the query.
    EXPECT_TRUE(manager.AllocateUnreservedBlock(context, TOKEN_A, 0));
    EXPECT_EQ(GIB, manager.ReserveMax(TOKEN_A));
    EXPECT_EQ(GIB, manager.GetQueryMemoryUsage(&context));
    // TOKEN_B has not been presented with a context, so there is no query to charge.
    EXPECT_EQ("DSIMemAllocErr", KeyOf(CatchError([&] { manager.ReserveMax(TOKEN_B); })));
    // Giving the reservation back takes off the query exactly what was counted.
    EXPECT_EQ(3u, manager.AllocateBlocks(context, TOKEN_A, 3, GIB, true));
    // The 1 GiB reservation does not cover three blocks of 1 GiB, so it goes back first: 1 - 1 + 3
    // = 3.
    EXPECT_EQ(3 * GIB, manager.GetQueryMemoryUsage(&context));
  }
}

TEST(MemoryManagerTest, FileBlocksCountTheirBookkeeping) {
  MemoryManager manager(1000, 100);
  AutoPtr<MemoryFileBlock> block = manager.AllocateMemoryFileBlock(100);
  ASSERT_FALSE(block.IsNull());
  EXPECT_EQ(100u, block->GetBlockSize());
  EXPECT_EQ(0, block->GetBuffer()[99]);
  // The 100 bytes asked for cost 132, as each file block adds 32 for bookkeeping.
  EXPECT_EQ(132u, manager.GetAllocatedMemorySize());
  // Asks for 836 bytes, which with the 32 of bookkeeping take the remaining 868 exactly.
  AutoPtr<MemoryFileBlock> rest = manager.AllocateMemoryFileBlock(1000 - 132 - 32);
  EXPECT_FALSE(rest.IsNull());
  EXPECT_TRUE(manager.AllocateMemoryFileBlock(1).IsNull());
  EXPECT_TRUE(manager.ReleaseBlock(std::move(block)));
  EXPECT_EQ(1000u - 132, manager.GetAllocatedMemorySize());
  // Releasing a null block succeeds and changes nothing.
  EXPECT_TRUE(manager.ReleaseBlock(AutoPtr<MemoryFileBlock>()));
  EXPECT_TRUE(manager.ReleaseBlock(std::move(rest)));
  EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
}

TEST(MemoryManagerTest, RefusedRequests) {
  MemoryManager manager(1000, 100);
  MemoryContext context;
  MemoryContext other;
  // The calls capture the manager and contexts by reference and run in the loop below, after the
  // first allocation. Over budget means 11 * 100 = 1100 against 1000. In the last two rows nearly
  // 2^32 blocks of 2^40 bytes come to almost 2^72, which must be refused and not wrap round to a
  // small number.
  const struct {
    const char* m_name;
    std::function<void()> m_call;
    const char* m_key;
  } rows[] = {
      {"zero block count", [&] { manager.AllocateBlocks(context, TOKEN_A, 0, 10, false); },
       "InvalidArgument"},
      {"zero block size", [&] { manager.AllocateBlocks(context, TOKEN_A, 1, 0, false); },
       "InvalidArgument"},
      {"zero file block", [&] { manager.AllocateMemoryFileBlock(0); }, "InvalidArgument"},
      {"zero availability", [&] { manager.IsMemoryAvailable(0); }, "InvalidArgument"},
      {"null token", [&] { manager.AllocateBlocks(context, nullptr, 1, 10, false); },
       "DSIMemAllocErr"},
      {"token of another query", [&] { manager.AllocateBlocks(other, TOKEN_A, 1, 10, false); },
       "DSIMemAllocErr"},
      {"unknown token released", [&] { manager.ReleaseBlock(TOKEN_B, 1); }, "DSIMemAllocErr"},
      {"no reservation", [&] { manager.AllocateBlocks(context, TOKEN_A, 1, 10, true); },
       "DSIMemAllocErr"},
      // Would exceed the budget: refused at once, although this query would wait without limit.
      {"over budget", [&] { manager.ReserveBlocks(context, TOKEN_A, 11, 100); }, "DSIMemAllocErr"},
      {"product beyond 64 bits",
       [&] { manager.ReserveBlocks(context, TOKEN_A, 0xFFFFFFFFu, 1ULL << 40); }, "DSIMemAllocErr"},
      {"blocks beyond 64 bits",
       [&] { manager.AllocateBlocks(context, TOKEN_A, 0xFFFFFFFFu, 1ULL << 40, false); },
       "DSIMemAllocErr"},
  };
  // Ties TOKEN_A to context, without which the row that uses it with another query would have
  // nothing to conflict with. The 10 bytes are also the balance checked at the end.
  EXPECT_EQ(1u, manager.AllocateBlocks(context, TOKEN_A, 1, 10, false));
  for (const auto& row : rows) {
    const ThrownError error = CatchError(row.m_call);
    EXPECT_EQ(row.m_key, KeyOf(error)) << row.m_name;
    if (std::string("InvalidArgument") == row.m_key) {
      EXPECT_EQ(2u, error.m_params.size()) << row.m_name;
    }
  }
  // None of them changed the books.
  EXPECT_EQ(10u, manager.GetAllocatedMemorySize());
  EXPECT_EQ(10u, manager.GetQueryMemoryUsage(&context));
}

TEST(MemoryManagerTest, BrokenInvariantsStopTheProcess) {
  MemoryManager manager(1000, 100);
  MemoryContext context;
  EXPECT_EQ(1u, manager.AllocateBlocks(context, TOKEN_A, 1, 10, false));
  // A null token stops the process here, whereas AllocateBlocks answers one with an exception.
  EXPECT_DEATH(manager.ReserveBlocks(context, nullptr, 1, 10), "in_reserveToken");
  EXPECT_DEATH(manager.ReserveMax(nullptr), "in_reserveToken");
  // Each death check runs in a child process, so the manager here still has its 10 bytes in use,
  // and releasing 11 is one too many.
  EXPECT_DEATH(manager.ReleaseBlock(TOKEN_A, 11), "m_usedMemory >= in_size");
  EXPECT_DEATH(MemoryFileBlock(0), "0 < in_blockSize");
}

TEST(MemoryManagerTest, StrategiesDecideSwappingAndBlockCounts) {
  // Strategy 2 passes the suggested block count through, so 7 stays 7; strategies 1 and 3 answer
  // 0. Strategy 1 is the one that cannot swap.
  const struct {
    std::uint16_t m_strategy;
    bool m_canSwap;
    std::uint32_t m_blocks;
  } rows[] = {{1, false, 0}, {2, true, 7}, {3, true, 0}};
  MemoryManager manager(1000, 100);
  for (const auto& row : rows) {
    // The strategy is static, so it applies to managers that already exist and stays set after the
    // test.
    MemoryManager::SetMemoryStrategy(row.m_strategy);
    EXPECT_EQ(row.m_strategy, manager.GetMemoryStrategy());
    EXPECT_EQ(row.m_canSwap, manager.CanSwap());
    EXPECT_EQ(row.m_blocks, manager.ChooseBlockCount(7));
  }
  for (std::uint16_t strategy : {0, 4, 7})
    EXPECT_FALSE(MemoryManager::IsValidMemoryStrategy(strategy));
}

// The process's manager is made from the driver's memory properties.
TEST(MemoryManagerTest, SingletonReadsTheDriversProperties) {
  TempDir directory;
  UseSettings(directory, "");
  // The first four columns go into the driver, the rest is expected from the manager. Strategy 7
  // is invalid and leaves 2 in force, and a limit of 0 becomes 2 GiB. Under strategy 1 the
  // percentage and the swap limit have no effect: the threshold is the whole 4 GiB and the swap
  // limit 0. A limit of 2^44 MB would be 2^64 bytes, one more than 64 bits can hold, so it also
  // falls back to 2 GiB.
  const struct {
    std::uint16_t m_strategy;
    std::uint64_t m_limitMb;
    std::uint16_t m_percent;
    std::uint64_t m_swapMb;
    std::uint16_t m_expectedStrategy;
    std::uint64_t m_maximum;
    std::uint64_t m_threshold;
    std::uint64_t m_swapLimit;
  } rows[] = {
      {2, 2048, 80, 0, 2, 2 * GIB, 1717986918, 0},
      {7, 0, 100, 5, 2, 2 * GIB, 2 * GIB, 5ULL << 20},
      {1, 4096, 50, 5, 1, 4 * GIB, 4 * GIB, 0},
      {3, 1ULL << 44, 50, 0, 3, 2 * GIB, GIB, 0},
  };
  for (const auto& row : rows) {
    // Undoes what the previous row or test left in the static strategy; the row with the invalid 7
    // relies on finding 2 here.
    MemoryManager::SetMemoryStrategy(2);
    TestDriver driver;
    driver.SetProperty(DSI_DRIVER_MEMORY_STRATEGY,
                       AttributeData::MakeNewUInt16AttributeData(row.m_strategy));
    driver.SetProperty(DSI_DRIVER_MEMORY_LIMIT,
                       AttributeData::MakeNewUIntNativeAttributeData(row.m_limitMb));
    driver.SetProperty(DSI_DRIVER_MEMORY_THRESHOLD_PERCENT,
                       AttributeData::MakeNewUInt16AttributeData(row.m_percent));
    driver.SetProperty(DSI_DRIVER_SWAP_DISK_LIMIT,
                       AttributeData::MakeNewUIntNativeAttributeData(row.m_swapMb));
    // The driver must be registered, with its properties set, before GetInstance builds the
    // manager from it.
    DSIDriverSingleton::SetDSIDriver(&driver);
    MemoryManager* manager = MemoryManagerSingleton::GetSingleton().GetInstance();
    EXPECT_EQ(row.m_expectedStrategy, manager->GetMemoryStrategy());
    EXPECT_EQ(row.m_maximum, manager->GetMaximumMemorySize());
    EXPECT_EQ(row.m_threshold, manager->GetLowMemoryThreshold());
    EXPECT_EQ(row.m_swapLimit, Quarn::Support::SwapFile::GetSwapFileLimit());
    // Without this the next row would get the manager built from the previous row's properties.
    // The driver is then unregistered before it goes out of scope.
    MemoryManagerSingleton::GetSingleton().DestroyInstance();
    DSIDriverSingleton::SetDSIDriver(nullptr);
  }
}

}  // namespace
