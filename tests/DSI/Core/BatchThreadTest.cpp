#include "BatchTestSupport.h"

using DSICoreTest::BatchTest;

namespace {

// The driver may post from its own threads while a text runs: every error is filed under the
// text, every warning reaches the statement.
TEST_F(BatchTest, PostsFromSeveralThreadsAreAllFiled) {
  const std::string errors = "!ThreadError,ThreadError,ThreadError,ThreadError";
  EXPECT_EQ((std::vector<std::string>{errors, errors, "end"}), Run({"threads", "threads"}));
  ASSERT_EQ(8u, m_listener.m_posts.size());
  for (const auto& post : m_listener.m_posts)
    EXPECT_EQ("ThreadWarning", post.m_keyOrText);
}

}  // namespace
