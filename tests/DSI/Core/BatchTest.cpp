/*
 * Checks what a statement's batch execution yields: an entry for each text that ran, holding
 * either a row count or errors, and then the end. Each test names scripted texts, passes them
 * through the fixture's Run and compares the flattened walk with the expected strings. Errors stay
 * inside the batch result, while warnings go straight to the statement's listener.
 */
#include "BatchTestSupport.h"

using namespace Quarn::DSI;
using DSICoreTest::BatchTest;
using DSICoreTest::Walk;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;

namespace {

TEST_F(BatchTest, EachTextGivesItsCountOrItsErrors) {
  using Texts = std::vector<std::string>;
  struct Case {
    Texts texts;
    bool stopOnError;
    Texts walk;
  } const CASES[] = {
      {{"a", "param", "b"}, false, {"3", "!ExecuteBatchParameters", "5", "end"}},
      {{"a", "param", "b"}, true, {"3", "!ExecuteBatchParameters", "end"}},
      // Stopping takes an error: a batch without one runs to the end.
      {{"a", "b"}, true, {"3", "5", "end"}},
      {{"unknown", "throws", "posts"}, false, {"?", "!ServerThrew", "!ServerPosted", "end"}},
      {{"rs", "none", "two", "silent"},
       false,
       {"!ExecuteBatchResultSet", "!ExecuteBatchNoResults", "!ExecuteBatchMultipleResults",
        "!ExecuteBatchUnknownError", "end"}},
      {{}, false, {"end"}},
  };
  for (const Case& c : CASES) {
    // The setting stays on the connection that all cases share, so each case sets it, false
    // included.
    StopOnError(c.stopOnError);
    EXPECT_EQ(c.walk, Run(c.texts)) << testing::PrintToString(c.texts) << c.stopOnError;
  }
  // Errors were filed under their entries, never posted to the statement.
  EXPECT_TRUE(m_listener.m_posts.empty());
}

TEST_F(BatchTest, WarningsPassAtOnceAndTheListenerComesBack) {
  // The second run shows that the first gave the listener back; clearing the posts makes each run
  // deliver exactly one warning.
  for (int run = 0; run < 2; ++run) {
    m_listener.m_posts.clear();
    EXPECT_EQ((std::vector<std::string>{"1", "!ServerPosted", "end"}), Run({"warns", "posts"}));
    ASSERT_EQ(1u, m_listener.m_posts.size());
    EXPECT_FALSE(m_listener.m_posts[0].m_isError);
    EXPECT_EQ("ServerWarned", m_listener.m_posts[0].m_keyOrText);
  }
}

TEST_F(BatchTest, NativeTextsRunAndANativeFailureLeavesWithTheListenerRestored) {
  // With this on, "a" reaches the engine as "N:a", whose script counts 30 instead of 3.
  m_driver.SetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL, AttributeData::MakeNewInt32AttributeData(1));
  EXPECT_EQ((std::vector<std::string>{"30", "end"}), Run({"a"}));

  m_connection.m_failNative = true;
  const DSICoreTest::ThrownError error =
      DSICoreTest::CatchError([&] { m_statement.ExecuteBatch({quarn_wstring("a")}); });
  EXPECT_EQ("NativeFailed", error.m_key);
  EXPECT_EQ(&m_listener, m_statement.GetWarningListener());
  // The statement runs batches again afterwards.
  m_connection.m_failNative = false;
  EXPECT_EQ((std::vector<std::string>{"30", "end"}), Run({"a"}));
}

}  // namespace
