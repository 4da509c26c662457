// The application's connect string, read the two ways the client reads it: the endpoint choice
// and the token reader. A direct endpoint that is chosen has a numeric port (its host may be
// empty: the connect then fails), and a connect string rebuilt from them chooses the same
// endpoint.
#include <algorithm>
#include <cctype>
#include <string>

#include "ConnectionEndpoint.h"
#include "FuzzCheck.h"
#include "Utils.h"
#include "raziv/RazivClient.h"

using namespace Raziv;

namespace {

bool allDigits(const std::string& in_text) {
  return !in_text.empty() && std::all_of(in_text.begin(), in_text.end(), [](char in_c) {
    return std::isdigit(static_cast<unsigned char>(in_c)) != 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_quiet = [] {
    RazivClient::initLogging(nullptr, static_cast<logLevel_t>(LOG_FATAL + 1));
    return true;
  }();
  (void)s_quiet;
  // Both readers take a NUL-terminated string, as the driver hands it.
  const std::string text(reinterpret_cast<const char*>(in_data), in_size);

  std::string path = "unchanged";
  std::string protocol;
  std::string hostPorts;
  Utils::parseConnectStr(text.c_str(), path, protocol, hostPorts);
  FUZZ_CHECK(path == "unchanged" || (!path.empty() && path[0] == '/'));
  FUZZ_CHECK(protocol.find('=') == std::string::npos);
  FUZZ_CHECK(hostPorts.find('/') == std::string::npos);
  FUZZ_CHECK(protocol.size() + hostPorts.size() <= text.size());

  // A ZooKeeper connect string makes the choice ask the quorum over the network: the fuzzer
  // leaves it to the token reader above.
  if (text.compare(0, 3, "zk=") == 0) {
    return 0;
  }
  ConnectionEndpoint endpoint(text.c_str());
  const connectionStatus_t status = endpoint.getRazivnodeEndpoint();
  FUZZ_CHECK((status == CONN_SUCCESS) == (endpoint.getError() == nullptr));
  if (status != CONN_SUCCESS || !endpoint.isDirectConnection()) {
    return 0;
  }
  const std::string& host = endpoint.getHost();
  FUZZ_CHECK(allDigits(endpoint.getPort()));
  if (host.empty() || host.find_first_of("=,/") != std::string::npos) {
    return 0;  // such a host cannot be written back unambiguously
  }
  const std::string rebuilt = endpoint.getProtocol() + "=" + host + ":" + endpoint.getPort();
  ConnectionEndpoint again(rebuilt.c_str());
  FUZZ_CHECK(again.getRazivnodeEndpoint() == CONN_SUCCESS);
  FUZZ_CHECK(again.getProtocol() == endpoint.getProtocol() && again.getHost() == host &&
             again.getPort() == endpoint.getPort());
  return 0;
}
