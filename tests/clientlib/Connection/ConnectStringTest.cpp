#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "ConnectStringParts.h"
#include "ConnectionEndpoint.h"
#include "Utils.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivTypes.h"

namespace {

using Raziv::ConnectionEndpoint;

struct EndpointCase {
  const char* connectString;
  Raziv::connectionStatus_t status;
  const char* protocol;
  const char* host;
  const char* port;
  const char* error;  // the whole error text; empty on success
};

// The reader agrees with a regular-expression library's greedy match of the connect string's
// pattern, on every string of up to seven characters over the characters that matter, and on
// longer ones that make a backtracking matcher work hard.
TEST(ConnectString, PartsAreThoseOfTheGreedyPattern) {
  const boost::regex pattern("(.*)=(((.*):([0-9]+),?)+)(/.+)?", boost::regex::perl);
  const auto agrees = [&](const std::string& in_text) {
    boost::smatch match;
    const bool matched = boost::regex_match(in_text, match, pattern);
    Raziv::ConnectStringParts parts;
    const bool split = Raziv::ConnectStringParts::split(in_text, parts);
    if (matched != split) {
      return testing::AssertionFailure() << "'" << in_text << "': the pattern "
                                         << (matched ? "matches" : "does not match");
    }
    if (matched && (parts.protocol != match[1].str() || parts.hostPorts != match[2].str() ||
                    parts.host != match[4].str() || parts.port != match[5].str() ||
                    parts.path != (match[6].matched ? match[6].str() : std::string()))) {
      return testing::AssertionFailure()
             << "'" << in_text << "': " << parts.protocol << " | " << parts.hostPorts << " | "
             << parts.host << " | " << parts.port << " | " << parts.path << " against "
             << match[1] << " | " << match[2] << " | " << match[4] << " | " << match[5] << " | "
             << match[6];
    }
    return testing::AssertionSuccess();
  };
  const std::string alphabet = "=:,/a1";
  std::string text;
  size_t failures = 0;
  const std::function<void(size_t)> every = [&](size_t in_length) {
    if (failures < 5) {
      const testing::AssertionResult result = agrees(text);
      failures += result ? 0 : 1;
      EXPECT_TRUE(result);
    }
    if (in_length == 7) {
      return;
    }
    for (const char c : alphabet) {
      text.push_back(c);
      every(in_length + 1);
      text.pop_back();
    }
  };
  every(0);
  for (const std::string& longer :
       std::vector<std::string>{std::string("local=") + std::string(200, ':') + "1",
                                "zk=" + std::string(300, '1') + ":",
        "a=b:1,c=d:22,e:333/p=q:4:x", "zk=h1:2181,h2:2182,h3:2183/raziv/cluster=1",
        "local=[::1]:31010", "local=h:1\n/x", "x=y:1,/z", "x=y:1,,/z"}) {
    EXPECT_TRUE(agrees(longer));
  }
}

TEST(ConnectString, ChoosesTheEndpointOrRejectsTheString) {
  const EndpointCase cases[] = {
      {"local=h1:31010", Raziv::CONN_SUCCESS, "local", "h1", "31010", ""},
      {"razivnode=h1:31010/x", Raziv::CONN_SUCCESS, "razivnode", "h1", "31010", ""},
      // The greedy host runs to the last colon that is followed by digits.
      {"local=h1:1,h2:2", Raziv::CONN_SUCCESS, "local", "h1:1,h2", "2", ""},
      {"local=:31010", Raziv::CONN_SUCCESS, "local", "", "31010", ""},
      {"local=h1", Raziv::CONN_INVALID_INPUT, "", "", "",
       "[30003]Unknown protocol: <invalid_string>."},
      {"zk=h1", Raziv::CONN_INVALID_INPUT, "", "", "",
       "[30003]Unknown protocol: <invalid_string>."},
      {"zk=h1:2181/", Raziv::CONN_INVALID_INPUT, "", "", "",
       "[30003]Unknown protocol: <invalid_string>."},
      {"=h1:1", Raziv::CONN_INVALID_INPUT, "", "", "",
       "[30003]Unknown protocol: <invalid_string>."},
      {"a=b=c:1", Raziv::CONN_INVALID_INPUT, "a=b", "", "", "[30003]Unknown protocol: a=b."},
      {"LOCAL=h1:1", Raziv::CONN_INVALID_INPUT, "LOCAL", "", "", "[30003]Unknown protocol: LOCAL."},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.connectString);
    ConnectionEndpoint endpoint(c.connectString);
    EXPECT_EQ(endpoint.getRazivnodeEndpoint(), c.status);
    EXPECT_EQ(endpoint.getProtocol(), c.protocol);
    EXPECT_EQ(endpoint.getHost(), c.host);
    EXPECT_EQ(endpoint.getPort(), c.port);
    if (c.status == Raziv::CONN_SUCCESS) {
      EXPECT_EQ(endpoint.getError(), nullptr);
    } else {
      ASSERT_NE(endpoint.getError(), nullptr);
      EXPECT_EQ(endpoint.getError()->m_status, static_cast<uint32_t>(c.status));
      EXPECT_EQ(endpoint.getError()->m_errorCode, 100u + c.status);
      EXPECT_EQ(endpoint.getError()->m_message, c.error);
    }
  }
}

TEST(ConnectString, HostAndPortFormNeedsBoth) {
  ConnectionEndpoint complete("h1", "31010");
  EXPECT_EQ(complete.getRazivnodeEndpoint(), Raziv::CONN_SUCCESS);
  EXPECT_EQ(complete.getProtocol(), "razivnode");
  EXPECT_TRUE(complete.isDirectConnection());

  for (const auto& hostPort : {std::make_pair("h1", ""), std::make_pair("", "31010")}) {
    ConnectionEndpoint endpoint(hostPort.first, hostPort.second);
    EXPECT_EQ(endpoint.getRazivnodeEndpoint(), Raziv::CONN_INVALID_INPUT);
    ASSERT_NE(endpoint.getError(), nullptr);
    EXPECT_EQ(endpoint.getError()->m_message,
              "[30021]Cannot connect if either host name or port number are empty.");
  }
}

TEST(ConnectString, ZooKeeperStringWithNoHostBeforeItsPathFailsAsUnreadable) {
  // ZooKeeper's client would read each host list as empty and the rest as a chroot, and wait
  // for a session that never opens.
  for (const char* text : {"zk=/x:1/raziv/c", "zk=/:2181", "zk=/h1:2181,h2:2181/raziv"}) {
    SCOPED_TRACE(text);
    ConnectionEndpoint endpoint(text);
    EXPECT_EQ(endpoint.getRazivnodeEndpoint(Raziv::ConnectDeadline::after(5)),
              Raziv::CONN_ZOOKEEPER_ERROR);
    ASSERT_NE(endpoint.getError(), nullptr);
    EXPECT_NE(endpoint.getError()->m_message.find(
                  "ZooKeeper's client cannot read the connect string as a list of host:port"),
              std::string::npos)
        << endpoint.getError()->m_message;
  }
}

TEST(ConnectString, PathologicalStringIsRejectedWithoutCrashing) {
  // Many "=" and ":" force heavy backtracking; the string must simply fail to match.
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "=a:";
  }
  ConnectionEndpoint endpoint(text.c_str());
  EXPECT_EQ(endpoint.getRazivnodeEndpoint(), Raziv::CONN_INVALID_INPUT);
}

TEST(ConnectStringTokens, SplitsAtTheFirstSeparators) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* hosts;
    const char* path;  // "unchanged" keeps the caller's value
  };
  const Case cases[] = {
      {"zk=h1:2181,h2:2181/raziv/razivnodes1", "zk", "h1:2181,h2:2181", "/raziv/razivnodes1"},
      {"local=h1:1", "local", "h1:1", "unchanged"},
      {"a=b=c:1/p", "a", "b=c:1", "/p"},
      {"", "", "", "unchanged"},
      {"===", "", "", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = "unchanged";
    std::string protocol = "x";
    std::string hosts = "x";
    Raziv::Utils::parseConnectStr(c.text, path, protocol, hosts);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(hosts, c.hosts);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ConnectStringTokens, ReadsOnlyTheFirst4096Characters) {
  const std::string text = "zk=h:1/" + std::string(5000 - 7, 'p');
  std::string path;
  std::string protocol;
  std::string hosts;
  Raziv::Utils::parseConnectStr(text.c_str(), path, protocol, hosts);
  EXPECT_EQ(path, "/" + std::string(4096 - 7, 'p'));
}

TEST(EndpointLists, ShuffleKeepsTheElementsAndAddSkipsDuplicates) {
  std::vector<std::string> empty;
  Raziv::Utils::shuffle(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<std::string> one{"a"};
  Raziv::Utils::shuffle(one);
  EXPECT_EQ(one, std::vector<std::string>{"a"});

  const std::vector<std::string> original{"a", "b", "c", "d"};
  bool moved = false;
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> list = original;
    Raziv::Utils::shuffle(list);
    moved = moved || list != original;
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, original);
  }
  EXPECT_TRUE(moved);

  std::vector<std::string> target{"b"};
  Raziv::Utils::add(target, {"a", "a", "b"});
  EXPECT_EQ(target, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
