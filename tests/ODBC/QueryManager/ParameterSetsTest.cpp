// The two numberings of parameter sets, against a brute-force list of the non-ignored sets.
#include "Descriptor/ParameterSets.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <random>
#include <vector>

namespace {

using Quarn::ODBC::ParameterSets;

struct Case {
  std::uint64_t m_size;
  std::vector<SQLUSMALLINT> m_operations;  // empty: no operation array
  bool m_hasParameters;
};

// The 0-based application indexes the DSI sees, in order.
std::vector<std::uint64_t> Reference(const Case& in_case) {
  std::vector<std::uint64_t> indexes;
  if (!in_case.m_hasParameters)
    return {0};
  for (std::uint64_t i = 0; i < in_case.m_size; ++i) {
    if (in_case.m_operations.empty() || (SQL_PARAM_IGNORE != in_case.m_operations[i]))
      indexes.push_back(i);
  }
  return indexes;
}

void CheckAgainstReference(const ParameterSets& in_sets, const Case& in_case,
                           std::mt19937& io_random) {
  const std::vector<std::uint64_t> reference = Reference(in_case);
  const std::int64_t count = static_cast<std::int64_t>(reference.size());
  ASSERT_EQ(reference.size(), in_sets.GetNumParameterSets());
  ASSERT_EQ(in_case.m_hasParameters ? in_case.m_size : 1, in_sets.GetTotalNumParameterSets());

  // Each chunk is a maximal run of non-ignored sets.
  std::uint64_t listed = 0;
  for (const ParameterSets::ParamSetChunk& chunk : in_sets.GetChunks()) {
    ASSERT_GE(chunk.Count, 1u);
    ASSERT_EQ(listed, chunk.DSIStart);
    for (std::uint64_t i = 0; i < chunk.Count; ++i)
      ASSERT_EQ(reference[listed + i], chunk.StartOffset + i);
    const bool followsRun = (0 != listed) && (reference[listed - 1] + 1 == chunk.StartOffset);
    ASSERT_FALSE(followsRun) << "two chunks for one run at " << chunk.StartOffset;
    listed += chunk.Count;
  }
  ASSERT_EQ(reference.size(), listed);

  // Both mappings in a shuffled order, so that the chunk found last is often the wrong one.
  std::vector<std::int64_t> order;
  for (std::int64_t d = 1; d <= count; ++d)
    order.push_back(d);
  std::shuffle(order.begin(), order.end(), io_random);
  for (std::int64_t d : order) {
    const std::uint64_t application = reference[static_cast<std::size_t>(d - 1)] + 1;
    ASSERT_EQ(static_cast<std::int64_t>(application),
              in_sets.MapDSIIParameterSetToApplicationParameterSet(d));
    ASSERT_EQ(application,
              in_sets.MapDSIIParameterSetToApplicationParameterSetStrict(
                  static_cast<std::uint64_t>(d)));
    ASSERT_EQ(static_cast<std::uint64_t>(d),
              in_sets.MapApplicationParameterSetToDSIIParameterSet(application - 1));
  }

  // Numbers that name no set: none and below keep their meaning, beyond the sets is unknown.
  EXPECT_EQ(0, in_sets.MapDSIIParameterSetToApplicationParameterSet(0));
  EXPECT_EQ(-1, in_sets.MapDSIIParameterSetToApplicationParameterSet(-1));
  EXPECT_EQ(SQL_ROW_NUMBER_UNKNOWN, in_sets.MapDSIIParameterSetToApplicationParameterSet(count + 1));

  ParameterSets::Iterator iterator(in_sets, false);
  EXPECT_EQ(reference.size(), iterator.GetNumParameterSets());
  std::vector<std::uint64_t> walked;
  while (iterator.Next())
    walked.push_back(iterator.GetApplicationParameterSet() - 1);
  EXPECT_EQ(reference, walked);
  EXPECT_FALSE(iterator.Next());
  EXPECT_EQ(0u, iterator.GetApplicationParameterSet());
}

TEST(ParameterSets, MapsAndWalksLikeABruteForceListOverRandomOperationArrays) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 400; ++round) {
    Case testCase;
    testCase.m_size = random() % 25;
    testCase.m_hasParameters = (0 != round % 10);
    const int shape = round % 4;
    if (0 != shape) {
      // From almost no set ignored to almost every set ignored; any value but
      // SQL_PARAM_IGNORE proceeds.
      const unsigned ignoreInTen = (shape == 1) ? 2 : (shape == 2) ? 5 : 9;
      for (std::uint64_t i = 0; i < testCase.m_size; ++i) {
        const bool ignore = (random() % 10) < ignoreInTen;
        testCase.m_operations.push_back(
            ignore ? SQLUSMALLINT(SQL_PARAM_IGNORE)
                   : SQLUSMALLINT((random() % 2) ? SQL_PARAM_PROCEED : 7));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const ParameterSets sets(testCase.m_size,
                             testCase.m_operations.empty() ? nullptr
                                                           : testCase.m_operations.data(),
                             testCase.m_hasParameters);
    CheckAgainstReference(sets, testCase, random);

    // A copy answers alike, and so does an object assigned over another one.
    const ParameterSets copy(sets);
    CheckAgainstReference(copy, testCase, random);
    ParameterSets assigned(3, nullptr, true);
    assigned = sets;
    CheckAgainstReference(assigned, testCase, random);
    if (HasFatalFailure())
      return;
  }
}

}
