#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "RawClient.h"
#include "RazivClientImpl.h"
#include "RazivMetadata.h"
#include "TestCertificates.h"
#include "raziv/RazivUserProperties.h"
#include "Sql/SqlClient.h"

extern char** environ;

namespace {

// The program under test, with its standard output (and, when asked, its standard error) on a
// pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> in_args, bool in_withErrors = false) {
    int fds[2];
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (in_withErrors) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    in_args.insert(in_args.begin(), RAZIV_TESTSERVER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : in_args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int error = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_output = fds[0];
    if (error != 0) {
      throw std::runtime_error("spawn failed");
    }
  }

  ~Program() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_output);
  }

  // One line of standard output; empty when none comes within the time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds in_timeout) {
    std::string line;
    for (;;) {
      pollfd poller{m_output, POLLIN, 0};
      if (::poll(&poller, 1, static_cast<int>(in_timeout.count())) <= 0) {
        return std::nullopt;
      }
      char c;
      if (::read(m_output, &c, 1) != 1) {
        return std::nullopt;
      }
      if (c == '\n') {
        return line;
      }
      line.push_back(c);
    }
  }

  // Every line it writes until it ends; what came before a time-out when it does not end.
  std::string readAll(std::chrono::milliseconds in_timeout) {
    std::string text;
    while (std::optional<std::string> line = readLine(in_timeout)) {
      text += *line + "\n";
    }
    return text;
  }

  void signal(int in_signal) { ::kill(m_pid, in_signal); }

  // The exit status, or -1 when the program does not end within the time-out.
  int wait(std::chrono::milliseconds in_timeout) {
    const auto deadline = std::chrono::steady_clock::now() + in_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_output = -1;
};

uint16_t portOf(const std::string& in_line) {
  const std::string prefix = "listening on 127.0.0.1:";
  EXPECT_EQ(in_line.rfind(prefix, 0), 0u) << in_line;
  return static_cast<uint16_t>(std::stoi(in_line.substr(prefix.size())));
}

// A port that was free a moment ago.
uint16_t freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

void expectPong(uint16_t in_port) {
  RazivTest::RawClient client(in_port);
  exec::rpc::Ack ack;
  ack.set_ok(true);
  client.send(RazivTest::frameOf(exec::rpc::PING, 1, 0, ack));
  std::optional<exec::rpc::CompleteRpcMessage> pong = client.readFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->header().mode(), exec::rpc::PONG);
}

}  // namespace

TEST(TestServerProgram, ServesUntilSigterm) {
  for (bool givenPort : {false, true}) {
    SCOPED_TRACE(givenPort);
    const uint16_t wanted = givenPort ? freePort() : 0;
    Program program(givenPort ? std::vector<std::string>{"--port", std::to_string(wanted)}
                              : std::vector<std::string>{});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    const uint16_t port = portOf(*line);
    if (givenPort) {
      EXPECT_EQ(port, wanted);
    } else {
      EXPECT_NE(port, 0);
    }
    expectPong(port);

    RazivTest::RawClient idle(port);  // still connected when the signal comes
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(idle.closedByPeer());
  }
}

// SIGTERM stops the server at once while it works on a request that would run for minutes or
// for ever: a query that never ends, and a metadata request whose table-name filter takes about
// 10^11 steps to match against a long name. The work is stopped, not waited for.
TEST(TestServerProgram, StopsOnSigtermWhileARequestRuns) {
  char path[] = "/tmp/raziv-testserver-long-name-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string script = "CREATE TABLE \"" + std::string(200000, 'a') + "\" (v INT);";
  ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(fd);
  exec::user::GetTablesReq slowFilter;
  std::string pattern;
  for (int i = 0; i < 200000; ++i) {
    pattern += "%_";
  }
  slowFilter.mutable_table_name_filter()->set_pattern(pattern);
  slowFilter.mutable_table_name_filter()->set_escape("\\");
  for (bool query : {true, false}) {
    SCOPED_TRACE(query ? "a query" : "a name filter");
    Program program({"--data", path});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    RazivTest::SqlClient client(portOf(*line));
    if (query) {
      client.sendQuery(
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
          "SELECT count(*) FROM n",
          7);
    } else {
      client.raw().send(
          RazivTest::frameOf(exec::rpc::REQUEST, exec::user::GET_TABLES, 7, slowFilter));
    }
    // Let the server get to work; the name filter sends nothing until it is done.
    ::usleep(500000);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(client.raw().closedByPeer());
  }
  ::unlink(path);
}

TEST(TestServerProgram, RefusesBadArguments) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--port", "-1"}, {"--port", "12x"}, {"--port"}, {"--bogus"},
           {"--batch-rows", "0"}, {"--batch-rows", "many"}, {"--tls-cert", "server.pem"},
           {"--tls-key", "server.key"}, {"--server-version", "1.9"},
           {"--server-version", "one.9.0"}}) {
    Program program(args);
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 2) << args[0];
  }
}

// An option without its value is refused naming the option and what it wants, not taken for an
// unknown argument; so is a --close-at number that no client request has.
TEST(TestServerProgram, NamesTheValueAnOptionLacks) {
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } CASES[] = {
      {{"--hold-query"}, "--hold-query needs two values: ROWS, the rows to send"},
      {{"--hold-query", "5"}, "--hold-query needs two values: ROWS, the rows to send"},
      {{"--stall-query"}, "--stall-query needs a value: the SQL text"},
      {{"--port"}, "--port needs a value: a port number"},
      {{"--data"}, "--data needs a value: the SQL script FILE"},
      {{"--tls-version"}, "--tls-version needs a value: a TLS version, 1.0, 1.1, 1.2 or 1.3"},
      {{"--port", "0", "--close-at"}, "--close-at needs a value: RPC_TYPE"},
      {{"--close-at", "6"}, "invalid RPC type '6': --close-at takes the number of a request"},
      {{"--close-at", "25"}, "invalid RPC type '25'"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.args.back());
    Program program(c.args, true);
    const std::string output = program.readAll(std::chrono::seconds(30));
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 2);
    EXPECT_EQ(output.rfind("raziv-testserver: " + c.refusal, 0), 0u) << output;
    EXPECT_NE(output.find("\nusage: raziv-testserver "), std::string::npos) << output;
  }
}

// --help says what every option of the usage line does, and names each request type that
// --close-at takes as the protocol names it; the server takes every one of them.
TEST(TestServerProgram, HelpTellsEachOptionAndRequestType) {
  Program help({"--help"});
  const std::string text = help.readAll(std::chrono::seconds(30));
  EXPECT_EQ(help.wait(std::chrono::seconds(30)), 0);
  const std::string usage = text.substr(0, text.find('\n'));
  ASSERT_EQ(usage.rfind("usage: raziv-testserver ", 0), 0u) << text;
  size_t options = 0;
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    const std::string option = usage.substr(at, usage.find_first_of(" ]", at) - at);
    EXPECT_NE(text.find("\n  " + option + " "), std::string::npos) << option << "\n" << text;
    ++options;
  }
  EXPECT_GE(options, 13u);

  const size_t types = text.find("RPC_TYPE is the number of a request");
  ASSERT_NE(types, std::string::npos) << text;
  std::vector<std::string> closeAt;
  std::string rest = text.substr(types);
  for (size_t at = rest.find_first_of("0123456789"); at != std::string::npos;
       at = rest.find_first_of("0123456789", at)) {
    const size_t nameAt = rest.find(' ', at) + 1;
    const size_t nameEnd = rest.find_first_of(" \n", nameAt);
    const int number = std::stoi(rest.substr(at, nameAt - at));
    EXPECT_EQ(rest.substr(nameAt, nameEnd - nameAt),
              exec::user::RpcType_Name(static_cast<exec::user::RpcType>(number)));
    closeAt.insert(closeAt.end(), {"--close-at", std::to_string(number)});
    at = nameEnd;
  }
  ASSERT_FALSE(closeAt.empty()) << text;
  Program server(closeAt);
  std::optional<std::string> line = server.readLine(std::chrono::seconds(30));
  ASSERT_TRUE(line);
  portOf(*line);
  // ... and no other number.
  for (int number = -1; number <= exec::user::RpcType_MAX + 1; ++number) {
    if (std::find(closeAt.begin(), closeAt.end(), std::to_string(number)) == closeAt.end()) {
      Program refused({"--close-at", std::to_string(number)}, true);
      EXPECT_EQ(refused.wait(std::chrono::seconds(30)), 2) << number;
    }
  }
}

// Metadata calls came with 1.9: an older server does not offer them.
TEST(TestServerProgram, AnnouncesItsServerVersion) {
  for (const auto& [version, offered] :
       std::vector<std::pair<std::string, bool>>{{"1.8.0", false}, {"1.9.0", true}}) {
    SCOPED_TRACE(version);
    Program program({"--server-version", version});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    Raziv::RazivClientImpl client;
    const std::string where = "local=127.0.0.1:" + std::to_string(portOf(*line));
    ASSERT_EQ(client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
    EXPECT_EQ(client.getServerInfos().version(), version);
    const auto& methods = client.getSupportedMethods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), exec::user::GET_SERVER_META),
              offered ? 1 : 0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), exec::user::GET_COLUMNS), offered ? 1 : 0);
  }
}

// As a Raziv server, the program says it supports no transactions unless told to claim them.
TEST(TestServerProgram, ClaimsTransactionsOnlyWhenAsked) {
  for (bool claim : {false, true}) {
    SCOPED_TRACE(claim);
    Program program(claim ? std::vector<std::string>{"--claim-transactions"}
                          : std::vector<std::string>{});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    Raziv::RazivClientImpl client;
    const std::string where = "local=127.0.0.1:" + std::to_string(portOf(*line));
    ASSERT_EQ(client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
    Raziv::meta::RazivMetadata* metadata = client.getMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->isTransactionSupported(), claim);
    client.freeMetadata(metadata);
  }
}

TEST(TestServerProgram, QueriesTheDataOfItsDataFile) {
  char path[] = "/tmp/raziv-testserver-data-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string script = "CREATE TABLE t (v INT); INSERT INTO t VALUES (41), (42), (43);";
  ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(fd);
  {
    Program program({"--data", path, "--batch-rows", "2"});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    RazivTest::SqlClient client(portOf(*line));
    const RazivTest::QueryAnswer answer = client.run("SELECT v FROM t ORDER BY v");
    ASSERT_EQ(answer.batches.size(), 2u);
    EXPECT_EQ(answer.rows(), 3u);
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  }
  // A script that fails, or a file that cannot be read, stops the program at once.
  ASSERT_EQ(::truncate(path, 0), 0);
  const int broken = ::open(path, O_WRONLY);
  ASSERT_EQ(::write(broken, "CREATE TABLE (", 14), 14);
  ::close(broken);
  for (const char* data : {static_cast<const char*>(path), "/nonexistent/data.sql"}) {
    Program program({"--data", data});
    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 1) << data;
  }
  ::unlink(path);
}

TEST(TestServerProgram, ServesTlsWithTheGivenCertificate) {
  const QuarnTest::TestCertificates certificates;
  {
    Program program({"--tls-cert", certificates.server().certificate, "--tls-key",
                     certificates.server().key});
    std::optional<std::string> line = program.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    Raziv::RazivUserProperties properties;
    properties.setProperty("enableTLS", "true");
    properties.setProperty("certFilePath", certificates.caFile());
    Raziv::RazivClientImpl client;
    const std::string where = "local=localhost:" + std::to_string(portOf(*line));
    ASSERT_EQ(client.connect(where.c_str(), &properties), Raziv::CONN_SUCCESS);
    EXPECT_EQ(client.validateHandshake(&properties), Raziv::CONN_SUCCESS);
  }
  // A key that does not exist stops the program at once.
  Program program({"--tls-cert", certificates.server().certificate, "--tls-key",
                   "/nonexistent/server.key"});
  EXPECT_EQ(program.wait(std::chrono::seconds(30)), 1);
}
