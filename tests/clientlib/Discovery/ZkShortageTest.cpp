// A connect through ZooKeeper in a process short of address space for the ZooKeeper client's
// threads fails, naming the shortage, instead of letting the client end the process; once the
// shortage passes the same process connects and queries.
#include <pthread.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ZkTestSupport.h"

namespace {

using namespace QueryTest;
using namespace ZkTest;

struct ChildRun {
  std::string output;
  int status = -1;
};

ChildRun runChild(const std::string& in_where, size_t in_margin) {
  const std::string command = std::string("'") + RAZIV_ZK_SHORTAGE_CHILD + "' '" + in_where +
                              "' " + std::to_string(in_margin) + " 2>&1";
  ChildRun run;
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) {
    return run;
  }
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, child) != nullptr) {
    run.output += buffer;
  }
  run.status = ::pclose(child);
  return run;
}

TEST(ZooKeeperShortage, AConnectShortOfRoomForTheClientsThreadsFailsAndTheProcessGoesOn) {
  ZkRegistry registry;
  const std::string cluster = uniqueRoot() + "/razivnodes";
  registry.create(cluster);
  ts::TestServer server;
  server.start();
  registry.registerServer(cluster, "node0", server.port());
  const std::string where = "zk=" + zookeeperAddress() + cluster;

  // Less than one stack of the client's threads: the connect fails naming the shortage.
  for (size_t margin = 0; margin <= (4u << 20); margin += 512u << 10) {
    SCOPED_TRACE("margin " + std::to_string(margin >> 10) + " KiB");
    const ChildRun run = runChild(where, margin);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    const size_t firstEnd = run.output.find('\n');
    EXPECT_NE(run.output.substr(0, firstEnd)
                  .find("short of memory to start the ZooKeeper client's 2 threads"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.substr(firstEnd + 1), "1;\n");
  }
  // Room for the two stacks that make sure the client's threads can start, and little more:
  // the client's threads must start on those very stacks, whatever the connect does after. The
  // steps cross the edge where the connect has just the room it holds back for the first
  // allocations of those threads, which fault on a block they could not get.
  pthread_attr_t defaults;
  size_t stack = 0;
  ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
  pthread_attr_getstacksize(&defaults, &stack);
  pthread_attr_destroy(&defaults);
  std::vector<size_t> extras;
  for (size_t extra = 64u << 10; extra <= (1u << 20); extra += 64u << 10) {
    extras.push_back(extra);
  }
  extras.push_back(4u << 20);
  for (size_t extra : extras) {
    SCOPED_TRACE("two stacks and " + std::to_string(extra >> 10) + " KiB");
    const ChildRun run = runChild(where, 2 * stack + extra);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.output.substr(run.output.find('\n') + 1), "1;\n");
  }
}

}  // namespace
