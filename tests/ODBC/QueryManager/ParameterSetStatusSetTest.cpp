// How the DSI's per-set statuses reach the application's status array, what they count, and
// that a wrong set number or entry fails the DSI's call instead of writing out of bounds.
#include "Descriptor/ParameterSets.h"
#include "QueryManager/ParameterSetStatusSet.h"

#include "QueryFakes.h"

#include "DSI/ODBCSemantics.h"
#include "Support/Exceptions/DSIExceptions.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <random>
#include <vector>

namespace {

using Quarn::DSI::CallbackException;
using Quarn::DSI::DSIParamSetStatus;
using Quarn::ODBC::ParameterSets;
using Quarn::ODBC::ParameterSetStatusSet;

// This value matches no status the tests write or expect (0, 1, 3, 5, 6 and 7), so an entry that
// still holds it was not written.
constexpr SQLUSMALLINT GUARD = 0xBEEF;

// A status array between guard entries.
struct GuardedArray {
  // Every entry starts as GUARD, not just the two outer ones, so a test can also see that the
  // middle was left alone. A size of 1 gives three entries, with the usable one at index 1.
  explicit GuardedArray(std::size_t in_size) : m_entries(in_size + 2, GUARD) {}
  SQLUSMALLINT* Data() { return m_entries.data() + 1; }
  SQLUSMALLINT At(std::size_t in_index) const { return m_entries[in_index + 1]; }
  // Catches a write one entry before or one entry after the array; a write further out is not seen
  // here.
  bool GuardsIntact() const { return GUARD == m_entries.front() && GUARD == m_entries.back(); }
  std::vector<SQLUSMALLINT> m_entries;
};

// Answers true without touching its arguments. The status set must then keep its statuses in its
// own array and leave the application's alone.
class HookSemantics : public Quarn::DSI::ODBCSemantics {
public:
  bool HandleParameterSetStatuses(Quarn::DSI::IQueryExecutor&, std::uint16_t*, std::uint16_t*,
                                  std::uint64_t) override {
    return true;
  }
};

// Each test declares this ahead of its status set, so the semantics and the executor are destroyed
// after the object that was built on them.
struct Fixture {
  Fixture() : m_executor(DSICoreTest::Script()) {}
  Quarn::DSI::ODBCSemantics m_semantics;
  DSICoreTest::FakeExecutor m_executor;
};

TEST(ParameterSetStatusSet, WritesTheTransitionsOfEveryStatusOverEveryEntry) {
  // Rows: the entry before; columns: the DSI status SUCCESS, SUCCESS_WITH_INFO, UNUSED,
  // DIAG_UNAVAILABLE, ERROR. An error is never overwritten, information never downgraded.
  const SQLUSMALLINT olds[] = {SQL_PARAM_SUCCESS, SQL_PARAM_DIAG_UNAVAILABLE, SQL_PARAM_ERROR,
                               SQL_PARAM_SUCCESS_WITH_INFO, SQL_PARAM_UNUSED};
  // The values are those of sqlext.h: 0 success, 1 no diagnostics, 5 error, 6 success with
  // information, 7 unused. In the fourth row SUCCESS leaves the 6 in place, while UNUSED and
  // DIAG_UNAVAILABLE still replace it by 7 and 1.
  const SQLUSMALLINT expected[5][5] = {
      {0, 6, 7, 1, 5}, {0, 6, 7, 1, 5}, {5, 5, 5, 5, 5}, {6, 6, 7, 1, 5}, {0, 6, 7, 1, 5}};
  // Must list the statuses in the order of olds, because one row index reads both; the ASSERT_EQ
  // after the first SetStatus checks this.
  const DSIParamSetStatus toOld[] = {Quarn::DSI::DSI_PARAMSET_SUCCESS,
                                     Quarn::DSI::DSI_PARAMSET_DIAG_UNAVAILABLE,
                                     Quarn::DSI::DSI_PARAMSET_ERROR,
                                     Quarn::DSI::DSI_PARAMSET_SUCCESS_WITH_INFO,
                                     Quarn::DSI::DSI_PARAMSET_UNUSED};
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 5; ++column) {
      // Each cell needs fresh objects, since an error left by an earlier cell could not be
      // overwritten.
      Fixture fixture;
      const ParameterSets sets(1, nullptr, true);
      GuardedArray statuses(1);
      ParameterSetStatusSet statusSet(fixture.m_semantics, fixture.m_executor, sets,
                                      statuses.Data(), nullptr);
      // The old entry is produced through SetStatus rather than written into the array, so the
      // status set's own counts include it before the transition under test.
      statusSet.SetStatus(1, toOld[row]);
      ASSERT_EQ(olds[row], statuses.At(0));
      statusSet.SetStatus(1, static_cast<DSIParamSetStatus>(column));
      EXPECT_EQ(expected[row][column], statuses.At(0)) << "old " << olds[row] << ", status "
                                                       << column;
      const SQLUSMALLINT entry = statuses.At(0);
      // The flags must follow the entry as it is now. When 0 turns into 5, AnySucceeded has to go
      // back to false and AnyFailed to true; an entry of 7 sets neither.
      const bool success = (0 == entry) || (1 == entry) || (6 == entry);
      EXPECT_EQ(success, statusSet.AnySucceeded());
      EXPECT_EQ(5 == entry, statusSet.AnyFailed());
      EXPECT_TRUE(statuses.GuardsIntact());
    }
  }
}

// Statuses of a run, with the parameters processed and what was counted.
TEST(ParameterSetStatusSet, ReportsParametersProcessedForPartialAndIgnoredRuns) {
  const SQLUSMALLINT P = SQL_PARAM_PROCEED, I = SQL_PARAM_IGNORE;
  const int S = Quarn::DSI::DSI_PARAMSET_SUCCESS, E = Quarn::DSI::DSI_PARAMSET_ERROR;
  struct Row {
    std::vector<SQLUSMALLINT> m_operations;
    std::vector<int> m_statuses;  // per DSI set; -1: not set
    std::vector<SQLUSMALLINT> m_entries;
    std::uint64_t m_processed;
    bool m_anySucceeded;
    bool m_anyFailed;
  };
  // Processed runs up to the highest application set with a status. In the first row that is 2. In
  // the second the last proceeding set succeeded, so the ignored one behind it counts too, giving
  // 4. In the third the last proceeding set failed, so the count stops at 4 of 5. In the fourth
  // DSI set 2 is application set 3.
  const Row rows[] = {
      {{P, P, P}, {S, E, -1}, {0, 5, 7}, 2, true, true},
      {{P, P, P, I}, {S, S, S}, {0, 0, 0, 7}, 4, true, false},
      {{P, P, I, P, I}, {S, E, E}, {0, 5, 7, 5, 7}, 4, true, true},
      {{I, P, P}, {-1, S}, {7, 7, 0}, 3, true, false},
      {{I, I}, {}, {7, 7}, 2, false, false},
  };
  for (const Row& row : rows) {
    Fixture fixture;
    const ParameterSets sets(row.m_operations.size(), row.m_operations.data(), true);
    GuardedArray statuses(row.m_operations.size());
    ParameterSetStatusSet statusSet(fixture.m_semantics, fixture.m_executor, sets,
                                    statuses.Data(), nullptr);
    for (std::size_t d = 0; d < row.m_statuses.size(); ++d) {
      // DSI numbers start at 1 and skip ignored sets, so d + 1 is not an index into m_entries.
      if (0 <= row.m_statuses[d])
        statusSet.SetStatus(d + 1, static_cast<DSIParamSetStatus>(row.m_statuses[d]));
    }
    for (std::size_t i = 0; i < row.m_entries.size(); ++i)
      EXPECT_EQ(row.m_entries[i], statuses.At(i)) << "entry " << i;
    EXPECT_EQ(row.m_processed, statusSet.GetParamsProcessed());
    EXPECT_EQ(row.m_anySucceeded, statusSet.AnySucceeded());
    EXPECT_EQ(row.m_anyFailed, statusSet.AnyFailed());
    // The count is in DSI numbering: the third row has five entries but three sets.
    EXPECT_EQ(sets.GetNumParameterSets(), statusSet.GetStatusSetCount());
    EXPECT_EQ(0 == sets.GetNumParameterSets(), statusSet.IsEmpty());
    EXPECT_TRUE(statuses.GuardsIntact());
  }
}

// Counts and the highest set written stay right however statuses come and go.
TEST(ParameterSetStatusSet, KeepsItsCountsInStepWithTheArrayOverRandomStatuses) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(1212);
  for (int round = 0; round < 200; ++round) {
    const std::size_t size = 1 + random() % 12;
    std::vector<SQLUSMALLINT> operations(size);
    for (SQLUSMALLINT& operation : operations)
      operation = (random() % 4) ? SQL_PARAM_PROCEED : SQL_PARAM_IGNORE;
    const ParameterSets sets(size, operations.data(), true);
    // With every set ignored, the modulo below would divide by zero and there would be no last set
    // to compare with.
    if (0 == sets.GetNumParameterSets())
      continue;
    Fixture fixture;
    GuardedArray statuses(size);
    ParameterSetStatusSet statusSet(fixture.m_semantics, fixture.m_executor, sets,
                                    statuses.Data(), nullptr);
    // Thirty steps over at most twelve sets hit the same entries again and again, so counts must
    // fall as well as rise, for instance when UNUSED replaces a success.
    for (int step = 0; step < 30; ++step) {
      const std::uint64_t d = 1 + random() % sets.GetNumParameterSets();
      statusSet.SetStatus(d, static_cast<DSIParamSetStatus>(random() % 5));

      // The expectation is rebuilt from the array after each step. highest is a 0-based index and
      // stays 0 when no entry has a status, so the expected count is then 1 unless the first entry
      // is also the last proceeding one.
      std::uint64_t successful = 0, highest = 0, lastSet = 0;
      bool failed = false;
      for (std::size_t i = 0; i < size; ++i) {
        const SQLUSMALLINT entry = statuses.At(i);
        if (SQL_PARAM_IGNORE == operations[i]) {
          ASSERT_EQ(SQL_PARAM_UNUSED, entry);
          continue;
        }
        // Ends as the 1-based number of the last entry that is not ignored.
        lastSet = i + 1;
        successful += (0 == entry) || (1 == entry) || (6 == entry);
        failed = failed || (5 == entry);
        if (SQL_PARAM_UNUSED != entry)
          highest = i;
      }
      ASSERT_EQ(successful > 0, statusSet.AnySucceeded());
      ASSERT_EQ(failed, statusSet.AnyFailed());
      // For the operations proceed, proceed, ignore: a status on the first set alone gives 1, an
      // error on the second gives 2, and any other status there gives 3, the full size.
      const std::uint64_t processed =
          (highest + 1 != lastSet)
              ? highest + 1
              : ((SQL_PARAM_ERROR == statuses.At(lastSet - 1)) ? lastSet : size);
      ASSERT_EQ(processed, statusSet.GetParamsProcessed()) << "round " << round;
    }
    ASSERT_TRUE(statuses.GuardsIntact());
  }
}

// One of the three sets is ignored, so the valid DSI numbers are 1 and 2. Number 3 must be refused
// although the array has a third entry.
TEST(ParameterSetStatusSet, RefusesSetNumbersAndStatusesThatNameNoEntry) {
  const SQLUSMALLINT operations[] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  Fixture fixture;
  const ParameterSets sets(3, operations, true);
  GuardedArray statuses(3);
  ParameterSetStatusSet statusSet(fixture.m_semantics, fixture.m_executor, sets,
                                  statuses.Data(), nullptr);
  EXPECT_THROW(statusSet.SetStatus(0, Quarn::DSI::DSI_PARAMSET_ERROR), CallbackException);
  EXPECT_THROW(statusSet.SetStatus(3, Quarn::DSI::DSI_PARAMSET_ERROR), CallbackException);
  EXPECT_THROW(statusSet.GetStatus(0), CallbackException);
  EXPECT_THROW(statusSet.GetStatus(3), CallbackException);
  // The valid statuses are 0 to 4, so 5 and -1 are the nearest values outside on either side.
  EXPECT_THROW(statusSet.SetStatus(1, static_cast<DSIParamSetStatus>(5)), CallbackException);
  EXPECT_THROW(statusSet.SetStatus(1, static_cast<DSIParamSetStatus>(-1)), CallbackException);

  // An entry the application overwrote with no status at all.
  statuses.Data()[2] = 3;
  // DSI set 2 is the third entry, because the second is ignored. SetStatus has to read the old
  // entry to choose the new one, so it fails on the unknown value as well.
  EXPECT_THROW(statusSet.GetStatus(2), CallbackException);
  EXPECT_THROW(statusSet.SetStatus(2, Quarn::DSI::DSI_PARAMSET_SUCCESS), CallbackException);

  // The refused calls must leave the array as it was, including the unknown 3, which is not
  // replaced.
  EXPECT_EQ(SQL_PARAM_UNUSED, statuses.At(0));
  EXPECT_EQ(SQL_PARAM_UNUSED, statuses.At(1));
  EXPECT_EQ(3, statuses.At(2));
  EXPECT_FALSE(statusSet.AnySucceeded());
  EXPECT_TRUE(statuses.GuardsIntact());
}

TEST(ParameterSetStatusSet, UsesAnArrayOfItsOwnWithoutTheApplicationsOrWhenTheDriverAsks) {
  Fixture fixture;
  const ParameterSets sets(4, nullptr, true);
  ParameterSetStatusSet withoutArray(fixture.m_semantics, fixture.m_executor, sets, nullptr,
                                     nullptr);
  withoutArray.SetStatus(4, Quarn::DSI::DSI_PARAMSET_ERROR);
  EXPECT_EQ(Quarn::DSI::DSI_PARAMSET_ERROR, withoutArray.GetStatus(4));
  EXPECT_EQ(Quarn::DSI::DSI_PARAMSET_UNUSED, withoutArray.GetStatus(3));
  // Set 4 is the last one and failed, so all four count as processed although the first three
  // never got a status.
  EXPECT_EQ(4u, withoutArray.GetParamsProcessed());

  HookSemantics hook;
  GuardedArray statuses(4);
  ParameterSetStatusSet hooked(hook, fixture.m_executor, sets, statuses.Data(), nullptr);
  hooked.SetStatus(1, Quarn::DSI::DSI_PARAMSET_SUCCESS);
  EXPECT_EQ(Quarn::DSI::DSI_PARAMSET_SUCCESS, hooked.GetStatus(1));
  // The entries are still GUARD, so the application's array was not even initialized to UNUSED.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(GUARD, statuses.At(i));

  // The application binds an array between two results; dropping it again returns to the own
  // array with the values it kept.
  GuardedArray later(4);
  // The entries need a valid status before the switch, as SetStatus refuses to work on an entry
  // that holds none, such as GUARD.
  for (std::size_t i = 0; i < 4; ++i)
    later.Data()[i] = SQL_PARAM_UNUSED;
  withoutArray.UpdateStatusArrayPtr(later.Data());
  withoutArray.SetStatus(2, Quarn::DSI::DSI_PARAMSET_SUCCESS);
  EXPECT_EQ(SQL_PARAM_SUCCESS, later.At(1));
  withoutArray.UpdateStatusArrayPtr(nullptr);
  // The error was stored before the switch, so finding it again shows that binding the other array
  // did not clear the own one.
  EXPECT_EQ(Quarn::DSI::DSI_PARAMSET_ERROR, withoutArray.GetStatus(4));
  EXPECT_TRUE(later.GuardsIntact());
}

}
