// A child forked while another thread of the parent is inside the client: each process-wide
// lock that thread may hold at the fork is free in the child, the child's receive budget is its
// own (empty, not paused), and the child draws its own random numbers. Each case holds the lock
// in a second thread until the fork has begun, so that without the fork handlers the child
// would inherit it held; the child runs under an alarm, so a hang fails instead of stalling.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "ForkWhileHeld.h"
#include "Logger.h"
#include "Utils.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/RazivClientConfig.h"

namespace {

using Quarn::Test::DescribeChildEnd;
using Quarn::Test::ForkWhileHeld;
using Quarn::Test::TakeHold;
using Raziv::AllocatedBuffer;
using Raziv::RazivClientConfig;

// Every process-wide service of the client, in the child: exit status 0 when all answered.
int useTheClientInChild() {
  {
    std::lock_guard<std::mutex> lock(AllocatedBuffer::s_memCVMutex);
    if (AllocatedBuffer::s_allocatedMem != 0 || AllocatedBuffer::s_isBufferLimitReached) {
      return 2;  // the parent's budget, not the child's
    }
  }
  AllocatedBuffer::waitForBudget();
  {
    AllocatedBuffer block(4096);
    if (block.m_pBuffer == nullptr) {
      return 3;
    }
  }
  if (RazivClientConfig::getBufferLimit() == 0) {
    return 4;
  }
  RAZIV_LOG(Raziv::LOG_FATAL) << "the child logs";
  std::string path;
  std::string protocol;
  std::string hosts;
  Raziv::Utils::parseConnectStr("local=h:1", path, protocol, hosts);
  return protocol == "local" ? 0 : 5;
}

class ClientFork : public testing::Test {
 protected:
  void SetUp() override {
    m_folder = testing::TempDir() + "client-fork-" + std::to_string(::getpid());
    std::filesystem::create_directories(m_folder);
    RazivClientConfig::initLogging((m_folder + "/client.log").c_str());
    RazivClientConfig::setLogLevel(Raziv::LOG_FATAL);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string m_folder;
};

TEST_F(ClientFork, ChildUsesTheClientWhateverLockAParentThreadHeld) {
  struct Case {
    const char* m_name;
    TakeHold m_take;
  };
  const Case cases[] = {
      // The listener counting a received block, with the budget at its limit.
      {"receive budget",
       [] {
         auto full = std::make_shared<AllocatedBuffer>(AllocatedBuffer::getThreshold());
         auto* lock = new std::unique_lock<std::mutex>(AllocatedBuffer::s_memCVMutex);
         return std::shared_ptr<void>(lock, [full](void* in_lock) mutable {
           delete static_cast<std::unique_lock<std::mutex>*>(in_lock);
           full.reset();
         });
       }},
      // A client thread writing a log line.
      {"log line",
       [] {
         auto* line = new Raziv::LogLine(Raziv::LOG_FATAL);
         EXPECT_TRUE(line->isActive());
         return std::shared_ptr<void>(
             line, [](void* in_line) { delete static_cast<Raziv::LogLine*>(in_line); });
       }},
  };
  for (const Case& test : cases) {
    const int status = ForkWhileHeld(test.m_take, &useTheClientInChild);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test.m_name << ": child " << DescribeChildEnd(status);
  }
}

// The child's log-file name and endpoint order must not repeat the parent's.
TEST_F(ClientFork, ChildDrawsItsOwnRandomNumbers) {
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe(pipeEnds));
  const pid_t child = ::fork();
  if (child == 0) {
    const int32_t drawn = Raziv::Utils::s_randomNumber();
    ::_exit(::write(pipeEnds[1], &drawn, sizeof(drawn)) == sizeof(drawn) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  int32_t childDraw = -1;
  EXPECT_EQ(static_cast<ssize_t>(sizeof(childDraw)),
            ::read(pipeEnds[0], &childDraw, sizeof(childDraw)));
  ::close(pipeEnds[0]);
  int status = -1;
  EXPECT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_NE(Raziv::Utils::s_randomNumber(), childDraw);
}

}  // namespace
