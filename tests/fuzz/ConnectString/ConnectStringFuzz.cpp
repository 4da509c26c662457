// The application's connect string, read the two ways the client reads it: the endpoint choice
// and the token reader. A direct endpoint that is chosen has a numeric port (its host may be
// empty: the connect then fails), and a connect string rebuilt from them chooses the same
// endpoint. A ZooKeeper connect string goes on to ZooKeeper's client, which reads its host list
// and its path, with the client log off and at its most detailed (ZooKeeper's lines go to the
// client log, which reads their levels); this program's resolver knows no host, so that no
// input reaches the network, and the choice fails with a text. The endpoint's parts are those of
// Boost.Regex's greedy match of the connect string's pattern.
#include <dlfcn.h>
#include <netdb.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "ClientLog.h"
#include "ConnectStringParts.h"
#include "ConnectionEndpoint.h"
#include "FuzzCheck.h"
#include "Utils.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientError.h"

// ZooKeeper's client resolves each host of the quorum through this, the program's own, in place
// of the C library's: exported, so that the dynamic linker binds the library's calls to it.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char*, const char*,
                                                                  const struct addrinfo*,
                                                                  struct addrinfo** out_result) {
  *out_result = nullptr;
  return EAI_NONAME;
}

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
  // Without the resolver above in place, ZooKeeper's client would connect wherever an input says.
  static const bool s_isResolverOurs =
      dlsym(RTLD_DEFAULT, "getaddrinfo") == reinterpret_cast<void*>(&getaddrinfo);
  FUZZ_CHECK(s_isResolverOurs);
  FuzzTest::watchProtobufLog();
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

  // The endpoint's reader takes the parts of a regular-expression library's greedy match.
  {
    static const boost::regex& s_pattern =
        *new boost::regex("(.*)=(((.*):([0-9]+),?)+)(/.+)?", boost::regex::perl);
    boost::smatch match;
    bool matched = false;
    bool isDecided = true;
    try {
      matched = boost::regex_match(text, match, s_pattern);
    } catch (const std::runtime_error&) {
      isDecided = false;  // past the library's step budget
    }
    ConnectStringParts parts;
    const bool split = ConnectStringParts::split(text, parts);
    FUZZ_CHECK(!isDecided || matched == split);
    FUZZ_CHECK(!isDecided || !matched ||
               (parts.protocol == match[1].str() && parts.hostPorts == match[2].str() &&
                parts.host == match[4].str() && parts.port == match[5].str() &&
                parts.path == (match[6].matched ? match[6].str() : std::string())));
  }

  if (text.compare(0, 3, "zk=") == 0) {
    for (const FuzzTest::ClientLogLevel log :
         {FuzzTest::ClientLogLevel::OFF, FuzzTest::ClientLogLevel::TRACE}) {
      const LogScope scope(&FuzzTest::clientLog(log));
      ConnectionEndpoint endpoint(text.c_str());
      // Bounded, though no session can open without a host: a hang fails the run.
      const connectionStatus_t status =
          endpoint.getRazivnodeEndpoint(ConnectDeadline::after(5));
      FUZZ_CHECK(status != CONN_SUCCESS && status != CONN_HANDSHAKE_TIMEOUT);
      FUZZ_CHECK(endpoint.getError() != nullptr && !endpoint.getError()->m_message.empty());
    }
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
