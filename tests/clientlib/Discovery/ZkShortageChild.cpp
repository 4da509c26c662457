// A fresh process, with no thread stacks of earlier threads to reuse, that connects through
// ZooKeeper while its address space is limited to its size plus a margin; then, with the limit
// lifted, connects again and runs a query.
//
//   raziv-zk-shortage-child ZK-WHERE MARGIN-BYTES
//
// Prints the limited connect's outcome on one line and the query's rows on the next; exits 0
// when it got that far.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "QueryTestSupport.h"

namespace {

rlim_t processSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
  }
  return 0;
}

// The connect's outcome: "connected", or its status and error text.
std::string connect(const std::string& in_where) {
  Raziv::RazivUserProperties properties;
  Raziv::RazivClientImpl client;
  Raziv::connectionStatus_t status = client.connect(in_where.c_str(), &properties);
  if (status == Raziv::CONN_SUCCESS) {
    status = client.validateHandshake(&properties);
  }
  if (status == Raziv::CONN_SUCCESS) {
    return "connected";
  }
  return std::to_string(status) + " " +
         (client.getError() != nullptr ? client.getError()->m_message : std::string());
}

// Free room in the heap for the connect's small allocations, whatever the libraries loaded
// before happened to leave there: what runs short under the limit must be the room for the
// threads' stacks. A block kept above the room holds it in the heap.
void reserveHeapRoom() {
  std::vector<void*> blocks;
  for (int i = 0; i < 256; ++i) {
    blocks.push_back(std::malloc(4096));
  }
  static void* s_above = std::malloc(16);
  (void)s_above;
  for (void* block : blocks) {
    std::free(block);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ZK-WHERE MARGIN-BYTES\n", argv[0]);
    return 2;
  }
  const std::string where = argv[1];
  reserveHeapRoom();
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlim_t hard = limit.rlim_max;
  limit.rlim_cur = processSize() + std::strtoull(argv[2], nullptr, 10);
  std::string outcome = "no outcome";
  if (setrlimit(RLIMIT_AS, &limit) == 0) {
    try {
      outcome = connect(where);
    } catch (const std::bad_alloc&) {
      outcome = "bad_alloc";
    }
  }
  limit.rlim_cur = hard;
  setrlimit(RLIMIT_AS, &limit);
  std::printf("%s\n", outcome.c_str());

  Raziv::RazivUserProperties properties;
  Raziv::RazivClientImpl client;
  if (client.connect(where.c_str(), &properties) != Raziv::CONN_SUCCESS ||
      client.validateHandshake(&properties) != Raziv::CONN_SUCCESS) {
    std::printf("no connection after the limit\n");
    return 1;
  }
  QueryTest::Collector collector;
  auto* handle =
      client.SubmitQuery(exec::shared::SQL, "SELECT 1", QueryTest::collect, &collector);
  if (handle == nullptr || !collector.waitEnded()) {
    std::printf("no answer after the limit\n");
    return 1;
  }
  std::string rows;
  for (const std::string& value : collector.firstColumn) {
    rows += value + ";";
  }
  std::printf("%s\n", rows.c_str());
  client.freeQueryResources(handle);
  return 0;
}
