// The schema pool in a process that runs short of memory: allocations spread over its first
// build, and each allocation of the first text of a message made through it, fail in turn, once
// and from then on, each in a child of its own. The call answers (null, the type's name or
// bad_alloc) and never ends the process; with memory back, the pool has every schema and the
// text is whole. The program replaces the process's C allocator
// (tests/common/FailingAllocator.h), which reaches protobuf's allocations too.
#include "FailingAllocator.h"

#include "SchemaPool.h"
#include "TextFieldCheck.h"
#include "User.pb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

namespace RazivProtocolTest {
namespace {

namespace Alloc = QuarnTest::FailingAllocator;

// A child that runs longer than this waits for ever: the alarm ends it.
const unsigned int CHILD_SECONDS = 30;
const int EXIT_SCHEMA_MISSING = 3;
const int EXIT_TEXT_WRONG = 4;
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

// Nested and repeated messages, and a required field left out.
exec::user::UserProperties messageToShow() {
  exec::user::UserProperties properties;
  exec::user::Property* whole = properties.add_properties();
  whole->set_key("schema");
  whole->set_value("dfs");
  properties.add_properties()->set_key("lost");
  return properties;
}

// Builds the pool.
void buildPool() { static_cast<void>(Raziv::schemaPool()); }

// The message showMessage() shows, and the bytes of one whose key is no UTF-8, made before
// allocations fail.
const exec::user::UserProperties* s_shown = nullptr;
const std::string* s_badText = nullptr;
int s_reports = 0;

void buildPoolAndMessage() {
  buildPool();
  s_shown = new exec::user::UserProperties(messageToShow());
  exec::user::UserProperties bad;
  bad.add_properties()->set_key("\xFF");
  s_badText = new std::string(bad.SerializePartialAsString());
}

// Keeps a copy, as a log does.
void countReport(const std::string& in_report) {
  const std::string kept = in_report;
  ++s_reports;
}

void checkBadText() {
  Raziv::checkTextFields(*s_shown, s_badText->data(), s_badText->size(),
                         Raziv::TextFieldUse::PARSING, &countReport);
}

// Shows a message through the pool, as a log line does.
void showMessage() {
  try {
    static_cast<void>(Raziv::textForm(*s_shown));
  } catch (const std::bad_alloc&) {
  }
  try {
    static_cast<void>(Raziv::missingFields(*s_shown));
  } catch (const std::bad_alloc&) {
  }
  checkBadText();
}

// The allocations of in_action, counted in a child once in_prepare has run.
long countAllocations(void (*in_prepare)(), void (*in_action)()) {
  int pipeEnds[2];
  EXPECT_EQ(0, pipe(pipeEnds));
  const pid_t child = fork();
  if (child == 0) {
    in_prepare();
    Alloc::StartCounting();
    in_action();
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

// How a child, once in_prepare has run, whose in_position-th allocation of in_action failed (and
// each later one when in_isLasting) ended: "" when in_action answered and, with memory back, the
// pool has every schema, shows a message whole and checks its text.
std::string failAt(void (*in_prepare)(), void (*in_action)(), long in_position, bool in_isLasting) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(CHILD_SECONDS);
    in_prepare();
    Alloc::Arm(in_position, in_isLasting);
    in_action();
    Alloc::Lift();
    if (!hasEverySchema()) {
      _exit(EXIT_SCHEMA_MISSING);
    }
    const std::string text = Raziv::textForm(messageToShow());
    s_reports = 0;
    if (s_badText != nullptr) {
      checkBadText();
    }
    _exit(text.find("value: \"dfs\"") != std::string::npos &&
                  Raziv::missingFields(messageToShow()) == "properties[1].value" &&
                  (s_badText == nullptr || s_reports == 1)
              ? 0
              : EXIT_TEXT_WRONG);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return WEXITSTATUS(status) == 0 ? "" : "exit " + std::to_string(WEXITSTATUS(status));
}

void nothing() {}

TEST(SchemaPoolShortageTest, FailedBuildLeavesTheProcessAndTheNextBuildWhole) {
  const long count = countAllocations(&nothing, &buildPool);
  ASSERT_GT(count, STRIDE);
  for (const bool isLasting : {false, true}) {
    for (long position = 0; position < count; position += STRIDE) {
      EXPECT_EQ("", failAt(&nothing, &buildPool, position, isLasting))
          << "allocation " << position << " of " << count << (isLasting ? ", lasting" : "");
    }
  }
}

TEST(SchemaPoolShortageTest, FailedFirstTextLeavesTheNextWhole) {
  const long count = countAllocations(&buildPoolAndMessage, &showMessage);
  ASSERT_GT(count, 0);
  for (const bool isLasting : {false, true}) {
    for (long position = 0; position < count; ++position) {
      EXPECT_EQ("", failAt(&buildPoolAndMessage, &showMessage, position, isLasting))
          << "allocation " << position << " of " << count << (isLasting ? ", lasting" : "");
    }
  }
}

}  // namespace
}  // namespace RazivProtocolTest
