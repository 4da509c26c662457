/*
 * Checks what the query interfaces do when a driver overrides only the required methods. A small
 * executor hands back whatever results object the test supplies, and the inherited bodies are then
 * called on top of it: prepare metadata, the results wrapper, pushed parameters and reset. The
 * engine tests go through the two-argument Prepare, which ends in the driver's one-argument form.
 * Results objects live on the test's stack, so they have to outlive the executors and wrappers
 * that point to them.
 */
#include "QueryFakes.h"
#include "RecordingWarningListener.h"

#include "Support/Exceptions/SupportException.h"

#include <gtest/gtest.h>

using namespace Quarn::DSI;
using DSICoreTest::FakeEngine;
using DSICoreTest::FakeExecutor;
using DSICoreTest::FakeResult;
using DSICoreTest::Script;
using Quarn::Support::AutoPtr;

namespace {

// An executor whose GetResults answers what the test gives it.
class ResultsExecutor : public FakeExecutor {
public:
  // The base gets a default script, whose own single row count stays hidden behind the override
  // below. The pointer is kept without ownership and may be null.
  explicit ResultsExecutor(IResults* in_results) : FakeExecutor(Script()), m_given(in_results) {}
  IResults* GetResults() override { return m_given; }
  using FakeExecutor::GetResults;

private:
  IResults* m_given;
};

// Holds no result, so the results object exists while its current result is null. That differs
// from an executor that has no results object at all.
class NullCurrentResults : public DSICoreTest::FakeResults {};

// Plays both the parameter set iterator and the status set, so one object can fill both arguments
// of the wrapper's Next. It is empty and ignores every status written to it.
struct NoOpSets : IParameterSetIter, IParameterSetStatusSet {
  bool Next() override { return false; }
  IParameterSet* GetParameterSet() override { return nullptr; }
  std::uint64_t GetParameterSetIndex() override { return 0; }
  std::uint64_t GetParameterSetCount() override { return 0; }
  bool IsEmpty() override { return true; }
  DSIParamSetStatus GetStatus(std::uint64_t) override { return DSI_PARAMSET_SUCCESS; }
  void SetStatus(std::uint64_t, DSIParamSetStatus) override {}
  std::uint64_t GetStatusSetCount() const override { return 0; }
};

TEST(QueryDefaultsTest, PrepareMetadataIsTheCurrentResultSetsColumns) {
  // A made-up address that is only compared, never dereferenced.
  IColumns* const columns = reinterpret_cast<IColumns*>(0x10);
  DSICoreTest::FakeResults resultSet;
  auto* result = new FakeResult(RESULT_SET, false, 0);
  result->m_columns = columns;
  resultSet.Add(result);
  DSICoreTest::FakeResults rowCount;
  auto* counted = new FakeResult(ROW_COUNT, true, 3);
  // The row count carries columns too, so the null expected for it has to come from its result
  // type and not from missing columns.
  counted->m_columns = columns;
  rowCount.Add(counted);
  NullCurrentResults empty;

  struct Case {
    IResults* results;
    IColumns* expected;
  } const CASES[] = {{&resultSet, columns}, {&rowCount, nullptr}, {&empty, nullptr},
                     {nullptr, nullptr}};
  for (const Case& c : CASES)
    EXPECT_EQ(c.expected, ResultsExecutor(c.results).GetPrepareMetadata());
}

TEST(QueryDefaultsTest, ResultsWrapperShowsTheCurrentResultFirstThenMovesOn) {
  NoOpSets sets;
  QuarnTest::RecordingWarningListener listener;
  DSICoreTest::FakeResults two;
  two.Add(new FakeResult(ROW_COUNT, true, 1));
  two.Add(new FakeResult(ROW_COUNT, true, 2));
  ResultsExecutor executor(&two);
  // Starts at a different kind, so the check below proves that GetResults wrote it.
  IQueryExecutor::Result kind = IQueryExecutor::RESULT_SUCCESS;
  AutoPtr<IQueryExecutor::Results> wrapper = executor.GetResults(kind);
  EXPECT_EQ(IQueryExecutor::RESULT_FROM_PARAM_STATUS, kind);
  std::uint64_t count = 0;
  EXPECT_TRUE(wrapper->GetResultsCount(count));
  EXPECT_EQ(2u, count);
  std::uint64_t row = 0;
  // The first result is already current before any Next, so the wrapper must show it without
  // stepping. The counts 1, 2 and then null prove that none is skipped or repeated.
  IResult* first = wrapper->Next(listener, sets, sets);
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(first->GetRowCount(row));
  EXPECT_EQ(1u, row);
  IResult* second = wrapper->Next(listener, sets, sets);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(second->GetRowCount(row));
  EXPECT_EQ(2u, row);
  EXPECT_EQ(nullptr, wrapper->Next(listener, sets, sets));
  EXPECT_FALSE(wrapper->GetSourceParameterSet(row));
  // The wrapper does not own the executor's results.
  wrapper = nullptr;
  // The results object is on the stack and still holds both entries once the wrapper has been
  // released.
  EXPECT_EQ(2, two.GetResultsCount());

  ResultsExecutor none(nullptr);
  wrapper = none.GetResults(kind);
  // Without a results object the wrapper itself still exists, but it reports no count and ends at
  // once.
  EXPECT_FALSE(wrapper->GetResultsCount(count));
  EXPECT_EQ(nullptr, wrapper->Next(listener, sets, sets));
}

TEST(QueryDefaultsTest, OptionalOperationsHaveNeutralBodies) {
  ResultsExecutor executor(nullptr);
  EXPECT_EQ(IQueryExecutor::PUSHED_PARAM_CLASSIC, executor.GetPushedParamMode());
  std::uint64_t set = 0;
  std::uint16_t param = 0;
  try {
    executor.GetNextPushedParamRequested(set, param);
    ADD_FAILURE() << "no exception";
  } catch (const Quarn::Support::InvalidOperationException& e) {
    // The first message parameter is the name of the method that was called; the size is asserted
    // first because the next line indexes into the list.
    ASSERT_EQ(3u, e.GetMessageParams().size());
    EXPECT_EQ("GetNextPushedParamRequested", e.GetMessageParams()[0].GetAsUTF8());
  }
  EXPECT_NO_THROW(executor.Reset());
}

TEST(QueryDefaultsTest, PrepareWithFlagUsesTheDriversForm) {
  FakeEngine engine({{"bad", Script()}});
  // FakeEngine overrides only the one-argument Prepare, so a non-null executor shows that the
  // inherited two-argument form passes the text on to it.
  EXPECT_FALSE(engine.Prepare(quarn_wstring("bad"), true).IsNull());
}

// A driver that forgets to prepare stops the process rather than run nothing.
TEST(QueryDefaultsDeathTest, PrepareWithoutAnOverrideStops) {
  struct Unprepared : FakeEngine {
    Unprepared() : FakeEngine({}) {}
    using FakeEngine::Prepare;
    // Calls the interface's own body by its qualified name, which puts back the behaviour of a
    // driver that never overrode it.
    AutoPtr<IQueryExecutor> Prepare(const quarn_wstring& in_sql) override {
      return IDataEngine::Prepare(in_sql);
    }
  } engine;
  EXPECT_DEATH(engine.Prepare(quarn_wstring("x"), false), "Not implemented");
}

}  // namespace
