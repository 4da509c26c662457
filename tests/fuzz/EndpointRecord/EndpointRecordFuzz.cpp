// A Razivnode's registration record as read from ZooKeeper, through the client's reader, with
// the client log off and at its most detailed (which checks the record's text and shows it). A
// record it accepts names an address without NUL bytes and a user port the resolver takes as it
// is, and the endpoint written back into a record reads as the same endpoint. Nothing reaches
// protobuf's log handler, the application's.
#include <cstring>
#include <memory>
#include <string>

#include "ClientLog.h"
#include "Coordination.pb.h"
#include "FuzzCheck.h"
#include "SchemaPool.h"
#include "ZookeeperClient.h"

using namespace Raziv;

namespace {

void readRecord(const uint8_t* in_data, size_t in_size, FuzzTest::ClientLogLevel in_log) {
  const LogScope scope(&FuzzTest::clientLog(in_log));
  // The record as ZooKeeper hands it: a buffer of exactly its length (it is cut at 4096 bytes).
  const size_t size = std::min<size_t>(in_size, ZookeeperClient::MAX_RECORD_BYTES);
  std::unique_ptr<char[]> record(new char[size == 0 ? 1 : size]);
  std::memcpy(record.get(), in_data, size);
  exec::RazivnodeEndpoint endpoint;
  if (!ZookeeperClient::readEndpointRecord(record.get(), static_cast<int>(size), endpoint)) {
    return;
  }
  // The log line of the endpoint chosen.
  static_cast<void>(textForm(endpoint));
  FUZZ_CHECK(!endpoint.address().empty());
  FUZZ_CHECK(endpoint.address().find('\0') == std::string::npos);
  FUZZ_CHECK(endpoint.user_port() >= 1 && endpoint.user_port() <= 65535);
  // What the connection uses: the address as host and the decimal port.
  const std::string port = std::to_string(endpoint.user_port());
  FUZZ_CHECK(std::stoi(port) == endpoint.user_port());

  exec::RazivServiceInstance instance;
  *instance.mutable_endpoint() = endpoint;
  const std::string written = instance.SerializeAsString();
  exec::RazivnodeEndpoint again;
  FUZZ_CHECK(ZookeeperClient::readEndpointRecord(written.data(), static_cast<int>(written.size()),
                                                 again));
  FUZZ_CHECK(again.SerializeAsString() == endpoint.SerializeAsString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::watchProtobufLog();
  readRecord(in_data, in_size, FuzzTest::ClientLogLevel::OFF);
  readRecord(in_data, in_size, FuzzTest::ClientLogLevel::TRACE);
  return 0;
}
