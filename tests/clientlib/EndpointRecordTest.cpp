// Reading a Razivnode's registration record as ZooKeeper stores it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coordination.pb.h"
#include "ZookeeperClient.h"

namespace {

// One serialized record and whether the reader must accept it.
struct RecordCase {
  const char* name;
  std::string record;
  bool readable;
};

// A null in_port leaves the field unset, which is a different record from one holding port 0; both
// must be refused.
std::string record(const std::string& in_address, const int* in_port) {
  exec::RazivServiceInstance instance;
  instance.set_id("node0");
  instance.mutable_endpoint()->set_address(in_address);
  if (in_port != nullptr) {
    instance.mutable_endpoint()->set_user_port(*in_port);
  }
  return instance.SerializeAsString();
}

TEST(EndpointRecord, OnlyARecordNamingAReachableNodeIsRead) {
  const int usual = 31010;
  const int lowest = 1;
  const int highest = 65535;
  const int zero = 0;
  const int negative = -1;
  // The resolver would keep the low 16 bits: port 80.
  const int wrapping = 65536 + 80;
  // Ports 1 and 65535 are the accepted ends of the range. The wrapping port is 65616, which must
  // be refused rather than cut to 80. The address with a NUL is built with its length of 9, as the
  // string would otherwise end after "good".
  const std::vector<RecordCase> cases = {
      {"Usual", record("10.0.0.5", &usual), true},
      {"LowestPort", record("h", &lowest), true},
      {"HighestPort", record("h", &highest), true},
      {"NoEndpoint", exec::RazivServiceInstance().SerializeAsString(), false},
      {"NoAddress", record("", &usual), false},
      {"NulInAddress", record(std::string("good\0evil", 9), &usual), false},
      {"NoPort", record("h", nullptr), false},
      {"PortZero", record("h", &zero), false},
      {"NegativePort", record("h", &negative), false},
      {"PortBeyond16Bits", record("h", &wrapping), false},
      {"NotARecord", "\x0a\xff not a record", false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new endpoint for each case, so that nothing read earlier can carry over.
    exec::RazivnodeEndpoint endpoint;
    EXPECT_EQ(Raziv::ZookeeperClient::readEndpointRecord(
                  c.record.data(), static_cast<int>(c.record.size()), endpoint),
              c.readable);
  }
  // The cases above check only the verdict; this part checks that the address and port come
  // through unchanged.
  exec::RazivnodeEndpoint endpoint;
  const std::string usualRecord = record("10.0.0.5", &usual);
  ASSERT_TRUE(Raziv::ZookeeperClient::readEndpointRecord(
      usualRecord.data(), static_cast<int>(usualRecord.size()), endpoint));
  EXPECT_EQ(endpoint.address(), "10.0.0.5");
  EXPECT_EQ(endpoint.user_port(), usual);
}

}  // namespace
