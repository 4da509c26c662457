// The schema pool's first build in a process that runs short of memory: allocations spread over
// the whole build fail in turn, once and from then on, each in a child of its own that has not
// built the pool before. The call answers null, or the pool, and never ends the process; with
// memory back, the next call has every schema. The program replaces the process's C allocator
// (tests/common/FailingAllocator.h), which reaches protobuf's allocations too.
#include "FailingAllocator.h"

#include "SchemaPool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace RazivProtocolTest {
namespace {

namespace Alloc = QuarnTest::FailingAllocator;

// A child that runs longer than this waits for ever: the alarm ends it.
const unsigned int CHILD_SECONDS = 30;
const int EXIT_SCHEMA_MISSING = 3;
// Every position would take minutes; a prime stride still lands in each file of the build.
const long STRIDE = 37;

bool hasEverySchema() {
  for (const char* name : {"exec.rpc.RpcHeader", "exec.shared.QueryResult", "exec.user.RunQuery"}) {
    if (Raziv::findSchemaMessage(name) == nullptr) {
      return false;
    }
  }
  return true;
}

// The allocations of the pool's whole build, counted in a child.
long countBuildAllocations() {
  int pipeEnds[2];
  EXPECT_EQ(0, pipe(pipeEnds));
  const pid_t child = fork();
  if (child == 0) {
    Alloc::StartCounting();
    static_cast<void>(Raziv::schemaPool());
    const std::string text = std::to_string(Alloc::StopCounting());
    static_cast<void>(!write(pipeEnds[1], text.data(), text.size()));
    _exit(0);
  }
  close(pipeEnds[1]);
  char buffer[32] = {};
  static_cast<void>(!read(pipeEnds[0], buffer, sizeof(buffer) - 1));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return std::atol(buffer);
}

// How a child whose in_position-th allocation failed (and each later one when in_isLasting)
// ended: "" when the build answered and the pool is whole once memory is back.
std::string failBuildAt(long in_position, bool in_isLasting) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(CHILD_SECONDS);
    Alloc::Arm(in_position, in_isLasting);
    static_cast<void>(Raziv::schemaPool());
    Alloc::Lift();
    _exit(hasEverySchema() ? 0 : EXIT_SCHEMA_MISSING);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return WEXITSTATUS(status) == 0 ? "" : "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(SchemaPoolShortageTest, FailedBuildLeavesTheProcessAndTheNextBuildWhole) {
  const long count = countBuildAllocations();
  ASSERT_GT(count, STRIDE);
  for (const bool isLasting : {false, true}) {
    for (long position = 0; position < count; position += STRIDE) {
      EXPECT_EQ("", failBuildAt(position, isLasting))
          << "allocation " << position << " of " << count << (isLasting ? ", lasting" : "");
    }
  }
}

}  // namespace
}  // namespace RazivProtocolTest
